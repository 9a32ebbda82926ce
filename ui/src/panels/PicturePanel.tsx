// The picture tools: options over a preview of the first picture.
import { useState } from 'preact/hooks';
import { api } from '../commands';
import { Segmented } from '../components/Segmented';
import { AreaEditor, Check, ColorField, Field, Message, Note, Slider, useAsk, useReport } from './controls';
import { keepArea, spanArea, type Area } from './area';
import { REDACT_STYLES, type PanelProps, type RedactStyle } from './contract';
import * as R from './requests';

interface Shared extends PanelProps {
  preview: string | null;
  /** Why there is no preview, when the back end could not make one. */
  previewFailed: string | null;
  size: { width: number; height: number } | null;
}

const hundred = (v: number) => String(Math.round(v * 100));
const signed = (v: number) => {
  const n = Math.round(v * 100);
  return n > 0 ? `+${n}` : String(n);
};

const TUNE_DEFAULTS: R.TuneSettings = { brightness: 0, contrast: 0, saturation: 0, warmth: 0, sharpen: 0, grayscale: false };

/** The page's approximation of the adjustments, for the preview only. */
export function tuneFilter(t: R.TuneSettings): string {
  const contrast = t.contrast > 0 ? 1 + t.contrast * 1.5 : 1 + t.contrast * 0.9;
  return [
    `brightness(${1 + 0.5 * t.brightness})`,
    `contrast(${contrast})`,
    `saturate(${t.grayscale ? 0 : 1 + t.saturation})`,
    `sepia(${Math.max(0, t.warmth) * 0.35})`,
    `hue-rotate(${Math.min(0, t.warmth) * 25}deg)`,
  ].join(' ');
}

function Preview({ src, failed, style }: { src: string | null; failed: string | null; style?: Record<string, string> }) {
  if (src) return <img class="picture-preview" src={src} alt="Preview" style={style} />;
  return <div class="picture-preview empty">{failed && <PreviewFailed text={failed} />}</div>;
}

const PreviewFailed = ({ text }: { text: string }) => <p class="preview-failed error" role="alert">{text}</p>;

function Tune({ files, onFields, preview, previewFailed }: Shared) {
  const [t, setT] = useState(TUNE_DEFAULTS);
  const built = useReport(R.tune(files, t), onFields);
  const set = (k: keyof R.TuneSettings) => (v: number) => setT({ ...t, [k]: v });
  return (
    <div class="picture-layout">
      <div>
        <Preview src={preview} failed={previewFailed} style={{ filter: tuneFilter(t) }} />
        <Note>The preview is approximate; the saved picture is processed at full size.</Note>
      </div>
      <div class="controls">
        {(['brightness', 'contrast', 'saturation', 'warmth'] as const).map((k) => (
          <Slider key={k} label={k[0].toUpperCase() + k.slice(1)} min={-1} max={1} value={t[k]} format={signed} reset={0} onChange={set(k)} />
        ))}
        <Slider label="Sharpen" value={t.sharpen} format={hundred} reset={0} onChange={set('sharpen')} />
        <Check label="Black & white" checked={t.grayscale} onChange={(v) => setT({ ...t, grayscale: v })} />
        <button type="button" onClick={() => setT(TUNE_DEFAULTS)}>Reset all</button>
        <Message built={built} />
      </div>
    </div>
  );
}

const SWATCHES = ['#f2f2f7', '#ffffff', '#111118', '#fa6403', '#fbb413', '#fdecd4'];

