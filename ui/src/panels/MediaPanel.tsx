// The movie and sound tools: a player or a still of the first file, the time range, and each
// tool's options. The first file's duration comes from `inspect`; unknown counts as 0.
import { X, Plus } from 'lucide-preact';
import { useEffect, useState } from 'preact/hooks';
import { api } from '../commands';
import { Segmented } from '../components/Segmented';
import { durationText, formatOfPath } from '../format';
import { app } from '../stores';
import type { Area } from './area';
import { AreaEditor, Check, ColorField, Field, MediaPlayer, Message, Note, Slider, TimeRange, useAsk, useReport, useSettled } from './controls';
import { REDACT_STYLES, type PanelProps, type RedactStyle } from './contract';
import * as R from './requests';
import { addCut, addStretch, type Span } from './timing';

interface Shared extends PanelProps {
  file: string;
  movie: boolean;
  duration: number;
  size: { width: number; height: number } | null;
  span: Span;
  setSpan: (s: Span) => void;
}

const tenths = (v: number) => `${v.toFixed(1)} s`;
const setCurrent = (p: Shared) => (t: number) => p.setSpan({ ...p.span, current: t });

function Player(p: Shared) {
  return <MediaPlayer file={p.file} movie={p.movie} current={p.span.current} onTime={setCurrent(p)} />;
}

function Range(p: Shared & { marks?: number[]; bands?: [number, number][] }) {
  if (!(p.duration > 0)) return <p class="loading-text">Reading the file…</p>;
  return <TimeRange duration={p.duration} span={p.span} onSpan={p.setSpan} marks={p.marks} bands={p.bands} />;
}

function Trim(p: Shared) {
  const [fadeIn, setFadeIn] = useState(0);
  const [fadeOut, setFadeOut] = useState(0);
  const built = useReport(R.trim(p.file, p.duration, { start: p.span.start, end: p.span.end, fadeIn, fadeOut }), p.onFields);
  return (
    <>
      <Player {...p} />
      <Range {...p} />
      <div class="row">
        <Slider label="Fade in" max={5} step={0.1} value={fadeIn} format={tenths} onChange={setFadeIn} />
        <Slider label="Fade out" max={5} step={0.1} value={fadeOut} format={tenths} onChange={setFadeOut} />
      </div>
      <Message built={built} />
    </>
  );
}

function Bleep(p: Shared) {
  const [ranges, setRanges] = useState<[number, number][]>([]);
  const [tone, setTone] = useState(true);
  useReport(R.bleep(p.file, ranges, tone), p.onFields);
  const { start, end } = p.span;
  return (
    <>
      <Player {...p} />
      <Range {...p} bands={ranges} />
      <div class="row">
        <button type="button" disabled={!(p.duration > 0)} onClick={() => setRanges(addStretch(ranges, start, end))}>
          <Plus size={14} aria-hidden="true" />
          <span>{`Bleep ${durationText(start)}–${durationText(end)}`}</span>
        </button>
        <Check label="Beep tone (otherwise silence)" checked={tone} onChange={setTone} />
      </div>
      <Chips items={ranges.map(([a, b]) => `${durationText(a)} – ${durationText(b)}`)}
        onRemove={(i) => setRanges(ranges.filter((_, j) => j !== i))} />
      <Note>Select a stretch with the handles, then add it. Add as many as you need.</Note>
    </>
  );
}

function Chips({ items, onRemove }: { items: string[]; onRemove: (i: number) => void }) {
  if (!items.length) return null;
  return (
    <ul class="chips">
      {items.map((text, i) => (
        <li key={`${i}${text}`} class="chip">
          <span>{text}</span>
          <button type="button" class="chip-remove" aria-label={`Remove ${text}`} data-tip="Remove" onClick={() => onRemove(i)}>
            <X size={12} aria-hidden="true" />
          </button>
        </li>
      ))}
    </ul>
  );
}

/**
 * A still of the movie at the current time, asked once the time has settled. The last still stays
 * while the next is made; a still that could not be made gives its sentence in the still's place.
 */
function useStill(p: Shared): { src: string | null; failed: string | null } {
  const at = useSettled(Math.min(p.span.current, Math.max(0, p.duration - 0.1)), 150);
  const still = useAsk(() => api.videoFrame(p.file, at, 1280), [p.file, at]);
  const [last, setLast] = useState<string | null>(null);
  useEffect(() => {
    if (still.value) setLast(still.value);
  }, [still.value]);
  return still.failed ? { src: null, failed: still.failed } : { src: last, failed: null };
}

function StillSlider(p: Shared) {
  return (
    <Slider label={`Preview at ${durationText(p.span.current)}`} max={Math.max(0, p.duration)} step={0.1}
      value={p.span.current} format={durationText} onChange={setCurrent(p)} />
  );
}

