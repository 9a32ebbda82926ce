// The records the back end sends: command answers and event payloads, as the page reads them.

export type Family = 'picture' | 'sound' | 'movie' | 'page' | 'caption';

export interface FormatInfo {
  id: string;
  label: string;
  family: Family;
  extensions: string[];
}

export interface ToolInfo {
  id: string;
  name: string;
  short: string;
  group: string;
  summary: string;
  families: Family[];
  takes: 'one' | 'several' | 'any';
  pdfOnly: boolean;
  usesFfmpeg: boolean;
}

export interface ActionInfo {
  id: string;
  name: string;
  short: string;
}

export interface Catalog {
  formats: FormatInfo[];
  tools: ToolInfo[];
  actions: ActionInfo[];
}

export interface AppInfo {
  version: string;
  platform: string;
  ffmpeg: string | null;
  ffprobe: boolean;
  pdfium: boolean;
  ocr: string | null;
  routes: number;
}

export type OutputSpot = 'alongside' | 'downloads' | 'desktop' | 'custom';
export type Squeeze = 'light' | 'medium' | 'strong';

export interface AppSettings {
  outputSpot: OutputSpot;
  customFolder: string | null;
  quality: number;
  squeeze: Squeeze;
  ffmpegPath: string | null;
  gestures: boolean;
  excludedApps: string[];
  island: boolean;
  shortcut: string;
  parallel: number;
  openAtLaunch: boolean;
}

export type JobStatus = 'queued' | 'running' | 'done' | 'failed' | 'cancelled';

export interface JobItem {
  name: string;
  source: string | null;
  progress: number;
  status: JobStatus;
  outputs: string[];
  error: string | null;
  needsFfmpeg: boolean;
  text: string | null;
}

export interface Job {
  id: number;
  title: string;
  kind: string;
  items: JobItem[];
  started: number;
  finished: number | null;
}

/** One job's part of a change: its finished time and the items that changed, by index. */
export interface JobUpdate {
  id: number;
  finished: number | null;
  items: [number, JobItem][];
}

/** The other form of the "jobs" event: what changed since the event before it. */
export interface JobChanges {
  removed: number[];
  added: Job[];
  updated: JobUpdate[];
}

export interface WheelSlice {
  id: string;
  label: string;
  detail: string;
  kind: string;
}

export interface WheelState {
  mode: string;
  files: string[];
  clickable: boolean;
  slices: WheelSlice[];
  note: string | null;
  headline: string;
  side?: number;
}

export type Page = 'home' | 'tools' | 'tool' | 'activity' | 'settings';
