// The wheel: a radial chooser drawn in the transparent wheel window. The back end shows and hides
// the window; the page follows with the "wheel" and "wheel-hide" events and reports the pick.
import { useEffect, useRef, useState } from 'preact/hooks';
import { listen, onDragDrop } from '../bridge';
import { api } from '../commands';
import { iconFor } from '../icons';
import { keyName } from '../keys';
import type { WheelState } from '../types';
import { isWheelState } from '../validate';
import { DEFAULT_SIDE, HUB_RADIUS, distance, hitTest, nextMode, rings, sliceShape } from './geometry';
import { hubLines } from './hubLines';

const ignore = () => {};
const NUDGE = 9;
// The hub's text area is 116 px less its padding, 96 px; a line is measured against a little less,
// as the page may lay text out a fraction of a pixel wider than the canvas measures it.
const HUB_LINE = 92;
const HUB_LINES = 3;

let measurer: CanvasRenderingContext2D | null = null;
/** The width of a text in the hub's detail font (.hub-detail in the style sheet). */
function hubWidth(text: string): number {
  if (!measurer) {
    measurer = document.createElement('canvas').getContext('2d');
    if (!measurer) return text.length * 7;
    measurer.font = `600 11.5px ${getComputedStyle(document.body).fontFamily}`;
  }
  return measurer.measureText(text).width;
}

