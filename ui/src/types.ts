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

/** What `inspect` tells of a file; sizes, duration and pages are null where they do not apply. */
export interface FileInfo {
  path: string;
  name: string;
  size: number;
  /** The format's extension, or null for a file of no known format. */
  format: string | null;
  family: Family | null;
  width: number | null;
  height: number | null;
  /** Seconds. */
  duration: number | null;
  pages: number | null;
  /** Label and value rows for sound and movies: the stream details, then up to 12 tags. */
  details: [string, string][];
}

export type JsonValue = string | number | boolean | null | JsonValue[] | { [key: string]: JsonValue };

/** The fields of a tool's request besides "tool", as its options panel gives them. */
export type RequestFields = { [field: string]: JsonValue };

/** A tool's request: its id and the fields its options give. */
export type ToolRequest = { tool: string } & RequestFields;

type NoArgs = Record<string, never>;

/** Each back-end command with the arguments it is sent and the answer it gives. */
export interface Commands {
  app_info: { args: NoArgs; result: AppInfo };
  catalog: { args: NoArgs; result: Catalog };
  targets: { args: { files: string[] }; result: string[] };
  tools_for: { args: { files: string[] }; result: string[] };
  inspect: { args: { path: string }; result: FileInfo };
  convert: { args: { files: string[]; target: string }; result: number };
  run_tool: { args: { request: ToolRequest }; result: number };
  jobs: { args: NoArgs; result: Job[] };
  /** No id cancels every job. */
  cancel: { args: { id: number | null }; result: null };
  clear_jobs: { args: NoArgs; result: null };
  action: { args: { id: string; files: string[] }; result: null };
  /** A data: address of the picture, at most `max` pixels on its longer side. */
  preview: { args: { path: string; max: number }; result: string };
  pdf_pages: { args: { path: string }; result: number };
  /** A data: address of the page (counted from 0) drawn `width` pixels wide. */
  pdf_page: { args: { path: string; page: number; width: number }; result: string };
  /** A data: address of the frame at `at` seconds, at most `width` pixels wide. */
  video_frame: { args: { path: string; at: number; width: number }; result: string };
  reveal: { args: { path: string }; result: null };
  open_path: { args: { path: string }; result: null };
  get_settings: { args: NoArgs; result: AppSettings };
  set_settings: { args: { settings: AppSettings }; result: AppSettings };
  wheel_state: { args: NoArgs; result: WheelState | null };
  wheel_pick: { args: { mode: string; id: string; files: string[] }; result: null };
  wheel_mode: { args: { mode: string }; result: null };
  wheel_hide: { args: NoArgs; result: null };
  island_fit: { args: { height: number; visible: boolean }; result: null };
  show_main: { args: NoArgs; result: null };
}

export type CommandName = keyof Commands;
export type CommandArgs<C extends CommandName> = Commands[C]['args'];
export type CommandResult<C extends CommandName> = Commands[C]['result'];
