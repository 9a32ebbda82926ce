// One tool: its files, their check, the tool's options panel and the run button.
import { useState } from 'preact/hooks';
import { ArrowLeft, Play, TriangleExclamationPoint } from 'lucide-preact';
import { api } from '../commands';
import { FileList } from '../components/FileList';
import { JobCard } from '../components/JobCard';
import { KeyIcon } from '../icons';
import { panelFor, type RequestFields } from '../panels';
import { app, appendNew, attempt, showToast, view } from '../stores';
import { ORDERED_TOOLS, toolFilesMessage } from '../toolcheck';
import type { AppSettings, Catalog, ToolInfo } from '../types';
import { chooseFiles } from './HomePage';
import { texts } from './env';

/** Where results go, as the footer says it. */
export function savedWhere(settings: AppSettings | null): string {
  if (!settings || settings.outputSpot === 'alongside') return 'next to the original';
  if (settings.outputSpot === 'custom') return `in ${settings.customFolder ?? ''}`;
  return `to ${settings.outputSpot}`;
}

/** What the file dialog of a PDF-only tool offers. */
const PDF_FILES = [{ name: 'PDF', extensions: ['pdf'] }];

function ToolBody({ catalog, tool }: { catalog: Catalog; tool: ToolInfo }) {
  const files = view.toolFiles.value;
  const [fields, setFields] = useState<RequestFields | null>(null);
  const [fieldsFor, setFieldsFor] = useState('');
  const [jobId, setJobId] = useState<number | null>(null);
  const one = tool.takes === 'one';
  const key = files.join('\n');
  const message = toolFilesMessage(catalog, tool, files);
  const needsFfmpeg = tool.usesFfmpeg && app.info.value !== null && app.info.value.ffmpeg === null;
  const Panel = panelFor(tool);
  // Fields reported for an earlier list of files no longer count.
  const current = fieldsFor === key ? fields : null;

  const add = async () => {
    const chosen = await chooseFiles(`Choose files for ${tool.name}`, !one, tool.pdfOnly ? PDF_FILES : undefined);
    if (chosen.length === 0) return;
    view.toolFiles.value = one ? [chosen[0]] : appendNew(files, chosen);
  };
  const setFiles = (next: string[]) => (view.toolFiles.value = next);
  const onFields = (f: RequestFields | null) => {
    setFields(f);
    setFieldsFor(key);
  };

  const run = async () => {
    if (!current) return;
    const id = await attempt(() => api.runTool({ tool: tool.id, ...current }));
    if (id === undefined) return;
    setJobId(id);
    showToast(`${tool.name} started`);
  };

  const job = jobId === null ? undefined : app.jobs.value.find((j) => j.id === jobId);
  const disabled = message !== null || current === null || needsFfmpeg;

  return (
    <>
      {needsFfmpeg && (
        <div class="notice warn">
          <TriangleExclamationPoint size={16} aria-hidden="true" />
          <span>
            {`${tool.name} needs FFmpeg. Install it (`}
            <code>{texts.ffmpegInstall}</code>
            {') or locate it in '}
            <button type="button" class="link" onClick={() => (view.page.value = 'settings')}>
              Settings
            </button>
            .
          </span>
        </div>
      )}
      <div class="section-head">
        <h3>{one ? 'File' : 'Files'}</h3>
        <button type="button" onClick={add}>
          {one && files.length > 0 ? 'Replace' : 'Add'}
        </button>
      </div>
      {files.length === 0 ? (
        <button type="button" class="drop-zone small" onClick={add}>
          Drop files here or click to choose
        </button>
      ) : (
        <FileList files={files} ordered={ORDERED_TOOLS.includes(tool.id)} onChange={setFiles} />
      )}
      {message !== null ? (
        <p class="check-message">{message}</p>
      ) : (
        <div class="panel" data-panel={tool.id}>
          {Panel && <Panel key={key} tool={tool} files={files} onFields={onFields} />}
        </div>
      )}
      <footer class="tool-foot">
        <span class="muted">{`Saved ${savedWhere(app.settings.value)} · originals are never changed`}</span>
        <button type="button" class="primary" disabled={disabled} onClick={run}>
          <Play size={14} aria-hidden="true" />
          <span>{tool.name}</span>
        </button>
      </footer>
      {job && <JobCard job={job} />}
    </>
  );
}

export function ToolPage() {
  const catalog = app.catalog.value as Catalog;
  const tool = catalog.tools.find((t) => t.id === view.tool.value);
  return (
    <section class="tool">
      <header class="tool-head">
        <button type="button" class="icon-button" aria-label="Back to tools" data-tip="Back to tools"
          onClick={() => (view.page.value = 'tools')}>
          <ArrowLeft size={16} aria-hidden="true" />
        </button>
        {tool && (
          <>
            <span class="tool-icon">
              <KeyIcon name={tool.id} size={22} />
            </span>
            <div>
              <h1>{tool.name}</h1>
              <p class="muted">{tool.summary}</p>
            </div>
          </>
        )}
      </header>
      {tool && <ToolBody key={tool.id} catalog={catalog} tool={tool} />}
    </section>
  );
}
