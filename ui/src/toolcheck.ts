// The tool page's check of its files: the first message that stands keeps the run button off.
import { baseName, extension, formatOfPath } from './format';
import type { Catalog, ToolInfo } from './types';

/** Tools that keep a GIF's animation; every other tool would flatten it. */
const GIF_SAFE = ['compress', 'metadata', 'resize', 'rotate', 'imagesToPdf', 'collage'];

/** The tools whose file list is ordered, because the order is the result's order. */
export const ORDERED_TOOLS = ['imagesToPdf', 'collage', 'join', 'mergePdf'];

/** Whether a file can go to a tool: its family is one the tool takes, and a PDF for PDF tools. */
export function fileFitsTool(catalog: Catalog, tool: ToolInfo, path: string): boolean {
  const format = formatOfPath(catalog, path);
  if (!format || !tool.families.includes(format.family)) return false;
  return !tool.pdfOnly || extension(path) === 'pdf';
}

export function toolFilesMessage(catalog: Catalog, tool: ToolInfo, files: string[]): string | null {
  if (files.length === 0) {
    return tool.takes === 'several' ? 'Add two or more files.' : 'Add a file to start.';
  }
  for (const path of files) {
    if (!fileFitsTool(catalog, tool, path)) return `${baseName(path)} doesn't work with ${tool.name}.`;
    if (formatOfPath(catalog, path)?.id === 'gif' && !GIF_SAFE.includes(tool.id)) {
      return 'Animated GIFs would lose their animation here. Convert to MP4 first.';
    }
  }
  if (tool.takes === 'one' && files.length > 1) {
    return `${tool.name} works on one file at a time — remove the others.`;
  }
  if (tool.takes === 'several' && files.length === 1) return 'Add at least one more file.';
  return null;
}
