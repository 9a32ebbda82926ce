// What a tool's options panel is to the tool page, and what the panels share. This module is a
// leaf of the panels: each panel and the request builders import it, and it imports none of
// them, so that the registry in index.ts can import every panel without a panel reaching back.
//
// A panel receives the tool and the tool page's files, in list order, and reports the request's
// fields (everything of the `run_tool` request but "tool") through `onFields`, or null while the
// options are incomplete; the tool page enables its run button only while there are fields. The
// tool page mounts a new panel whenever its files change, so a panel keeps its options in its own
// state and starts from its defaults.
import type { ComponentType } from 'preact';
import type { RequestFields, ToolInfo } from '../types';

export type { RequestFields };

export interface PanelProps {
  tool: ToolInfo;
  files: string[];
  onFields: (fields: RequestFields | null) => void;
}

export type Panel = ComponentType<PanelProps>;

/** How a redaction covers its areas, in pictures and in videos alike. */
export type RedactStyle = 'blur' | 'pixelate' | 'black';

export const REDACT_STYLES: { value: RedactStyle; label: string }[] = [
  { value: 'blur', label: 'Blur' },
  { value: 'pixelate', label: 'Pixelate' },
  { value: 'black', label: 'Black box' },
];