export function WheelView() {
  const [state, setState] = useState<WheelState | null>(null);
  const [hovered, setHovered] = useState<number | null>(null);
  const [shown, setShown] = useState(false);
  // Handlers registered once read the latest values through this.
  const live = useRef({ state, hovered });
  live.current = { state, hovered };

  const side = state?.side ?? DEFAULT_SIDE;
  const c = side / 2;
  const n = state?.slices.length ?? 0;

  const pick = (index: number | null, dropped: string[]) => {
    const current = live.current.state;
    if (index === null || !current || !current.slices[index]) return;
    setShown(false);
    const files = dropped.length > 0 ? dropped : current.files;
    api.wheelPick(current.mode, current.slices[index].id, files).catch(ignore);
  };

  // The geometry is in page pixels and the drawing fills the window from its top-left corner, so
  // pointer positions are used as they come, also while the drawing is still growing into view.
  const hitAt = (x: number, y: number) => {
    const current = live.current.state;
    return hitTest(x, y, current?.slices.length ?? 0, (current?.side ?? DEFAULT_SIDE) / 2);
  };

  useEffect(() => {
    // An answer that arrives after the first "wheel" or "wheel-hide" event is older than it.
    let seen = false;
    // The frame that will bring in the last state; a hide asked after it cancels it.
    let appear = 0;
    const stopWheel = listen('wheel', isWheelState, (next) => {
      seen = true;
      if (next.mode !== live.current.state?.mode) setHovered(null);
      setState(next);
      cancelAnimationFrame(appear);
      appear = requestAnimationFrame(() => setShown(true));
    });
    api.wheelState().then((answer) => {
      if (!seen && isWheelState(answer)) {
        setState(answer);
        setShown(true);
      }
    }, ignore);
    // The window keeps its last frame while hidden and shows it again when it is next shown,
    // before the page can draw anything: so the page draws nothing once hidden, and a reopened
    // wheel comes in from an empty window rather than from the wheel before it.
    const stopHide = listen('wheel-hide', (_p): _p is unknown => true, () => {
      seen = true;
      cancelAnimationFrame(appear);
      setShown(false);
      setHovered(null);
      setState(null);
    });
    // Drag positions come in physical pixels.
    const stopDrop = onDragDrop((event) => {
      const ratio = window.devicePixelRatio || 1;
      const index = hitAt(event.x / ratio, event.y / ratio);
      if (event.kind === 'leave') setHovered(null);
      else if (event.kind === 'drop') pick(index, event.paths);
      else setHovered(index);
    });
    const onKey = (event: KeyboardEvent) => {
      const current = live.current.state;
      if (!current || !current.clickable) return;
      const count = current.slices.length;
      const at = live.current.hovered;
      switch (keyName(event)) {
        case 'Escape':
          api.wheelHide().catch(ignore);
          break;
        case 'ArrowRight':
        case 'ArrowDown':
          if (count > 0) setHovered(at === null ? 0 : (at + 1) % count);
          break;
        case 'ArrowLeft':
        case 'ArrowUp':
          if (count > 0) setHovered(at === null ? count - 1 : (at - 1 + count) % count);
          break;
        case 'Enter':
          pick(at, []);
          break;
        case 'Tab':
          setHovered(null);
          api.wheelMode(nextMode(current.mode, event.shiftKey)).catch(ignore);
          break;
        default:
          return;
      }
      event.preventDefault();
    };
    const onMove = (e: MouseEvent) => live.current.state?.clickable && setHovered(hitAt(e.clientX, e.clientY));
    const onLeave = () => live.current.state?.clickable && setHovered(null);
    const onClick = (e: MouseEvent) => {
      const current = live.current.state;
      if (!current || !current.clickable) return;
      const index = hitAt(e.clientX, e.clientY);
      if (index !== null) return pick(index, []);
      const c = (current.side ?? DEFAULT_SIDE) / 2;
      if (distance(e.clientX, e.clientY, c) > rings(current.slices.length).r2) api.wheelHide().catch(ignore);
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('mousemove', onMove);
    window.addEventListener('click', onClick);
    document.documentElement.addEventListener('mouseleave', onLeave);
    return () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('click', onClick);
      document.documentElement.removeEventListener('mouseleave', onLeave);
      cancelAnimationFrame(appear);
      stopWheel();
      stopHide();
      stopDrop();
      window.removeEventListener('keydown', onKey);
    };
  }, []);

  if (!state) return <div class="wheel-page" />;

  const clickable = state.clickable;
  const hoveredSlice = hovered !== null ? state.slices[hovered] : undefined;
  const hubText = hoveredSlice?.detail ?? state.note ?? state.headline;
  const showHint = clickable && n > 0 && hovered === null;
  const iconic = state.mode !== 'convert';

  return (
    <div class={`wheel-page ${shown ? 'shown' : ''}`}>
      <svg
        class="wheel"
        width={side}
        height={side}
        viewBox={`0 0 ${side} ${side}`}
        role="menu"
        aria-label={`${state.mode} wheel`}
      >
        <defs>
          <linearGradient id="wheel-accent" x1="0" y1="0" x2="1" y2="1">
            <stop offset="0" stop-color="#fa6403" />
            <stop offset="1" stop-color="#fbb413" />
          </linearGradient>
          <filter id="wheel-glow" x="-50%" y="-50%" width="200%" height="200%">
            <feDropShadow dx="0" dy="0" stdDeviation="9" flood-color="#fa6403" flood-opacity="0.65" />
          </filter>
        </defs>
        {state.slices.map((slice, i) => {
          const shape = sliceShape(i, n, c);
          const on = i === hovered;
          const dx = on ? NUDGE * Math.sin(shape.mid) : 0;
          const dy = on ? -NUDGE * Math.cos(shape.mid) : 0;
          const Icon = iconFor(slice.kind);
          return (
            <g
              key={`${slice.id}-${i}`}
              class={`slice ${on ? 'hovered' : ''}`}
              role="menuitem"
              aria-label={slice.detail}
              data-index={i}
              transform={on ? `translate(${dx.toFixed(2)} ${dy.toFixed(2)})` : undefined}
            >
              <path d={shape.path} filter={on ? 'url(#wheel-glow)' : undefined} />
              <foreignObject x={shape.labelX - 40} y={shape.labelY - 22} width="80" height="44">
                <div class="slice-label">
                  {iconic && <Icon size={on ? 16 : 14} strokeWidth={2} aria-hidden="true" />}
                  <span>{slice.label}</span>
                </div>
              </foreignObject>
            </g>
          );
        })}
        <circle class="hub" cx={c} cy={c} r={HUB_RADIUS} />
        <foreignObject x={c - 58} y={c - 58} width="116" height="116">
          <div class="hub-text">
            <div class="hub-mode">{state.mode.toUpperCase()}</div>
            <div class="hub-detail">
              {hubLines(hubText, HUB_LINE, HUB_LINES, hubWidth).map((line, i) => (
                <span key={i} class="hub-line">{line}</span>
              ))}
            </div>
            {showHint && <div class="hub-hint">← → ⏎ · tab</div>}
          </div>
        </foreignObject>
      </svg>
    </div>
  );
}
