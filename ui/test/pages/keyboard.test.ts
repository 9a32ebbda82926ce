// The radio groups and the area editor worked from the keyboard alone.
import { afterAll, beforeAll, expect, test } from 'vitest';
import { baseAnswers, startHarness, type FakePage, type Harness } from './harness';

let h: Harness;
beforeAll(async () => (h = await startHarness()));
afterAll(() => h?.close());

const PHOTO = '/p/photo.jpg';
const picture = `data:image/svg+xml;base64,${Buffer.from(
  '<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300"><rect width="400" height="300" fill="#48a"/></svg>',
).toString('base64')}`;

async function openTool(tool: string): Promise<FakePage> {
  const p = await h.open({
    answers: {
      ...baseAnswers(),
      inspect: { path: PHOTO, name: 'photo.jpg', size: 1000, format: 'jpg', family: 'picture', width: 4000, height: 3000, duration: null, pages: null, details: [] },
      preview: picture,
      run_tool: 7,
    },
    viewport: { width: 1040, height: 1200 },
  });
  await p.page.getByText('Drop files here').waitFor();
  await p.emit('open-tool', { files: [PHOTO], tool });
  await p.page.locator(`.panel[data-panel="${tool}"]`).waitFor();
  await p.page.locator('.area-editor img').waitFor();
  return p;
}

/** The accessible name of the focused element, or its text. */
const focused = (p: FakePage) =>
  p.page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    return el ? el.getAttribute('aria-label') ?? el.textContent ?? '' : '';
  });

async function request(p: FakePage) {
  await p.page.locator('.tool-foot button.primary').click();
  await expect.poll(async () => (await p.calls('run_tool')).length).toBe(1);
  return (await p.calls('run_tool'))[0].args.request as Record<string, unknown>;
}

const near = (x: number, y: number, w: number, h: number) =>
  ({ x: expect.closeTo(x, 6), y: expect.closeTo(y, 6), w: expect.closeTo(w, 6), h: expect.closeTo(h, 6) });

test('a radio group is one tab stop on its choice; arrows, Home and End move the choice round the ends', async () => {
  const p = await openTool('cropPicture');
  const group = p.page.getByRole('radiogroup', { name: 'Aspect' });
  const checked = () => group.locator('[role=radio][aria-checked=true]').allTextContents();
  expect(await group.locator('[role=radio][tabindex="0"]').allTextContents()).toEqual(['Free']);
  await group.getByRole('radio', { name: 'Free' }).focus();

  for (const [key, want] of [
    ['ArrowRight', '1:1'], ['ArrowDown', '4:3'], ['ArrowUp', '1:1'], ['ArrowLeft', 'Free'],
    ['ArrowLeft', '9:16'], ['ArrowRight', 'Free'], ['End', '9:16'], ['Home', 'Free'], ['ArrowRight', '1:1'],
  ]) {
    await p.page.keyboard.press(key);
    await expect.poll(checked, { message: key }).toEqual([want]);
    await expect.poll(() => focused(p), { message: key }).toBe(want);
  }
  expect(await group.locator('[role=radio][tabindex="0"]').allTextContents()).toEqual(['1:1']);

  // Tab leaves the group from its one stop; Shift+Tab comes back to the choice.
  await p.page.keyboard.press('Tab');
  expect(await group.evaluate((g) => g.contains(document.activeElement))).toBe(false);
  await p.page.keyboard.press('Shift+Tab');
  await expect.poll(() => focused(p)).toBe('1:1');
});

test('crop: Enter places the area; arrows move it, Alt with arrows resizes it, Shift for larger steps', async () => {
  const p = await openTool('cropPicture');
  await p.page.getByRole('radiogroup', { name: 'Aspect' }).getByRole('radio', { name: 'Free' }).focus();
  await p.page.keyboard.press('Tab');
  await expect.poll(() => focused(p)).toBe('Picture to draw the area on');
  await p.page.keyboard.press('Enter');
  await expect.poll(() => focused(p)).toBe('Crop area');
  for (const key of ['ArrowRight', 'ArrowRight', 'Shift+ArrowDown', 'Alt+ArrowLeft', 'Alt+Shift+ArrowUp']) {
    await p.page.keyboard.press(key);
  }
  // Moved right twice and down a large step, then narrowed a step and shortened a large one;
  // the area never leaves the picture.
  await expect.poll(() => focused(p)).toBe('Crop area');
  for (let i = 0; i < 8; i++) await p.page.keyboard.press('Shift+ArrowRight');
  expect(await request(p)).toEqual({ tool: 'cropPicture', file: PHOTO, region: near(0.51, 0.35, 0.49, 0.4) });
});

test('redact: Enter adds an area each time, Delete removes the focused one', async () => {
  const p = await openTool('redactPicture');
  await p.page.getByRole('group', { name: 'Picture to draw areas on' }).focus();
  await p.page.keyboard.press('Enter');
  await p.page.keyboard.press('Shift+ArrowLeft');
  await expect.poll(() => focused(p)).toBe('Area to cover 1');
  await p.page.keyboard.press('Shift+Tab');
  await expect.poll(() => focused(p)).toBe('Picture to draw areas on');
  await p.page.keyboard.press('Enter');
  await expect.poll(() => focused(p)).toBe('Area to cover 2');
  await p.page.keyboard.press('Enter');
  expect(await p.page.getByRole('group', { name: /^Area to cover/ }).count()).toBe(2);
  await p.page.keyboard.press('Delete');
  await expect.poll(() => focused(p)).toBe('Picture to draw areas on');
  expect(await request(p)).toEqual({
    tool: 'redactPicture', file: PHOTO, style: 'blur', regions: [near(0.15, 0.25, 0.5, 0.5)],
  });
});
