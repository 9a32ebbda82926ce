// The wheel's rings, slice outlines and hit test. Angles are radians, 0 pointing up and growing
// clockwise; a point at angle a and radius r is (c + r·sin a, c − r·cos a).

export const HUB_RADIUS = 58;
export const RING_INNER = 62;
const GAP = 0.012;
const TAU = Math.PI * 2;

export interface Rings {
  /** Slices in the inner ring; the rest are in the outer one. */
  inner: number;
  outer: number;
  twoRings: boolean;
  r1: number;
  r2: number;
}

export function rings(n: number): Rings {
  const twoRings = n > 9;
  const inner = twoRings ? Math.ceil(0.4 * n) : n;
  return twoRings
    ? { inner, outer: n - inner, twoRings, r1: 146, r2: 236 }
    : { inner, outer: 0, twoRings, r1: 172, r2: 172 };
}

/** The window's side when the state does not say. */
export const DEFAULT_SIDE = 396;

export interface SliceShape {
  /** Start and end angle of the slot, before the gaps. */
  a0: number;
  a1: number;
  rIn: number;
  rOut: number;
  mid: number;
  /** Centre of the 80 × 44 label box. */
  labelX: number;
  labelY: number;
  path: string;
}

export const point = (c: number, a: number, r: number): [number, number] => [
  c + r * Math.sin(a),
  c - r * Math.cos(a),
];

const fmt = (v: number) => String(Math.round(v * 100) / 100);

/**
 * A closed band between two circles: the outer one clockwise, the inner one back the other way,
 * so that the default fill rule leaves the middle open. Each circle is two half arcs, as one arc
 * cannot end where it starts.
 */
function ringPath(c: number, rIn: number, rOut: number): string {
  const circle = (r: number, sweep: 0 | 1) =>
    `M${fmt(c)} ${fmt(c - r)}A${r} ${r} 0 1 ${sweep} ${fmt(c)} ${fmt(c + r)}A${r} ${r} 0 1 ${sweep} ${fmt(c)} ${fmt(c - r)}Z`;
  return circle(rOut, 1) + circle(rIn, 0);
}

export function sliceShape(i: number, n: number, c: number): SliceShape {
  const g = rings(n);
  const outer = i >= g.inner;
  const m = outer ? g.outer : g.inner;
  const slot = outer ? i - g.inner : i;
  const step = TAU / m;
  const turn = outer ? step / 2 : 0;
  const a0 = slot * step + turn;
  const a1 = (slot + 1) * step + turn;
  const rIn = outer ? g.r1 + 4 : RING_INNER;
  const rOut = outer ? g.r2 : g.r1;

  const mid = (a0 + a1) / 2;
  const [labelX, labelY] = point(c, mid, (rIn + rOut) / 2);
  // A ring's only slice is the whole ring: the gaps at its ends would meet in a seam.
  if (m === 1) return { a0, a1, rIn, rOut, mid, labelX, labelY, path: ringPath(c, rIn, rOut) };

  const from = a0 + GAP;
  const to = a1 - GAP;
  const span = to - from;
  const segments = Math.max(6, Math.floor(span / 0.05));
  const points: string[] = [];
  for (let s = 0; s <= segments; s++) {
    const [x, y] = point(c, from + (span * s) / segments, rOut);
    points.push(`${fmt(x)} ${fmt(y)}`);
  }
  for (let s = segments; s >= 0; s--) {
    const [x, y] = point(c, from + (span * s) / segments, rIn);
    points.push(`${fmt(x)} ${fmt(y)}`);
  }
  return { a0, a1, rIn, rOut, mid, labelX, labelY, path: `M${points.join('L')}Z` };
}

/** The slice under a point of the page, or null over the hub, outside the wheel or with none. */
export function hitTest(x: number, y: number, n: number, c: number): number | null {
  if (n <= 0) return null;
  const g = rings(n);
  const dx = x - c;
  const dy = y - c;
  const d = Math.hypot(dx, dy);
  if (d <= RING_INNER || d >= g.r2 + 10) return null;
  let a = Math.atan2(dx, -dy);
  if (a < 0) a += TAU;
  const outer = g.twoRings && d > g.r1 + 2;
  const m = outer ? g.outer : g.inner;
  if (m === 0) return null;
  const step = TAU / m;
  if (outer) {
    a -= step / 2;
    if (a < 0) a += TAU;
  }
  const slot = Math.min(m - 1, Math.floor(a / step));
  return outer ? g.inner + slot : slot;
}

/** Distance of a point from the centre. */
export const distance = (x: number, y: number, c: number) => Math.hypot(x - c, y - c);

export const MODES = ['convert', 'tools', 'actions'];

/** The mode Tab (forward) or Shift+Tab leads to; an unknown mode counts as just before "convert". */
export function nextMode(mode: string, backwards: boolean): string {
  const at = MODES.indexOf(mode);
  const next = backwards ? (at - 1 + MODES.length * 2) % MODES.length : (at + 1) % MODES.length;
  return MODES[next];
}
