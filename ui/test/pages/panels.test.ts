// The tool panels against the fake host: each tool's options set with the mouse and keyboard,
// and the exact request its run button sends.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { appInfo } from '../fixtures';
import { baseAnswers, startHarness, type FakePage, type Harness } from './harness';

let h: Harness;
let clips: string;
beforeAll(async () => {
  h = await startHarness();
  // A two-second clip with picture and sound, and the same sound alone, for the media elements.
  clips = mkdtempSync(join(tmpdir(), 'tovik-clips-'));
  const ff = (...args: string[]) => execFileSync('ffmpeg', ['-v', 'error', '-y', ...args]);
  ff('-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=10:duration=2', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=2',
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-profile:v', 'baseline', '-c:a', 'aac', '-shortest', '-movflags', '+faststart',
    join(clips, 'clip.mp4'));
  ff('-f', 'lavfi', '-i', 'sine=frequency=440:duration=2', join(clips, 'tone.wav'));
});
afterAll(async () => {
  await h?.close();
  if (clips) rmSync(clips, { recursive: true, force: true });
});

/** A picture as a data address, drawn at the given size so that the page sees its proportions. */
const picture = (w: number, h: number, label: string) =>
  `data:image/svg+xml;base64,${Buffer.from(
    `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">` +
      `<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#fa6403"/><stop offset="1" stop-color="#2b6cb0"/></linearGradient></defs>` +
      `<rect width="${w}" height="${h}" fill="url(#g)"/><circle cx="${w / 2}" cy="${h / 2}" r="${Math.min(w, h) / 4}" fill="#fbb413"/>` +
      `<text x="${w / 2}" y="${h * 0.9}" font-size="${h / 12}" text-anchor="middle" fill="#fff" font-family="sans-serif">${label}</text></svg>`,
  ).toString('base64')}`;

const page = (n: number) =>
  `data:image/svg+xml;base64,${Buffer.from(
    `<svg xmlns="http://www.w3.org/2000/svg" width="612" height="792"><rect width="612" height="792" fill="#fff"/>` +
      `<text x="60" y="100" font-size="36" font-family="serif">Page ${n}</text>` +
      [0, 1, 2, 3, 4, 5, 6, 7].map((i) => `<rect x="60" y="${150 + i * 60}" width="${420 - (i % 3) * 60}" height="14" fill="#bbb"/>`).join('') +
      `</svg>`,
  ).toString('base64')}`;

const info = (path: string, family: string, more: Record<string, unknown> = {}) => ({
  path, name: path.split('/').pop(), size: 123456, format: path.split('.').pop(), family,
  width: null, height: null, duration: null, pages: null, details: [], ...more,
});

const INSPECT: Record<string, unknown> = {
  '/p/photo.jpg': info('/p/photo.jpg', 'picture', { width: 4000, height: 3000 }),
  '/p/tall.png': info('/p/tall.png', 'picture', { width: 1000, height: 2000 }),
  '/p/second.png': info('/p/second.png', 'picture', { width: 800, height: 600 }),
  '/m/clip.mp4': info('/m/clip.mp4', 'movie', { width: 1920, height: 1080, duration: 120, size: 4_200_000,
    details: [['Container', 'MP4'], ['Duration', '2:00.0']] }),
  '/m/other.mkv': info('/m/other.mkv', 'movie', { width: 1280, height: 720, duration: 60 }),
  '/s/song.mp3': info('/s/song.mp3', 'sound', { duration: 30,
    details: [['Audio', 'MP3, 44.1 kHz'], ['title', 'Old title'], ['ARTIST', 'Someone']] }),
  '/s/tone.wav': info('/s/tone.wav', 'sound', { duration: 2 }),
  '/d/a.pdf': info('/d/a.pdf', 'page', { pages: 3 }),
  '/d/b.pdf': info('/d/b.pdf', 'page', { pages: 2 }),
};

const answers = (more: Record<string, unknown> = {}) => ({
  ...baseAnswers(),
  inspect: { $by: 'path', map: INSPECT, default: info('/x', 'picture') },
  preview: picture(1400, 1050, 'preview'),
  video_frame: picture(1280, 720, 'still'),
  pdf_pages: { $by: 'path', map: { '/d/a.pdf': 3, '/d/b.pdf': 2 }, default: 1 },
  pdf_page: { $by: 'page', map: { '0': page(1), '1': page(2), '2': page(3) }, default: page(9) },
  run_tool: 7,
  ...more,
});

async function openTool(tool: string, files: string[], more: Record<string, unknown> = {}): Promise<FakePage> {
  // Tall enough that a picture shown at full width fits with the file list above it.
  const p = await h.open({ answers: answers(more), viewport: { width: 1040, height: 1200 } });
  await p.page.getByText('Drop files here').waitFor();
  // Media elements load local files from the host's asset addresses; here those are served
  // from the clips folder.
  await p.context.route('http://asset.localhost/**', (route) => {
    const name = decodeURIComponent(new URL(route.request().url()).pathname.slice(1)).split('/').pop()!;
    const type = name.endsWith('.wav') ? 'audio/wav' : 'video/mp4';
    if (!existsSync(join(clips, name))) return route.fulfill({ status: 404 });
    const body = readFileSync(join(clips, name));
    // Ranges as a media element asks for them when it seeks.
    const range = /^bytes=(\d+)-(\d*)$/.exec(route.request().headers()['range'] ?? '');
    if (!range) return route.fulfill({ status: 200, contentType: type, headers: { 'accept-ranges': 'bytes' }, body });
    const from = Number(range[1]);
    const to = range[2] ? Math.min(Number(range[2]), body.length - 1) : body.length - 1;
    return route.fulfill({
      status: 206, contentType: type, body: body.subarray(from, to + 1),
      headers: { 'accept-ranges': 'bytes', 'content-range': `bytes ${from}-${to}/${body.length}` },
    });
  });
  await p.page.evaluate(() => {
    window.tovikHost!.assetUrl = (path: string) => `http://asset.localhost/${encodeURIComponent(path)}`;
  });
  await p.emit('open-tool', { files, tool });
  await p.page.locator(`.panel[data-panel="${tool}"]`).waitFor();
  return p;
}

