// The page's one door to its host. Every contact with the desktop program goes through here:
// commands and events, the file dialog, the clipboard, opening a web address, window dragging,
// files dropped on the window, addresses of local media files, and the platform as the user
// agent tells it. The views import nothing else of the host, so they run unchanged in the real
// web view and, in tests, against a fake host.
//
// The host is an object the desktop program installs as `window.tovikHost` before the page's
// script runs (a user script of the web view). When there is none, as in a plain browser, every
// command fails with a message and nothing is listened to, so the page still renders.

import type { CommandArgs, CommandName, CommandResult } from './types';

/** A named kind of file the dialog offers, by extensions (without the dot, any case). */
export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface DialogOptions {
  multiple?: boolean;
  directory?: boolean;
  title?: string;
  /** When given, the dialog shows only files of these kinds. */
  filters?: DialogFilter[];
}

/** One drag-and-drop event of the web view; x and y are physical pixels of the window. */
export interface DropEvent {
  kind: 'enter' | 'over' | 'leave' | 'drop';
  paths: string[];
  x: number;
  y: number;
}

export interface Host {
  /**
   * Runs a back-end command; rejects with the command's error text. The answer is whatever the
   * host parsed, read as the command's result type by `invoke` below.
   */
  invoke<C extends CommandName>(command: C, args: CommandArgs<C>): Promise<unknown>;
  /** Subscribes to a back-end event; returns the function that unsubscribes. */
  listen(event: string, handler: (payload: unknown) => void): () => void;
  /** The file-open dialog: a path, a list of paths, or null when cancelled. */
  openDialog(options: DialogOptions): Promise<string | string[] | null>;
  writeClipboard(text: string): Promise<void>;
  openUrl(url: string): Promise<void>;
  /** Starts moving the window with the pointer (called on a press in a drag region). */
  startDragging(): void;
  /** Subscribes to files dragged over and dropped on the window. */
  onDragDrop(handler: (event: DropEvent) => void): () => void;
  /** An address the page's media elements can load a local file from. */
  assetUrl(path: string): string;
}

declare global {
  interface Window {
    tovikHost?: Host;
  }
}

const NO_HOST = 'Tovik’s back end is not connected.';

const detachedHost: Host = {
  invoke: () => Promise.reject(NO_HOST),
  listen: () => () => {},
  openDialog: () => Promise.resolve(null),
  writeClipboard: () => Promise.reject(NO_HOST),
  openUrl: () => Promise.reject(NO_HOST),
  startDragging: () => {},
  onDragDrop: () => () => {},
  assetUrl: (path) => path,
};

function host(): Host {
  return (typeof window !== 'undefined' && window.tovikHost) || detachedHost;
}

/** The text of a failure, whatever the host rejected with. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (typeof error === 'object' && error !== null && 'message' in error) {
    return String((error as { message: unknown }).message);
  }
  return String(error);
}

export async function invoke<C extends CommandName>(command: C, args: CommandArgs<C>): Promise<CommandResult<C>> {
  try {
    return (await host().invoke(command, args)) as CommandResult<C>;
  } catch (error) {
    throw new Error(errorText(error));
  }
}

/**
 * Listens to an event, passing on only payloads the guard accepts; anything else is dropped so
 * that a malformed event cannot break a view.
 */
export function listen<T>(
  event: string,
  accept: (payload: unknown) => payload is T,
  handler: (payload: T) => void,
): () => void {
  return host().listen(event, (payload) => {
    if (accept(payload)) handler(payload);
  });
}

export async function openDialog(options: DialogOptions): Promise<string[]> {
  const answer = await host().openDialog(options);
  if (typeof answer === 'string') return [answer];
  if (Array.isArray(answer)) return answer.filter((p): p is string => typeof p === 'string');
  return [];
}

export const writeClipboard = (text: string) => host().writeClipboard(text);
export const openUrl = (url: string) => host().openUrl(url);
export const assetUrl = (path: string) => host().assetUrl(path);

export function onDragDrop(handler: (event: DropEvent) => void): () => void {
  return host().onDragDrop((event) => {
    if (!event || !['enter', 'over', 'leave', 'drop'].includes(event.kind)) return;
    const paths = Array.isArray(event.paths) ? event.paths.filter((p) => typeof p === 'string') : [];
    handler({ kind: event.kind, paths, x: Number(event.x) || 0, y: Number(event.y) || 0 });
  });
}

/**
 * Makes every element marked `data-drag-region` move the window when pressed with the primary
 * button; presses on buttons and fields inside such a region keep their own meaning.
 */
export function installDragRegions(root: Document = document): void {
  root.addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    const target = event.target as Element | null;
    if (!target || !target.closest || !target.closest('[data-drag-region]')) return;
    if (target.closest('button, a, input, textarea, select, [role="button"]')) return;
    host().startDragging();
  });
}

export type Platform = 'windows' | 'macos' | 'other';

/** The platform the web view runs on, read from its user agent. */
export function platformFromUserAgent(userAgent: string): Platform {
  if (userAgent.includes('Mac')) return 'macos';
  if (userAgent.includes('Windows')) return 'windows';
  return 'other';
}

export function currentPlatform(): Platform {
  return platformFromUserAgent(typeof navigator === 'undefined' ? '' : navigator.userAgent);
}
