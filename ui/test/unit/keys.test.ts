import { expect, test } from 'vitest';
import { keyName } from '../../src/keys';

test.each([
  // What chromium and WebKitGTK agree on is taken as it comes.
  ['Tab', 'Tab', 9, 'Tab'],
  ['ArrowLeft', 'Numpad4', 37, 'ArrowLeft'],
  ['a', 'KeyA', 65, 'a'],
  // A character key keeps its layout's character, not the physical key's name.
  ['z', 'KeyY', 90, 'z'],
  // WebKitGTK's Shift+Tab (X's ISO_Left_Tab).
  ['Unidentified', 'Tab', 9, 'Tab'],
  ['Unidentified', 'NumpadEnter', 13, 'Enter'],
  // No physical key said: the legacy key code tells.
  ['Unidentified', '', 9, 'Tab'],
  ['', '', 27, 'Escape'],
  // Nothing tells: it stays unknown, never some other key.
  ['Unidentified', 'KeyQ', 81, 'Unidentified'],
])('key %j, code %j, key code %d is %j', (key, code, keyCode, name) => {
  expect(keyName({ key, code, keyCode })).toBe(name);
});
