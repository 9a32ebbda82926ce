// Answers and payloads as the back end gives them, for unit and page tests.
import catalogJson from './catalog.json';
import type { AppInfo, AppSettings, Catalog, Job, JobItem } from '../src/types';

export const catalog = catalogJson as Catalog;

export const appInfo: AppInfo = {
  version: '0.1.0',
  platform: 'windows',
  ffmpeg: 'C:\\ffmpeg\\bin\\ffmpeg.exe',
  ffprobe: true,
  pdfium: true,
  ocr: 'Tesseract',
  routes: 251,
};

export const settings: AppSettings = {
  outputSpot: 'alongside',
  customFolder: null,
  quality: 85,
  squeeze: 'medium',
  ffmpegPath: null,
  gestures: true,
  excludedApps: [],
  island: true,
  shortcut: 'Ctrl+Alt+Space',
  parallel: 4,
  openAtLaunch: true,
};

export function item(changes: Partial<JobItem> = {}): JobItem {
  return {
    name: 'a.png',
    source: '/p/a.png',
    progress: 0,
    status: 'queued',
    outputs: [],
    error: null,
    needsFfmpeg: false,
    text: null,
    ...changes,
  };
}

export function job(id: number, changes: Partial<Job> = {}): Job {
  return {
    id,
    title: 'To PNG',
    kind: 'convert',
    items: [item()],
    started: 1_700_000_000_000,
    finished: null,
    ...changes,
  };
}
