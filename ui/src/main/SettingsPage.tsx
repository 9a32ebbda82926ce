// Settings: every change goes to the back end at once and the page shows what it stored.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { Check, TriangleExclamationPoint } from 'lucide-preact';
import { openDialog, openUrl } from '../bridge';
import { Segmented, type Choice } from '../components/Segmented';
import { WINGET_FFMPEG } from '../platform';
import { app, attempt, refreshInfo, updateSettings } from '../stores';
import type { AppInfo, AppSettings, OutputSpot, Squeeze } from '../types';
import { gestureHints, platform, texts } from './env';

const FFMPEG_DOWNLOAD = 'https://ffmpeg.org/download.html';

const SPOTS: Choice<OutputSpot>[] = [
  { value: 'alongside', label: 'Next to original' },
  { value: 'downloads', label: 'Downloads' },
  { value: 'desktop', label: 'Desktop' },
  { value: 'custom', label: 'Folder…' },
];

const SQUEEZES: Choice<Squeeze>[] = [
  { value: 'light', label: 'Light' },
  { value: 'medium', label: 'Balanced' },
  { value: 'strong', label: 'Strong' },
];

const PARALLEL: Choice<number>[] = [1, 2, 3, 4, 6].map((n) => ({ value: n, label: String(n) }));

/** The words of the excluded-programs box, split at any white space. */
export const excludedFromText = (text: string) => text.split(/\s+/).filter((w) => w !== '');

const save = (changes: Partial<AppSettings>) => attempt(() => updateSettings(changes));

async function chooseFolder(): Promise<string | null> {
  const chosen = await openDialog({ directory: true, multiple: false, title: 'Save results in…' }).catch(() => []);
  return chosen[0] ?? null;
}

/** A check box with its title and the line that explains it. */
function CheckSetting({ title, checked, onChange, children }: {
  title: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
  children: ComponentChildren;
}) {
  return (
    <label class="check">
      <input type="checkbox" checked={checked} onChange={(e) => onChange((e.target as HTMLInputElement).checked)} />
      <span>
        <b>{title}</b>
        <span class="muted">{children}</span>
      </span>
    </label>
  );
}

function OutputCard({ settings }: { settings: AppSettings }) {
  const [quality, setQuality] = useState(settings.quality);
  useEffect(() => setQuality(settings.quality), [settings.quality]);
  const pickFolder = async () => {
    const folder = await chooseFolder();
    if (folder) await save({ outputSpot: 'custom', customFolder: folder });
  };
  const setSpot = (spot: OutputSpot) => {
    if (spot === 'custom' && !settings.customFolder) return pickFolder();
    return save({ outputSpot: spot });
  };
  return (
    <div class="card">
      <h3>Output</h3>
      <div class="setting">
        <label>Save results</label>
        <Segmented label="Save results" choices={SPOTS} value={settings.outputSpot} onChange={setSpot} />
      </div>
      {settings.outputSpot === 'custom' && (
        <div class="setting">
          <label>Folder</label>
          <span class="folder" title={settings.customFolder ?? ''}>
            {settings.customFolder ?? 'None chosen'}
          </span>
          <button type="button" onClick={pickFolder}>
            Choose…
          </button>
        </div>
      )}
      <div class="setting">
        <label for="quality">Picture quality</label>
        <input
          id="quality"
          type="range"
          min={40}
          max={100}
          step={1}
          value={quality}
          onInput={(e) => setQuality(Number((e.target as HTMLInputElement).value))}
          onChange={(e) => save({ quality: Number((e.target as HTMLInputElement).value) })}
        />
        <span class="value">{quality}</span>
      </div>
      <div class="setting">
        <label>Compression</label>
        <Segmented label="Compression" choices={SQUEEZES} value={settings.squeeze} onChange={(v) => save({ squeeze: v })} />
      </div>
      <div class="setting">
        <label>Jobs at once</label>
        <Segmented label="Jobs at once" choices={PARALLEL} value={settings.parallel} onChange={(v) => save({ parallel: v })} />
      </div>
    </div>
  );
}

