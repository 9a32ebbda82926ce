// The main view's two reactive stores: what the back end told us (app) and what the user is
// looking at (view). A change to a field re-renders whatever reads it.
import { signal } from '@preact/signals';
import { listen } from './bridge';
import { api } from './commands';
import { followJobs } from './jobfeed';
import type { AppInfo, AppSettings, Catalog, Job, Page } from './types';
import { isSettings } from './validate';

export const app = {
  catalog: signal<Catalog | null>(null),
  info: signal<AppInfo | null>(null),
  settings: signal<AppSettings | null>(null),
  jobs: signal<Job[]>([]),
};

export const view = {
  page: signal<Page>('home'),
  files: signal<string[]>([]),
  tool: signal<string | null>(null),
  toolFiles: signal<string[]>([]),
  toast: signal<string | null>(null),
};

export const TOAST_MS = 2600;

let initialised = false;

/** Loads what every page needs, once, then follows the back end's job and settings events. */
export async function init(): Promise<void> {
  if (initialised) return;
  initialised = true;
  // Listening starts before the first answers so that no event is missed while they come; an
  // answer that arrives after an event would be older than it, and is dropped.
  let settingsSeen = false;
  listen('settings', isSettings, (next) => {
    settingsSeen = true;
    app.settings.value = next;
  });
  const asked = [api.catalog(), api.appInfo(), api.getSettings()] as const;
  const jobs = followJobs((list) => (app.jobs.value = list));
  const [catalog, info, settings] = await Promise.allSettled([...asked, jobs.answered]);
  if (catalog.status === 'fulfilled') app.catalog.value = catalog.value;
  if (info.status === 'fulfilled') app.info.value = info.value;
  if (!settingsSeen && settings.status === 'fulfilled' && isSettings(settings.value)) app.settings.value = settings.value;
}

export async function refreshInfo(): Promise<void> {
  app.info.value = await api.appInfo();
}

/** Stores the current settings overlaid by the changes; a refusal reaches the caller. */
export async function updateSettings(changes: Partial<AppSettings>): Promise<void> {
  const current = app.settings.value;
  if (!current) return;
  const stored = await api.setSettings({ ...current, ...changes });
  app.settings.value = stored;
  await refreshInfo().catch(() => {});
}

let toastTimer: ReturnType<typeof setTimeout> | undefined;

export function showToast(text: string): void {
  view.toast.value = text;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => (view.toast.value = null), TOAST_MS);
}

/** Appends the paths not listed yet, keeping their order. */
export function appendNew(list: string[], paths: string[]): string[] {
  const out = [...list];
  for (const p of paths) if (!out.includes(p)) out.push(p);
  return out;
}

export function addFiles(paths: string[]): void {
  view.files.value = appendNew(view.files.value, paths);
}

export function openTool(id: string, files: string[]): void {
  view.tool.value = id;
  view.toolFiles.value = [...files];
  view.page.value = 'tool';
}

/** Runs a command whose failure the user must hear of: its message goes to the toast. */
export async function attempt<T>(run: () => Promise<T>): Promise<T | undefined> {
  try {
    return await run();
  } catch (error) {
    showToast(error instanceof Error ? error.message : String(error));
    return undefined;
  }
}
