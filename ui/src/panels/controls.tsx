// The controls the tool panels are made of: sliders, check boxes, colour fields, the area editor,
// the time range and the media player, and the hooks that fetch what the panels show.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { assetUrl } from '../bridge';
import { api } from '../commands';
import { durationText, isPlayable } from '../format';
import { clamp, hitArea, keepArea, moveArea, SEED_SIDE, spanArea, toFraction, type Area, type Point } from './area';
import type { RequestFields } from './index';
import { checked, type Built } from './requests';
import { dragEnd, dragStart, editEnd, editStart, seek, type Span } from './timing';

/** What `inspect` tells of a file (only the fields the panels read). */
export interface FileInfo {
  path: string;
  name: string;
  size: number;
  format: string | null;
  family: string | null;
  width: number | null;
  height: number | null;
  duration: number | null;
  pages: number | null;
  details: [string, string][];
}

/** Reports the fields whenever they change, after the last guard against unreadable numbers. */
export function useReport(built: Built, onFields: (f: RequestFields | null) => void): Built {
  const safe = checked(built);
  const text = JSON.stringify(safe.fields);
  // Fields built anew on every render are the same request while their text is; only a change
  // of text is reported, to the panel's latest listener.
  const latest = useRef({ fields: safe.fields, onFields });
  latest.current = { fields: safe.fields, onFields };
  useEffect(() => latest.current.onFields(latest.current.fields), [text]);
  return safe;
}

/**
 * The answer of a command for the panel's lifetime, none while `ask` gives no promise; `failed`
 * holds the error text. The command is asked again when the values in `deps` change (compared
 * as JSON, so a list built anew with the same files asks nothing again).
 */
export function useAsk<T>(ask: () => Promise<T> | null, deps: unknown[]): { value: T | null; failed: string | null } {
  const [state, setState] = useState<{ value: T | null; failed: string | null }>({ value: null, failed: null });
  const latest = useRef(ask);
  latest.current = ask;
  const key = JSON.stringify(deps);
  useEffect(() => {
    const asked = latest.current();
    if (!asked) return;
    let live = true;
    asked.then(
      (value) => live && setState({ value, failed: null }),
      (e: unknown) => live && setState({ value: null, failed: e instanceof Error ? e.message : String(e) }),
    );
    return () => {
      live = false;
    };
  }, [key]);
  return state;
}

/** The value once it has stood still for `ms`. */
export function useSettled<T>(value: T, ms: number): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), ms);
    return () => clearTimeout(timer);
  }, [value, ms]);
  return settled;
}

export function Slider({ label, value, min = 0, max = 1, step = 0.01, format, reset, onChange }: {
  label: string;
  value: number;
  min?: number;
  max?: number;
  step?: number;
  format?: (v: number) => string;
  reset?: number;
  onChange: (v: number) => void;
}) {
  return (
    <div class="slider">
      <div class="slider-head">
        <span>{label}</span>
        <button type="button" class="slider-value" title={reset === undefined ? undefined : 'Double-click to reset'}
          onDblClick={() => reset !== undefined && onChange(reset)}>
          {format ? format(value) : String(value)}
        </button>
      </div>
      <input type="range" aria-label={label} min={min} max={max} step={step} value={value}
        onInput={(e) => onChange(Number((e.target as HTMLInputElement).value))} />
    </div>
  );
}

export function Check({ label, checked: on, onChange }: { label: string; checked: boolean; onChange: (v: boolean) => void }) {
  return (
    <label class="check inline">
      <input type="checkbox" checked={on} onChange={(e) => onChange((e.target as HTMLInputElement).checked)} />
      <span>{label}</span>
    </label>
  );
}

export function Field({ label, children }: { label: string; children: ComponentChildren }) {
  return (
    <div class="field">
      <span class="field-label">{label}</span>
      {children}
    </div>
  );
}

export function ColorField({ label, value, onChange }: { label: string; value: string; onChange: (v: string) => void }) {
  return (
    <input type="color" class="color" aria-label={label} value={value}
      onInput={(e) => onChange((e.target as HTMLInputElement).value)} />
  );
}

export const Note = ({ children }: { children: ComponentChildren }) => <p class="note">{children}</p>;

export function Message({ built }: { built: Built }) {
  return built.message ? <p class="panel-message">{built.message}</p> : null;
}

type Drag =
  | { kind: 'span'; index: number; anchor: Point; base: Area[] }
  | { kind: 'move'; index: number; from: Point; start: Area; base: Area[] };

const HANDLE_PX = 9;

/**
 * A picture with areas on it. A press on an area's corner handle resizes it, inside it moves it,
 * elsewhere starts a new one; the pointer is captured until release, and areas too thin to mean
 * anything are dropped then.
 */