function WheelCard({ settings }: { settings: AppSettings }) {
  const [excluded, setExcluded] = useState(settings.excludedApps.join('\n'));
  const [shortcut, setShortcut] = useState(settings.shortcut);
  const [shortcutError, setShortcutError] = useState<string | null>(null);
  // Enter and the blur that may follow are one attempt, not two.
  const tried = useRef<string | null>(null);
  const excludedText = settings.excludedApps.join('\n');
  useEffect(() => setExcluded(excludedText), [excludedText]);
  useEffect(() => setShortcut(settings.shortcut), [settings.shortcut]);

  const storeShortcut = async () => {
    const text = shortcut.trim();
    if (text === settings.shortcut || text === tried.current) return;
    tried.current = text;
    setShortcutError(null);
    try {
      await updateSettings({ shortcut: text });
    } catch (error) {
      setShortcutError(error instanceof Error ? error.message : String(error));
    }
  };

  return (
    <div class="card">
      <h3>Wheel</h3>
      <CheckSetting title="Drag gestures" checked={settings.gestures} onChange={(on) => save({ gestures: on })}>
        {`Hold ${texts.keysInline} while dragging files`}
        {platform !== 'macos' && ` from ${texts.fileManager} or the desktop`}
        {' to open the wheel.'}
      </CheckSetting>
      <div class="setting column">
        <label for="excluded">Ignore drags from</label>
        <textarea
          id="excluded"
          rows={3}
          placeholder={texts.excludeExample}
          value={excluded}
          onInput={(e) => setExcluded((e.target as HTMLTextAreaElement).value)}
          onBlur={() => save({ excludedApps: excludedFromText(excluded) })}
        />
        <span class="hint-text muted">{texts.excludeHint}</span>
      </div>
      <div class="setting column">
        <label for="shortcut">Shortcut</label>
        <input
          id="shortcut"
          type="text"
          placeholder={texts.shortcutPlaceholder}
          value={shortcut}
          onInput={(e) => {
            tried.current = null;
            setShortcut((e.target as HTMLInputElement).value);
          }}
          onKeyDown={(e) => e.key === 'Enter' && storeShortcut()}
          onBlur={storeShortcut}
        />
        <span class="hint-text muted">{`Opens the wheel for the ${texts.fileManager} selection.`}</span>
      </div>
      {shortcutError && <p class="error">{shortcutError}</p>}
    </div>
  );
}

function BehaviourCard({ settings }: { settings: AppSettings }) {
  return (
    <div class="card">
      <h3>Behaviour</h3>
      <CheckSetting title="Progress island" checked={settings.island} onChange={(on) => save({ island: on })}>
        A small panel at the top of the screen while work runs.
      </CheckSetting>
      <CheckSetting title="Open window at launch" checked={settings.openAtLaunch} onChange={(on) => save({ openAtLaunch: on })}>
        Otherwise Tovik starts quietly in the menu bar.
      </CheckSetting>
    </div>
  );
}

function HelpersCard({ settings, info }: { settings: AppSettings; info: AppInfo }) {
  const locate = async () => {
    const chosen = await openDialog({ multiple: false, directory: false, title: 'Locate the ffmpeg program' }).catch(() => []);
    if (chosen[0]) await save({ ffmpegPath: chosen[0] });
  };
  return (
    <div class="card">
      <h3>Helpers</h3>
      <div class="setting">
        <label>FFmpeg</label>
        {info.ffmpeg !== null ? (
          <span class="found">
            <Check size={14} aria-hidden="true" /> <span>{info.ffmpeg}</span>
          </span>
        ) : (
          <span class="missing">
            <TriangleExclamationPoint size={14} aria-hidden="true" /> <span>Not found. Audio and video need it.</span>
          </span>
        )}
        <button type="button" onClick={locate}>
          Locate…
        </button>
        {settings.ffmpegPath !== null && (
          <button type="button" onClick={() => save({ ffmpegPath: null })}>
            Reset
          </button>
        )}
      </div>
      {info.ffmpeg === null && (
        <p class="install muted">
          {'Install with '}
          <code>brew install ffmpeg</code>
          {' (macOS), '}
          <code>{WINGET_FFMPEG}</code>
          {' (Windows) or your package manager, then '}
          <button type="button" class="link" onClick={() => attempt(refreshInfo)}>
            check again
          </button>
          {' · '}
          <button type="button" class="link" onClick={() => attempt(() => openUrl(FFMPEG_DOWNLOAD))}>
            ffmpeg.org
          </button>
        </p>
      )}
      <div class="setting">
        <label>PDF renderer</label>
        <span>{info.pdfium ? 'PDFium bundled' : 'PDFium missing — page previews and PDF → picture are off.'}</span>
      </div>
      <div class="setting">
        <label>Text recognition</label>
        <span>{info.ocr ?? 'Install Tesseract to turn pictures into text.'}</span>
      </div>
    </div>
  );
}

export function SettingsPage() {
  const settings = app.settings.value;
  const info = app.info.value;
  return (
    <section class="settings">
      <h1>Settings</h1>
      {settings && info ? (
        <>
          <OutputCard settings={settings} />
          {gestureHints && <WheelCard settings={settings} />}
          <BehaviourCard settings={settings} />
          <HelpersCard settings={settings} info={info} />
        </>
      ) : (
        <p class="loading">Loading…</p>
      )}
    </section>
  );
}
