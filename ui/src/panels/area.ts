// The area editor's geometry. Areas are fractions of the picture's width and height, so they
// mean the same at any size the picture is shown and go to the back end unchanged.

export interface Area {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface Point {
  x: number;
  y: number;
}

/** Width and height of the box the picture is drawn in, and where it starts on the screen. */
export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Areas this thin or thinner are slips of the pointer and are dropped on release. */
export const MIN_SIDE = 0.01;
/** The size a new area starts at, so that a click alone makes one that release then drops. */
export const SEED_SIDE = 0.001;

export const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The pointer as fractions of the picture; the box is the picture's on-screen rectangle. */
export function toFraction(clientX: number, clientY: number, box: Box): Point {
  const x = box.width > 0 ? (clientX - box.left) / box.width : 0;
  const y = box.height > 0 ? (clientY - box.top) / box.height : 0;
  return { x: clamp(x, 0, 1), y: clamp(y, 0, 1) };
}

/** The area moved by the pointer's travel, kept whole inside the picture. */
export function moveArea(start: Area, dx: number, dy: number): Area {
  return {
    x: clamp(start.x + dx, 0, 1 - start.w),
    y: clamp(start.y + dy, 0, 1 - start.h),
    w: start.w,
    h: start.h,
  };
}

/**
 * The area from the anchor to the pointer, in whichever direction. An aspect ratio is width :
 * height in picture pixels; in fractions that is ratio × (picture height / picture width), and
 * the area shrinks to it on the longer side, staying against the anchor on the pointer's side.
 */
export function spanArea(anchor: Point, pointer: Point, aspect: number | null, picWidth: number, picHeight: number): Area {
  let w = Math.abs(pointer.x - anchor.x);
  let h = Math.abs(pointer.y - anchor.y);
  if (aspect === null || !(picWidth > 0) || !(picHeight > 0)) {
    return { x: Math.min(anchor.x, pointer.x), y: Math.min(anchor.y, pointer.y), w, h };
  }
  const target = aspect * (picHeight / picWidth);
  if (h === 0 || w / h > target) w = h * target;
  else h = w / target;
  const x = clamp(pointer.x >= anchor.x ? anchor.x : anchor.x - w, 0, 1);
  const y = clamp(pointer.y >= anchor.y ? anchor.y : anchor.y - h, 0, 1);
  return { x, y, w: Math.min(w, 1 - x), h: Math.min(h, 1 - y) };
}

export const keepArea = (a: Area) => a.w > MIN_SIDE && a.h > MIN_SIDE;

/** Which part of the areas a press at p hits: a corner handle, an area's inside, or nothing. */
export function hitArea(areas: Area[], p: Point, handle: Point): { index: number; part: 'corner' | 'inside' } | null {
  // The newest area lies on top, so it is asked first.
  for (let i = areas.length - 1; i >= 0; i--) {
    const a = areas[i];
    if (Math.abs(p.x - (a.x + a.w)) <= handle.x && Math.abs(p.y - (a.y + a.h)) <= handle.y) {
      return { index: i, part: 'corner' };
    }
  }
  for (let i = areas.length - 1; i >= 0; i--) {
    const a = areas[i];
    if (p.x >= a.x && p.x <= a.x + a.w && p.y >= a.y && p.y <= a.y + a.h) return { index: i, part: 'inside' };
  }
  return null;
}

/**
 * The area with its right and bottom edges moved by dw and dh, kept inside the picture and no
 * thinner than what a release keeps. With an aspect ratio the other side follows the one moved
 * (the width when only dh is given), and a step that would take either side out of the picture
 * leaves the area as it was.
 */
export function resizeArea(a: Area, dw: number, dh: number, aspect: number | null, picWidth: number, picHeight: number): Area {
  const least = MIN_SIDE * 2;
  let w = clamp(a.w + dw, least, 1 - a.x);
  let h = clamp(a.h + dh, least, 1 - a.y);
  if (aspect !== null && picWidth > 0 && picHeight > 0) {
    const target = aspect * (picHeight / picWidth);
    if (dw !== 0) h = w / target;
    else w = h * target;
    if (w < least || h < least || a.x + w > 1 || a.y + h > 1) return a;
  }
  return { x: a.x, y: a.y, w, h };
}

/** The area a key press adds: half the picture's size (or the largest of the ratio within it), centred. */
export function centredArea(aspect: number | null, picWidth: number, picHeight: number): Area {
  const a = spanArea({ x: 0.25, y: 0.25 }, { x: 0.75, y: 0.75 }, aspect, picWidth, picHeight);
  return { x: (1 - a.w) / 2, y: (1 - a.h) / 2, w: a.w, h: a.h };
}