const runButton = (p: FakePage) => p.page.locator('.tool-foot button.primary');

/** Presses the run button and gives the one request it sent. */
async function sent(p: FakePage): Promise<Record<string, unknown>> {
  await runButton(p).click();
  await expect.poll(async () => (await p.calls('run_tool')).length).toBe(1);
  return (await p.calls('run_tool'))[0].args.request as Record<string, unknown>;
}

/** Drags with the mouse from one point to another, given as fractions of the element's box. */
async function dragOn(p: FakePage, selector: string, from: [number, number], to: [number, number]) {
  await p.page.locator(selector).scrollIntoViewIfNeeded();
  const box = (await p.page.locator(selector).boundingBox())!;
  const at = ([x, y]: [number, number]) => [box.x + x * box.width, box.y + y * box.height] as const;
  await p.page.mouse.move(...at(from));
  await p.page.mouse.down();
  await p.page.mouse.move(...at([(from[0] + to[0]) / 2, (from[1] + to[1]) / 2]), { steps: 3 });
  await p.page.mouse.move(...at(to), { steps: 3 });
  await p.page.mouse.up();
}

/** Clicks at a point given as fractions of the element's box. */
async function clickOn(p: FakePage, selector: string, [x, y]: [number, number]) {
  const box = (await p.page.locator(selector).boundingBox())!;
  await p.page.mouse.click(box.x + x * box.width, box.y + y * box.height);
}

/** Moves a range input with the keyboard: the arrow key pressed `times` times. */
async function nudge(p: FakePage, label: string, key: 'ArrowRight' | 'ArrowLeft', times: number) {
  const slider = p.page.getByRole('slider', { name: label, exact: true });
  await slider.focus();
  for (let i = 0; i < times; i++) await slider.press(key);
}

const near = (v: number) => expect.closeTo(v, 2);
const regionNear = (x: number, y: number, w: number, hh: number) => ({ x: near(x), y: near(y), w: near(w), h: near(hh) });

describe('any-file panel', () => {
  test('compress offers a video size only with a movie and lists the files', async () => {
    const p = await openTool('compress', ['/p/photo.jpg', '/m/clip.mp4']);
    await p.page.getByText('Balanced: a good trade between size and quality.').waitFor();
    expect(await p.page.locator('.info-table td').allTextContents()).toEqual(['photo.jpg', '121 KB', 'clip.mp4', '4.0 MB']);
    await p.page.getByRole('radio', { name: '720p' }).click();
    expect(await sent(p)).toEqual({ tool: 'compress', files: ['/p/photo.jpg', '/m/clip.mp4'], maxHeight: 720 });
  });

  test('without file information compress lists nothing and keeps every height', async () => {
    const p = await openTool('compress', ['/m/clip.mp4'], { inspect: { $error: 'ffprobe crashed' } });
    await p.page.getByText('Change the strength in Settings.').waitFor();
    expect(await p.page.locator('.info-table').count()).toBe(0);
    expect(await p.page.getByRole('radiogroup', { name: 'Video size' }).count()).toBe(0);
    expect(await sent(p)).toEqual({ tool: 'compress', files: ['/m/clip.mp4'], maxHeight: null });
  });

  test('metadata edits the tags of sound files, filled from the first file', async () => {
    const p = await openTool('metadata', ['/s/song.mp3']);
    await p.page.getByRole('radio', { name: 'Edit tags' }).click();
    expect(await p.page.getByLabel('Title').inputValue()).toBe('Old title');
    expect(await p.page.getByLabel('Artist').inputValue()).toBe('Someone');
    await p.page.getByLabel('Album').fill('Live');
    await p.page.getByLabel('Artist').fill('  ');
    await p.page.getByText('Saved to a copy without re-encoding.').waitFor();
    await p.shot('panel-metadata');
    expect(await sent(p)).toEqual({ tool: 'metadata', files: ['/s/song.mp3'], strip: false, tags: { title: 'Old title', album: 'Live' } });
  });

  test('metadata for a picture and an MP3 offers no tag editing', async () => {
    const p = await openTool('metadata', ['/p/photo.jpg', '/s/song.mp3']);
    await p.page.getByText('Makes a clean copy without location').waitFor();
    await expect.poll(() => p.page.locator('.cards .card').count()).toBe(2);
    expect(await p.page.getByRole('radio', { name: 'Edit tags' }).count()).toBe(0);
    expect(await sent(p)).toEqual({ tool: 'metadata', files: ['/p/photo.jpg', '/s/song.mp3'], strip: true, tags: {} });
  });
});