function Backdrop({ files, onFields, preview, previewFailed }: Shared) {
  const [o, setO] = useState<R.BackdropOptions>({ padding: 0.08, radius: 0.03, shadow: true, transparent: false, color: '#f2f2f7' });
  const built = useReport(R.backdrop(files, o), onFields);
  const pad = `${o.padding * 60}%`;
  return (
    <div class="picture-layout">
      <div class={o.transparent ? 'backdrop-stage checker' : 'backdrop-stage'}
        style={{ background: o.transparent ? undefined : o.color, padding: pad }}>
        {preview && (
          <img src={preview} alt="Preview" style={{
            borderRadius: `${o.radius * 100}%`,
            boxShadow: o.shadow ? '0 10px 30px rgba(0,0,0,.35)' : 'none',
          }} />
        )}
        {!preview && previewFailed && <PreviewFailed text={previewFailed} />}
      </div>
      <div class="controls">
        <Slider label="Padding" max={0.4} value={o.padding} format={hundred} onChange={(v) => setO({ ...o, padding: v })} />
        <Slider label="Corner radius" max={0.5} value={o.radius} format={hundred} onChange={(v) => setO({ ...o, radius: v })} />
        <Check label="Soft shadow" checked={o.shadow} onChange={(v) => setO({ ...o, shadow: v })} />
        <Check label="Transparent background" checked={o.transparent} onChange={(v) => setO({ ...o, transparent: v })} />
        {!o.transparent && (
          <div class="swatches">
            <ColorField label="Background colour" value={o.color} onChange={(v) => setO({ ...o, color: v })} />
            {SWATCHES.map((c) => (
              <button type="button" key={c} class={c === o.color ? 'swatch on' : 'swatch'} aria-label={`Use ${c}`} data-tip={`Use ${c}`}
                style={{ background: c }} onClick={() => setO({ ...o, color: c })} />
            ))}
          </div>
        )}
        <Message built={built} />
      </div>
    </div>
  );
}

const ASPECTS = [
  { value: 0, label: 'Free' },
  { value: 1, label: '1:1' },
  { value: 4 / 3, label: '4:3' },
  { value: 1.5, label: '3:2' },
  { value: 16 / 9, label: '16:9' },
  { value: 9 / 16, label: '9:16' },
];

/** The area drawn again from its top-left corner to its far corner with a new aspect ratio. */
function refit(areas: Area[], aspect: number, size: { width: number; height: number } | null): Area[] {
  const a = areas[0];
  if (!a || !aspect || !size) return areas;
  const next = spanArea({ x: a.x, y: a.y }, { x: a.x + a.w, y: a.y + a.h }, aspect, size.width, size.height);
  return keepArea(next) ? [next] : [];
}

function CropPicture({ files, onFields, preview, previewFailed, size }: Shared) {
  const [aspect, setAspect] = useState(0);
  const [areas, setAreas] = useState<Area[]>([]);
  const built = useReport(R.cropPicture(files[0], areas[0] ?? null), onFields);
  const a = areas[0];
  return (
    <>
      <Field label="Aspect">
        <Segmented label="Aspect" choices={ASPECTS} value={aspect} onChange={(v) => { setAspect(v); setAreas(refit(areas, v, size)); }} />
      </Field>
      <AreaEditor label="Crop area" src={preview} failed={previewFailed} areas={areas} onChange={setAreas} several={false} aspect={aspect || null} size={size} />
      <p class="result-text">
        {a && size ? `Result ${Math.round(a.w * size.width)} × ${Math.round(a.h * size.height)} px` : built.message ?? ''}
      </p>
    </>
  );
}

function RedactPicture({ files, onFields, preview, previewFailed, size }: Shared) {
  const [style, setStyle] = useState<RedactStyle>('blur');
  const [areas, setAreas] = useState<Area[]>([]);
  const built = useReport(R.redactPicture(files[0], areas, style), onFields);
  const n = areas.length;
  return (
    <>
      <Field label="Cover with">
        <Segmented label="Cover with" choices={REDACT_STYLES} value={style} onChange={setStyle} />
      </Field>
      <AreaEditor label="Area to cover" src={preview} failed={previewFailed} areas={areas} onChange={setAreas} several size={size}
        tint={style === 'black' ? 'rgba(0,0,0,.85)' : 'rgba(250, 100, 3, .3)'} />
      <p class="result-text">
        {n ? `${n} area${n > 1 ? 's' : ''} hidden. Drag more, or click × to remove one.` : built.message}
      </p>
    </>
  );
}

const MODES: { value: R.ResizeMode; label: string }[] = [
  { value: 'percent', label: 'Percent' },
  { value: 'width', label: 'Width' },
  { value: 'height', label: 'Height' },
  { value: 'box', label: 'Fit in box' },
];