const even = (v: number) => Math.round(v / 2) * 2;

function CropVideo(p: Shared) {
  const [areas, setAreas] = useState<Area[]>([]);
  const still = useStill(p);
  const built = useReport(R.cropVideo(p.file, areas[0] ?? null), p.onFields);
  const a = areas[0];
  return (
    <>
      <AreaEditor label="Crop area" src={still.src} failed={still.failed} areas={areas} onChange={setAreas} several={false} size={p.size} placeholder="Loading frame…" />
      <StillSlider {...p} />
      <p class="result-text">
        {a && p.size ? `Result about ${even(a.w * p.size.width)} × ${even(a.h * p.size.height)}` : built.message ?? ''}
      </p>
    </>
  );
}

function RedactVideo(p: Shared) {
  const [areas, setAreas] = useState<Area[]>([]);
  const [style, setStyle] = useState<RedactStyle>('blur');
  const [whole, setWhole] = useState(true);
  const still = useStill(p);
  const built = useReport(R.redactVideo(p.file, areas, style, whole, p.span.start, p.span.end), p.onFields);
  return (
    <>
      <Field label="Cover with">
        <Segmented label="Cover with" choices={REDACT_STYLES} value={style} onChange={setStyle} />
      </Field>
      <AreaEditor label="Area to cover" src={still.src} failed={still.failed} areas={areas} onChange={setAreas} several size={p.size} placeholder="Loading frame…"
        tint={style === 'black' ? 'rgba(0,0,0,.85)' : 'rgba(250, 100, 3, .3)'} />
      <StillSlider {...p} />
      <Check label="Hide for the whole video" checked={whole} onChange={setWhole} />
      {!whole && <Range {...p} />}
      <Note>Areas stay where you draw them; they don't follow moving objects.</Note>
      <Message built={built} />
    </>
  );
}

const QUICK = [
  { value: 0.25, label: '¼×' },
  { value: 0.5, label: '½×' },
  { value: 0.75, label: '¾×' },
  { value: 1.5, label: '1.5×' },
  { value: 2, label: '2×' },
  { value: 4, label: '4×' },
  { value: 8, label: '8×' },
];

function Speed(p: Shared) {
  const [factor, setFactor] = useState(2);
  const [keepAudio, setKeepAudio] = useState(true);
  const built = useReport(R.speed(p.file, factor, keepAudio), p.onFields);
  return (
    <>
      <Player {...p} />
      <Segmented label="Quick speeds" choices={QUICK} value={factor} onChange={setFactor} />
      <Slider label="Speed" min={0.1} max={16} step={0.05} value={factor} format={(v) => `${v}×`} onChange={setFactor} />
      <Check label="Keep sound (pitch is preserved)" checked={keepAudio} onChange={setKeepAudio} />
      {p.duration > 0 && <p class="result-text">{`${durationText(p.duration)} → ${durationText(p.duration / factor)}`}</p>}
      <Message built={built} />
    </>
  );
}

function Join(p: Shared) {
  useReport(R.join(p.files), p.onFields);
  return <Note>Clips play in the order listed — drag to reorder. Each is fitted to the first clip's size, with black bars if needed.</Note>;
}

function Frames(p: Shared) {
  const [every, setEvery] = useState(1);
  const [format, setFormat] = useState<'jpg' | 'png'>('jpg');
  const built = useReport(R.frames(p.file, every, format), p.onFields);
  return (
    <>
      <Player {...p} />
      <Slider label="One frame every" min={0.1} max={30} step={0.1} value={every} format={tenths} onChange={setEvery} />
      <Field label="Format">
        <Segmented label="Format" value={format} onChange={setFormat}
          choices={[{ value: 'jpg' as const, label: 'JPEG' }, { value: 'png' as const, label: 'PNG' }]} />
      </Field>
      {p.duration > 0 && <p class="result-text">{`About ${Math.floor(p.duration / every + 1e-9)} pictures, saved in a new folder.`}</p>}
      <Message built={built} />
    </>
  );
}

