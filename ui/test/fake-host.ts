// A fake of the desktop program's host object (`window.tovikHost`), installed into a page before
// its script runs. It answers commands from a table, records every call, and lets a test send
// events and file drops:
//
//   answers: { command: value }                 the command answers the value (a deep copy)
//            { command: { $error: "text" } }     the command fails with the text
//            { command: { $seq: [a, b, ...] } }  successive calls take successive entries (the
//                                                last one repeats); each entry may be $error
//            { command: { $by: "arg", map: { value: answer }, default: answer } }
//                                                the answer depends on one argument
//   dialogs: a list of answers the file dialog gives in turn (a path, a list, or null)
//
// In the page: window.__fake.calls (every invoke, dialog, clipboard write, opened address and
// drag start, in order), __fake.emit(event, payload), __fake.drop(kind, paths, x, y) and
// __fake.answer(command, answer) to change the table.

export interface FakeConfig {
  answers?: Record<string, unknown>;
  dialogs?: unknown[];
}

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

/** What a test reaches in the page as `window.__fake`. */
export interface FakeControls {
  calls: Call[];
  emit(event: string, payload: unknown): void;
  drop(kind: string, paths: string[], x: number, y: number): void;
  answer(cmd: string, value: unknown): void;
}

/** The page's window with the fake installed, for code a test runs in the page. */
export type FakeWindow = Window & typeof globalThis & { __fake: FakeControls };

/** Runs inside the page (serialised by Playwright), so it may use nothing from outside. */
export function installFakeHost(config: FakeConfig): void {
  const answers: Record<string, unknown> = { ...(config.answers ?? {}) };
  const dialogs = [...(config.dialogs ?? [])];
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const droppers = new Set<(event: unknown) => void>();
  const counts = new Map<string, number>();
  const copy = <T,>(v: T): T => (v === undefined ? v : JSON.parse(JSON.stringify(v)));

  const settle = (entry: unknown): Promise<unknown> => {
    if (entry && typeof entry === 'object' && '$error' in entry) {
      return Promise.reject((entry as { $error: string }).$error);
    }
    return Promise.resolve(entry === undefined ? null : copy(entry));
  };

  const answerFor = (cmd: string, args: Record<string, unknown>): unknown => {
    const entry = answers[cmd] as Record<string, unknown> | undefined;
    if (entry && typeof entry === 'object' && Array.isArray(entry.$seq)) {
      const n = counts.get(cmd) ?? 0;
      counts.set(cmd, n + 1);
      return entry.$seq[Math.min(n, entry.$seq.length - 1)];
    }
    if (entry && typeof entry === 'object' && typeof entry.$by === 'string') {
      const key = JSON.stringify(args[entry.$by]);
      const map = (entry.map ?? {}) as Record<string, unknown>;
      const plain = typeof args[entry.$by] === 'string' ? (args[entry.$by] as string) : key;
      return plain in map ? map[plain] : entry.default;
    }
    return entry;
  };

  const fake = {
    calls,
    emit(event: string, payload: unknown) {
      for (const handler of listeners.get(event) ?? []) handler(copy(payload));
    },
    drop(kind: string, paths: string[], x: number, y: number) {
      for (const handler of droppers) handler({ kind, paths, x, y });
    },
    answer(cmd: string, value: unknown) {
      answers[cmd] = value;
      counts.delete(cmd);
    },
  };

  (window as unknown as { __fake: typeof fake }).__fake = fake;
  (window as unknown as { tovikHost: unknown }).tovikHost = {
    invoke(cmd: string, args: Record<string, unknown>) {
      calls.push({ cmd, args: copy(args) });
      return settle(answerFor(cmd, args));
    },
    listen(event: string, handler: (payload: unknown) => void) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)!.delete(handler);
    },
    openDialog(options: unknown) {
      calls.push({ cmd: '@dialog', args: copy(options) as Record<string, unknown> });
      return Promise.resolve(dialogs.length ? dialogs.shift() : null);
    },
    writeClipboard(text: string) {
      calls.push({ cmd: '@clipboard', args: { text } });
      return Promise.resolve();
    },
    openUrl(url: string) {
      calls.push({ cmd: '@openUrl', args: { url } });
      return Promise.resolve();
    },
    startDragging() {
      calls.push({ cmd: '@startDragging', args: {} });
    },
    onDragDrop(handler: (event: unknown) => void) {
      droppers.add(handler);
      return () => droppers.delete(handler);
    },
    assetUrl(path: string) {
      return `asset://localhost/${encodeURIComponent(path)}`;
    },
  };
}