/** A number field that keeps what the user typed; an empty or broken entry reads as NaN. */
function PixelField({ label, value, onChange }: { label: string; value: number; onChange: (v: number) => void }) {
  const [text, setText] = useState(String(value));
  return (
    <label class="text-field">
      <span>{label}</span>
      <input type="number" min={1} step={1} value={text}
        onInput={(e) => {
          const t = (e.target as HTMLInputElement).value;
          setText(t);
          onChange(t.trim() === '' ? NaN : Number(t));
        }} />
    </label>
  );
}

function Resize({ files, onFields, size }: Shared) {
  const [o, setO] = useState<R.ResizeOptions>({ mode: 'percent', percent: 50, width: 1600, height: 1200, exact: false });
  const built = useReport(R.resize(files, o), onFields);
  let summary = `Applies to all ${files.length} pictures; proportions are kept.`;
  if (files.length === 1) {
    summary = '';
    if (size && built.fields) {
      const { width: w, height: h } = size;
      let result: string;
      if (o.mode === 'box' && o.exact) result = `${o.width} × ${o.height}`;
      else {
        const f = o.mode === 'percent' ? o.percent / 100 : o.mode === 'width' ? o.width / w : o.mode === 'height' ? o.height / h : Math.min(o.width / w, o.height / h);
        result = `${Math.round(w * f)} × ${Math.round(h * f)}`;
      }
      summary = `${w} × ${h} → ${result} px`;
    }
  }
  return (
    <div class="controls wide">
      <Segmented label="Resize by" choices={MODES} value={o.mode} onChange={(mode) => setO({ ...o, mode })} />
      {o.mode === 'percent' && (
        <Slider label="Scale" min={5} max={200} step={1} value={o.percent} format={(v) => `${v}%`} onChange={(percent) => setO({ ...o, percent })} />
      )}
      <div class="row">
        {(o.mode === 'width' || o.mode === 'box') && <PixelField label="Width (px)" value={o.width} onChange={(width) => setO({ ...o, width })} />}
        {(o.mode === 'height' || o.mode === 'box') && <PixelField label="Height (px)" value={o.height} onChange={(height) => setO({ ...o, height })} />}
      </div>
      {o.mode === 'box' && <Check label="Stretch to exactly this size" checked={o.exact} onChange={(exact) => setO({ ...o, exact })} />}
      {summary && <p class="result-text">{summary}</p>}
      <Message built={built} />
    </div>
  );
}

function Rotate({ files, onFields, preview, previewFailed }: Shared) {
  const [t, setT] = useState<R.TurnOptions>({ quarterTurns: 0, flipHorizontal: false, flipVertical: false });
  useReport(R.rotate(files, t), onFields);
  const transform = `rotate(${t.quarterTurns * 90}deg) scale(${t.flipHorizontal ? -1 : 1}, ${t.flipVertical ? -1 : 1})`;
  return (
    <div class="picture-layout">
      <div class={t.quarterTurns % 2 === 1 ? 'rotate-stage sideways' : 'rotate-stage'}>
        <Preview src={preview} failed={previewFailed} style={{ transform }} />
      </div>
      <div class="controls">
        <div class="row">
          <button type="button" onClick={() => setT({ ...t, quarterTurns: (t.quarterTurns + 3) % 4 })}>Left</button>
          <button type="button" onClick={() => setT({ ...t, quarterTurns: (t.quarterTurns + 1) % 4 })}>Right</button>
          <button type="button" class={t.flipHorizontal ? 'toggle on' : 'toggle'} aria-pressed={t.flipHorizontal}
            onClick={() => setT({ ...t, flipHorizontal: !t.flipHorizontal })}>Mirror</button>
          <button type="button" class={t.flipVertical ? 'toggle on' : 'toggle'} aria-pressed={t.flipVertical}
            onClick={() => setT({ ...t, flipVertical: !t.flipVertical })}>Flip</button>
        </div>
        {files.length > 1 && <Note>{`Applies to all ${files.length} pictures.`}</Note>}
      </div>
    </div>
  );
}

