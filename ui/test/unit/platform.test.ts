import { describe, expect, test } from 'vitest';
import { platformFromUserAgent } from '../../src/bridge';
import { hasGestureHints, platformTexts, shortcutDisplay } from '../../src/platform';

describe('platform from the user agent', () => {
  test.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/120', 'windows'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15', 'macos'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'other'],
    ['', 'other'],
  ])('%s', (ua, platform) => {
    expect(platformFromUserAgent(ua)).toBe(platform);
  });
});

test('each platform has its text set', () => {
  const win = platformTexts('windows');
  const mac = platformTexts('macos');
  const other = platformTexts('other');
  expect([win.convertKey, win.toolsKey, win.actionsKey, win.fileManager, win.computer]).toEqual([
    'Shift', 'Ctrl', 'Alt', 'Explorer', 'your PC',
  ]);
  expect([mac.convertKey, mac.toolsKey, mac.actionsKey, mac.fileManager, mac.computer]).toEqual([
    '⇧ Shift', '⌘ Command', '⌃ Control', 'Finder', 'your Mac',
  ]);
  expect(win.ffmpegInstall.startsWith('winget install')).toBe(true);
  expect(mac.ffmpegInstall).toBe('brew install ffmpeg');
  expect(other.ffmpegInstall).toBe('sudo apt install ffmpeg');
  expect(other.fileManager).toBe('Explorer');
  expect([hasGestureHints('windows'), hasGestureHints('macos'), hasGestureHints('other')]).toEqual([true, true, false]);
});

test.each([
  ['Ctrl+Alt+Space', 'macos', '⌃⌥ Space'],
  ['Alt+Super+Space', 'macos', '⌥⌘ Space'],
  ['CmdOrCtrl+Shift+K', 'macos', '⌘⇧ K'],
  ['option+command+control+P', 'macos', '⌥⌘⌃ P'],
  ['Space', 'macos', 'Space'],
  ['Ctrl+Alt+Space', 'windows', 'Ctrl+Alt+Space'],
  ['Ctrl+Alt+Space', 'other', 'Ctrl+Alt+Space'],
] as const)('shortcut %s on %s shows %s', (shortcut, platform, shown) => {
  expect(shortcutDisplay(shortcut, platform)).toBe(shown);
});