function SplitVideo(p: Shared) {
  const [byTimes, setByTimes] = useState(false);
  const [parts, setParts] = useState(2);
  const [cuts, setCuts] = useState<number[]>([]);
  const [text, setText] = useState('');
  const built = useReport(R.splitVideo(p.file, byTimes, parts, cuts), p.onFields);
  const cut = () => {
    setCuts(addCut(cuts, text, p.span.current, p.duration));
    setText('');
  };
  return (
    <>
      <Player {...p} />
      <Segmented label="Split" value={byTimes} onChange={setByTimes}
        choices={[{ value: false, label: 'Equal parts' }, { value: true, label: 'At times' }]} />
      {byTimes ? (
        <>
          <Range {...p} marks={cuts} />
          <div class="row cut-row">
            <input type="text" aria-label="Cut time" placeholder={durationText(p.span.current)} value={text}
              onInput={(e) => setText((e.target as HTMLInputElement).value)}
              onKeyDown={(e) => e.key === 'Enter' && cut()} />
            <button type="button" onClick={cut}>Cut here</button>
          </div>
          <Chips items={cuts.map(durationText)} onRemove={(i) => setCuts(cuts.filter((_, j) => j !== i))} />
        </>
      ) : (
        <>
          <Slider label="Parts" min={2} max={20} step={1} value={parts} onChange={setParts} />
          {p.duration > 0 && <p class="result-text">{`${parts} parts of ${durationText(p.duration / parts)}`}</p>}
        </>
      )}
      <Message built={built} />
    </>
  );
}

function Normalize(p: Shared) {
  const [loudness, setLoudness] = useState(-16);
  useReport(R.normalize(p.files, loudness), p.onFields);
  return (
    <>
      <Field label="Target loudness">
        <Segmented label="Target loudness" value={loudness} onChange={setLoudness} choices={[
          { value: -14, label: 'Streaming −14' },
          { value: -16, label: 'Podcast −16' },
          { value: -19, label: 'Voice −19' },
          { value: -23, label: 'Broadcast −23' },
        ]} />
      </Field>
      <Note>{`Measures in LUFS and limits peaks to −1.5 dBTP. Applies to all ${p.files.length} files.`}</Note>
    </>
  );
}

const SIZES = [
  { value: '1280x720', label: 'Landscape 720p' },
  { value: '1920x1080', label: '1080p' },
  { value: '1080x1080', label: 'Square' },
  { value: '1080x1920', label: 'Vertical' },
];

function Visualize(p: Shared) {
  const [style, setStyle] = useState<R.VisualizeStyle>('wave');
  const [color, setColor] = useState('#fbb413');
  const [size, setSize] = useState('1280x720');
  const [w, h] = size.split('x').map(Number);
  useReport(R.visualize(p.file, style, color, w, h), p.onFields);
  return (
    <>
      <Field label="Style">
        <Segmented label="Style" value={style} onChange={setStyle} choices={[
          { value: 'wave' as const, label: 'Waveform' },
          { value: 'bars' as const, label: 'Bars' },
          { value: 'spectrum' as const, label: 'Spectrum' },
        ]} />
      </Field>
      {style !== 'spectrum' && (
        <Field label="Colour">
          <ColorField label="Colour" value={color} onChange={setColor} />
        </Field>
      )}
      <Field label="Size">
        <Segmented label="Size" value={size} onChange={setSize} choices={SIZES} />
      </Field>
      <Note>Makes an MP4 with the sound and a moving picture — handy for sharing audio where only video is allowed.</Note>
    </>
  );
}

function Channels(p: Shared) {
  const [mode, setMode] = useState<R.ChannelsMode>('mono');
  useReport(R.channels(p.files, mode), p.onFields);
  return (
    <Field label="Channels">
      <Segmented label="Channels" value={mode} onChange={setMode} choices={[
        { value: 'mono' as const, label: 'Mix to mono' },
        { value: 'stereo' as const, label: 'Make stereo' },
        { value: 'left' as const, label: 'Left only' },
        { value: 'right' as const, label: 'Right only' },
        { value: 'swap' as const, label: 'Swap sides' },
      ]} />
    </Field>
  );
}

const BODIES: Record<string, (p: Shared) => preact.JSX.Element | null> = {
  trimVideo: Trim,
  trimAudio: Trim,
  bleep: Bleep,
  cropVideo: CropVideo,
  redactVideo: RedactVideo,
  speed: Speed,
  join: Join,
  frames: Frames,
  splitVideo: SplitVideo,
  normalize: Normalize,
  visualize: Visualize,
  channels: Channels,
};

export function MediaPanel(props: PanelProps) {
  const file = props.files[0];
  const info = useAsk(() => api.inspect(file), [file]).value;
  const duration = info && typeof info.duration === 'number' && info.duration > 0 ? info.duration : 0;
  const [span, setSpan] = useState<Span>({ start: 0, end: 0, current: 0 });
  useEffect(() => setSpan({ start: 0, end: duration, current: 0 }), [duration]);
  const movie = formatOfPath(app.catalog.value, file)?.family === 'movie';
  const size = info && info.width && info.height ? { width: info.width, height: info.height } : null;
  const Body = BODIES[props.tool.id];
  return Body ? <Body {...props} file={file} movie={movie} duration={duration} size={size} span={span} setSpan={setSpan} /> : null;
}
