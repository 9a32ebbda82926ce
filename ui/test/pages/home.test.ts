// The main window's frame and home page, against the fake host.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Job } from '../../src/types';
import { appInfo, item, job } from '../fixtures';
import { USER_AGENTS, baseAnswers, startHarness, type Harness } from './harness';

let h: Harness;
beforeAll(async () => (h = await startHarness()));
afterAll(() => h?.close());

const JPEG_TARGETS = ['png', 'webp', 'avif', 'pdf', 'txt'];

describe('home page', () => {
  test('mounts the main view and reports when it is interactive', async () => {
    const p = await h.open({ answers: baseAnswers() });
    await p.page.getByText('Drop files here').waitFor();
    expect(await p.page.getAttribute('html', 'data-view')).toBe('main');
    expect((await p.calls()).map((c) => c.cmd).slice(0, 4).sort()).toEqual(['app_info', 'catalog', 'get_settings', 'jobs']);
    await expect.poll(() => p.page.evaluate(() => performance.getEntriesByName('tovik-interactive').length)).toBe(1);
    const interactive = () => p.page.evaluate(() => performance.getEntriesByName('tovik-interactive')[0]?.startTime);
    const cold = await interactive();
    await p.page.reload();
    await expect.poll(interactive).toBeGreaterThan(0);
    const warm = await interactive();
    console.log(`ui: home page interactive ${cold.toFixed(1)} ms after navigation (${warm.toFixed(1)} ms on reload)`);
    await expect.poll(() => p.page.textContent('.version')).toBe('v0.1.0 · 251 routes');
    await p.shot('home-empty');
  });

  test('dropped files are listed once and converted to the chosen target', async () => {
    const answers = { ...baseAnswers(), targets: JPEG_TARGETS, tools_for: ['compress', 'resize'], convert: 7 };
    const p = await h.open({ answers, colorScheme: 'dark' });
    await p.page.getByText('Drop files here').waitFor();
    await p.drop('enter', [], 10, 10);
    await p.page.getByText('Drop to add files').waitFor();
    const files = ['/photos/a.jpg', '/photos/b.jpeg', '/photos/c.JPG'];
    await p.drop('drop', files.slice(0, 2));
    await p.drop('drop', files.slice(1));
    await p.page.getByRole('heading', { name: '3 files' }).waitFor();
    expect(await p.page.locator('.veil').count()).toBe(0);
    expect(await p.page.locator('.file-name').allTextContents()).toEqual(['a.jpg', 'b.jpeg', 'c.JPG']);
    expect(await p.page.locator('.target-group h4').allTextContents()).toEqual(['Pictures', 'Documents']);
    // Every file is a picture, so the text target is recognition.
    await expect.poll(() => p.page.locator('.target', { hasText: 'Text' }).textContent()).toBe('Texttext via OCR');
    const last = (await p.calls('targets')).at(-1);
    expect(last?.args).toEqual({ files });
    expect(await p.page.locator('.tool-card b').allTextContents()).toEqual(['Compress', 'Resize images']);

    await p.page.locator('.target', { hasText: 'WebP' }).click();
    await p.page.getByText('Converting 3 files to WebP').waitFor();
    expect((await p.calls('convert'))[0].args).toEqual({ files, target: 'webp' });
    await p.shot('home-files-dark');

    await p.page.getByRole('button', { name: 'Remove b.jpeg' }).click();
    await p.page.getByRole('heading', { name: '2 files' }).waitFor();
    await p.page.getByRole('button', { name: 'Clear' }).click();
    await p.page.getByText('Drop files here').waitFor();
  });

  test('files that share no target say so; a failing command shows its message', async () => {
    const answers = { ...baseAnswers(), convert: { $error: 'Unknown format' }, action: { $error: 'No files' } };
    const p = await h.open({ answers, clock: true });
    await p.page.getByText('Drop files here').waitFor();
    await p.drop('drop', ['/a/pic.png', '/a/song.mp3']);
    await p.page.getByText("These files don't share a format they can all become. Convert them in separate groups.").waitFor();
    await p.holdClock();
    await p.page.getByRole('button', { name: 'Make ZIP' }).click();
    await p.page.locator('.toast', { hasText: 'No files' }).waitFor();
  });

  test('quick actions send their id; copying says so', async () => {
    const p = await h.open({ answers: baseAnswers(), clock: true });
    await p.page.getByText('Drop files here').waitFor();
    await p.emit('add-files', ['/a/one.pdf']);
    await p.holdClock();
    await p.page.getByRole('button', { name: 'Copy paths' }).click();
    await p.page.locator('.toast', { hasText: 'Copied' }).waitFor();
    await p.page.getByRole('button', { name: 'SHA-256' }).click();
    expect((await p.calls('action')).map((c) => c.args)).toEqual([
      { id: 'copyPaths', files: ['/a/one.pdf'] },
      { id: 'checksum', files: ['/a/one.pdf'] },
    ]);
  });

  test('the file dialog adds files; the toast goes after 2.6 s', async () => {
    const p = await h.open({ answers: { ...baseAnswers(), action: null }, dialogs: [['/d/x.png', '/d/y.png'], null], clock: true });
    await p.page.getByText('Choose files…').click();
    await p.page.getByRole('heading', { name: '2 files' }).waitFor();
    expect((await p.calls('@dialog'))[0].args).toEqual({ multiple: true, directory: false, title: 'Choose files to convert' });
    await p.page.getByRole('button', { name: 'Add', exact: true }).click();
    await p.page.clock.pauseAt((await p.page.evaluate(() => Date.now())) + 1000);
    await p.page.getByRole('button', { name: 'Copy files' }).click();
    const toast = p.page.locator('.toast');
    await toast.waitFor();
    await p.page.clock.runFor(2500);
    expect(await toast.count()).toBe(1);
    await p.page.clock.runFor(200);
    await toast.waitFor({ state: 'detached' });
  });

  test('hostile file names are shown as text', async () => {
    const names = [
      `"quoted" 'single' & <img src=x onerror="window.__pwned=1"> <b>bold.png`,
      '😀 emoji 🎞️.mp4',
      '\u202Egnp.exe\u202C right-to-left.png',
      `${'long-name-'.repeat(30)}.jpg`,
    ];
    const p = await h.open({ answers: baseAnswers() });
    await p.page.getByText('Drop files here').waitFor();
    await p.drop('drop', names.map((n) => `C:\\Users\\me\\${n}`));
    await p.page.getByRole('heading', { name: '4 files' }).waitFor();
    expect(await p.page.locator('.file-name').allTextContents()).toEqual(names);
    expect(await p.page.locator('.file-list img, .file-list b').count()).toBe(0);
    expect(await p.page.evaluate(() => (window as Window & { __pwned?: unknown }).__pwned)).toBeUndefined();
    await p.shot('home-hostile-names');
  });

  test('events with unexpected payloads are ignored', async () => {
    const p = await h.open({ answers: baseAnswers() });
    await p.page.getByText('Drop files here').waitFor();
    for (const [event, payload] of [
      ['jobs', { not: 'a list' }], ['jobs', [{ id: 'x' }]], ['jobs', [job(1, { items: [{ name: 3 }] as unknown as Job['items'] })]],
      ['add-files', 'oops'], ['add-files', [1, 2]], ['open-tool', { tool: 5 }], ['navigate', 42],
      ['settings', { quality: 'high' }], ['navigate', null],
    ] as const) {
      await p.emit(event, payload);
    }
    await p.emit('jobs', [job(3, { items: [item({ status: 'running', progress: 0.5 })] })]);
    await p.page.locator('.job-card').waitFor();
    expect(await p.page.locator('.file-row').count()).toBe(0);
    await p.calls(); // throws on any page error
  });

  test('change events update the job cards of the last whole list', async () => {
    const p = await h.open({ answers: baseAnswers() });
    await p.page.getByText('Drop files here').waitFor();
    const title = () => p.page.locator('.job-card .job-title .muted').allTextContents();
    // Changes before any whole list belong to a list the page never had.
    await p.emit('jobs', { removed: [], added: [job(9)], updated: [] });
    await p.emit('jobs', [job(3, { items: [item({ status: 'running', progress: 0.5 }), item({ name: 'b.png' })] })]);
    await expect.poll(title).toEqual(['2 files · 25%']);
    const done = item({ name: 'b.png', status: 'done', progress: 1, outputs: ['/p/b.jpg'] });
    await p.emit('jobs', { removed: [], added: [], updated: [{ id: 3, finished: null, items: [[1, done]] }] });
    await expect.poll(title).toEqual(['2 files · 75%']);
    await p.emit('jobs', { removed: [3], added: [job(4, { title: 'Zip', kind: 'zip' })], updated: [] });
    await expect.poll(() => p.page.locator('.job-card b').allTextContents()).toEqual(['Zip']);
    expect(await p.page.locator('.job-card').getAttribute('data-job')).toBe('4');
  });
});

