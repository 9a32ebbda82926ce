// The wheel view: drawn for each mode, picked by click, by keyboard and by a drop over a slice.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { WheelState } from '../../src/types';
import type { FakeWindow } from '../fake-host';
import { point } from '../../src/wheel/geometry';
import { startHarness, type Harness } from './harness';

let h: Harness;
beforeAll(async () => (h = await startHarness()));
afterAll(() => h?.close());

const TAU = Math.PI * 2;
const FILES = ['C:\\pics\\a.jpg', 'C:\\pics\\b.jpg'];

const convertState: WheelState = {
  mode: 'convert',
  files: FILES,
  clickable: true,
  slices: [
    { id: 'png', label: 'PNG', detail: '.png', kind: 'picture' },
    { id: 'webp', label: 'WebP', detail: '.webp', kind: 'picture' },
    { id: 'avif', label: 'AVIF', detail: '.avif', kind: 'picture' },
    { id: 'pdf', label: 'PDF', detail: '.pdf', kind: 'page' },
    { id: 'txt', label: 'Text', detail: 'Text via OCR', kind: 'page' },
  ],
  note: null,
  headline: '2 files',
  side: 396,
};

const toolIds = ['compress', 'metadata', 'tune', 'backdrop', 'cropPicture', 'redactPicture', 'resize', 'rotate',
  'imagesToPdf', 'collage', 'markupPdf', 'join'];
const toolsState: WheelState = {
  ...convertState,
  mode: 'tools',
  slices: toolIds.map((id) => ({ id, label: id.slice(0, 6).toUpperCase(), detail: `The ${id} tool`, kind: id })),
  side: 524,
};

const actionsState: WheelState = {
  ...convertState,
  mode: 'actions',
  clickable: false,
  files: [],
  slices: ['reveal', 'copyFiles', 'copyPaths', 'duplicate', 'checksum', 'zip'].map((id) => ({
    id, label: id.toUpperCase().slice(0, 8), detail: `Do ${id}`, kind: id,
  })),
  headline: 'actions',
};

/** The middle of slice i of n slices on one ring, in page pixels. */
const middleOf = (i: number, n: number, c = 198, r = 117) => point(c, ((i + 0.5) * TAU) / n, r);

async function openWheel(state: WheelState | null, scale = 1) {
  const side = state?.side ?? 396;
  const p = await h.open({
    view: 'wheel',
    scale,
    viewport: { width: side, height: side },
    answers: { wheel_state: state, wheel_pick: null, wheel_mode: null, wheel_hide: null },
  });
  await p.page.waitForFunction(() => (window as FakeWindow).__fake.calls.length > 0);
  return p;
}

const picks = async (p: Awaited<ReturnType<typeof openWheel>>) => (await p.calls('wheel_pick')).map((c) => c.args);

