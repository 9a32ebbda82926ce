// The island view: its rows, the heights it reports, and the 3-second rule.
import { afterAll, beforeAll, expect, test } from 'vitest';
import type { FakeWindow } from '../fake-host';
import { item, job } from '../fixtures';
import { startHarness, type Harness } from './harness';

let h: Harness;
beforeAll(async () => (h = await startHarness()));
afterAll(() => h?.close());

const running = (id: number, progress = 0.4) =>
  job(id, { title: `Job ${id}`, items: [item({ name: `file${id}.mov`, status: 'running', progress })] });

async function openIsland(jobs: unknown[] = [], frames = true, clock = false) {
  const p = await h.open({
    view: 'island',
    frames,
    clock,
    viewport: { width: 400, height: 420 },
    answers: { jobs, island_fit: null, cancel: null, reveal: null },
  });
  // The page listens for jobs before it asks for them, and it asks only once it is mounted: an
  // event sent before that request would reach no listener.
  // Looked at on a timer: a page without animation frames would never look again.
  await p.page.waitForFunction(
    () => {
      const calls = (window as FakeWindow).__fake.calls;
      return calls.some((c) => c.cmd === 'island_fit') && calls.some((c) => c.cmd === 'jobs');
    },
    undefined,
    { polling: 50 },
  );
  return p;
}

const fits = async (p: Awaited<ReturnType<typeof openIsland>>) => (await p.calls('island_fit')).map((c) => c.args);

test('rows follow the jobs events, at most three, and the window is fitted to them', async () => {
  const p = await openIsland();
  expect(await p.page.getAttribute('html', 'data-view')).toBe('island');
  expect(await fits(p)).toEqual([{ height: 4, visible: false }]);

  await p.emit('jobs', [running(1)]);
  await p.page.locator('.island-row').waitFor();
  expect(await p.page.locator('.island-text span').textContent()).toBe('file1.mov · 40%');
  await expect.poll(async () => (await fits(p)).length).toBe(2);
  const one = (await fits(p))[1];
  const measured = await p.page.locator('.island').evaluate((e) => e.getBoundingClientRect().height);
  expect(one).toEqual({ height: Math.ceil(measured) + 4, visible: true });

  await p.emit('jobs', [running(4), running(3), running(2), running(1)]);
  await expect.poll(() => p.page.locator('.island-row').count()).toBe(3);
  expect(await p.page.locator('.island-text b').allTextContents()).toEqual(['Job 4', 'Job 3', 'Job 2']);
  await expect.poll(async () => (await fits(p)).length).toBe(3);
  expect((await fits(p))[2].height as number).toBeGreaterThan(one.height as number);
  await p.shot('island-three');

  await p.page.locator('.island-row').first().getByRole('button', { name: 'Stop' }).click();
  expect((await p.calls('cancel'))[0].args).toEqual({ id: 4 });

  // Job 3 finishes with a failure and stays; the fourth job comes into view when job 4 leaves.
  const failed = job(3, {
    title: 'Job 3',
    finished: Date.now(),
    items: [item({ status: 'failed', error: 'The MOV file is damaged.' })],
  });
  await p.emit('jobs', [job(4, { title: 'Job 4', finished: Date.now() - 10_000, items: [item({ status: 'cancelled' })] }), failed, running(2), running(1)]);
  await expect.poll(() => p.page.locator('.island-text b').allTextContents()).toEqual(['Job 3', 'Job 2', 'Job 1']);
  expect(await p.page.locator('.island-text span').first().textContent()).toBe('The MOV file is damaged.');
  await p.page.locator('.island-row').first().getByRole('button', { name: 'Dismiss' }).click();
  await expect.poll(() => p.page.locator('.island-text b').allTextContents()).toEqual(['Job 2', 'Job 1']);

  await p.emit('jobs', []);
  await p.page.locator('.island.empty').waitFor({ state: 'attached' });
  await expect.poll(async () => (await fits(p)).at(-1)).toEqual({ height: 4, visible: false });
});

