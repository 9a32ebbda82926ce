import { afterEach, expect, test } from 'vitest';
import { followJobs } from '../../src/jobfeed';
import { applyJobChanges } from '../../src/jobs';
import type { Job, JobChanges } from '../../src/types';
import { isJobsEvent } from '../../src/validate';
import { item, job } from '../fixtures';

const none: JobChanges = { removed: [], added: [], updated: [] };
const two = [job(2, { items: [item(), item({ name: 'b.png' })] }), job(1)];

test.each<[string, Job[], JobChanges, Job[]]>([
  ['nothing changed', two, none, two],
  ['a removed job goes', two, { ...none, removed: [1, 9] }, [two[0]]],
  ['added jobs go in front, newest first', two, { ...none, added: [job(4), job(3)] }, [job(4), job(3), ...two]],
  [
    'an update sets the finished time and the listed items only',
    two,
    { ...none, updated: [{ id: 2, finished: 5, items: [[1, item({ status: 'done', progress: 1 })]] }] },
    [job(2, { finished: 5, items: [item(), item({ status: 'done', progress: 1 })] }), job(1)],
  ],
  ['an index past the items is passed over', two, { ...none, updated: [{ id: 1, finished: null, items: [[3, item()]] }] }, two],
  ['an update of an unknown job changes nothing', two, { ...none, updated: [{ id: 7, finished: 1, items: [] }] }, two],
  ['an added job replaces a known one of its id', two, { ...none, added: [job(1, { title: 'new' })] }, [job(1, { title: 'new' }), two[0]]],
])('%s', (_, list, changes, expected) => {
  const before = JSON.stringify(list);
  expect(applyJobChanges(list, changes)).toEqual(expected);
  expect(JSON.stringify(list)).toBe(before);
});

test('jobs that did not change stay the same objects', () => {
  const next = applyJobChanges(two, { ...none, updated: [{ id: 2, finished: null, items: [] }] });
  expect(next[1]).toBe(two[1]);
  expect(next[0]).not.toBe(two[0]);
});

test.each<[unknown, boolean]>([
  [[], true],
  [none, true],
  [{ removed: [], added: [] }, false],
  [{ ...none, removed: ['1'] }, false],
  [{ ...none, updated: [{ id: 1, finished: null, items: [[-1, item()]] }] }, false],
  [{ ...none, updated: [{ id: 1, finished: null, items: [[0.5, item()]] }] }, false],
  [{ ...none, updated: [{ id: 1, finished: null, items: [[0, { name: 3 }]] }] }, false],
  [{ ...none, updated: [{ id: 1, items: [] }] }, false],
  [{ ...none, added: [{ id: 'x' }] }, false],
])('a jobs event %j is accepted: %s', (payload, accepted) => {
  expect(isJobsEvent(payload)).toBe(accepted);
});

// A host whose `jobs` answer the test settles, and whose events it sends.
function fakeHost() {
  const handlers: ((payload: unknown) => void)[] = [];
  let answer: (list: unknown) => void = () => {};
  const host = {
    invoke: () => new Promise((resolve) => (answer = resolve)),
    listen: (_: string, handler: (payload: unknown) => void) => {
      handlers.push(handler);
      return () => handlers.splice(handlers.indexOf(handler), 1);
    },
  };
  (globalThis as { window?: unknown }).window = { tovikHost: host };
  return {
    send: (payload: unknown) => handlers.forEach((h) => h(payload)),
    answer: (list: unknown) => answer(list),
    listening: () => handlers.length,
  };
}

afterEach(() => delete (globalThis as { window?: unknown }).window);

const progress = (id: number, value: number): JobChanges => ({
  ...none,
  updated: [{ id, finished: null, items: [[0, item({ status: 'running', progress: value })]] }],
});

test('changes apply to the last whole list, and are passed over until one came', async () => {
  const host = fakeHost();
  const seen: Job[][] = [];
  const feed = followJobs((list) => seen.push(list));
  // Sent before the page's request was answered: it belongs to a list the page never had.
  host.send(progress(1, 0.1));
  host.answer([job(1)]);
  await feed.answered;
  host.send(progress(1, 0.2));
  expect(seen).toEqual([[job(1)]]);
  host.send([job(1, { items: [item({ status: 'running', progress: 0.3 })] })]);
  host.send(progress(1, 0.4));
  expect(seen.map((list) => list[0].items[0].progress)).toEqual([0, 0.3, 0.4]);
  feed.stop();
  expect(host.listening()).toBe(0);
});

test('an answer that comes after a whole list is older than it, and is dropped', async () => {
  const host = fakeHost();
  const seen: Job[][] = [];
  const feed = followJobs((list) => seen.push(list));
  host.send([job(2), job(1)]);
  host.answer([job(1)]);
  await feed.answered;
  expect(seen).toEqual([[job(2), job(1)]]);
});
