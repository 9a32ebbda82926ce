import { expect, test } from 'vitest';
import { fitHeight, islandLine, islandRows, statusMark } from '../../src/island/model';
import { item, job } from '../fixtures';

const now = 1_700_000_100_000;
const running = (id: number) => job(id, { items: [item({ status: 'running', progress: 0.25 })] });
const finished = (id: number, ago: number) =>
  job(id, { finished: now - ago, items: [item({ status: 'done', progress: 1, outputs: ['/o/a.webp'] })] });
const failed = (id: number) =>
  job(id, { finished: now - 60_000, items: [item({ status: 'failed', error: 'The PNG file is damaged.' })] });

test('rows: active, failed and just-finished jobs, newest first, at most three', () => {
  const jobs = [running(6), finished(5, 2999), finished(4, 3000), failed(3), running(2), running(1)];
  expect(islandRows(jobs, new Set(), now).map((j) => j.id)).toEqual([6, 5, 3]);
  // A dismissed job makes room for the next one.
  expect(islandRows(jobs, new Set([5]), now).map((j) => j.id)).toEqual([6, 3, 2]);
  expect(islandRows([], new Set(), now)).toEqual([]);
});

test('a failed job stays until dismissed', () => {
  expect(islandRows([failed(1)], new Set(), now + 3_600_000)).toHaveLength(1);
  expect(islandRows([failed(1)], new Set([1]), now)).toHaveLength(0);
});

test.each([
  ['one running item', running(1), '{a.png} · 25%'],
  ['three running items', job(1, { items: [item({ status: 'running', progress: 0.5 }), item({ status: 'done' }), item()] }), '3 files · 50%'],
  ['a failure', job(1, { items: [item({ status: 'done' }), item({ status: 'failed', error: 'No good.' })] }), 'No good.'],
  ['one output', finished(1, 0), 'a.webp'],
  ['several outputs', job(1, { items: [item({ status: 'done', outputs: ['/o/1', '/o/2'] }), item({ status: 'done', outputs: ['/o/3'] })] }), '3 files ready'],
  ['a failure without a text', job(1, { items: [item({ status: 'failed' })] }), 'Failed'],
  ['a stop before any output', job(1, { items: [item({ status: 'cancelled' })] }), 'Cancelled'],
  ['a stop after one output', job(1, { items: [item({ status: 'done', outputs: ['/o/a.webp'] }), item({ status: 'cancelled' })] }), 'Cancelled · a.webp'],
  ['a stop after several outputs', job(1, { items: [item({ status: 'done', outputs: ['/o/1', '/o/2'] }), item({ status: 'cancelled' })] }), 'Cancelled · 2 files ready'],
] as const)('line with %s', (_name, j, line) => {
  expect(islandLine(j)).toBe(line.replace(/[{}]/g, ''));
});

test('status mark', () => {
  expect(statusMark(running(1))).toEqual({ kind: 'progress', fraction: 0.25 });
  expect(statusMark(finished(1, 0))).toEqual({ kind: 'done' });
  expect(statusMark(failed(1))).toEqual({ kind: 'failed' });
  const stopped = job(1, { items: [item({ status: 'done', outputs: ['/o/a.webp'] }), item({ status: 'cancelled' })] });
  expect(statusMark(stopped)).toEqual({ kind: 'cancelled' });
  const both = job(1, { items: [item({ status: 'failed', error: 'No good.' }), item({ status: 'cancelled' })] });
  expect(statusMark(both)).toEqual({ kind: 'failed' });
});

test('fit height rounds the panel up and adds its margin; an empty panel measures 0', () => {
  expect([fitHeight(0), fitHeight(47.2), fitHeight(48)]).toEqual([4, 52, 52]);
});
