// The texts that differ between platforms, and the display of a shortcut.
import type { Platform } from './bridge';

export interface PlatformTexts {
  convertKey: string;
  toolsKey: string;
  actionsKey: string;
  keysInline: string;
  fileManager: string;
  computer: string;
  excludeExample: string;
  excludeHint: string;
  ffmpegInstall: string;
  shortcutPlaceholder: string;
}

/** The winget package the install hints name; any FFmpeg build on winget would do. */
export const WINGET_FFMPEG = 'winget install Gyan.FFmpeg';

const windowsTexts: PlatformTexts = {
  convertKey: 'Shift',
  toolsKey: 'Ctrl',
  actionsKey: 'Alt',
  keysInline: 'Shift, Ctrl or Alt',
  fileManager: 'Explorer',
  computer: 'your PC',
  excludeExample: 'photos.exe',
  excludeHint: 'One program name per line, for example photos.exe.',
  ffmpegInstall: WINGET_FFMPEG,
  shortcutPlaceholder: 'Ctrl+Alt+Space',
};

const macTexts: PlatformTexts = {
  convertKey: '⇧ Shift',
  toolsKey: '⌘ Command',
  actionsKey: '⌃ Control',
  keysInline: '⇧, ⌘ or ⌃',
  fileManager: 'Finder',
  computer: 'your Mac',
  excludeExample: 'com.apple.Photos',
  excludeHint: 'One app bundle identifier per line.',
  ffmpegInstall: 'brew install ffmpeg',
  shortcutPlaceholder: 'Alt+Super+Space',
};

export function platformTexts(platform: Platform): PlatformTexts {
  if (platform === 'macos') return macTexts;
  if (platform === 'windows') return windowsTexts;
  return { ...windowsTexts, ffmpegInstall: 'sudo apt install ffmpeg' };
}

/** The gesture and wheel hints exist only where the desktop gestures do. */
export const hasGestureHints = (platform: Platform) => platform !== 'other';

const MAC_SYMBOLS: Record<string, string> = {
  alt: '⌥',
  option: '⌥',
  super: '⌘',
  cmd: '⌘',
  command: '⌘',
  cmdorctrl: '⌘',
  shift: '⇧',
  ctrl: '⌃',
  control: '⌃',
};

/** A stored shortcut such as "Ctrl+Alt+Space" as the platform writes it ("⌃⌥ Space" on macOS). */
export function shortcutDisplay(shortcut: string, platform: Platform): string {
  if (platform !== 'macos') return shortcut;
  const keys = shortcut.split('+').map((k) => k.trim());
  if (keys.length < 2) return shortcut;
  const last = keys[keys.length - 1];
  const modifiers = keys.slice(0, -1).map((k) => MAC_SYMBOLS[k.toLowerCase()] ?? k);
  return `${modifiers.join('')} ${last}`;
}
