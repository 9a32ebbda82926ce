// The main window: sidebar, the current page, the drop veil and the toast.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { Activity, ArrowLeftRight, Settings, TriangleExclamationPoint, Wrench } from 'lucide-preact';
import { listen, onDragDrop } from '../bridge';
import { isActive } from '../jobs';
import { addFiles, app, appendNew, init, openTool, view } from '../stores';
import type { Page } from '../types';
import { isOpenTool, isStringList } from '../validate';
import { ActivityPage } from './ActivityPage';
import { platform } from './env';
import { HomePage } from './HomePage';
import { SettingsPage } from './SettingsPage';
import { ToolPage } from './ToolPage';
import { ToolsPage } from './ToolsPage';

const NAV: { page: Page; label: string; Icon: typeof Activity }[] = [
  { page: 'home', label: 'Convert', Icon: ArrowLeftRight },
  { page: 'tools', label: 'Tools', Icon: Wrench },
  { page: 'activity', label: 'Activity', Icon: Activity },
  { page: 'settings', label: 'Settings', Icon: Settings },
];

const isNavigatePage = (v: unknown): v is Page =>
  typeof v === 'string' && ['home', 'tools', 'tool', 'activity', 'settings'].includes(v);

function Sidebar() {
  const page = view.page.value;
  const info = app.info.value;
  const running = app.jobs.value.filter(isActive).length;
  return (
    <nav class="sidebar" data-drag-region>
      <div class="brand" data-drag-region>
        <img src="/logo.png" width={24} height={24} alt="" />
        <span>Tovik</span>
      </div>
      {NAV.map(({ page: target, label, Icon }) => {
        const current = page === target || (target === 'tools' && page === 'tool');
        return (
          <button
            type="button"
            key={target}
            class={`nav ${current ? 'current' : ''}`}
            aria-current={current ? 'page' : undefined}
            onClick={() => (view.page.value = target)}
          >
            <Icon size={16} aria-hidden="true" />
            <span>{label}</span>
            {target === 'activity' && running > 0 && <span class="count">{running}</span>}
          </button>
        );
      })}
      <div class="sidebar-foot">
        {info && info.ffmpeg === null && (
          <button type="button" class="ffmpeg-missing" onClick={() => (view.page.value = 'settings')}>
            <TriangleExclamationPoint size={14} aria-hidden="true" />
            <span>FFmpeg not found — audio and video need it.</span>
          </button>
        )}
        {info && <div class="version">{`v${info.version} · ${info.routes} routes`}</div>}
      </div>
    </nav>
  );
}

function CurrentPage() {
  switch (view.page.value) {
    case 'tools':
      return <ToolsPage />;
    case 'tool':
      return <ToolPage />;
    case 'activity':
      return <ActivityPage />;
    case 'settings':
      return <SettingsPage />;
    default:
      return <HomePage />;
  }
}

export function Frame() {
  const [veil, setVeil] = useState(false);
  const scroller = useRef<HTMLDivElement>(null);
  const shown = view.page.value;
  const shownTool = view.tool.value;

  // The pages share one scrolling box: a page opened after a scrolled one would otherwise open
  // part way down, its heading out of sight.
  useLayoutEffect(() => {
    if (scroller.current) scroller.current.scrollTop = 0;
  }, [shown, shownTool]);

  useEffect(() => {
    init().then(() => performance.mark('tovik-interactive'));
    const stops = [
      listen('open-tool', isOpenTool, (p) => openTool(p.tool, p.files)),
      listen('add-files', isStringList, (paths) => {
        addFiles(paths);
        view.page.value = 'home';
      }),
      listen('navigate', isNavigatePage, (page) => (view.page.value = page)),
      onDragDrop((event) => {
        if (event.kind === 'enter' || event.kind === 'over') return setVeil(true);
        setVeil(false);
        if (event.kind !== 'drop' || event.paths.length === 0) return;
        if (view.page.value === 'tool') {
          view.toolFiles.value = appendNew(view.toolFiles.value, event.paths);
        } else {
          addFiles(event.paths);
          view.page.value = 'home';
        }
      }),
    ];
    const onKey = (event: KeyboardEvent) => {
      const modifier = platform === 'macos' ? event.metaKey : event.ctrlKey;
      if (modifier && event.key === ',') {
        event.preventDefault();
        view.page.value = 'settings';
      }
    };
    window.addEventListener('keydown', onKey);
    return () => {
      stops.forEach((stop) => stop());
      window.removeEventListener('keydown', onKey);
    };
  }, []);

  const toast = view.toast.value;
  return (
    <div class="frame">
      <Sidebar />
      <main class="content">
        <div class="top-drag" data-drag-region />
        <div class="page" ref={scroller}>{app.catalog.value ? <CurrentPage /> : <p class="loading">Loading…</p>}</div>
        {toast && (
          <div class="toast" role="status">
            {toast}
          </div>
        )}
      </main>
      {veil && (
        <div class="veil">
          <div>{view.page.value === 'tool' ? 'Add to this tool' : 'Drop to add files'}</div>
        </div>
      )}
    </div>
  );
}
