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

describe('page furniture', () => {
  test('each page opens at its top, whatever the page before was scrolled to', async () => {
    const many = Array.from({ length: 14 }, (_, i) =>
      job(i + 1, { title: `To PNG ${i}`, finished: Date.now(), items: [item({ status: 'done', progress: 1, outputs: [`/o/${i}.png`] })] }),
    );
    const p = await openWithFiles([], { ...baseAnswers(), jobs: many });
    const scroller = p.page.locator('.page');
    const top = () => scroller.evaluate((e) => e.scrollTop);
    for (const [from, to, heading] of [
      ['Activity', 'Tools', 'Tools'],
      ['Tools', 'Activity', 'Activity'],
    ]) {
      await p.page.getByRole('button', { name: from, exact: true }).click();
      await p.page.getByRole('heading', { name: from, exact: true }).waitFor();
      await scroller.evaluate((e) => (e.scrollTop = e.scrollHeight));
      expect(await top()).toBeGreaterThan(200);
      await p.page.getByRole('button', { name: to, exact: true }).click();
      await p.page.getByRole('heading', { name: heading, exact: true }).waitFor();
      expect(await top()).toBe(0);
      expect(await p.page.getByRole('heading', { name: heading, exact: true }).isVisible()).toBe(true);
    }
    // A tool opened from the bottom of the tools page shows its header.
    await p.page.getByRole('button', { name: 'Tools', exact: true }).click();
    await scroller.evaluate((e) => (e.scrollTop = e.scrollHeight));
    await p.page.locator('.tool-card', { hasText: 'Split PDF' }).click();
    await p.page.getByRole('heading', { name: 'Split PDF' }).waitFor();
    expect(await top()).toBe(0);
    await p.shot('tool-after-scroll');
  });

  test('a tooltip is drawn after a pause under the pointer and goes with the click', async () => {
    const p = await openWithFiles(['/a/x.pdf', '/a/y.pdf']);
    await p.page.locator('.tool-card', { hasText: 'Merge PDFs' }).click();
    const back = p.page.getByRole('button', { name: 'Back to tools' });
    // No tooltip of the web view's own, which would outlive the button.
    expect(await p.page.locator('button[title]').count()).toBe(0);
    const tip = () => back.evaluate((e) => {
      const after = getComputedStyle(e, '::after');
      return after.content === 'none' ? null : { text: after.content, opacity: after.opacity };
    });
    await back.hover();
    await expect.poll(tip).toEqual({ text: '"Back to tools"', opacity: '1' });
    await p.shot('tooltip');
    // Pressed, the tip goes at once, though the pointer has not moved.
    await p.page.mouse.down();
    expect(await tip()).toBeNull();
    await p.page.mouse.up();
    await p.page.getByRole('heading', { name: 'Tools', exact: true }).waitFor();
    // The tip was part of the button and left with it.
    await back.waitFor({ state: 'detached' });
  });

  test('a PDF tool\'s file dialog offers PDFs only; the others offer every file', async () => {
    const p = await openWithFiles([]);
    await p.page.locator('.tool-card', { hasText: 'Merge PDFs' }).click();
    await p.page.getByRole('button', { name: 'Drop files here or click to choose' }).click();
    await p.page.getByRole('button', { name: 'Back to tools' }).click();
    await p.page.locator('.tool-card', { hasText: 'Resize images' }).click();
    await p.page.getByRole('button', { name: 'Drop files here or click to choose' }).click();
    await expect.poll(async () => (await p.calls('@dialog')).map((c) => c.args)).toEqual([
      { multiple: true, directory: false, title: 'Choose files for Merge PDFs', filters: [{ name: 'PDF', extensions: ['pdf'] }] },
      { multiple: true, directory: false, title: 'Choose files for Resize images' },
    ]);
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

  test('each job shows the icon of what it makes, and a folder of results is named as the folder', async () => {
    const done = (name: string, outputs: string[]) => [item({ name, source: `/p/${name}`, status: 'done', progress: 1, outputs })];
    const jobs = [
      job(7, { title: 'To MP3', items: done('talk.wav', ['/p/talk.mp3']) }),
      job(6, { title: 'To WebM', items: done('clip.mov', ['/p/clip.webm']) }),
      job(5, { title: 'To Word', items: done('notes.md', ['/p/notes.docx']) }),
      job(4, { title: 'To FLAC', items: done('song.wav', ['/p/song.flac']) }),
      job(3, { title: 'To PNG', items: done('alpha.pdf', ['/p/alpha png/alpha 1.png', '/p/alpha png/alpha 2.png']) }),
      job(2, { title: 'To SRT', items: [item({ name: 'subs.vtt', status: 'running', progress: 0.5 })] }),
      job(1, { title: 'Zip', kind: 'zip', items: done('a.png', ['/p/a.zip']) }),
    ].map((j) => ({ ...j, finished: j.items[0].status === 'done' ? Date.now() : null }));
    const p = await h.open({ answers: { ...baseAnswers(), jobs } });
    await p.emit('navigate', 'activity');
    await p.page.locator('.job-card').nth(6).waitFor();
    const icons = await p.page.locator('.job-icon').evaluateAll((els) => els.map((e) => e.getAttribute('data-icon')));
    expect(icons).toEqual(['sound', 'movie', 'page', 'sound', 'picture', 'caption', 'zip']);
    // Each icon is the one its family draws elsewhere, not the picture drawn for every job.
    const drawn = await p.page.locator('.job-icon').evaluateAll((els) => els.map((e) => e.innerHTML));
    expect(new Set(drawn).size).toBe(6);
    const alpha = p.page.locator('.job-card[data-job="3"]');
    expect(await alpha.locator('.job-item-name').textContent()).toBe('alpha png');
    expect(await alpha.locator('.job-item-note').textContent()).toBe('2 files · alpha 1.png…');
    await p.shot('activity-icons');
  });

  test('a failing stop shows its message', async () => {
    const p = await h.open({ answers: { ...baseAnswers(), jobs: jobsAt(Date.now()).slice(0, 1), cancel: { $error: 'Job 3 is gone.' } }, clock: true });
    await p.emit('navigate', 'activity');
    await p.holdClock();
    await p.page.locator('.job-card').first().getByRole('button', { name: 'Stop' }).click();
    await p.page.locator('.toast', { hasText: 'Job 3 is gone.' }).waitFor();
  });
});