test('a finished job shows its result for three seconds, then leaves and hides the window', async () => {
  const p = await openIsland([], true, true);
  // The page listens for jobs before it asks for them; from then on its clock moves only here.
  await p.page.waitForFunction(() => (window as FakeWindow).__fake.calls.some((c) => c.cmd === 'jobs'));
  const finished = (await p.page.evaluate(() => Date.now())) + 1000;
  await p.page.clock.pauseAt(finished);
  const done = job(7, {
    title: 'To WebP',
    finished,
    items: [item({ status: 'done', progress: 1, outputs: ['/out/b.webp'] }), item({ status: 'done', progress: 1, outputs: ['/out/c.webp'] })],
  });
  await p.emit('jobs', [done]);
  await p.page.locator('.island-row').waitFor();
  expect(await p.page.locator('.island-text span').textContent()).toBe('2 files ready');
  await p.shot('island-done');
  await p.page.getByRole('button', { name: 'Show in folder' }).click();
  expect((await p.calls('reveal'))[0].args).toEqual({ path: '/out/b.webp' });
  await p.page.clock.runFor(2900);
  expect(await p.page.locator('.island-row').count()).toBe(1);
  // The page looks at its clock every half second, so the row goes by 3.5 s.
  await p.page.clock.runFor(700);
  await p.page.locator('.island-row').waitFor({ state: 'detached' });
  await p.page.clock.resume();
  await expect.poll(async () => (await fits(p)).at(-1)).toEqual({ height: 4, visible: false });
  // The first report is the empty panel, before the job finished.
  expect((await fits(p)).map((f) => f.visible)).toEqual([false, true, false]);
});

test('the page of the hidden island, which gets no animation frames, still reports each change', async () => {
  // The window is shown only for a job and hidden while the page has nothing: the first report,
  // and the one for the job that brings it back, come from a page that draws no frames.
  const p = await openIsland([], false);
  expect(await fits(p)).toEqual([{ height: 4, visible: false }]);
  await p.emit('jobs', [running(1)]);
  await expect.poll(async () => (await fits(p)).map((f) => f.visible)).toEqual([false, true]);
  expect((await fits(p))[1].height as number).toBeGreaterThan(40);
});

test('a stopped job shows as cancelled and a failed one as failed, never as done', async () => {
  const p = await openIsland([], true, true);
  await p.page.waitForFunction(() => (window as FakeWindow).__fake.calls.some((c) => c.cmd === 'jobs'));
  const at = (await p.page.evaluate(() => Date.now())) + 1000;
  await p.page.clock.pauseAt(at);
  await p.emit('jobs', [running(5, 0.1)]);
  await p.page.getByRole('button', { name: 'Stop' }).click();
  expect((await p.calls('cancel'))[0].args).toEqual({ id: 5 });

  // The back end's answer to the stop: the item cancelled, nothing written.
  const mark = p.page.locator('.island-mark');
  await p.emit('jobs', [job(5, { title: 'Job 5', finished: at, items: [item({ name: 'file5.mov', status: 'cancelled', progress: 0.1 })] })]);
  await expect.poll(() => mark.getAttribute('aria-label')).toBe('Cancelled');
  expect(await p.page.locator('.island-text span').textContent()).toBe('Cancelled');
  expect(await p.page.locator('.island-mark.done').count()).toBe(0);
  expect(await p.page.getByRole('button', { name: 'Show in folder' }).count()).toBe(0);
  await p.shot('island-cancelled');

  const failed = job(6, { title: 'Job 6', finished: at, items: [item({ name: 'file6.mov', status: 'failed', error: 'The MOV file is damaged.' })] });
  await p.emit('jobs', [failed]);
  await expect.poll(() => mark.getAttribute('aria-label')).toBe('Failed');
  expect(await p.page.locator('.island-text span').textContent()).toBe('The MOV file is damaged.');
  expect(await p.page.locator('.island-mark.done').count()).toBe(0);
  await p.shot('island-failed');
});
