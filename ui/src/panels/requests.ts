// Every tool's request fields, from a panel's options. Each builder gives the fields the
// `run_tool` request carries besides "tool", or none while the options are incomplete, with the
// sentence the panel shows in their place. The back end's reader refuses numbers of the wrong
// kind (a fraction for a pixel count, NaN, which JSON writes as null), so nothing leaves here
// that it would refuse: such options give no fields and a sentence instead.
import type { Area } from './area';
import type { RedactStyle, RequestFields } from './contract';

export type Built = { fields: RequestFields; message: null } | { fields: null; message: string | null };

const ok = (fields: RequestFields): Built => ({ fields, message: null });
const none = (message: string | null = null): Built => ({ fields: null, message });

const U32_MAX = 4294967295;
const isCount = (n: number, min = 0) => Number.isInteger(n) && n >= min && n <= U32_MAX;
const region = (a: Area) => ({ x: a.x, y: a.y, w: a.w, h: a.h });

/** True when every number anywhere in the value is finite: the reader takes no null for one. */
export function allFinite(value: unknown): boolean {
  if (typeof value === 'number') return Number.isFinite(value);
  if (Array.isArray(value)) return value.every(allFinite);
  if (value && typeof value === 'object') return Object.values(value).every(allFinite);
  return true;
}

/** The last guard before fields leave a panel. */
export function checked(built: Built): Built {
  if (built.fields && !allFinite(built.fields)) return none('Some options are not valid numbers.');
  return built;
}

export const compress = (files: string[], hasMovie: boolean, maxHeight: number): Built =>
  ok({ files, maxHeight: hasMovie && isCount(maxHeight, 1) ? maxHeight : null });

export const TAG_KEYS = ['title', 'artist', 'album', 'date', 'comment'] as const;

export function metadata(files: string[], allMedia: boolean, edit: boolean, tags: Record<string, string>): Built {
  const editing = allMedia && edit;
  const kept: Record<string, string> = {};
  if (editing) for (const k of TAG_KEYS) if ((tags[k] ?? '').trim() !== '') kept[k] = tags[k];
  return ok({ files, strip: !editing, tags: kept });
}

export interface TuneSettings {
  brightness: number;
  contrast: number;
  saturation: number;
  warmth: number;
  sharpen: number;
  grayscale: boolean;
}

export const tune = (files: string[], settings: TuneSettings): Built => ok({ files, settings: { ...settings } });

export interface BackdropOptions {
  padding: number;
  radius: number;
  shadow: boolean;
  transparent: boolean;
  color: string;
}

export const backdrop = (files: string[], o: BackdropOptions): Built =>
  ok({ files, settings: { padding: o.padding, color: o.transparent ? 'transparent' : o.color, radius: o.radius, shadow: o.shadow } });

export const cropPicture = (file: string, area: Area | null): Built =>
  area ? ok({ file, region: region(area) }) : none('Drag across the picture to choose what to keep.');

export const redactPicture = (file: string, areas: Area[], style: RedactStyle): Built =>
  areas.length ? ok({ file, regions: areas.map(region), style }) : none('Drag over each face, plate or detail to hide.');

export type ResizeMode = 'percent' | 'width' | 'height' | 'box';

export interface ResizeOptions {
  mode: ResizeMode;
  percent: number;
  width: number;
  height: number;
  exact: boolean;
}

export function resize(files: string[], o: ResizeOptions): Built {
  const wants = { width: o.mode === 'width' || o.mode === 'box', height: o.mode === 'height' || o.mode === 'box' };
  if (wants.width && !isCount(o.width, 1)) return none('Enter the width as a whole number of pixels, at least 1.');
  if (wants.height && !isCount(o.height, 1)) return none('Enter the height as a whole number of pixels, at least 1.');
  if (o.mode === 'percent') {
    return o.percent > 0 ? ok({ files, settings: { percent: o.percent } }) : none('Choose a scale above 0%.');
  }
  if (o.mode === 'width') return ok({ files, settings: { width: o.width } });
  if (o.mode === 'height') return ok({ files, settings: { height: o.height } });
  return ok({ files, settings: { width: o.width, height: o.height, exact: o.exact } });
}

export interface TurnOptions {
  quarterTurns: number;
  flipHorizontal: boolean;
  flipVertical: boolean;
}

