// Every tool, by group; a tool opens with the home page's files when all of them fit it.
import { KeyIcon } from '../icons';
import { app, openTool, view } from '../stores';
import type { Catalog, ToolInfo } from '../types';
import { fileFitsTool } from '../toolcheck';

export function toolGroups(tools: ToolInfo[]): [string, ToolInfo[]][] {
  const groups = new Map<string, ToolInfo[]>();
  for (const tool of tools) {
    if (!groups.has(tool.group)) groups.set(tool.group, []);
    groups.get(tool.group)!.push(tool);
  }
  return [...groups];
}

export function ToolsPage() {
  const catalog = app.catalog.value as Catalog;
  const noFfmpeg = app.info.value !== null && app.info.value.ffmpeg === null;
  const open = (tool: ToolInfo) => {
    const files = view.files.value;
    openTool(tool.id, files.every((p) => fileFitsTool(catalog, tool, p)) ? files : []);
  };
  return (
    <section class="tools">
      <h1>Tools</h1>
      <p class="lead">
        Twenty-six editors for pictures, video, audio and PDFs. Results are saved as new files — originals are never
        changed.
      </p>
      {toolGroups(catalog.tools).map(([group, tools]) => (
        <div key={group}>
          <h3>{group}</h3>
          <div class="tool-grid">
            {tools.map((t) => (
              <button type="button" class="tool-card" key={t.id} onClick={() => open(t)}>
                <KeyIcon name={t.id} />
                <b>{t.name}</b>
                <span class="muted">{t.summary}</span>
                {t.usesFfmpeg && noFfmpeg && <span class="badge warn">Needs FFmpeg</span>}
              </button>
            ))}
          </div>
        </div>
      ))}
    </section>
  );
}