describe('frame', () => {
  test('events navigate and open tools; Ctrl+, opens settings; sidebar counts running jobs', async () => {
    const answers = { ...baseAnswers(), app_info: { ...appInfo, ffmpeg: null, ffprobe: false } };
    const p = await h.open({ answers });
    await p.page.getByText('Drop files here').waitFor();
    await p.page.getByText('FFmpeg not found — audio and video need it.').click();
    await p.page.getByRole('heading', { name: 'Settings' }).waitFor();
    await p.emit('navigate', 'activity');
    await p.page.getByRole('heading', { name: 'Activity' }).waitFor();
    await p.page.keyboard.press('Control+,');
    await p.page.getByRole('heading', { name: 'Settings' }).waitFor();
    await p.emit('open-tool', { files: ['/v/a.mp4'], tool: 'trimVideo' });
    await p.page.getByRole('heading', { name: 'Trim video' }).waitFor();
    expect(await p.page.locator('.nav.current').textContent()).toBe('Tools');
    await p.emit('jobs', [job(2, { items: [item({ status: 'running' })] }), job(1, { items: [item({ status: 'queued' })] })]);
    await expect.poll(() => p.page.locator('.nav .count').textContent()).toBe('2');
    await p.emit('add-files', ['/x/new.png']);
    await p.page.getByRole('heading', { name: '1 file' }).waitFor();
  });

  test('pressing the sidebar or the top strip moves the window; its buttons stay buttons', async () => {
    const p = await h.open({ answers: baseAnswers() });
    await p.page.getByText('Drop files here').waitFor();
    await p.page.mouse.click(100, 400);
    await p.page.mouse.click(600, 8);
    await p.page.getByRole('button', { name: 'Tools', exact: true }).click();
    await p.page.mouse.click(600, 300);
    expect((await p.calls('@startDragging')).length).toBe(2);
  });

  test('until the catalog is loaded the page says so', async () => {
    const p = await h.open({ answers: { ...baseAnswers(), catalog: { $error: 'not yet' } } });
    await p.page.getByText('Loading…').waitFor();
  });

  test.each([
    ['windows', 'hold Shift while dragging files anywhere on your PC', ['Shift', 'Ctrl', 'Alt', 'Ctrl+Alt+Space']],
    ['macos', 'hold ⇧ Shift while dragging files anywhere on your Mac', ['⇧ Shift', '⌘ Command', '⌃ Control', '⌃⌥ Space']],
    ['linux', null, []],
  ] as const)('the %s user agent shows its text set', async (name, hint, keys) => {
    const p = await h.open({ answers: baseAnswers(), userAgent: USER_AGENTS[name] });
    await p.page.getByText('Drop files here').waitFor();
    const lead = await p.page.locator('.home .lead').textContent();
    if (hint) expect(lead).toContain(hint);
    else expect(lead).toBe('Drop files anywhere in this window.');
    expect(await p.page.locator('.hint kbd').allTextContents()).toEqual(keys);
    if (name === 'macos') {
      await p.page.keyboard.press('Meta+,');
      await p.page.getByRole('heading', { name: 'Settings' }).waitFor();
      await p.page.getByText('Opens the wheel for the Finder selection.').waitFor();
      expect(await p.page.getAttribute('#shortcut', 'placeholder')).toBe('Alt+Super+Space');
      await p.shot('settings-macos');
    }
    await p.shot(`home-${name}`);
  });
});
