// Which options panel serves a tool on the tool page; what a panel is, is in contract.ts.
//
// Which panel serves a tool goes by the tool's group: compress and metadata use the any-file
// panel, "Pictures" the picture panel, "PDF" the PDF panel, and "Video" and "Audio" the media
// panel.
import type { ToolInfo } from '../types';
import { AnyFilePanel } from './AnyFilePanel';
import type { Panel } from './contract';
import { MediaPanel } from './MediaPanel';
import { PdfPanel } from './PdfPanel';
import { PicturePanel } from './PicturePanel';

export type { Panel, PanelProps, RequestFields } from './contract';

export type PanelKind = 'anyFile' | 'picture' | 'pdf' | 'media';

export function panelKind(tool: ToolInfo): PanelKind {
  if (tool.id === 'compress' || tool.id === 'metadata') return 'anyFile';
  if (tool.group === 'Pictures') return 'picture';
  if (tool.group === 'PDF') return 'pdf';
  return 'media';
}

export const PANELS: Record<PanelKind, Panel> = {
  anyFile: AnyFilePanel,
  picture: PicturePanel,
  pdf: PdfPanel,
  media: MediaPanel,
};

export function panelFor(tool: ToolInfo): Panel | undefined {
  return PANELS[panelKind(tool)];
}