describe('wheel', () => {
  test('nothing is drawn until a state arrives; each mode is drawn and labelled', async () => {
    const p = await openWheel(null);
    expect(await p.page.getAttribute('html', 'data-view')).toBe('wheel');
    expect(await p.page.locator('svg.wheel').count()).toBe(0);

    await p.emit('wheel', convertState);
    await p.page.locator('.wheel-page.shown').waitFor();
    expect(await p.page.getAttribute('svg.wheel', 'aria-label')).toBe('convert wheel');
    expect(await p.page.locator('[role=menuitem]').evaluateAll((els) => els.map((e) => e.getAttribute('aria-label')))).toEqual(
      ['.png', '.webp', '.avif', '.pdf', 'Text via OCR'],
    );
    expect(await p.page.locator('.hub-text').innerText()).toBe('CONVERT\n2 files\n← → ⏎ · tab');
    // Convert slices carry no icon.
    expect(await p.page.locator('.slice-label svg').count()).toBe(0);
    await p.shot('wheel-convert');

    await p.page.setViewportSize({ width: 524, height: 524 });
    await p.emit('wheel', toolsState);
    await expect.poll(() => p.page.getAttribute('svg.wheel', 'width')).toBe('524');
    expect(await p.page.locator('.slice-label svg').count()).toBe(12);
    await p.page.mouse.move(...point(262, 0.5, 200));
    await expect.poll(() => p.page.locator('.hub-detail').textContent()).toBe('The redactPicture tool');
    await p.shot('wheel-tools');

    await p.page.setViewportSize({ width: 396, height: 396 });
    await p.emit('wheel', { ...actionsState, slices: [], note: 'Reading files…' });
    await expect.poll(() => p.page.locator('.hub-detail').textContent()).toBe('Reading files…');
    expect(await p.page.locator('.hub-hint').count()).toBe(0);
    await p.emit('wheel', actionsState);
    await expect.poll(() => p.page.locator('.slice').count()).toBe(6);
    await p.shot('wheel-actions');

    // Malformed contents are dropped; the wheel keeps what it had.
    for (const bad of [{ mode: 1 }, { ...convertState, slices: [{ id: 'x' }] }, { ...convertState, side: -5 }, 'wheel']) {
      await p.emit('wheel', bad);
    }
    expect(await p.page.locator('.slice').count()).toBe(6);
    expect(await p.page.getAttribute('svg.wheel', 'aria-label')).toBe('actions wheel');

    // Hidden, the page draws nothing, so that the window has no old wheel to show when it is
    // shown again.
    await p.emit('wheel-hide', null);
    await p.page.locator('.wheel-page:not(.shown)').waitFor();
    expect(await p.page.locator('svg.wheel').count()).toBe(0);
    await p.calls(); // throws on any page error
  });

  test('a hide that comes before the frame that would show the wheel leaves it hidden', async () => {
    const p = await openWheel(null);
    // Both events reach the page before its next frame; the test then waits two frames, so the
    // frame the wheel asked for has come and gone.
    const drawn = await p.page.evaluate(async (state) => {
      const fake = (window as FakeWindow).__fake;
      fake.emit('wheel', state);
      fake.emit('wheel-hide', null);
      for (let i = 0; i < 2; i++) await new Promise((done) => requestAnimationFrame(done));
      return { shown: document.querySelectorAll('.wheel-page.shown').length, wheels: document.querySelectorAll('svg.wheel').length };
    }, convertState);
    expect(drawn).toEqual({ shown: 0, wheels: 0 });
    // The next opening still comes into view.
    await p.emit('wheel', convertState);
    await p.page.locator('.wheel-page.shown svg.wheel').waitFor();
  });

  test('a click on a slice picks it; outside the wheel hides it; the hub does nothing', async () => {
    const p = await openWheel(convertState);
    await p.page.locator('.wheel-page.shown').waitFor();
    await p.page.mouse.move(...middleOf(1, 5));
    await p.page.locator('.slice.hovered').waitFor();
    expect(await p.page.locator('.hub-detail').textContent()).toBe('.webp');
    await p.page.mouse.click(198, 198);
    await p.page.mouse.click(3, 3);
    await p.page.mouse.click(...middleOf(1, 5));
    await p.page.locator('.wheel-page:not(.shown)').waitFor();
    expect(await picks(p)).toEqual([{ mode: 'convert', id: 'webp', files: FILES }]);
    expect((await p.calls('wheel_hide')).length).toBe(1);
  });

  test('keys move, pick, switch mode and hide', async () => {
    const p = await openWheel(convertState);
    await p.page.locator('.wheel-page.shown').waitFor();
    const hovered = () => p.page.locator('.slice.hovered').getAttribute('data-index');
    await p.page.keyboard.press('ArrowLeft');
    expect(await hovered()).toBe('4');
    await p.page.keyboard.press('ArrowRight');
    expect(await hovered()).toBe('0');
    await p.page.keyboard.press('ArrowDown');
    await p.page.keyboard.press('ArrowUp');
    await p.page.keyboard.press('ArrowUp');
    expect(await hovered()).toBe('4');
    await p.page.keyboard.press('Enter');
    await p.page.keyboard.press('Tab');
    await p.page.keyboard.press('Shift+Tab');
    await p.page.keyboard.press('Escape');
    expect(await picks(p)).toEqual([{ mode: 'convert', id: 'txt', files: FILES }]);
    expect((await p.calls('wheel_mode')).map((c) => c.args.mode)).toEqual(['tools', 'actions']);
    expect((await p.calls('wheel_hide')).length).toBe(1);

    await p.emit('wheel', { ...convertState, mode: 'odd' });
    await p.page.keyboard.press('Tab');
    await p.page.keyboard.press('Shift+Tab');
    expect((await p.calls('wheel_mode')).map((c) => c.args.mode).slice(2)).toEqual(['convert', 'tools']);
  });

  test("Shift+Tab as WebKitGTK reports it goes to the previous mode", async () => {
    const p = await openWheel(convertState);
    await p.page.locator('.wheel-page.shown').waitFor();
    // X gives Shift+Tab as ISO_Left_Tab, which WebKitGTK names no key.
    const suppressed = await p.page.evaluate(() => {
      const event = new KeyboardEvent('keydown', {
        key: 'Unidentified', code: 'Tab', keyCode: 9, shiftKey: true, bubbles: true, cancelable: true,
      });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    });
    expect(suppressed).toBe(true);
    expect((await p.calls('wheel_mode')).map((c) => c.args.mode)).toEqual(['actions']);
  });

  test('a gesture wheel ignores clicks and keys but takes drops, at 150 % scaling', async () => {
    const p = await openWheel(actionsState, 1.5);
    await p.page.locator('.wheel-page.shown').waitFor();
    const [x, y] = middleOf(2, 6);
    await p.page.mouse.click(x, y);
    await p.page.keyboard.press('ArrowRight');
    await p.page.keyboard.press('Escape');
    expect(await p.page.locator('.slice.hovered').count()).toBe(0);
    // Drop positions arrive in physical pixels.
    await p.drop('enter', ['/d/new.png'], x * 1.5, y * 1.5);
    expect(await p.page.locator('.slice.hovered').getAttribute('data-index')).toBe('2');
    await p.drop('leave', []);
    expect(await p.page.locator('.slice.hovered').count()).toBe(0);
    await p.drop('drop', ['/d/new.png'], 198 * 1.5, 198 * 1.5);
    await p.drop('drop', ['/d/new.png', '/d/other.png'], x * 1.5, y * 1.5);
    expect(await picks(p)).toEqual([{ mode: 'actions', id: 'copyPaths', files: ['/d/new.png', '/d/other.png'] }]);
    expect(await p.calls('wheel_hide')).toEqual([]);
  });
});