describe('picture panel', () => {
  // The back end answers a picture it could not make as a failure, with its sentence.
  const NO_PICTURE = 'There isn\'t enough memory to show the picture.';
  test.each([
    ['tune', '.picture-preview'],
    ['backdrop', '.backdrop-stage'],
    ['cropPicture', '.area-editor'],
    ['redactPicture', '.area-editor'],
    ['rotate', '.picture-preview'],
  ])('%s: a failed preview shows its sentence where the picture would be', async (tool, where) => {
    const p = await openTool(tool, ['/p/photo.jpg'], { preview: { $error: NO_PICTURE } });
    await p.page.locator(`${where} [role=alert]`, { hasText: NO_PICTURE }).waitFor();
    expect(await p.page.locator('.panel img').count()).toBe(0);
    if (tool === 'cropPicture') await p.shot('panel-preview-failed');
  });

  test('tune: sliders by keyboard, a double-click resets, black and white', async () => {
    const p = await openTool('tune', ['/p/photo.jpg']);
    await p.page.locator('img.picture-preview').waitFor();
    await nudge(p, 'Brightness', 'ArrowRight', 25);
    await nudge(p, 'Warmth', 'ArrowLeft', 10);
    await nudge(p, 'Sharpen', 'ArrowRight', 3);
    await nudge(p, 'Contrast', 'ArrowRight', 5);
    await p.page.locator('.slider', { hasText: 'Contrast' }).locator('.slider-value').dblclick();
    await p.page.getByLabel('Black & white').check();
    expect(await p.page.locator('.slider-value').allTextContents()).toEqual(['+25', '0', '0', '-10', '3']);
    expect(await p.page.locator('img.picture-preview').getAttribute('style')).toContain('saturate(0)');
    await p.shot('panel-tune');
    expect(await sent(p)).toEqual({
      tool: 'tune', files: ['/p/photo.jpg'],
      settings: { brightness: near(0.25), contrast: 0, saturation: 0, warmth: near(-0.1), sharpen: near(0.03), grayscale: true },
    });
  });

  test('backdrop: a swatch, no shadow; transparent hides the colour', async () => {
    const p = await openTool('backdrop', ['/p/photo.jpg']);
    await p.page.getByRole('button', { name: 'Use #111118' }).click();
    await p.page.getByLabel('Soft shadow').uncheck();
    await nudge(p, 'Padding', 'ArrowRight', 2);
    await p.shot('panel-backdrop');
    expect(await sent(p)).toEqual({
      tool: 'backdrop', files: ['/p/photo.jpg'], settings: { padding: near(0.1), color: '#111118', radius: 0.03, shadow: false },
    });
    await p.page.getByLabel('Transparent background').check();
    expect(await p.page.getByLabel('Background colour').count()).toBe(0);
  });

  test('crop: an area dragged up and left at 1:1, then moved; no area, no run', async () => {
    const p = await openTool('cropPicture', ['/p/photo.jpg']);
    await p.page.locator('.area-editor img').waitFor();
    await expect.poll(() => p.page.locator('.result-text').textContent()).toBe('Drag across the picture to choose what to keep.');
    await expect.poll(() => runButton(p).isDisabled()).toBe(true);
    await dragOn(p, '.area-surface', [0.8, 0.9], [0.2, 0.3]);
    await expect.poll(() => p.page.locator('.result-text').textContent()).toBe('Result 2400 × 1800 px');
    await p.page.getByRole('radio', { name: '1:1' }).click();
    // The area drawn keeps its corner and takes the new shape.
    await expect.poll(() => p.page.locator('.result-text').textContent()).toBe('Result 1800 × 1800 px');
    // On a 4:3 picture a square spans 0.75 of the height's fraction across: 0.3 × 0.4 here.
    await dragOn(p, '.area-surface', [0.1, 0.1], [0.9, 0.5]);
    await expect.poll(() => p.page.locator('.result-text').textContent()).toBe('Result 1200 × 1200 px');
    await dragOn(p, '.area-surface', [0.3, 0.3], [0.4, 0.35]);
    await p.shot('panel-crop');
    expect(await sent(p)).toEqual({ tool: 'cropPicture', file: '/p/photo.jpg', region: regionNear(0.2, 0.15, 0.3, 0.4) });
  });

  test('redact: two areas, a slip dropped, one removed, black boxes', async () => {
    const p = await openTool('redactPicture', ['/p/photo.jpg']);
    await p.page.locator('.area-editor img').waitFor();
    await dragOn(p, '.area-surface', [0.1, 0.1], [0.3, 0.3]);
    await dragOn(p, '.area-surface', [0.5, 0.5], [0.9, 0.7]);
    await dragOn(p, '.area-surface', [0.05, 0.8], [0.055, 0.9]);
    await dragOn(p, '.area-surface', [0.6, 0.1], [0.8, 0.3]);
    await expect.poll(() => p.page.locator('.result-text').textContent()).toBe('3 areas hidden. Drag more, or click × to remove one.');
    await p.page.getByRole('button', { name: 'Remove area' }).nth(1).click();
    await p.page.getByRole('radio', { name: 'Black box' }).click();
    await p.shot('panel-redact');
    expect(await sent(p)).toEqual({
      tool: 'redactPicture', file: '/p/photo.jpg', style: 'black',
      regions: [regionNear(0.1, 0.1, 0.2, 0.2), regionNear(0.6, 0.1, 0.2, 0.2)],
    });
  });

  test('resize: a box without and with stretching; a broken width keeps the run button off', async () => {
    const p = await openTool('resize', ['/p/photo.jpg']);
    await p.page.getByRole('radio', { name: 'Fit in box' }).click();
    await p.page.getByLabel('Width (px)').fill('800');
    await p.page.getByLabel('Height (px)').fill('800');
    await p.page.getByText('4000 × 3000 → 800 × 600 px').waitFor();
    await p.page.getByLabel('Stretch to exactly this size').check();
    await p.page.getByText('4000 × 3000 → 800 × 800 px').waitFor();
    await p.page.getByLabel('Width (px)').fill('');
    await p.page.getByText('Enter the width as a whole number of pixels, at least 1.').waitFor();
    await expect.poll(() => runButton(p).isDisabled()).toBe(true);
    await p.page.getByLabel('Width (px)').fill('12.5');
    await expect.poll(() => runButton(p).isDisabled()).toBe(true);
    await p.page.getByLabel('Width (px)').fill('640');
    expect(await sent(p)).toEqual({ tool: 'resize', files: ['/p/photo.jpg'], settings: { width: 640, height: 800, exact: true } });
  });

  test('resize by percent for several pictures', async () => {
    const p = await openTool('resize', ['/p/photo.jpg', '/p/second.png']);
    await p.page.getByText('Applies to all 2 pictures; proportions are kept.').waitFor();
    await nudge(p, 'Scale', 'ArrowLeft', 5);
    expect(await sent(p)).toEqual({ tool: 'resize', files: ['/p/photo.jpg', '/p/second.png'], settings: { percent: 45 } });
  });

  test('rotate: left then right sends nothing; left and mirror do', async () => {
    const p = await openTool('rotate', ['/p/photo.jpg']);
    await p.page.getByRole('button', { name: 'Left', exact: true }).click();
    await p.page.getByRole('button', { name: 'Right', exact: true }).click();
    await expect.poll(() => runButton(p).isDisabled()).toBe(true);
    await p.page.getByRole('button', { name: 'Left', exact: true }).click();
    await p.page.getByRole('button', { name: 'Mirror' }).click();
    expect(await sent(p)).toEqual({ tool: 'rotate', files: ['/p/photo.jpg'], turn: { quarterTurns: 3, flipHorizontal: true, flipVertical: false } });
  });

  test('rotate: the preview shows the whole picture, turned, after every turn', async () => {
    const p = await openTool('rotate', ['/p/photo.jpg'], { preview: picture(1200, 800, 'wide') });
    await p.page.locator('img.picture-preview').waitFor();
    // Where the turned picture lies (its box after the turn) against the stage that clips it.
    const extent = () =>
      p.page.locator('.rotate-stage').evaluate((stage) => {
        const s = stage.getBoundingClientRect();
        const r = stage.querySelector('img')!.getBoundingClientRect();
        const near = (a: number, b: number) => Math.abs(a - b) <= 1;
        return {
          inside: r.left >= s.left - 1 && r.top >= s.top - 1 && r.right <= s.right + 1 && r.bottom <= s.bottom + 1,
          fills: near(r.width, s.width) || near(r.height, s.height),
          aspect: Math.round((r.width / r.height) * 100) / 100,
        };
      });
    for (const [turns, aspect] of [[1, 0.67], [2, 1.5], [3, 0.67], [0, 1.5]]) {
      await p.page.getByRole('button', { name: 'Right', exact: true }).click();
      // Waits out the turn's transition.
      await expect.poll(extent).toEqual({ inside: true, fills: true, aspect });
      await p.shot(`panel-rotate-${turns}`);
    }
  });

  test('images to PDF: Letter with a margin; the same size as the picture has none', async () => {
    const p = await openTool('imagesToPdf', ['/p/photo.jpg', '/p/second.png']);
    await p.page.getByRole('radio', { name: 'Letter' }).click();
    await nudge(p, 'Margin', 'ArrowRight', 3);
    expect(await p.page.locator('.slider-value').textContent()).toBe('30 pt');
    expect(await sent(p)).toEqual({ tool: 'imagesToPdf', files: ['/p/photo.jpg', '/p/second.png'], pageSize: 'letter', margin: 30 });
    await p.page.getByRole('radio', { name: 'Same as picture' }).click();
    expect(await p.page.getByRole('slider', { name: 'Margin' }).count()).toBe(0);
  });

  test('collage: columns, cell shape and format', async () => {
    const p = await openTool('collage', ['/p/photo.jpg', '/p/second.png', '/p/tall.png']);
    await nudge(p, 'Columns', 'ArrowLeft', 1);
    await p.page.getByText('3 pictures · 2 rows').waitFor();
    await p.page.getByRole('radio', { name: 'Portrait' }).click();
    await p.page.getByRole('radio', { name: 'PNG' }).click();
    await p.page.getByLabel('Fill cells (crop to fit)').uncheck();
    await p.shot('panel-collage');
    expect(await sent(p)).toEqual({
      tool: 'collage', files: ['/p/photo.jpg', '/p/second.png', '/p/tall.png'], format: 'png',
      settings: { columns: 2, cell: 600, aspect: 1.333, gap: 16, background: '#ffffff', fill: false },
    });
  });
});