export function rotate(files: string[], t: TurnOptions): Built {
  const quarterTurns = ((t.quarterTurns % 4) + 4) % 4;
  if (quarterTurns === 0 && !t.flipHorizontal && !t.flipVertical) return none();
  return ok({ files, turn: { quarterTurns, flipHorizontal: t.flipHorizontal, flipVertical: t.flipVertical } });
}

export type PageSize = 'a4' | 'letter' | 'fit';

export const imagesToPdf = (files: string[], pageSize: PageSize, margin: number): Built =>
  ok({ files, pageSize, margin: pageSize === 'fit' ? 0 : margin });

export interface CollageOptions {
  columns: number;
  cell: number;
  aspect: number;
  gap: number;
  background: string;
  fill: boolean;
  format: 'jpg' | 'png' | 'webp';
}

export function collage(files: string[], o: CollageOptions): Built {
  if (!isCount(o.columns, 1) || !isCount(o.cell, 1) || !isCount(o.gap)) return none('Columns, cell width and gap must be whole numbers.');
  const { format, ...settings } = o;
  return ok({ files, settings, format });
}

export interface TrimOptions {
  start: number;
  end: number;
  fadeIn: number;
  fadeOut: number;
}

export function trim(file: string, duration: number, o: TrimOptions): Built {
  if (!(duration > 0)) return none();
  if (!(o.end > o.start)) return none('The end must come after the start.');
  return ok({ file, start: o.start, end: o.end, fadeIn: o.fadeIn, fadeOut: o.fadeOut });
}

export const cropVideo = (file: string, area: Area | null): Built =>
  area ? ok({ file, region: region(area) }) : none('Drag across the frame to choose what to keep.');

export const speed = (file: string, factor: number, keepAudio: boolean): Built =>
  factor >= 0.1 && factor <= 16 ? ok({ file, factor, keepAudio }) : none('Choose a speed from 0.1× to 16×.');

export const join = (files: string[]): Built => ok({ files });

export const frames = (file: string, every: number, format: 'jpg' | 'png'): Built =>
  every > 0 ? ok({ file, every, format }) : none('Choose how often to save a frame.');

export function splitVideo(file: string, byTimes: boolean, parts: number, cuts: number[]): Built {
  if (!byTimes) return isCount(parts, 2) ? ok({ file, parts }) : none('Choose at least two parts.');
  return cuts.length ? ok({ file, cuts: [...cuts] }) : none();
}

export function redactVideo(file: string, areas: Area[], style: RedactStyle, whole: boolean, start: number, end: number): Built {
  if (!areas.length) return none();
  if (!whole && !(end > start)) return none('The end must come after the start.');
  return ok({ file, regions: areas.map(region), style, window: whole ? null : [start, end] });
}

export const normalize = (files: string[], loudness: number): Built => ok({ files, loudness });

export type VisualizeStyle = 'wave' | 'bars' | 'spectrum';

export const visualize = (file: string, style: VisualizeStyle, color: string, width: number, height: number): Built =>
  ok({ file, style, color, width, height });

export type ChannelsMode = 'mono' | 'stereo' | 'left' | 'right' | 'swap';

export const channels = (files: string[], mode: ChannelsMode): Built => ok({ files, mode });

export const bleep = (file: string, ranges: [number, number][], tone: boolean): Built =>
  ranges.length ? ok({ file, ranges: ranges.map((r) => [r[0], r[1]]), tone }) : none();

export type Mark =
  | { kind: 'highlight'; page: number; x: number; y: number; w: number; h: number; color: string; filled: boolean }
  | { kind: 'box'; page: number; x: number; y: number; w: number; h: number; color: string; filled: boolean }
  | { kind: 'ink'; page: number; points: [number, number][]; color: string; width: number }
  | { kind: 'text'; page: number; x: number; y: number; size: number; text: string; color: string };

export const markupPdf = (file: string, marks: Mark[]): Built =>
  marks.length ? ok({ file, marks: marks.map((m) => ({ ...m })) }) : none();

export const mergePdf = (files: string[]): Built => (files.length >= 2 ? ok({ files }) : none('Choose at least two PDFs.'));

export interface Pick {
  source: number;
  page: number;
  rotate: number;
}

export const pagesPdf = (files: string[], picks: Pick[]): Built =>
  picks.length ? ok({ files, picks: picks.map((p) => ({ source: p.source, page: p.page, rotate: p.rotate })) }) : none();

export function splitPdf(file: string, byRanges: boolean, ranges: string): Built {
  if (!byRanges) return ok({ file, ranges: '' });
  return ranges.trim() === '' ? none() : ok({ file, ranges });
}
