// The back end's 25 commands, each with the argument names it is sent with; their argument and
// answer types are in types.ts.
import { invoke } from './bridge';
import type { AppSettings, ToolRequest } from './types';

export const api = {
  appInfo: () => invoke('app_info', {}),
  catalog: () => invoke('catalog', {}),
  targets: (files: string[]) => invoke('targets', { files }),
  toolsFor: (files: string[]) => invoke('tools_for', { files }),
  inspect: (path: string) => invoke('inspect', { path }),
  convert: (files: string[], target: string) => invoke('convert', { files, target }),
  runTool: (request: ToolRequest) => invoke('run_tool', { request }),
  jobs: () => invoke('jobs', {}),
  cancel: (id: number | null = null) => invoke('cancel', { id }),
  clearJobs: () => invoke('clear_jobs', {}),
  action: (id: string, files: string[]) => invoke('action', { id, files }),
  preview: (path: string, max = 1200) => invoke('preview', { path, max }),
  pdfPages: (path: string) => invoke('pdf_pages', { path }),
  pdfPage: (path: string, page: number, width: number) => invoke('pdf_page', { path, page, width }),
  videoFrame: (path: string, at: number, width = 960) => invoke('video_frame', { path, at, width }),
  reveal: (path: string) => invoke('reveal', { path }),
  openPath: (path: string) => invoke('open_path', { path }),
  getSettings: () => invoke('get_settings', {}),
  setSettings: (settings: AppSettings) => invoke('set_settings', { settings }),
  wheelState: () => invoke('wheel_state', {}),
  wheelPick: (mode: string, id: string, files: string[]) => invoke('wheel_pick', { mode, id, files }),
  wheelMode: (mode: string) => invoke('wheel_mode', { mode }),
  wheelHide: () => invoke('wheel_hide', {}),
  islandFit: (height: number, visible: boolean) => invoke('island_fit', { height, visible }),
  showMain: () => invoke('show_main', {}),
};
