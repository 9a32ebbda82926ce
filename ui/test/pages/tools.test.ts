// The tools page, the tool page and the activity page, against the fake host.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { appInfo, item, job } from '../fixtures';
import { baseAnswers, startHarness, type Harness } from './harness';

let h: Harness;
beforeAll(async () => (h = await startHarness()));
afterAll(() => h?.close());

async function openWithFiles(files: string[], answers: Record<string, unknown> = baseAnswers()) {
  const p = await h.open({ answers });
  await p.page.getByText('Drop files here').waitFor();
  if (files.length) await p.emit('add-files', files);
  await p.page.getByRole('button', { name: 'Tools', exact: true }).click();
  await p.page.getByRole('heading', { name: 'Tools', exact: true }).waitFor();
  return p;
}

const checkMessage = (p: Awaited<ReturnType<typeof openWithFiles>>) => p.page.locator('.check-message').textContent();

describe('tools page', () => {
  test('lists the 26 tools by group and marks the ones that need the missing FFmpeg', async () => {
    const p = await openWithFiles([], { ...baseAnswers(), app_info: { ...appInfo, ffmpeg: null } });
    expect(await p.page.locator('.tools h3').allTextContents()).toEqual(['Any file', 'Pictures', 'Video', 'Audio', 'PDF']);
    expect(await p.page.locator('.tool-card').count()).toBe(26);
    expect(await p.page.locator('.tool-card', { hasText: 'Needs FFmpeg' }).count()).toBe(12);
    await p.shot('tools');
    await p.page.locator('.tool-card', { hasText: 'Trim video' }).click();
    await p.page.getByText('Trim video needs FFmpeg. Install it (').waitFor();
    expect(await p.page.locator('.notice code').textContent()).toMatch(/^winget install /);
    expect(await p.page.locator('.tool-foot button.primary').isDisabled()).toBe(true);
    await p.page.locator('.notice').getByRole('button', { name: 'Settings' }).click();
    await p.page.getByRole('heading', { name: 'Settings' }).waitFor();
  });

  test.each([
    ['a picture tool with a picture and an MP3 opens empty', 'Resize images', ['/a/p.png', '/a/s.mp3'], 0],
    ['a picture tool with pictures takes them', 'Resize images', ['/a/p.png', '/a/q.webp'], 2],
    ['a PDF tool with a non-PDF document opens empty', 'Merge PDFs', ['/a/x.pdf', '/a/y.docx'], 0],
    ['a PDF tool with PDFs takes them', 'Merge PDFs', ['/a/x.pdf', '/a/Y.PDF'], 2],
  ])('%s', async (_name, tool, files, count) => {
    const p = await openWithFiles(files);
    await p.page.locator('.tool-card', { hasText: tool }).click();
    await p.page.getByRole('heading', { name: tool }).waitFor();
    expect(await p.page.locator('.file-row').count()).toBe(count);
  });
});

describe('tool page', () => {
  test('checks its files; drops add to them; the footer says where results go', async () => {
    const settings = { ...baseAnswers().get_settings, outputSpot: 'custom', customFolder: 'D:\\Out' };
    const p = await openWithFiles([], { ...baseAnswers(), get_settings: settings });
    await p.page.locator('.tool-card', { hasText: 'Crop image' }).click();
    expect(await checkMessage(p)).toBe('Add a file to start.');
    expect(await p.page.locator('.tool-foot .muted').textContent()).toBe('Saved in D:\\Out · originals are never changed');
    await p.drop('enter', []);
    await p.page.getByText('Add to this tool').waitFor();
    await p.drop('drop', ['/a/anim.gif']);
    await p.page.getByText('Animated GIFs would lose their animation here. Convert to MP4 first.').waitFor();
    await p.page.getByRole('button', { name: 'Remove anim.gif' }).click();
    await p.drop('drop', ['/a/one.png']);
    await p.drop('drop', ['/a/one.png', '/a/two.png']);
    expect(await p.page.locator('.file-name').allTextContents()).toEqual(['one.png', 'two.png']);
    expect(await checkMessage(p)).toBe('Crop image works on one file at a time — remove the others.');
    expect(await p.page.locator('.tool-foot button.primary').isDisabled()).toBe(true);
    // The drop stayed on the tool page and left the home page's list alone.
    expect(await p.page.getByRole('heading', { name: 'Crop image' }).count()).toBe(1);
    await p.shot('tool-check');
    await p.page.getByRole('button', { name: 'Back to tools' }).click();
    await p.page.getByRole('heading', { name: 'Tools', exact: true }).waitFor();
  });

  test('Replace swaps the file of a one-file tool; Add appends for others; ordered lists move', async () => {
    const q = await h.open({ answers: baseAnswers(), dialogs: ['/b/second.png', ['/c/x.jpg', '/c/y.png', '/c/z.png']] });
    await q.page.getByText('Drop files here').waitFor();
    await q.emit('open-tool', { files: ['/a/first.png'], tool: 'cropPicture' });
    await q.page.getByRole('button', { name: 'Replace' }).click();
    await expect.poll(() => q.page.locator('.file-name').allTextContents()).toEqual(['second.png']);
    expect((await q.calls('@dialog'))[0].args).toEqual({ multiple: false, directory: false, title: 'Choose files for Crop image' });

    await q.emit('open-tool', { files: ['/c/x.jpg'], tool: 'collage' });
    await q.page.getByRole('heading', { name: 'Collage' }).waitFor();
    expect(await q.page.locator('.check-message').textContent()).toBe('Add at least one more file.');
    await q.page.getByRole('button', { name: 'Add', exact: true }).click();
    await expect.poll(() => q.page.locator('.file-name').allTextContents()).toEqual(['x.jpg', 'y.png', 'z.png']);
    expect(await q.page.locator('.position').allTextContents()).toEqual(['1', '2', '3']);
    expect(await q.page.getByRole('button', { name: 'Move up' }).first().isDisabled()).toBe(true);
    await q.page.getByRole('button', { name: 'Move down' }).first().click();
    expect(await q.page.locator('.file-name').allTextContents()).toEqual(['y.png', 'x.jpg', 'z.png']);
    await q.page.locator('.file-row').nth(2).dragTo(q.page.locator('.file-row').nth(0));
    expect(await q.page.locator('.file-name').allTextContents()).toEqual(['z.png', 'y.png', 'x.jpg']);
    await q.shot('tool-ordered');
  });
});