function ImagesToPdf({ files, onFields }: Shared) {
  const [pageSize, setPageSize] = useState<R.PageSize>('a4');
  const [margin, setMargin] = useState(24);
  useReport(R.imagesToPdf(files, pageSize, margin), onFields);
  return (
    <div class="controls wide">
      <Field label="Page size">
        <Segmented label="Page size" value={pageSize} onChange={setPageSize}
          choices={[{ value: 'a4', label: 'A4' }, { value: 'letter', label: 'Letter' }, { value: 'fit', label: 'Same as picture' }]} />
      </Field>
      {pageSize !== 'fit' && <Slider label="Margin" max={72} step={2} value={margin} format={(v) => `${v} pt`} onChange={setMargin} />}
      <Note>Drag the list above to set the page order.</Note>
    </div>
  );
}

const SAVE_AS: { value: R.CollageOptions['format']; label: string }[] = [
  { value: 'jpg', label: 'JPEG' },
  { value: 'png', label: 'PNG' },
  { value: 'webp', label: 'WebP' },
];

function Collage({ files, onFields }: Shared) {
  const [o, setO] = useState<R.CollageOptions>({ columns: 3, cell: 600, aspect: 1, gap: 16, background: '#ffffff', fill: true, format: 'jpg' });
  const built = useReport(R.collage(files, o), onFields);
  const n = files.length;
  const cols = Math.max(1, Math.min(o.columns, n));
  return (
    <div class="picture-layout">
      <div class="collage-grid" style={{ gridTemplateColumns: `repeat(${cols}, 1fr)`, gap: `${o.gap / 6}px`, padding: `${o.gap / 6}px`, background: o.background }}>
        {files.map((f, i) => <div key={f} class="collage-cell" style={{ aspectRatio: `1 / ${o.aspect}` }}>{i + 1}</div>)}
      </div>
      <div class="controls">
        <Slider label="Columns" min={1} max={6} step={1} value={o.columns} onChange={(columns) => setO({ ...o, columns })} />
        <Slider label="Cell width" min={200} max={1600} step={50} value={o.cell} format={(v) => `${v}px`} onChange={(cell) => setO({ ...o, cell })} />
        <Field label="Cell shape">
          <Segmented label="Cell shape" value={o.aspect} onChange={(aspect) => setO({ ...o, aspect })}
            choices={[{ value: 1, label: 'Square' }, { value: 0.75, label: 'Landscape' }, { value: 1.333, label: 'Portrait' }]} />
        </Field>
        <Slider label="Gap" max={80} step={2} value={o.gap} format={(v) => `${v}px`} onChange={(gap) => setO({ ...o, gap })} />
        <Field label="Background">
          <ColorField label="Background" value={o.background} onChange={(background) => setO({ ...o, background })} />
        </Field>
        <Check label="Fill cells (crop to fit)" checked={o.fill} onChange={(fill) => setO({ ...o, fill })} />
        <Field label="Save as">
          <Segmented label="Save as" value={o.format} onChange={(format) => setO({ ...o, format })}
            choices={SAVE_AS} />
        </Field>
        <p class="result-text">{`${n} pictures · ${Math.ceil(n / cols)} rows`}</p>
        <Message built={built} />
      </div>
    </div>
  );
}

const BODIES: Record<string, (p: Shared) => preact.JSX.Element> = {
  tune: Tune,
  backdrop: Backdrop,
  cropPicture: CropPicture,
  redactPicture: RedactPicture,
  resize: Resize,
  rotate: Rotate,
  imagesToPdf: ImagesToPdf,
  collage: Collage,
};

export function PicturePanel(props: PanelProps) {
  const file = props.files[0];
  const preview = useAsk(() => api.preview(file, 1400), [file]);
  const info = useAsk(() => api.inspect(file), [file]);
  const i = info.value;
  const size = i && i.width && i.height ? { width: i.width, height: i.height } : null;
  const Body = BODIES[props.tool.id];
  return Body ? <Body {...props} preview={preview.value} previewFailed={preview.failed} size={size} /> : null;
}