export function AreaEditor({ src, areas, onChange, several, aspect = null, tint = 'rgba(250, 100, 3, 0.22)', size, placeholder }: {
  src: string | null;
  areas: Area[];
  onChange: (areas: Area[]) => void;
  several: boolean;
  aspect?: number | null;
  tint?: string;
  /** The picture's size in pixels, when known; the picture shown gives it otherwise. */
  size: { width: number; height: number } | null;
  placeholder?: string;
}) {
  const surface = useRef<HTMLDivElement>(null);
  const drag = useRef<Drag | null>(null);
  const [natural, setNatural] = useState<{ width: number; height: number } | null>(null);
  const pic = size ?? natural ?? { width: 4, height: 3 };

  const at = (e: PointerEvent) => toFraction(e.clientX, e.clientY, surface.current!.getBoundingClientRect());

  const down = (e: PointerEvent) => {
    if (e.button !== 0 || !surface.current) return;
    const rect = surface.current.getBoundingClientRect();
    const p = at(e);
    const hit = hitArea(areas, p, { x: HANDLE_PX / Math.max(1, rect.width), y: HANDLE_PX / Math.max(1, rect.height) });
    surface.current.setPointerCapture?.(e.pointerId);
    e.preventDefault();
    if (hit && hit.part === 'corner') {
      const a = areas[hit.index];
      drag.current = { kind: 'span', index: hit.index, anchor: { x: a.x, y: a.y }, base: areas };
    } else if (hit) {
      drag.current = { kind: 'move', index: hit.index, from: p, start: areas[hit.index], base: areas };
    } else {
      const seed = { x: p.x, y: p.y, w: SEED_SIDE, h: SEED_SIDE };
      const base = several ? [...areas, seed] : [seed];
      drag.current = { kind: 'span', index: base.length - 1, anchor: p, base };
      onChange(base);
    }
  };

  const move = (e: PointerEvent) => {
    const d = drag.current;
    if (!d || !surface.current) return;
    const p = at(e);
    const next = [...d.base];
    next[d.index] = d.kind === 'move'
      ? moveArea(d.start, p.x - d.from.x, p.y - d.from.y)
      : spanArea(d.anchor, p, aspect, pic.width, pic.height);
    d.base = next;
    onChange(next);
  };

  const up = () => {
    const d = drag.current;
    if (!d) return;
    drag.current = null;
    onChange(d.base.filter(keepArea));
  };

  const pct = (v: number) => `${v * 100}%`;
  const shade = !several && areas.length === 1;

  return (
    <div class="area-editor">
      {src ? (
        <img src={src} alt="" draggable={false} style={{ aspectRatio: `${pic.width} / ${pic.height}` }}
          onLoad={(e) => {
            const img = e.target as HTMLImageElement;
            setNatural({ width: img.naturalWidth, height: img.naturalHeight });
          }} />
      ) : (
        <div class="area-blank" style={{ aspectRatio: `${pic.width} / ${pic.height}` }}>{placeholder}</div>
      )}
      <div ref={surface} class="area-surface" data-testid="area-surface"
        onPointerDown={down} onPointerMove={move} onPointerUp={up} onPointerCancel={up}>
        {areas.map((a, i) => (
          <div key={i} class={shade ? 'area shade' : 'area'}
            style={{ left: pct(a.x), top: pct(a.y), width: pct(a.w), height: pct(a.h), background: shade ? 'transparent' : tint }}>
            <span class="area-handle" />
            {several && (
              <button type="button" class="area-remove" aria-label="Remove area" title="Remove area"
                onPointerDown={(e) => e.stopPropagation()}
                onClick={() => onChange(areas.filter((_, j) => j !== i))}>
                ×
              </button>
            )}
          </div>
        ))}
      </div>
    </div>
  );
}

/**
 * A bar for a duration with the selected stretch, the playhead, marks and bands, its two knobs,
 * and the "Start" and "End" fields under it.
 */
