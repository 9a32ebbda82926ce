import { describe, expect, test } from 'vitest';
import { hitTest, nextMode, point, rings, sliceShape } from '../../src/wheel/geometry';

const TAU = Math.PI * 2;

describe('rings', () => {
  test.each([
    [1, 1, 0, 172, 172],
    [9, 9, 0, 172, 172],
    [10, 4, 6, 146, 236],
    [26, 11, 15, 146, 236],
  ])('%d slices: inner %d, outer %d, r1 %d, r2 %d', (n, inner, outer, r1, r2) => {
    expect(rings(n)).toMatchObject({ inner, outer, r1, r2, twoRings: n > 9 });
  });
});

describe('slice shape', () => {
  test('nine slices form one ring from 62 to 172, starting straight up', () => {
    const s = sliceShape(0, 9, 198);
    expect([s.rIn, s.rOut, s.a0, s.a1]).toEqual([62, 172, 0, TAU / 9]);
  });

  test('ten slices: an inner ring of 4 and an outer ring of 6 turned by half a step', () => {
    const inner = sliceShape(3, 10, 262);
    expect([inner.rIn, inner.rOut]).toEqual([62, 146]);
    expect(inner.a0).toBeCloseTo((3 * TAU) / 4);
    const outer = sliceShape(4, 10, 262);
    expect([outer.rIn, outer.rOut]).toEqual([150, 236]);
    expect(outer.a0).toBeCloseTo(TAU / 12);
    expect(outer.a1).toBeCloseTo(TAU / 12 + TAU / 6);
  });

  test('outline leaves a gap at each end and closes; label sits mid-slice', () => {
    const c = 198;
    const s = sliceShape(0, 4, c);
    const numbers = s.path.slice(1, -1).split('L').map((p) => p.split(' ').map(Number));
    // max(6, floor(span / 0.05)) segments along each arc, so segments + 1 points on each.
    const segments = Math.max(6, Math.floor((TAU / 4 - 0.024) / 0.05));
    expect(numbers).toHaveLength(2 * (segments + 1));
    const [x0, y0] = point(c, 0.012, 172);
    expect(numbers[0][0]).toBeCloseTo(x0, 1);
    expect(numbers[0][1]).toBeCloseTo(y0, 1);
    expect(s.path.endsWith('Z')).toBe(true);
    const [lx, ly] = point(c, TAU / 8, (62 + 172) / 2);
    expect(s.labelX).toBeCloseTo(lx);
    expect(s.labelY).toBeCloseTo(ly);
  });
});

describe('hit test', () => {
  const c = 198;
  const at = (a: number, r: number) => point(c, a, r);
  test.each([
    ['no slices', 0, at(0.1, 100), null],
    ['the hub edge', 6, at(0.1, 61.99), null],
    ['just outside the hub', 6, at(0.1, 63), 0],
    ['between r2 and r2 + 10', 6, at(0.1, 180), 0],
    ['10 px beyond the ring', 6, at(0.1, 182.01), null],
    ['last slot before wrapping', 6, at(TAU - 0.01, 100), 5],
    ['second slot', 6, at(TAU / 6 + 0.01, 100), 1],
  ] as const)('%s', (_name, n, [x, y], expected) => {
    expect(hitTest(x, y, n, c)).toBe(expected);
  });

  test.each([
    ['inner ring of ten', at(0.1, 100), 0],
    ['r1 + 2 still counts as the inner ring', at(0.1, 148), 0],
    ['outer ring, first slot after its half-step turn', at(TAU / 12 + 0.01, 200), 4],
    ['outer ring just before its turn belongs to its last slot', at(TAU / 12 - 0.01, 200), 9],
    ['beyond the outer ring within 10 px', at(1, 245), 4],
    ['outer ring edge plus 10', at(1, 246.01), null],
  ] as const)('ten slices: %s', (_name, [x, y], expected) => {
    expect(hitTest(x, y, 10, c)).toBe(expected);
  });
});

test.each([
  ['convert', false, 'tools'],
  ['tools', false, 'actions'],
  ['actions', false, 'convert'],
  ['convert', true, 'actions'],
  ['something', false, 'convert'],
  ['something', true, 'tools'],
])('Tab from %s (backwards: %s) goes to %s', (mode, back, next) => {
  expect(nextMode(mode, back)).toBe(next);
});