describe('activity page', () => {
  // Times are the page's own at the moment the jobs are sent, so that "2 min ago" holds however
  // long the tests before took.
  const jobsAt = (now: number) => [
    job(3, {
      title: 'Crop image',
      kind: 'cropPicture',
      started: now - 5000,
      items: [item({ name: '2 files', status: 'running', progress: 0.3 })],
    }),
    job(2, {
      title: 'To MP4',
      started: now - 200_000,
      finished: now - 90_000,
      items: [
        item({ name: 'clip.mov', status: 'failed', error: 'FFmpeg was not found.', needsFfmpeg: true }),
        item({ name: 'b.mov', status: 'done', progress: 1, outputs: ['/o/b.mp4'] }),
      ],
    }),
    job(1, {
      title: 'SHA-256',
      kind: 'checksum',
      started: now - 100_000,
      finished: now - 95_000,
      items: [item({ name: 'a.pdf', status: 'done', progress: 1, text: 'abc123  a.pdf' })],
    }),
  ];

  test('live jobs from events, with stop, clear, copy, open and reveal', async () => {
    const p = await h.open({ answers: { ...baseAnswers(), cancel: null, clear_jobs: null, reveal: null, open_path: null } });
    await p.page.getByText('Drop files here').waitFor();
    await p.page.getByRole('button', { name: 'Activity' }).click();
    await p.page.getByText('Nothing yet. Conversions and tool results appear here.').waitFor();
    expect(await p.page.getByRole('button', { name: 'Clear finished' }).isDisabled()).toBe(true);
    await p.emit('jobs', jobsAt(await p.page.evaluate(() => Date.now())));
    await p.page.locator('.job-card').nth(2).waitFor();
    expect(await p.page.locator('.job-title .muted').allTextContents()).toEqual([
      '2 files · 30%',
      '2 files · 1 failed',
      'a.pdf · 2 min ago',
    ]);
    expect(await p.page.locator('.progress > div').getAttribute('style')).toContain('width: 30%');
    await p.shot('activity');
    await p.page.getByRole('button', { name: 'Stop all' }).click();
    await p.page.locator('.job-card').first().getByRole('button', { name: 'Stop' }).click();
    await p.page.locator('.job-card').nth(1).getByRole('button', { name: 'Open' }).click();
    await p.page.locator('.job-card').nth(1).getByRole('button', { name: 'Show in folder' }).click();
    await p.page.locator('.job-card').nth(2).getByRole('button', { name: 'Copy' }).click();
    await p.page.getByRole('button', { name: 'Clear finished' }).click();
    const sent = async () => (await p.calls()).filter((c) => !['catalog', 'app_info', 'get_settings', 'jobs'].includes(c.cmd));
    await expect.poll(sent).toEqual([
      { cmd: 'cancel', args: { id: null } },
      { cmd: 'cancel', args: { id: 3 } },
      { cmd: 'open_path', args: { path: '/o/b.mp4' } },
      { cmd: 'reveal', args: { path: '/o/b.mp4' } },
      { cmd: '@clipboard', args: { text: 'abc123  a.pdf' } },
      { cmd: 'clear_jobs', args: {} },
    ]);
    expect(await p.page.locator('.job-text').textContent()).toBe('abc123  a.pdf');
    await p.page.getByRole('button', { name: 'Set up FFmpeg' }).click();
    await p.page.getByRole('heading', { name: 'Settings' }).waitFor();
    await p.emit('jobs', []);
    await p.page.getByRole('button', { name: 'Activity' }).click();
    await p.page.getByText('Nothing yet. Conversions and tool results appear here.').waitFor();
  });

  test('a failing stop shows its message', async () => {
    const p = await h.open({ answers: { ...baseAnswers(), jobs: jobsAt(Date.now()).slice(0, 1), cancel: { $error: 'Job 3 is gone.' } } });
    await p.emit('navigate', 'activity');
    await p.page.locator('.job-card').first().getByRole('button', { name: 'Stop' }).click();
    await p.page.locator('.toast', { hasText: 'Job 3 is gone.' }).waitFor();
  });
});