export function TimeRange({ duration, span, onSpan, marks = [], bands = [] }: {
  duration: number;
  span: Span;
  onSpan: (s: Span) => void;
  marks?: number[];
  bands?: [number, number][];
}) {
  const bar = useRef<HTMLDivElement>(null);
  const grip = useRef<'start' | 'end' | 'seek' | null>(null);
  const latest = useRef(span);
  latest.current = span;
  const timeAt = (e: PointerEvent) => {
    const r = bar.current!.getBoundingClientRect();
    return clamp((e.clientX - r.left) / Math.max(1, r.width), 0, 1) * duration;
  };
  const apply = (t: number) => {
    const s = latest.current;
    const next = grip.current === 'start' ? dragStart(s, t, duration) : grip.current === 'end' ? dragEnd(s, t, duration) : seek(s, t, duration);
    latest.current = next;
    onSpan(next);
  };
  const down = (e: PointerEvent) => {
    if (e.button !== 0 || !bar.current) return;
    const knob = (e.target as HTMLElement).dataset.knob as 'start' | 'end' | undefined;
    grip.current = knob ?? 'seek';
    bar.current.setPointerCapture?.(e.pointerId);
    e.preventDefault();
    if (!knob) apply(timeAt(e));
  };
  const move = (e: PointerEvent) => grip.current && apply(timeAt(e));
  const up = () => (grip.current = null);
  const key = (which: 'start' | 'end') => (e: KeyboardEvent) => {
    const step = e.key === 'ArrowLeft' || e.key === 'ArrowDown' ? -0.1 : e.key === 'ArrowRight' || e.key === 'ArrowUp' ? 0.1 : 0;
    if (!step) return;
    e.preventDefault();
    grip.current = which;
    apply((which === 'start' ? span.start : span.end) + step);
    grip.current = null;
  };
  const pct = (t: number) => `${duration > 0 ? (clamp(t, 0, duration) / duration) * 100 : 0}%`;

  return (
    <div class="time-range">
      <div ref={bar} class="time-bar" data-testid="time-bar" onPointerDown={down} onPointerMove={move} onPointerUp={up} onPointerCancel={up}>
        <div class="time-track" />
        {bands.map(([a, b], i) => <div key={`b${i}`} class="time-band" style={{ left: pct(a), width: `calc(${pct(b)} - ${pct(a)})` }} />)}
        <div class="time-sel" style={{ left: pct(span.start), width: `calc(${pct(span.end)} - ${pct(span.start)})` }} />
        {marks.map((m) => <div key={`m${m}`} class="time-mark" style={{ left: pct(m) }} />)}
        <div class="time-head" style={{ left: pct(span.current) }} />
        <div class="time-knob" data-knob="start" role="slider" tabIndex={0} aria-label="Start knob"
          aria-valuemin={0} aria-valuemax={duration} aria-valuenow={span.start} style={{ left: pct(span.start) }} onKeyDown={key('start')} />
        <div class="time-knob" data-knob="end" role="slider" tabIndex={0} aria-label="End knob"
          aria-valuemin={0} aria-valuemax={duration} aria-valuenow={span.end} style={{ left: pct(span.end) }} onKeyDown={key('end')} />
      </div>
      <div class="time-fields">
        <label>
          <span>Start</span>
          <input type="text" key={`s${span.start}`} aria-label="Start" defaultValue={durationText(span.start)}
            onChange={(e) => onSpan(editStart(span, (e.target as HTMLInputElement).value))} />
        </label>
        <span class="muted">{`Length ${durationText(span.end - span.start)} · at ${durationText(span.current)}`}</span>
        <label>
          <span>End</span>
          <input type="text" key={`e${span.end}`} aria-label="End" defaultValue={durationText(span.end)}
            onChange={(e) => onSpan(editEnd(span, (e.target as HTMLInputElement).value, duration))} />
        </label>
      </div>
    </div>
  );
}

/**
 * Plays the first file with the page's own element when it can, else shows stills of a movie at
 * the current time. Its time follows the panel's current time and reports its own.
 */
export function MediaPlayer({ file, movie, current, onTime }: {
  file: string;
  movie: boolean;
  current: number;
  onTime: (t: number) => void;
}) {
  const element = useRef<HTMLMediaElement>(null);
  const playable = isPlayable(file);
  useEffect(() => {
    const el = element.current;
    if (el && Math.abs(el.currentTime - current) > 0.25) el.currentTime = current;
  }, [current]);
  const at = useSettled(current, 160);
  const [still, setStill] = useState<string | null>(null);
  useEffect(() => {
    if (playable || !movie) return;
    let live = true;
    api.videoFrame(file, at, 960).then((url) => live && setStill(url), () => {});
    return () => {
      live = false;
    };
  }, [at, file, movie, playable]);

  const time = (e: Event) => onTime((e.target as HTMLMediaElement).currentTime);
  if (playable && movie) {
    return <video ref={element as never} class="player" controls preload="metadata" src={assetUrl(file)} onTimeUpdate={time} />;
  }
  if (playable) {
    return <audio ref={element as never} class="player audio" controls preload="metadata" src={assetUrl(file)} onTimeUpdate={time} />;
  }
  if (movie) {
    return still ? <img class="player" src={still} alt="Frame preview" /> : <p class="loading-text">Loading frame…</p>;
  }
  return <p class="muted">This format can't be previewed here, but the tool still works.</p>;
}