/** Drags a knob of the time range to a fraction of the bar. */
async function dragKnob(p: FakePage, knob: 'Start knob' | 'End knob', to: number) {
  const bar = (await p.page.getByTestId('time-bar').boundingBox())!;
  const k = (await p.page.getByRole('slider', { name: knob }).boundingBox())!;
  await p.page.mouse.move(k.x + k.width / 2, k.y + k.height / 2);
  await p.page.mouse.down();
  await p.page.mouse.move(bar.x + to * bar.width, bar.y + bar.height / 2, { steps: 4 });
  await p.page.mouse.up();
}

async function typeTime(p: FakePage, label: 'Start' | 'End', text: string) {
  const field = p.page.getByRole('textbox', { name: label, exact: true });
  await field.fill(text);
  await field.press('Enter');
}

/** Within half a second: a knob dragged to a pixel lands on the tenth under it. */
const aboutSecond = (v: number) => expect.closeTo(v, 0);

describe('media panel', () => {
  test('trim video: the clip plays through its served address; knobs, fields and fades set the request', async () => {
    const p = await openTool('trimVideo', ['/m/clip.mp4']);
    const video = p.page.locator('video.player');
    await expect.poll(() => video.evaluate((v: HTMLVideoElement) => v.videoWidth)).toBe(160);
    await video.evaluate((v: HTMLVideoElement) => {
      v.muted = true;
      return v.play();
    });
    await expect.poll(() => video.evaluate((v: HTMLVideoElement) => v.currentTime)).toBeGreaterThan(0.3);
    await expect.poll(() => p.page.locator('.time-fields .muted').textContent()).not.toBe('Length 2:00.0 · at 0:00.0');
    await video.evaluate((v: HTMLVideoElement) => v.pause());
    await dragKnob(p, 'End knob', 0.5);
    await dragKnob(p, 'Start knob', 0.25);
    await typeTime(p, 'End', '1:30');
    await nudge(p, 'Fade in', 'ArrowRight', 5);
    await p.shot('panel-trim-video');
    expect(await sent(p)).toEqual({ tool: 'trimVideo', file: '/m/clip.mp4', start: aboutSecond(30), end: 90, fadeIn: 0.5, fadeOut: 0 });
  });

  test('trim audio: the end knob stops a tenth after the start; arrows move a knob', async () => {
    const p = await openTool('trimAudio', ['/s/tone.wav']);
    const audio = p.page.locator('audio.player');
    await expect.poll(() => audio.evaluate((a: HTMLAudioElement) => a.duration)).toBeCloseTo(2, 1);
    await typeTime(p, 'Start', '1.5');
    await dragKnob(p, 'End knob', 0.1);
    await expect.poll(() => p.page.getByRole('textbox', { name: 'End', exact: true }).inputValue()).toBe('0:01.6');
    await p.page.getByRole('slider', { name: 'End knob' }).press('ArrowRight');
    await p.shot('panel-trim-audio');
    expect(await sent(p)).toEqual({ tool: 'trimAudio', file: '/s/tone.wav', start: 1.5, end: 1.7, fadeIn: 0, fadeOut: 0 });
  });

  test('a failed inspect leaves the duration unknown: no range and no run', async () => {
    const p = await openTool('trimVideo', ['/m/clip.mp4'], { inspect: { $error: 'ffprobe crashed' } });
    await p.page.getByText('Reading the file…').waitFor();
    await expect.poll(() => runButton(p).isDisabled()).toBe(true);
  });

  test('bleep: two stretches added in any order go sorted', async () => {
    const p = await openTool('bleep', ['/s/song.mp3']);
    await typeTime(p, 'End', '0:20');
    await typeTime(p, 'Start', '0:15');
    await p.page.getByRole('button', { name: 'Bleep 0:15.0–0:20.0' }).click();
    await dragKnob(p, 'Start knob', 0.2);
    await dragKnob(p, 'End knob', 0.4);
    await p.page.getByRole('button', { name: /^Bleep 0:0/ }).click();
    await p.page.getByLabel('Beep tone (otherwise silence)').uncheck();
    expect(await p.page.locator('.chip span').allTextContents()).toHaveLength(2);
    await p.shot('panel-bleep');
    expect(await sent(p)).toEqual({ tool: 'bleep', file: '/s/song.mp3', tone: false, ranges: [[aboutSecond(6), aboutSecond(12)], [15, 20]] });
  });

  test('crop video: stills of a file the page cannot play, an area on the still', async () => {
    const p = await openTool('cropVideo', ['/m/other.mkv']);
    await p.page.locator('.area-editor img').waitFor();
    const at = p.page.locator('.slider', { hasText: 'Preview at' }).locator('input');
    await at.focus();
    for (let i = 0; i < 5; i++) await at.press('ArrowRight');
    await p.page.getByText('Preview at 0:00.5').waitFor();
    await expect.poll(async () => (await p.calls('video_frame')).map((c) => c.args)).toContainEqual({ path: '/m/other.mkv', at: 0.5, width: 1280 });
    await dragOn(p, '.area-surface', [0.25, 0.25], [0.75, 0.75]);
    await expect.poll(() => p.page.locator('.result-text').textContent()).toBe('Result about 640 × 360');
    await p.shot('panel-crop-video');
    expect(await sent(p)).toEqual({ tool: 'cropVideo', file: '/m/other.mkv', region: regionNear(0.25, 0.25, 0.5, 0.5) });
  });

  // The back end answers a still it could not make as a failure, with its sentence.
  test.each(['cropVideo', 'redactVideo'])('%s: a failed still shows its sentence where the still would be', async (tool) => {
    const noStill = 'The video could not be read at this time.';
    const p = await openTool(tool, ['/m/other.mkv'], { video_frame: { $error: noStill } });
    await p.page.locator('.area-editor [role=alert]', { hasText: noStill }).waitFor();
    expect(await p.page.getByText('Loading frame…').count()).toBe(0);
    expect(await p.page.locator('.area-editor img').count()).toBe(0);
  });

  test('redact video: areas for a stretch of the video', async () => {
    const p = await openTool('redactVideo', ['/m/other.mkv']);
    await p.page.locator('.area-editor img').waitFor();
    await dragOn(p, '.area-surface', [0.1, 0.1], [0.3, 0.4]);
    await p.page.getByRole('radio', { name: 'Pixelate' }).click();
    await p.page.getByLabel('Hide for the whole video').uncheck();
    await typeTime(p, 'End', '20');
    await typeTime(p, 'Start', '0:10');
    await p.shot('panel-redact-video');
    expect(await sent(p)).toEqual({ tool: 'redactVideo', file: '/m/other.mkv', regions: [regionNear(0.1, 0.1, 0.2, 0.3)], style: 'pixelate', window: [10, 20] });
  });

  test('speed: a quick choice, without sound', async () => {
    const p = await openTool('speed', ['/m/clip.mp4']);
    await p.page.getByRole('radio', { name: '½×' }).click();
    await p.page.getByLabel('Keep sound (pitch is preserved)').uncheck();
    await p.page.getByText('2:00.0 → 4:00.0').waitFor();
    expect(await sent(p)).toEqual({ tool: 'speed', file: '/m/clip.mp4', factor: 0.5, keepAudio: false });
  });

  test('join sends the clips in their order', async () => {
    const p = await openTool('join', ['/m/clip.mp4', '/m/other.mkv']);
    await p.page.getByText('Clips play in the order listed').waitFor();
    expect(await sent(p)).toEqual({ tool: 'join', files: ['/m/clip.mp4', '/m/other.mkv'] });
  });

  test('frames: every 1.4 s as PNG', async () => {
    const p = await openTool('frames', ['/m/clip.mp4']);
    await nudge(p, 'One frame every', 'ArrowRight', 4);
    await p.page.getByRole('radio', { name: 'PNG' }).click();
    await p.page.getByText('About 85 pictures, saved in a new folder.').waitFor();
    expect(await sent(p)).toEqual({ tool: 'frames', file: '/m/clip.mp4', every: 1.4, format: 'png' });
  });

  test('split at times: 0:45 once, never 0, then the current time', async () => {
    // A file the page cannot play, so that only the time range moves the current time.
    const p = await openTool('splitVideo', ['/m/other.mkv']);
    await p.page.getByText('2 parts of 0:30.0').waitFor();
    await p.page.getByRole('radio', { name: 'At times' }).click();
    await expect.poll(() => runButton(p).isDisabled()).toBe(true);
    const field = p.page.getByRole('textbox', { name: 'Cut time' });
    for (const text of ['0:45', '45', '0']) {
      await field.fill(text);
      await field.press('Enter');
    }
    const bar = (await p.page.getByTestId('time-bar').boundingBox())!;
    await p.page.mouse.click(bar.x + bar.width * 0.25, bar.y + 4);
    await p.page.getByRole('button', { name: 'Cut here' }).click();
    expect(await p.page.locator('.chip span').count()).toBe(2);
    await p.shot('panel-split-video');
    expect(await sent(p)).toEqual({ tool: 'splitVideo', file: '/m/other.mkv', cuts: [aboutSecond(15), 45] });
  });

  test.each([
    ['normalize', ['/s/song.mp3', '/s/tone.wav'], 'Broadcast −23', { files: ['/s/song.mp3', '/s/tone.wav'], loudness: -23 }],
    ['channels', ['/s/song.mp3'], 'Swap sides', { files: ['/s/song.mp3'], mode: 'swap' }],
    ['visualize', ['/s/song.mp3'], 'Vertical', { file: '/s/song.mp3', style: 'wave', color: '#fbb413', width: 1080, height: 1920 }],
  ])('%s with one choice made', async (tool, files, choice, fields) => {
    const p = await openTool(tool, files);
    await p.page.getByRole('radio', { name: choice }).click();
    if (tool === 'visualize') {
      await p.page.getByRole('radio', { name: 'Spectrum' }).click();
      expect(await p.page.getByLabel('Colour').count()).toBe(0);
      await p.page.getByRole('radio', { name: 'Waveform' }).click();
      await p.shot('panel-visualize');
    }
    expect(await sent(p)).toEqual({ tool, ...fields });
  });
});