test.each([
  ['holiday2024.png'],
  ['long1080.mp4'],
  ['Screenshot from 2024-05-12 18-30-55.png'],
  ['IMG_20240512_183055_HDR_portrait_mode.jpg'],
  ['the minutes of the annual general meeting of the allotment society, final version.pdf'],
])('the name %s in the centre breaks only between words, or loses its middle', async (name) => {
  const p = await openWheel({ ...convertState, files: [`/pics/${name}`], headline: name });
  await p.page.locator('.wheel-page.shown').waitFor();
  const lines = await p.page.locator('.hub-line').evaluateAll((els) =>
    els.map((e) => ({ text: e.textContent ?? '', width: e.getBoundingClientRect().width, overflows: e.scrollWidth > e.clientWidth })),
  );
  expect(lines.length).toBeGreaterThan(0);
  expect(lines.length).toBeLessThanOrEqual(3);
  for (const line of lines) {
    expect(line.overflows).toBe(false);
    expect(line.width).toBeLessThanOrEqual(96);
  }
  const texts = lines.map((l) => l.text);
  if (texts.join('') === name) {
    // Whole: every break lies after a space or a hyphen, or before a dot.
    for (let i = 1; i < texts.length; i++) expect(/[ -]$/.test(texts[i - 1]) || texts[i].startsWith('.')).toBe(true);
  } else {
    // Shortened: one ellipsis, what is shown on each side of it is the name's own start and end.
    const shown = texts.join('');
    expect(shown.split('…').length).toBe(2);
    const [head, tail] = shown.split('…');
    expect(name.startsWith(head) && name.endsWith(tail)).toBe(true);
  }
  await p.shot(`wheel-name-${name.length}`);
});

test('a wheel of one slice is a whole ring, with no seam at its ends', async () => {
  const one: WheelState = { ...convertState, slices: [{ id: 'gif', label: 'GIF', detail: '.gif', kind: 'picture' }] };
  const p = await openWheel(one);
  await p.page.locator('.wheel-page.shown').waitFor();
  await p.shot('wheel-one-slice');
  // Sampled at the top, where the slice's ends meet, and around the ring; the middle stays open.
  const angles = [0, 0.006, -0.006, 0.012, -0.012, 1, Math.PI, 5];
  const probe = await p.page.locator('.slice > path').evaluate((path: SVGPathElement, as: number[]) => {
    const at = (a: number, r: number) => new DOMPoint(198 + r * Math.sin(a), 198 - r * Math.cos(a));
    return {
      filled: as.map((a) => [62.5, 117, 171.5].every((r) => path.isPointInFill(at(a, r)))),
      outlined: as.map((a) => path.isPointInStroke(at(a, 117))),
      hole: path.isPointInFill(at(0, 30)),
    };
  }, angles);
  expect(probe).toEqual({ filled: angles.map(() => true), outlined: angles.map(() => false), hole: false });
  await p.page.mouse.move(...point(198, 0.001, 117));
  await expect.poll(() => p.page.locator('.hub-detail').textContent()).toBe('.gif');
});
