// One browser and one server per test file: the built pages (ui/dist) served on 127.0.0.1 by
// Vite's preview server, Debian's chromium driven by playwright-core, and a fresh context with
// the fake host for each test.
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { preview, type PreviewServer } from 'vite';
import { installFakeHost, type Call, type FakeConfig, type FakeWindow } from '../fake-host';
import { appInfo, catalog, settings } from '../fixtures';

const root = resolve(fileURLToPath(new URL('../..', import.meta.url)));

export const USER_AGENTS = {
  windows: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0 Safari/537.36',
  macos: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko)',
  linux: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)',
};

/** What the main view asks at start, answered as a healthy installation would. */
export const baseAnswers = () => ({
  catalog,
  app_info: appInfo,
  get_settings: settings,
  jobs: [],
  targets: [],
  tools_for: [],
});

export interface OpenOptions extends FakeConfig {
  view?: 'wheel' | 'island';
  userAgent?: string;
  scale?: number;
  colorScheme?: 'light' | 'dark';
  viewport?: { width: number; height: number };
  /** False for the page of a hidden window, which the web view gives no animation frames. */
  frames?: boolean;
  /**
   * A clock of the test's own (Playwright's): it runs as the real one until the test pauses it,
   * then moves only when told, so that what a page does after some seconds is checked against
   * those seconds rather than against a busy machine's.
   */
  clock?: boolean;
}

export interface Harness {
  open(options?: OpenOptions): Promise<FakePage>;
  close(): Promise<void>;
}

export interface FakePage {
  page: Page;
  context: BrowserContext;
  calls(cmd?: string): Promise<Call[]>;
  emit(event: string, payload: unknown): Promise<void>;
  drop(kind: 'enter' | 'over' | 'leave' | 'drop', paths: string[], x?: number, y?: number): Promise<void>;
  answer(cmd: string, value: unknown): Promise<void>;
  shot(name: string): Promise<void>;
  /**
   * Stops the page's clock (opened with `clock`) a second ahead of now: what shows for a few
   * seconds, a toast, then stays until the test moves the clock, however slow the machine.
   */
  holdClock(): Promise<void>;
}

export async function startHarness(): Promise<Harness> {
  const server: PreviewServer = await preview({
    root,
    logLevel: 'silent',
    preview: { host: '127.0.0.1', port: 0, strictPort: false, open: false },
  });
  const address = server.httpServer.address();
  const port = typeof address === 'object' && address ? address.port : 0;
  const base = `http://127.0.0.1:${port}/`;
  const browser: Browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      // playwright-core gives every launch a new, empty --user-data-dir of its own.
    ],
  });
  const contexts: BrowserContext[] = [];

  return {
    async open(options = {}) {
      const context = await browser.newContext({
        userAgent: options.userAgent ?? USER_AGENTS.windows,
        deviceScaleFactor: options.scale ?? 1,
        colorScheme: options.colorScheme ?? 'light',
        viewport: options.viewport ?? { width: 1040, height: 720 },
      });
      contexts.push(context);
      // A wait that fails says where, before the test's own time-out; a page on a busy machine
      // may take many seconds to load, lay out or play.
      context.setDefaultTimeout(60_000);
      if (options.clock) await context.clock.install();
      await context.addInitScript(installFakeHost, { answers: options.answers, dialogs: options.dialogs });
      if (options.frames === false) await context.addInitScript(() => (window.requestAnimationFrame = () => 0));
      const page = await context.newPage();
      const errors: string[] = [];
      page.on('pageerror', (e) => errors.push(String(e)));
      await page.goto(options.view ? `${base}index.html?view=${options.view}` : base);
      return {
        page,
        context,
        async calls(cmd) {
          const all = (await page.evaluate('window.__fake.calls')) as Call[];
          if (errors.length) throw new Error(`page error: ${errors.join('; ')}`);
          return cmd ? all.filter((c) => c.cmd === cmd) : all;
        },
        emit: (event, payload) =>
          page.evaluate(([e, p]) => (window as FakeWindow).__fake.emit(e, p), [event, payload] as const),
        drop: (kind, paths, x = 0, y = 0) =>
          page.evaluate(([k, p, px, py]) => (window as FakeWindow).__fake.drop(k, p, px, py), [kind, paths, x, y] as const),
        answer: (cmd, value) =>
          page.evaluate(([c, v]) => (window as FakeWindow).__fake.answer(c, v), [cmd, value] as const),
        async holdClock() {
          await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
        },
        async shot(name) {
          if (process.env.TOVIK_UI_SHOTS) {
            // What is still moving in is shown where it comes to rest (endless ones as they are).
            await page.evaluate(() =>
              Promise.all(
                document
                  .getAnimations()
                  .filter((a) => a.effect?.getComputedTiming().endTime !== Infinity)
                  .map((a) => a.finished.catch(() => {})),
              ),
            );
            await page.screenshot({ path: join(process.env.TOVIK_UI_SHOTS, `${name}.png`), omitBackground: true });
          }
        },
      };
    },
    async close() {
      for (const c of contexts) await c.close().catch(() => {});
      await browser.close();
      await new Promise<void>((done) => server.httpServer.close(() => done()));
    },
  };
}
