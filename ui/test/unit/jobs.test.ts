import { expect, test } from 'vitest';
import { ageText, itemName, jobProgress, jobStateText, jobWhat } from '../../src/jobs';
import { item, job } from '../fixtures';

const started = 1_700_000_000_000;

test.each([
  [0, 'just now'],
  [59_000, 'just now'],
  [90_000, '2 min ago'],
  [3_590_000, '60 min ago'],
])('a job finished %d ms ago reads %s', (elapsed, text) => {
  const done = job(1, { finished: started, items: [item({ status: 'done' })] });
  expect(ageText(done, started + elapsed)).toBe(text);
});

test('from an hour on, the age is the start time of day', () => {
  const at = new Date(2026, 0, 5, 9, 7).getTime();
  const done = job(1, { started: at, finished: at, items: [item({ status: 'done' })] });
  expect(ageText(done, at + 3_600_000)).toBe('9:07');
});

test('an unfinished job counts its age from its start', () => {
  expect(ageText(job(1), started + 120_000)).toBe('2 min ago');
});

test('progress averages items, finished ones counting whole', () => {
  const j = job(1, {
    items: [item({ status: 'done', progress: 1 }), item({ status: 'running', progress: 0.5 }),
      item({ status: 'failed', progress: 0.2 }), item({ status: 'queued' })],
  });
  expect(jobProgress(j)).toBeCloseTo(2.5 / 4);
  expect(jobProgress(job(2, { items: [] }))).toBe(0);
});

test.each([
  ['running', [item({ status: 'running', progress: 0.42 })], 'a.png · 42%'],
  ['failed', [item({ status: 'done' }), item({ status: 'failed', error: 'x' })], '2 files · 1 failed'],
  ['done', [item({ status: 'done' })], 'a.png · just now'],
  ['cancelled', [item({ status: 'cancelled' })], 'a.png · just now'],
] as const)('the line of a %s job', (_name, items, line) => {
  const j = job(1, { items: [...items], finished: started });
  expect(`${jobWhat(j)} · ${jobStateText(j, started + 1000)}`).toBe(line);
});

test('an item is named by its single output, the folder its outputs fill, else by itself', () => {
  expect(itemName(item({ outputs: ['/out/a 2.webp'] }))).toBe('a 2.webp');
  // A PDF's pages as pictures, on either kind of path.
  expect(itemName(item({ name: 'alpha.pdf', outputs: ['/out/alpha png/alpha 1.png', '/out/alpha png/alpha 2.png'] }))).toBe('alpha png');
  expect(itemName(item({ name: 'alpha.pdf', outputs: ['C:\\out\\alpha png\\1.png', 'C:\\out\\alpha png\\2.png'] }))).toBe('alpha png');
  // Outputs in no one folder are named by what they came from.
  expect(itemName(item({ outputs: ['/out/1.png', '/elsewhere/2.png'] }))).toBe('a.png');
  expect(itemName(item({ outputs: ['1.png', '2.png'] }))).toBe('a.png');
  expect(itemName(item())).toBe('a.png');
});
