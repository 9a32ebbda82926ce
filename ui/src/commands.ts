// The back end's 25 commands, each with the argument names it is sent with.
import { invoke } from './bridge';
import type { AppInfo, AppSettings, Catalog, Job, WheelState } from './types';

export const api = {
  appInfo: () => invoke<AppInfo>('app_info'),
  catalog: () => invoke<Catalog>('catalog'),
  targets: (files: string[]) => invoke<string[]>('targets', { files }),
  toolsFor: (files: string[]) => invoke<string[]>('tools_for', { files }),
  inspect: (path: string) => invoke<unknown>('inspect', { path }),
  convert: (files: string[], target: string) => invoke<number>('convert', { files, target }),
  runTool: (request: Record<string, unknown>) => invoke<number>('run_tool', { request }),
  jobs: () => invoke<Job[]>('jobs'),
  cancel: (id: number | null = null) => invoke<null>('cancel', { id }),
  clearJobs: () => invoke<null>('clear_jobs'),
  action: (id: string, files: string[]) => invoke<null>('action', { id, files }),
  preview: (path: string, max = 1200) => invoke<string>('preview', { path, max }),
  pdfPages: (path: string) => invoke<number>('pdf_pages', { path }),
  pdfPage: (path: string, page: number, width: number) =>
    invoke<string>('pdf_page', { path, page, width }),
  videoFrame: (path: string, at: number, width = 960) =>
    invoke<string>('video_frame', { path, at, width }),
  reveal: (path: string) => invoke<null>('reveal', { path }),
  openPath: (path: string) => invoke<null>('open_path', { path }),
  getSettings: () => invoke<AppSettings>('get_settings'),
  setSettings: (settings: AppSettings) => invoke<AppSettings>('set_settings', { settings }),
  wheelState: () => invoke<WheelState | null>('wheel_state'),
  wheelPick: (mode: string, id: string, files: string[]) =>
    invoke<null>('wheel_pick', { mode, id, files }),
  wheelMode: (mode: string) => invoke<null>('wheel_mode', { mode }),
  wheelHide: () => invoke<null>('wheel_hide'),
  islandFit: (height: number, visible: boolean) => invoke<null>('island_fit', { height, visible }),
  showMain: () => invoke<null>('show_main'),
};