describe('PDF panel', () => {
  test('merge counts the pages of every file', async () => {
    const p = await openTool('mergePdf', ['/d/a.pdf', '/d/b.pdf']);
    await p.page.getByText('Documents are joined in the order listed — drag to reorder. 5 pages in all.').waitFor();
    expect(await sent(p)).toEqual({ tool: 'mergePdf', files: ['/d/a.pdf', '/d/b.pdf'] });
  });

  test('split by ranges needs some text and sends it as typed', async () => {
    const p = await openTool('splitPdf', ['/d/a.pdf']);
    await p.page.getByText('Makes 3 PDFs in a new folder.').waitFor();
    await p.page.getByRole('radio', { name: 'By ranges' }).click();
    await p.page.getByText('This document has 3 pages.', { exact: false }).waitFor();
    await expect.poll(() => runButton(p).isDisabled()).toBe(true);
    await p.page.getByLabel('Page ranges').fill('1-2, 3-');
    expect(await sent(p)).toEqual({ tool: 'splitPdf', file: '/d/a.pdf', ranges: '1-2, 3-' });
  });

  test('arrange pages: turn, duplicate, remove and drag tiles; reset starts over', async () => {
    const p = await openTool('pagesPdf', ['/d/a.pdf']);
    await expect.poll(() => p.page.locator('.tile img').count()).toBe(3);
    expect((await p.calls('pdf_page')).map((c) => c.args)).toEqual([0, 1, 2].map((page) => ({ path: '/d/a.pdf', page, width: 260 })));
    const tile = (n: number) => p.page.locator('.tile').nth(n);
    await tile(0).getByRole('button', { name: 'Rotate right' }).click();
    await tile(1).getByRole('button', { name: 'Duplicate' }).click();
    await tile(3).getByRole('button', { name: 'Remove' }).click();
    await tile(2).dragTo(tile(0));
    await p.page.getByText('3 of 3 pages · drag to reorder').waitFor();
    expect(await p.page.locator('.tile-label').allTextContents()).toEqual(['p. 2', 'p. 1', 'p. 2']);
    await p.shot('panel-pages-pdf');
    expect(await sent(p)).toEqual({
      tool: 'pagesPdf', files: ['/d/a.pdf'],
      picks: [{ source: 0, page: 1, rotate: 0 }, { source: 0, page: 0, rotate: 90 }, { source: 0, page: 1, rotate: 0 }],
    });
    await p.page.getByRole('button', { name: 'Reset' }).click();
    await expect.poll(() => p.page.locator('.tile-label').allTextContents()).toEqual(['p. 1', 'p. 2', 'p. 3']);
    // Each thumbnail was asked for once.
    expect((await p.calls('pdf_page')).length).toBe(3);
  });

  test('arrange pages: a page that could not be drawn keeps its number and says why', async () => {
    const p = await openTool('pagesPdf', ['/d/a.pdf'], {
      pdf_page: { $by: 'page', map: { '0': page(1), '1': { $error: 'The page could not be drawn.' } }, default: page(3) },
    });
    await expect.poll(() => p.page.locator('.tile img').count()).toBe(2);
    const second = p.page.locator('.tile').nth(1);
    await second.locator('.tile-failed', { hasText: 'The page could not be drawn.' }).waitFor();
    expect(await second.locator('.tile-number').textContent()).toBe('2');
    expect(await second.locator('img').count()).toBe(0);
    await p.shot('panel-pages-failed');
  });

  test('without the PDF renderer pages are arranged by number and marking up is unavailable', async () => {
    const noRenderer = { app_info: { ...appInfo, pdfium: false } };
    const p = await openTool('pagesPdf', ['/d/b.pdf'], noRenderer);
    await p.page.getByText('Page previews need the bundled PDF renderer; you can still arrange by number.').waitFor();
    expect(await p.page.locator('.tile-number').allTextContents()).toEqual(['1', '2']);
    await p.page.locator('.tile').nth(0).getByRole('button', { name: 'Rotate left' }).click();
    expect(await sent(p)).toEqual({ tool: 'pagesPdf', files: ['/d/b.pdf'], picks: [{ source: 0, page: 0, rotate: 270 }, { source: 0, page: 1, rotate: 0 }] });
    expect(await p.calls('pdf_page')).toEqual([]);
    const q = await openTool('markupPdf', ['/d/b.pdf'], noRenderer);
    await q.page.getByText('Marking up needs the PDF renderer, which was not found.').waitFor();
    expect(await q.page.locator('.markup-page').count()).toBe(0);
  });

  test('a failed page count shows its text above the panel', async () => {
    const p = await openTool('splitPdf', ['/d/a.pdf'], { pdf_pages: { $error: 'The PDF file is damaged.' } });
    await p.page.locator('.panel-error', { hasText: 'The PDF file is damaged.' }).waitFor();
    expect(await p.page.getByText('Makes').count()).toBe(0);
  });

  test('mark up: highlight, ink, text and white-out on two pages, with undo and the colour rules', async () => {
    const p = await openTool('markupPdf', ['/d/a.pdf'], {
      pdf_page: { $by: 'page', map: { '0': page(1), '1': { $error: 'The page could not be drawn.' } }, default: page(3) },
    });
    await p.page.locator('.markup-page img').waitFor();
    expect((await p.calls('pdf_page'))[0].args).toEqual({ path: '/d/a.pdf', page: 0, width: 1100 });
    const on = () => p.page.locator('.markup-bar .swatch.on').getAttribute('aria-label');
    expect(await on()).toBe('Colour #ffd400');
    await dragOn(p, '.markup-surface', [0.1, 0.1], [0.6, 0.15]);
    await dragOn(p, '.markup-surface', [0.3, 0.3], [0.302, 0.302]);
    await p.page.getByRole('radio', { name: 'Draw' }).click();
    expect(await on()).toBe('Colour #e5243b');
    await p.page.getByRole('button', { name: 'Colour #1d4ed8' }).click();
    await dragOn(p, '.markup-surface', [0.2, 0.5], [0.5, 0.6]);
    await p.page.getByRole('radio', { name: 'Text' }).click();
    await p.page.getByRole('radio', { name: 'L', exact: true }).click();
    await clickOn(p, '.markup-surface', [0.5, 0.8]);
    await p.page.getByLabel('Text to add').fill('Approved');
    await p.page.getByLabel('Text to add').press('Enter');
    await p.page.getByText('· 3 marks').waitFor();
    await p.page.getByRole('radio', { name: 'Highlight' }).click();
    expect(await on()).toBe('Colour #ffd400');
    await p.shot('panel-markup');
    await p.page.getByRole('button', { name: 'Next page' }).click();
    await p.page.getByText('Page 2 of 3').waitFor();
    await p.page.locator('.markup-page .error', { hasText: 'The page could not be drawn.' }).waitFor();
    await p.page.getByRole('radio', { name: 'White-out' }).click();
    expect(await p.page.locator('.markup-bar .swatch').count()).toBe(0);
    await dragOn(p, '.markup-surface', [0.5, 0.5], [0.7, 0.6]);
    await dragOn(p, '.markup-surface', [0.1, 0.1], [0.2, 0.2]);
    await p.page.getByRole('button', { name: 'Undo' }).click();
    await p.page.getByText('· 4 marks').waitFor();
    const request = await sent(p);
    expect(request).toEqual({
      tool: 'markupPdf', file: '/d/a.pdf',
      marks: [
        { kind: 'highlight', page: 0, ...regionNear(0.1, 0.1, 0.5, 0.05), color: '#ffd400', filled: false },
        { kind: 'ink', page: 0, points: expect.any(Array), color: '#1d4ed8', width: 2.2 },
        { kind: 'text', page: 0, x: near(0.5), y: near(0.8), size: 0.04, text: 'Approved', color: '#1d4ed8' },
        { kind: 'box', page: 1, ...regionNear(0.5, 0.5, 0.2, 0.1), color: '#ffffff', filled: true },
      ],
    });
    const ink = (request.marks as { points?: number[][] }[])[1].points!;
    expect(ink.length).toBeGreaterThan(2);
    expect(ink[0]).toEqual([near(0.2), near(0.5)]);
    expect(ink[ink.length - 1]).toEqual([near(0.5), near(0.6)]);
  });

  test('mark up: the text mark asks in the page, and only a typed answer adds a mark', async () => {
    const p = await openTool('markupPdf', ['/d/a.pdf']);
    const dialogs: string[] = [];
    p.page.on('dialog', (d) => {
      dialogs.push(d.message());
      d.dismiss().catch(() => {});
    });
    await p.page.locator('.markup-page img').waitFor();
    await p.page.getByRole('radio', { name: 'Text' }).click();
    const field = p.page.getByLabel('Text to add');
    const button = (name: string) => () => p.page.getByRole('button', { name, exact: true }).click();
    const cases = [
      { name: 'Escape', typed: 'Draft', close: () => field.press('Escape'), marks: 0 },
      { name: 'Cancel', typed: 'Draft', close: button('Cancel'), marks: 0 },
      { name: 'a blank answer', typed: '   ', close: button('OK'), marks: 0 },
      { name: 'OK', typed: 'Seen', close: button('OK'), marks: 1 },
    ];
    for (const c of cases) {
      await clickOn(p, '.markup-surface', [0.2, 0.3]);
      await field.waitFor();
      expect(await field.evaluate((el) => el === document.activeElement), c.name).toBe(true);
      await field.fill(c.typed);
      await c.close();
      await expect.poll(() => field.count(), { message: c.name }).toBe(0);
      await p.page.getByText(`· ${c.marks} mark${c.marks === 1 ? '' : 's'}`).waitFor();
    }
    // A press elsewhere while asking moves the field there with what was typed; turning the page
    // or choosing another tool lets it go.
    await clickOn(p, '.markup-surface', [0.3, 0.3]);
    await field.fill('Moved');
    await clickOn(p, '.markup-surface', [0.7, 0.9]);
    expect(await field.inputValue()).toBe('Moved');
    await p.shot('panel-markup-text');
    await field.press('Enter');
    await p.page.getByText('· 2 marks').waitFor();
    await clickOn(p, '.markup-surface', [0.4, 0.4]);
    await p.page.getByRole('button', { name: 'Next page' }).click();
    await expect.poll(() => field.count()).toBe(0);
    await clickOn(p, '.markup-surface', [0.4, 0.4]);
    await p.page.getByRole('radio', { name: 'Box' }).click();
    await expect.poll(() => field.count()).toBe(0);
    expect(dialogs).toEqual([]);
    const request = await sent(p);
    expect(request.marks).toEqual([
      { kind: 'text', page: 0, x: near(0.2), y: near(0.3), size: 0.026, text: 'Seen', color: '#e5243b' },
      { kind: 'text', page: 0, x: near(0.7), y: near(0.9), size: 0.026, text: 'Moved', color: '#e5243b' },
    ]);
  });
});
