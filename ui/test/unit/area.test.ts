import { describe, expect, test } from 'vitest';
import { centredArea, hitArea, keepArea, moveArea, resizeArea, spanArea, toFraction } from '../../src/panels/area';
import { addCut, addStretch, dragEnd, dragStart, editEnd, editStart, seek } from '../../src/panels/timing';

const close = (a: Record<string, number>, b: Record<string, number>) => {
  for (const k of Object.keys(b)) expect(a[k], k).toBeCloseTo(b[k], 9);
};

describe('area editor', () => {
  const box = { x: 0.2, y: 0.2, w: 0.4, h: 0.3 };
  test.each([
    ['wider', box, 0.1, 0, null, { x: 0.2, y: 0.2, w: 0.5, h: 0.3 }],
    ['shorter', box, 0, -0.1, null, { w: 0.4, h: 0.2 }],
    ['no wider than the picture leaves', box, 0.9, 0, null, { w: 0.8 }],
    ['never thinner than a release keeps', box, -1, 0, null, { w: 0.02 }],
    ['square on a 2:1 picture: the height follows the width', { x: 0, y: 0, w: 0.2, h: 0.4 }, 0.1, 0, 1, { w: 0.3, h: 0.6 }],
    ['square on a 2:1 picture: the width follows the height', { x: 0, y: 0, w: 0.2, h: 0.4 }, 0, -0.2, 1, { w: 0.1, h: 0.2 }],
    ['a ratio step past the edge is refused', { x: 0, y: 0.5, w: 0.2, h: 0.4 }, 0.1, 0, 1, { x: 0, y: 0.5, w: 0.2, h: 0.4 }],
  ] as const)('a key step makes an area %s', (_n, start, dw, dh, aspect, want) => {
    const a = resizeArea(start, dw, dh, aspect, 2000, 1000);
    close(a as never, want);
    expect(a.x + a.w).toBeLessThanOrEqual(1 + 1e-12);
    expect(a.y + a.h).toBeLessThanOrEqual(1 + 1e-12);
  });

  test.each([
    ['free', null, { x: 0.25, y: 0.25, w: 0.5, h: 0.5 }],
    ['16:9 on a 4:3 picture', 16 / 9, { x: 0.25, w: 0.5, h: 0.375, y: 0.3125 }],
  ])('the area a key adds is centred, %s', (_n, aspect, want) => {
    close(centredArea(aspect, 400, 300) as never, want);
  });

  test.each([
    ['at 1:1', { left: 10, top: 20, width: 400, height: 300 }, 110, 170, { x: 0.25, y: 0.5 }],
    ['zoomed in 2.5 times', { left: -200, top: 0, width: 1000, height: 750 }, 300, 375, { x: 0.5, y: 0.5 }],
    ['left of and below the picture', { left: 10, top: 20, width: 400, height: 300 }, -50, 900, { x: 0, y: 1 }],
  ])('pointer to picture fractions %s', (_n, box, cx, cy, want) => {
    close(toFraction(cx, cy, box) as never, want);
  });

  test('dragged right to left and bottom to top gives a positive size at the pointer', () => {
    close(spanArea({ x: 0.8, y: 0.9 }, { x: 0.2, y: 0.3 }, null, 400, 300) as never, { x: 0.2, y: 0.3, w: 0.6, h: 0.6 });
  });

  test('16:9 on a portrait picture keeps 16:9 in pixels', () => {
    const a = spanArea({ x: 0, y: 0 }, { x: 1, y: 1 }, 16 / 9, 1000, 2000);
    expect((a.w * 1000) / (a.h * 2000)).toBeCloseTo(16 / 9, 9);
    close(a as never, { x: 0, y: 0, w: 1 });
  });

  test('an aspect area drawn up and left stays against the anchor', () => {
    const a = spanArea({ x: 0.9, y: 0.9 }, { x: 0.1, y: 0.5 }, 1, 400, 400);
    close(a as never, { x: 0.5, y: 0.5, w: 0.4, h: 0.4 });
  });

  test('moving keeps the size and stays inside', () => {
    close(moveArea({ x: 0.5, y: 0.5, w: 0.3, h: 0.2 }, 0.5, -0.9) as never, { x: 0.7, y: 0, w: 0.3, h: 0.2 });
  });

  test.each([
    [{ x: 0, y: 0, w: 0.01, h: 0.5 }, false],
    [{ x: 0, y: 0, w: 0.5, h: 0.001 }, false],
    [{ x: 0, y: 0, w: 0.011, h: 0.011 }, true],
  ])('minimum size %o', (a, kept) => expect(keepArea(a)).toBe(kept));

  test('a press finds the newest area\'s corner before any inside', () => {
    const areas = [{ x: 0, y: 0, w: 0.5, h: 0.5 }, { x: 0.4, y: 0.4, w: 0.2, h: 0.2 }];
    expect(hitArea(areas, { x: 0.6, y: 0.6 }, { x: 0.02, y: 0.02 })).toEqual({ index: 1, part: 'corner' });
    expect(hitArea(areas, { x: 0.1, y: 0.1 }, { x: 0.02, y: 0.02 })).toEqual({ index: 0, part: 'inside' });
    expect(hitArea(areas, { x: 0.9, y: 0.9 }, { x: 0.02, y: 0.02 })).toBeNull();
  });
});

describe('time range', () => {
  const span = { start: 0, end: 10, current: 0 };
  test('the end knob never comes closer than 0.1 s to the start', () => {
    expect(dragEnd({ ...span, start: 3 }, 2.04, 10)).toEqual({ start: 3, end: 3.1, current: 3.1 });
    expect(dragStart({ ...span, end: 3 }, 5, 10)).toEqual({ start: 2.9, end: 3, current: 2.9 });
  });
  test('dragging rounds to tenths and stays in the duration', () => {
    expect(dragStart(span, 1.26, 10)).toEqual({ start: 1.3, end: 10, current: 1.3 });
    expect(dragEnd(span, 12, 10)).toEqual({ start: 0, end: 10, current: 10 });
    expect(seek(span, -3, 10).current).toBe(0);
  });
  test('typed times: beyond the duration gives the duration; junk is ignored', () => {
    expect(editEnd(span, '1:30', 60).end).toBe(60);
    expect(editEnd(span, '0:05.5', 60).end).toBe(5.5);
    expect(editStart(span, 'soon')).toBe(span);
    expect(editStart({ ...span, end: 4 }, '9', )).toEqual({ start: 3.9, end: 4, current: 0 });
  });
  test('cuts: 1:30 is 90 s, once, never at 0 or the duration; the field falls back to the current time', () => {
    let cuts = addCut([], '1:30', 0, 120);
    expect(cuts).toEqual([90]);
    cuts = addCut(cuts, '90', 0, 120);
    expect(cuts).toEqual([90]);
    expect(addCut(cuts, '0', 0, 120)).toEqual([90]);
    expect(addCut(cuts, '2:00', 0, 120)).toEqual([90]);
    expect(addCut(cuts, '', 12.5, 120)).toEqual([12.5, 90]);
  });
  test('stretches stay sorted by start', () => {
    expect(addStretch([[5, 6]], 1, 2)).toEqual([[1, 2], [5, 6]]);
  });
});
