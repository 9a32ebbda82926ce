// Compress and metadata: the tools that take files of every family.
import { useState } from 'preact/hooks';
import { api } from '../commands';
import { Segmented } from '../components/Segmented';
import { durationText, sizeText } from '../format';
import { app } from '../stores';
import type { FileInfo, Squeeze } from '../types';
import { Field, Message, Note, useAsk, useReport } from './controls';
import type { PanelProps } from './contract';
import * as R from './requests';

const SQUEEZE_TEXT: Record<Squeeze, string> = {
  light: 'Light: barely visible changes, modest savings.',
  medium: 'Balanced: a good trade between size and quality.',
  strong: 'Strong: smallest files, softer detail.',
};

const HEIGHTS = [
  { value: 0, label: 'Keep' },
  { value: 1080, label: '1080p' },
  { value: 720, label: '720p' },
  { value: 480, label: '480p' },
];

/** Every file's `inspect` answer in list order, or null while any is missing or failed. */
function useInfos(files: string[]): FileInfo[] | null {
  const asked = useAsk(() => Promise.all(files.map((f) => api.inspect(f))), [files]);
  return asked.value;
}

function Compress({ files, onFields }: PanelProps) {
  const infos = useInfos(files);
  const [height, setHeight] = useState(0);
  const hasMovie = infos !== null && infos.some((i) => i.family === 'movie');
  const built = useReport(R.compress(files, hasMovie, height), onFields);
  const squeeze = app.settings.value?.squeeze ?? 'medium';
  return (
    <>
      <div class="card">
        <p>{SQUEEZE_TEXT[squeeze] ?? SQUEEZE_TEXT.medium} <span class="muted">Change the strength in Settings.</span></p>
      </div>
      <Note>
        Pictures keep their format (PNG/TIFF/BMP become JPEG, or WebP when transparent). PDFs recompress large images. Audio
        becomes AAC/MP3; other files go into a ZIP.
      </Note>
      {hasMovie && (
        <Field label="Video size">
          <Segmented label="Video size" choices={HEIGHTS} value={height} onChange={setHeight} />
        </Field>
      )}
      {infos && (
        <table class="info-table">
          <tbody>
            {infos.map((i) => (
              <tr key={i.path}>
                <td>{i.name}</td>
                <td class="num">{sizeText(i.size)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <Message built={built} />
    </>
  );
}

const detail = (info: FileInfo, key: string) =>
  info.details.find(([name]) => name.toLowerCase() === key)?.[1] ?? '';

function Metadata({ files, onFields }: PanelProps) {
  const infos = useInfos(files);
  const allMedia = infos !== null && infos.length > 0 && infos.every((i) => i.family === 'movie' || i.family === 'sound');
  const [edit, setEdit] = useState(false);
  const [tags, setTags] = useState<Record<string, string> | null>(null);
  const first = infos?.[0];
  const shown = tags ?? Object.fromEntries(R.TAG_KEYS.map((k) => [k, first ? detail(first, k) : '']));
  const built = useReport(R.metadata(files, allMedia, edit, shown), onFields);
  return (
    <>
      {infos && (
        <div class="cards">
          {infos.slice(0, 3).map((i) => (
            <div class="card" key={i.path}>
              <h4>{i.name}</h4>
              <table class="info-table">
                <tbody>
                  <tr><td>Size</td><td>{sizeText(i.size)}</td></tr>
                  {i.width !== null && i.height !== null && <tr><td>Dimensions</td><td>{`${i.width} × ${i.height}`}</td></tr>}
                  {i.duration !== null && <tr><td>Duration</td><td>{durationText(i.duration)}</td></tr>}
                  {i.pages !== null && <tr><td>Pages</td><td>{String(i.pages)}</td></tr>}
                  {i.details.map(([k, v], n) => <tr key={n}><td>{k}</td><td>{v}</td></tr>)}
                </tbody>
              </table>
            </div>
          ))}
        </div>
      )}
      {allMedia ? (
        <>
          <Segmented label="Metadata" value={edit ? 'edit' : 'strip'} onChange={(v) => setEdit(v === 'edit')}
            choices={[{ value: 'strip', label: 'Remove all tags' }, { value: 'edit', label: 'Edit tags' }]} />
          {edit && (
            <div class="tag-fields">
              {R.TAG_KEYS.map((k) => (
                <label key={k} class="text-field">
                  <span>{k[0].toUpperCase() + k.slice(1)}</span>
                  <input type="text" value={shown[k]}
                    onInput={(e) => setTags({ ...shown, [k]: (e.target as HTMLInputElement).value })} />
                </label>
              ))}
              <Note>Saved to a copy without re-encoding.</Note>
            </div>
          )}
        </>
      ) : (
        <Note>Makes a clean copy without location, camera, author and other hidden details. Pictures keep their pixels exactly where possible.</Note>
      )}
      <Message built={built} />
    </>
  );
}

export function AnyFilePanel(props: PanelProps) {
  return props.tool.id === 'compress' ? <Compress {...props} /> : <Metadata {...props} />;
}
