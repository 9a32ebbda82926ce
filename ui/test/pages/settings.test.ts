// The settings page: every setting read from get_settings and written through set_settings.
import { afterAll, beforeAll, expect, test } from 'vitest';
import { appInfo, settings } from '../fixtures';
import { USER_AGENTS, baseAnswers, startHarness, type Harness } from './harness';

let h: Harness;
beforeAll(async () => (h = await startHarness()));
afterAll(() => h?.close());

async function openSettings(answers: Record<string, unknown>, dialogs: unknown[] = [], userAgent = USER_AGENTS.windows, clock = false) {
  const p = await h.open({ answers: { ...baseAnswers(), ...answers }, dialogs, userAgent, clock });
  await p.page.getByText('Drop files here').waitFor();
  await p.emit('navigate', 'settings');
  await p.page.getByText('Picture quality').waitFor();
  return p;
}

const sent = async (p: Awaited<ReturnType<typeof openSettings>>) =>
  (await p.calls('set_settings')).map((c) => c.args.settings as Record<string, unknown>);

test('every control writes its setting over the stored ones', async () => {
  const stored = { ...settings, quality: 70 };
  const p = await openSettings({ get_settings: stored, set_settings: stored }, [null, 'E:\\Results', 'C:\\tools\\ffmpeg.exe']);
  const page = p.page;
  expect(await page.locator('#quality').getAttribute('min')).toBe('40');
  expect(await page.locator('#quality').getAttribute('max')).toBe('100');
  expect(await page.locator('.setting .value').textContent()).toBe('70');
  expect(await page.locator('[role=radio][aria-checked=true]').allTextContents()).toEqual(['Next to original', 'Balanced', '4']);
  await p.shot('settings');

  // "Folder…" with no folder opens the dialog; cancelling changes nothing.
  await page.getByRole('radio', { name: 'Folder…' }).click();
  await expect.poll(async () => (await p.calls('@dialog')).length).toBe(1);
  expect((await p.calls('@dialog'))[0].args).toEqual({ directory: true, multiple: false, title: 'Save results in…' });
  expect(await sent(p)).toEqual([]);
  await page.getByRole('radio', { name: 'Folder…' }).click();
  await expect.poll(async () => (await sent(p)).length).toBe(1);
  expect((await sent(p))[0]).toEqual({ ...stored, outputSpot: 'custom', customFolder: 'E:\\Results' });

  await page.getByRole('radio', { name: 'Desktop' }).click();
  await page.getByRole('radio', { name: 'Strong' }).click();
  await page.getByRole('radio', { name: '6' }).click();
  await page.locator('#quality').fill('92');
  await page.getByRole('checkbox', { name: /Drag gestures/ }).click();
  await page.locator('#excluded').fill('photos.exe  Game.exe\nother.exe\n');
  await page.locator('#shortcut').fill('  Ctrl+Shift+K  ');
  await page.locator('#shortcut').press('Enter');
  await page.getByRole('checkbox', { name: /Progress island/ }).click();
  await page.getByRole('checkbox', { name: /Open window at launch/ }).click();
  await page.getByRole('button', { name: 'Locate…' }).click();
  await expect.poll(async () => (await sent(p)).length).toBe(11);
  const changes = (await sent(p)).slice(1).map((s) => {
    const diff = Object.entries(s).filter(([k, v]) => JSON.stringify(v) !== JSON.stringify((stored as Record<string, unknown>)[k]));
    return Object.fromEntries(diff);
  });
  expect(changes).toEqual([
    { outputSpot: 'desktop' },
    { squeeze: 'strong' },
    { parallel: 6 },
    { quality: 92 },
    { gestures: false },
    { excludedApps: ['photos.exe', 'Game.exe', 'other.exe'] },
    { shortcut: 'Ctrl+Shift+K' },
    { island: false },
    { openAtLaunch: false },
    { ffmpegPath: 'C:\\tools\\ffmpeg.exe' },
  ]);
  // Each change is followed by a fresh look at the helpers.
  expect((await p.calls('app_info')).length).toBeGreaterThanOrEqual(11);
});

test('the page shows what the back end stored, and the settings event replaces it', async () => {
  const p = await openSettings({
    set_settings: { ...settings, outputSpot: 'custom', customFolder: '/srv/out', ffmpegPath: '/opt/ff' },
  });
  await p.page.getByRole('radio', { name: 'Downloads' }).click();
  await p.page.getByText('/srv/out').waitFor();
  expect(await p.page.locator('[role=radio][aria-checked=true]').first().textContent()).toBe('Folder…');
  await p.page.getByRole('button', { name: 'Reset' }).click();
  await expect.poll(async () => (await sent(p)).at(-1)?.ffmpegPath).toBeNull();
  await p.emit('settings', { ...settings, squeeze: 'light' });
  await expect.poll(() => p.page.locator('[role=radio][aria-checked=true]').nth(1).textContent()).toBe('Light');
});

test('a refused shortcut is shown in red until the next attempt; other failures toast', async () => {
  const refusal = "That shortcut can't be used: Ctrl+Nope is not a key";
  const p = await openSettings({ set_settings: { $seq: [{ $error: refusal }, settings, { $error: 'Disk full.' }] } }, [], USER_AGENTS.windows, true);
  await p.page.locator('#shortcut').fill('Ctrl+Nope');
  await p.page.locator('#shortcut').blur();
  await p.page.locator('.error', { hasText: refusal }).waitFor();
  await p.page.locator('#shortcut').fill('Ctrl+Alt+K');
  await p.page.locator('#shortcut').press('Enter');
  await p.page.locator('.error').waitFor({ state: 'detached' });
  await p.holdClock();
  await p.page.getByRole('radio', { name: 'Light' }).click();
  await p.page.locator('.toast', { hasText: 'Disk full.' }).waitFor();
});

test('helpers: a missing FFmpeg shows how to get it; PDFium and text recognition say their state', async () => {
  const p = await openSettings({ app_info: { ...appInfo, ffmpeg: null, ffprobe: false, pdfium: false, ocr: null } });
  await p.page.getByText('Not found. Audio and video need it.').waitFor();
  expect(await p.page.locator('.install').textContent()).toMatch(
    /^Install with brew install ffmpeg \(macOS\), winget install \S+ \(Windows\) or your package manager, then check again · ffmpeg\.org$/,
  );
  await p.page.getByText('PDFium missing — page previews and PDF → picture are off.').waitFor();
  await p.page.getByText('Install Tesseract to turn pictures into text.').waitFor();
  await p.page.getByRole('button', { name: 'ffmpeg.org' }).click();
  await p.page.getByRole('button', { name: 'check again' }).click();
  const calls = await p.calls();
  expect(calls.find((c) => c.cmd === '@openUrl')?.args.url).toMatch(/^https:\/\/ffmpeg\.org\//);
  expect(calls.filter((c) => c.cmd === 'app_info').length).toBe(2);
  await p.shot('settings-helpers-missing');
});

test('without gestures on this platform the Wheel card is left out', async () => {
  const p = await openSettings({}, [], USER_AGENTS.linux);
  expect(await p.page.getByRole('heading', { name: 'Wheel' }).count()).toBe(0);
  expect(await p.page.getByRole('heading', { name: 'Behaviour' }).count()).toBe(1);
});
