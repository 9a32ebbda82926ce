// The controls the tool panels are made of: sliders, check boxes, colour fields, the area editor,
// the time range and the media player, and the hooks that fetch what the panels show.
import type { ComponentChildren } from 'preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { assetUrl } from '../bridge';
import { api } from '../commands';
import { durationText, isPlayable } from '../format';
import { centredArea, clamp, hitArea, keepArea, moveArea, resizeArea, SEED_SIDE, spanArea, toFraction, type Area, type Point } from './area';
import type { RequestFields } from '../types';
import { checked, type Built } from './requests';
import { dragEnd, dragStart, editEnd, editStart, seek, type Span } from './timing';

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
        <button type="button" class="slider-value" data-tip={reset === undefined ? undefined : 'Double-click to reset'}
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
/** How far an arrow key moves or resizes an area, as a fraction of the picture; Shift for the larger. */
const KEY_STEP = 0.01;
const KEY_STEP_LARGE = 0.1;
const ARROWS: Record<string, [number, number]> = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

/**
 * A picture with areas on it. A press on an area's corner handle resizes it, inside it moves it,
 * elsewhere starts a new one; the pointer is captured until release, and areas too thin to mean
 * anything are dropped then.
 *
 * From the keyboard: Enter on the picture adds an area in its middle (replacing the one there is
 * unless several are allowed), and each area takes a stop of the tab order, where the arrow keys
 * move it and, with Alt, move its right or bottom edge; Shift makes the steps larger. Delete
 * removes a focused area.
 */
export function AreaEditor({ label, src, failed = null, areas, onChange, several, aspect = null, tint = 'rgba(250, 100, 3, 0.22)', size, placeholder }: {
  /** What an area is, as a screen reader names it: "Crop area", "Area to cover". */
  label: string;
  src: string | null;
  /** Why there is no picture to draw on, shown in its place. */
  failed?: string | null;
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

  // The area a key press added or changed has the focus as soon as it is drawn, before a key
  // pressed next can land elsewhere.
  const focusNext = useRef<number | null>(null);
  useLayoutEffect(() => {
    const i = focusNext.current;
    if (i === null || !surface.current) return;
    focusNext.current = null;
    surface.current.querySelectorAll<HTMLElement>('.area')[i]?.focus();
  });

  const addKey = (e: KeyboardEvent) => {
    if (e.target !== surface.current || (e.key !== 'Enter' && e.key !== ' ')) return;
    e.preventDefault();
    const next = several ? [...areas, centredArea(aspect, pic.width, pic.height)] : [centredArea(aspect, pic.width, pic.height)];
    focusNext.current = next.length - 1;
    onChange(next);
  };

  const areaKey = (i: number) => (e: KeyboardEvent) => {
    if (e.key === 'Delete' || e.key === 'Backspace') {
      e.preventDefault();
      e.stopPropagation();
      onChange(areas.filter((_, j) => j !== i));
      surface.current?.focus();
      return;
    }
    const arrow = ARROWS[e.key];
    if (!arrow || e.ctrlKey || e.metaKey) return;
    e.preventDefault();
    e.stopPropagation();
    const step = e.shiftKey ? KEY_STEP_LARGE : KEY_STEP;
    const [dx, dy] = [arrow[0] * step, arrow[1] * step];
    const next = [...areas];
    next[i] = e.altKey ? resizeArea(areas[i], dx, dy, aspect, pic.width, pic.height) : moveArea(areas[i], dx, dy);
    focusNext.current = i;
    onChange(next);
  };

  const pct = (v: number) => `${v * 100}%`;
  const shade = !several && areas.length === 1;
  const nameOf = (i: number) => (several ? `${label} ${i + 1}` : label);

  return (
    <div class="area-editor">
      {src ? (
        <img src={src} alt="" draggable={false} style={{ aspectRatio: `${pic.width} / ${pic.height}` }}
          onLoad={(e) => {
            const img = e.target as HTMLImageElement;
            setNatural({ width: img.naturalWidth, height: img.naturalHeight });
          }} />
      ) : (
        <div class="area-blank" style={{ aspectRatio: `${pic.width} / ${pic.height}` }}>
          {failed ? <p class="preview-failed error" role="alert">{failed}</p> : placeholder}
        </div>
      )}
      <div ref={surface} class="area-surface" data-testid="area-surface" tabIndex={0} role="group"
        aria-label={`Picture to draw ${several ? 'areas' : 'the area'} on`}
        aria-description={several ? 'Press Enter to add an area.' : 'Press Enter to place the area.'}
        onPointerDown={down} onPointerMove={move} onPointerUp={up} onPointerCancel={up} onKeyDown={addKey}>
        {areas.map((a, i) => (
          <div key={i} class={shade ? 'area shade' : 'area'} tabIndex={0} role="group" aria-label={nameOf(i)}
            aria-description={`${Math.round(a.w * 100)}% × ${Math.round(a.h * 100)}% at ${Math.round(a.x * 100)}%, ${Math.round(a.y * 100)}%. Arrow keys move it, Alt with arrow keys resizes it, Shift for larger steps.`}
            onKeyDown={areaKey(i)}
            style={{ left: pct(a.x), top: pct(a.y), width: pct(a.w), height: pct(a.h), background: shade ? 'transparent' : tint }}>
            <span class="area-handle" />
            {several && (
              <button type="button" class="area-remove" aria-label="Remove area" data-tip="Remove area"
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
