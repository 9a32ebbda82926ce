// Texts the pages show for paths, sizes, durations and times.
import type { Catalog, FormatInfo } from './types';

/** The text after the last "/" or "\". */
export function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return path.slice(cut + 1);
}

/** The text after the last "." of the base name, lower-cased; empty when there is none. */
export function extension(path: string): string {
  const name = baseName(path);
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

const SIZE_UNITS = ['KB', 'MB', 'GB', 'TB'];

export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < SIZE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const tenths = Math.round(value * 10) / 10;
  const shown = tenths < 10 ? tenths.toFixed(1) : String(Math.round(value));
  return `${shown} ${SIZE_UNITS[unit]}`;
}

const two = (n: number) => String(n).padStart(2, '0');

/** "{h}:{mm}:{ss}.{t}" from one hour, "{m}:{ss}.{t}" below; "–" for no usable value. */
export function durationText(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds) || seconds < 0) {
    return '–';
  }
  // Whole tenths first, so that 59.96 s does not read as "0:59.9" one moment and "1:00.0" the next.
  const tenths = Math.floor(seconds * 10 + 1e-9);
  const t = tenths % 10;
  const whole = Math.floor(tenths / 10);
  const s = whole % 60;
  const m = Math.floor(whole / 60) % 60;
  const h = Math.floor(whole / 3600);
  return h > 0 ? `${h}:${two(m)}:${two(s)}.${t}` : `${Math.floor(whole / 60)}:${two(s)}.${t}`;
}

/** Reads "s", "m:s" or "h:m:s" (each part a non-negative number); null for anything else. */
export function parseTime(text: string): number | null {
  const parts = text.split(':');
  if (parts.length < 1 || parts.length > 3) return null;
  let total = 0;
  for (const raw of parts) {
    const part = raw.trim();
    if (part === '' || !/^[0-9]*\.?[0-9]*$/.test(part) || part === '.') return null;
    const value = Number(part);
    if (!Number.isFinite(value) || value < 0) return null;
    total = total * 60 + value;
  }
  return total;
}

export function formatOfPath(catalog: Catalog | null, path: string): FormatInfo | undefined {
  const ext = extension(path);
  if (!catalog || ext === '') return undefined;
  return catalog.formats.find((f) => f.extensions.includes(ext));
}

export function formatById(catalog: Catalog | null, id: string): FormatInfo | undefined {
  return catalog?.formats.find((f) => f.id === id);
}

const PLAYABLE = ['mp4', 'm4v', 'mov', 'mp3', 'm4a', 'aac', 'wav', 'aiff', 'aif', 'flac'];

/** Whether the page's own audio and video elements can play the file. */
export const isPlayable = (path: string) => PLAYABLE.includes(extension(path));

/** "1 file" or "{n} files". */
export const fileCount = (n: number) => (n === 1 ? '1 file' : `${n} files`);
