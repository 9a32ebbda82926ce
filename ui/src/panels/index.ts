// Where a tool's options panel plugs into the tool page.
//
// A panel receives the tool and the tool page's files, in list order, and reports the request's
// fields (everything of the `run_tool` request but "tool") through `onFields`, or null while the
// options are incomplete; the tool page enables its run button only while there are fields. The
// tool page mounts a new panel whenever its files change, so a panel keeps its options in its own
// state and starts from its defaults.
//
// Which panel serves a tool goes by the tool's group: compress and metadata use the any-file
// panel, "Pictures" the picture panel, "PDF" the PDF panel, and "Video" and "Audio" the media
// panel.
import type { ComponentType } from 'preact';
import type { RequestFields, ToolInfo } from '../types';
import { AnyFilePanel } from './AnyFilePanel';
import { MediaPanel } from './MediaPanel';
import { PdfPanel } from './PdfPanel';
import { PicturePanel } from './PicturePanel';

export type { RequestFields };

export interface PanelProps {
  tool: ToolInfo;
  files: string[];
  onFields: (fields: RequestFields | null) => void;
}

export type Panel = ComponentType<PanelProps>;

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
