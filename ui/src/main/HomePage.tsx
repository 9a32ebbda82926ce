// Home: drop or choose files, then convert them, open a tool for them or run a quick action.
import { useEffect, useState } from 'preact/hooks';
import { Plus } from 'lucide-preact';
import { openDialog, type DialogFilter } from '../bridge';
import { api } from '../commands';
import { FileList } from '../components/FileList';
import { JobCard } from '../components/JobCard';
import { fileCount, formatById, formatOfPath } from '../format';
import { KeyIcon } from '../icons';
import { shortcutDisplay } from '../platform';
import { addFiles, app, attempt, openTool, showToast, view } from '../stores';
import type { Catalog, Family, FormatInfo } from '../types';
import { gestureHints, platform, texts } from './env';

export const TARGET_GROUPS: { family: Family; heading: string }[] = [
  { family: 'picture', heading: 'Pictures' },
  { family: 'page', heading: 'Documents' },
  { family: 'movie', heading: 'Video' },
  { family: 'sound', heading: 'Audio' },
  { family: 'caption', heading: 'Subtitles' },
];

export async function chooseFiles(title: string, multiple = true, filters?: DialogFilter[]): Promise<string[]> {
  return openDialog({ multiple, directory: false, title, ...(filters ? { filters } : {}) }).catch(() => []);
}

/** The targets and tools for the current files, asked again whenever the files change. */
function useChoices(files: string[]) {
  const [targets, setTargets] = useState<string[]>([]);
  const [tools, setTools] = useState<string[]>([]);
  useEffect(() => {
    if (files.length === 0) {
      setTargets([]);
      setTools([]);
      return;
    }
    let current = true;
    api.targets(files).then((t) => current && setTargets(Array.isArray(t) ? t : []), () => current && setTargets([]));
    api.toolsFor(files).then((t) => current && setTools(Array.isArray(t) ? t : []), () => current && setTools([]));
    // An answer for files that have changed since is dropped.
    return () => {
      current = false;
    };
  }, [files]);
  return { targets, tools };
}

function Targets({ catalog, files, targets }: { catalog: Catalog; files: string[]; targets: string[] }) {
  const formats = targets.map((id) => formatById(catalog, id)).filter((f): f is FormatInfo => !!f);
  if (formats.length === 0) {
    return (
      <p class="muted">
        These files don't share a format they can all become. Convert them in separate groups.
      </p>
    );
  }
  const allPictures = files.every((p) => formatOfPath(catalog, p)?.family === 'picture');
  const convert = async (target: FormatInfo) => {
    const started = await attempt(() => api.convert(files, target.id));
    if (started !== undefined) showToast(`Converting ${fileCount(files.length)} to ${target.label}`);
  };
  return (
    <div class="target-groups">
      {TARGET_GROUPS.map(({ family, heading }) => {
        const group = formats.filter((f) => f.family === family);
        if (group.length === 0) return null;
        return (
          <div class="target-group" key={family}>
            <h4>{heading}</h4>
            <div class="targets">
              {group.map((f) => (
                <button type="button" class="target" key={f.id} onClick={() => convert(f)}>
                  <b>{f.label}</b>
                  <span>{f.id === 'txt' && allPictures ? 'text via OCR' : `.${f.id}`}</span>
                </button>
              ))}
            </div>
          </div>
        );
      })}
    </div>
  );
}

function HintCards() {
  const shortcut = app.settings.value?.shortcut ?? '';
  const cards = [
    { key: texts.convertKey, label: 'Convert wheel' },
    { key: texts.toolsKey, label: 'Tools wheel' },
    { key: texts.actionsKey, label: 'Quick actions' },
  ];
  if (shortcut.trim() !== '') {
    cards.push({ key: shortcutDisplay(shortcut, platform), label: `Wheel for ${texts.fileManager} selection` });
  }
  return (
    <div class="hints">
      {cards.map((c) => (
        <div class="hint" key={c.label}>
          <kbd>{c.key}</kbd>
          <span>{c.label}</span>
        </div>
      ))}
    </div>
  );
}

export function HomePage() {
  const catalog = app.catalog.value as Catalog;
  const files = view.files.value;
  const { targets, tools } = useChoices(files);
  const jobs = app.jobs.value;
  const add = async () => addFiles(await chooseFiles('Choose files to convert'));
  const setFiles = (next: string[]) => (view.files.value = next);
  const shownTools = catalog.tools.filter((t) => tools.includes(t.id));

  const runAction = async (id: string) => {
    const done = await attempt(() => api.action(id, files));
    if (done !== undefined && id.startsWith('copy')) showToast('Copied');
  };

  return (
    <section class="home">
      <h1>Convert</h1>
      <p class="lead">
        Drop files anywhere in this window
        {gestureHints && ` — or hold ${texts.convertKey} while dragging files anywhere on ${texts.computer} to open the wheel`}
        .
      </p>
      {files.length === 0 ? (
        <>
          <button type="button" class="drop-zone" onClick={add}>
            <span class="drop-plus">
              <Plus size={28} aria-hidden="true" />
            </span>
            <b>Drop files here</b>
            <span class="muted">
              {`Pictures, video, audio, PDFs, documents and subtitles — ${catalog.formats.length} formats.`}
            </span>
            <span class="button-like">Choose files…</span>
          </button>
          {gestureHints && <HintCards />}
        </>
      ) : (
        <>
          <div class="section-head">
            <h2>{fileCount(files.length)}</h2>
            <button type="button" onClick={add}>
              Add
            </button>
            <button type="button" onClick={() => setFiles([])}>
              Clear
            </button>
          </div>
          <FileList files={files} onChange={setFiles} />
          <h3>Convert to</h3>
          <Targets catalog={catalog} files={files} targets={targets} />
          {shownTools.length > 0 && (
            <>
              <h3>Tools</h3>
              <div class="tool-grid">
                {shownTools.map((t) => (
                  <button type="button" class="tool-card" key={t.id} onClick={() => openTool(t.id, files)}>
                    <KeyIcon name={t.id} />
                    <b>{t.name}</b>
                    <span class="muted">{t.summary}</span>
                  </button>
                ))}
              </div>
            </>
          )}
          <h3>Quick actions</h3>
          <div class="actions">
            {catalog.actions.map((a) => (
              <button type="button" key={a.id} onClick={() => runAction(a.id)}>
                <KeyIcon name={a.id} size={16} />
                <span>{a.name}</span>
              </button>
            ))}
          </div>
        </>
      )}
      {jobs.length > 0 && (
        <>
          <div class="section-head">
            <h3>Recent</h3>
            <button type="button" onClick={() => (view.page.value = 'activity')}>
              All activity
            </button>
          </div>
          {jobs.slice(0, 3).map((job) => (
            <JobCard key={job.id} job={job} />
          ))}
        </>
      )}
    </section>
  );
}
