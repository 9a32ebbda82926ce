// The PDF tools: merge, split, arrange pages and mark up. Every tool counts the pages of every
// file first; a count that fails shows its error above the panel.
import { Copy, RotateCcw, RotateCw, Trash2 } from 'lucide-preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { api } from '../commands';
import { Segmented } from '../components/Segmented';
import { moveTo } from '../components/FileList';
import { app } from '../stores';
import { toFraction } from './area';
import { Message, Note, useAsk, useReport } from './controls';
import type { PanelProps } from './contract';
import * as R from './requests';

interface Shared extends PanelProps {
  counts: (number | null)[];
  pdfium: boolean;
}

function MergePdf(p: Shared) {
  const built = useReport(R.mergePdf(p.files), p.onFields);
  const known = p.counts.length > 0 && p.counts.every((c) => c !== null);
  const total = p.counts.reduce<number>((s, c) => s + (c ?? 0), 0);
  return (
    <>
      <Note>{`Documents are joined in the order listed — drag to reorder.${known ? ` ${total} pages in all.` : ''}`}</Note>
      <Message built={built} />
    </>
  );
}

function SplitPdf(p: Shared) {
  const [byRanges, setByRanges] = useState(false);
  const [ranges, setRanges] = useState('');
  useReport(R.splitPdf(p.files[0], byRanges, ranges), p.onFields);
  const n = p.counts[0];
  return (
    <>
      <Segmented label="Split" value={byRanges} onChange={setByRanges}
        choices={[{ value: false, label: 'One file per page' }, { value: true, label: 'By ranges' }]} />
      {byRanges ? (
        <>
          <label class="text-field">
            <span>Page ranges</span>
            <input type="text" placeholder="1-3, 4, 5-" value={ranges} onInput={(e) => setRanges((e.target as HTMLInputElement).value)} />
          </label>
          <Note>{`Each range becomes its own PDF. “5-” means page 5 to the end.${n != null ? ` This document has ${n} pages.` : ''}`}</Note>
        </>
      ) : (
        n != null && <p class="result-text">{`Makes ${n} PDFs in a new folder.`}</p>
      )}
    </>
  );
}

interface Tile extends R.Pick {
  id: number;
}

let nextTile = 1;
const allPages = (n: number): Tile[] => Array.from({ length: n }, (_, page) => ({ id: nextTile++, source: 0, page, rotate: 0 }));

function PagesPdf(p: Shared) {
  const count = p.counts[0];
  const [tiles, setTiles] = useState<Tile[] | null>(null);
  const [dragged, setDragged] = useState<number | null>(null);
  // Each page's picture, or the sentence saying why it could not be drawn.
  const [thumbs, setThumbs] = useState<Record<number, { src: string } | { failed: string }>>({});
  const asked = useRef(new Set<number>());
  useEffect(() => {
    if (tiles === null && count != null) setTiles(allPages(count));
  }, [tiles, count]);
  const list = tiles ?? [];
  const file = p.files[0];
  useEffect(() => {
    if (!p.pdfium) return;
    for (const t of tiles ?? []) {
      if (asked.current.has(t.page)) continue;
      asked.current.add(t.page);
      api.pdfPage(file, t.page, 260).then(
        (src) => setThumbs((m) => ({ ...m, [t.page]: { src } })),
        (e: unknown) => setThumbs((m) => ({ ...m, [t.page]: { failed: e instanceof Error ? e.message : String(e) } })),
      );
    }
  }, [tiles, file, p.pdfium]);
  useReport(R.pagesPdf(p.files, list), p.onFields);
  const change = (i: number, t: Tile | null, copy = false) => {
    const out = [...list];
    if (t === null) out.splice(i, 1);
    else if (copy) out.splice(i + 1, 0, t);
    else out[i] = t;
    setTiles(out);
  };
  return (
    <>
      <div class="row">
        <p class="result-text">{`${list.length} of ${count ?? '…'} pages · drag to reorder`}</p>
        <button type="button" onClick={() => setTiles(null)}>Reset</button>
      </div>
      {!p.pdfium && <Note>Page previews need the bundled PDF renderer; you can still arrange by number.</Note>}
      <ul class="tiles">
        {list.map((t, i) => {
          const thumb = thumbs[t.page];
          return (
            <li key={t.id} class={dragged === t.id ? 'tile dragging' : 'tile'} draggable data-page={t.page + 1}
              onDragStart={(e) => { setDragged(t.id); e.dataTransfer?.setData('text/plain', String(t.id)); }}
              onDragOver={(e) => {
                e.preventDefault();
                if (dragged === null || dragged === t.id) return;
                setTiles(moveTo(list, list.findIndex((x) => x.id === dragged), i));
              }}
              onDragEnd={() => setDragged(null)} onDrop={(e) => e.preventDefault()}>
              <div class="tile-thumb">
                {thumb && 'src' in thumb ? (
                  <img src={thumb.src} alt="" draggable={false} style={{ transform: `rotate(${t.rotate}deg)` }} />
                ) : (
                  <span class="tile-number" style={{ transform: `rotate(${t.rotate}deg)` }}>{t.page + 1}</span>
                )}
                {thumb && 'failed' in thumb && <span class="tile-failed error">{thumb.failed}</span>}
              </div>
              <span class="tile-label">{`p. ${t.page + 1}`}</span>
              <div class="tile-buttons">
                <button type="button" class="icon-button" aria-label="Rotate left" data-tip="Rotate left"
                  onClick={() => change(i, { ...t, rotate: (t.rotate + 270) % 360 })}><RotateCcw size={14} aria-hidden="true" /></button>
                <button type="button" class="icon-button" aria-label="Rotate right" data-tip="Rotate right"
                  onClick={() => change(i, { ...t, rotate: (t.rotate + 90) % 360 })}><RotateCw size={14} aria-hidden="true" /></button>
                <button type="button" class="icon-button" aria-label="Duplicate" data-tip="Duplicate"
                  onClick={() => change(i, { ...t, id: nextTile++ }, true)}><Copy size={14} aria-hidden="true" /></button>
                <button type="button" class="icon-button" aria-label="Remove" data-tip="Remove"
                  onClick={() => change(i, null)}><Trash2 size={14} aria-hidden="true" /></button>
              </div>
            </li>
          );
        })}
      </ul>
    </>
  );
}

type MarkTool = 'highlight' | 'ink' | 'text' | 'box' | 'whiteout';

const TOOLS: { value: MarkTool; label: string }[] = [
  { value: 'highlight', label: 'Highlight' },
  { value: 'ink', label: 'Draw' },
  { value: 'text', label: 'Text' },
  { value: 'box', label: 'Box' },
  { value: 'whiteout', label: 'White-out' },
];
const HIGHLIGHTS = ['#ffd400', '#7cf29c', '#7cd3ff', '#ff9bd2'];
const INKS = ['#e5243b', '#1d4ed8', '#111111', '#16a34a'];
const SIZES = [
  { value: 0.018, label: 'S' },
  { value: 0.026, label: 'M' },
  { value: 0.04, label: 'L' },
];

/** The colour after switching tools: highlights keep to their four, the others leave the yellow. */
export function colourFor(tool: MarkTool, colour: string): string {
  if (tool === 'highlight' && !HIGHLIGHTS.includes(colour)) return '#ffd400';
  if ((tool === 'ink' || tool === 'text' || tool === 'box') && colour === '#ffd400') return '#e5243b';
  return colour;
}

/** A mark as it will look, in a view box 1000 wide and 1000 × ratio high. */
function MarkShape({ m, H }: { m: R.Mark; H: number }) {
  if (m.kind === 'highlight') {
    return <rect x={m.x * 1000} y={m.y * H} width={m.w * 1000} height={m.h * H} fill={m.color} opacity={0.38} style={{ mixBlendMode: 'multiply' }} />;
  }
  if (m.kind === 'box') {
    return m.filled
      ? <rect x={m.x * 1000} y={m.y * H} width={m.w * 1000} height={m.h * H} fill={m.color} stroke="#d0d0d0" stroke-width={0.5} />
      : <rect x={m.x * 1000} y={m.y * H} width={m.w * 1000} height={m.h * H} fill="none" stroke={m.color} stroke-width={3} />;
  }
  if (m.kind === 'ink') {
    return <polyline points={m.points.map(([x, y]) => `${x * 1000},${y * H}`).join(' ')} fill="none" stroke={m.color}
      stroke-width={3.4} stroke-linecap="round" stroke-linejoin="round" />;
  }
  const px = m.size * 1000;
  return (
    <g font-family="Helvetica, Arial, sans-serif" font-size={px} fill={m.color}>
      {m.text.split('\n').map((line, i) => <text key={i} x={m.x * 1000} y={m.y * H + (i + 0.8) * px * 1.25}>{line}</text>)}
    </g>
  );
}

interface TextAsk {
  page: number;
  x: number;
  y: number;
  text: string;
}

/**
 * Asks for a text mark's words in the page, next to where it goes: Enter or OK adds them,
 * Escape or Cancel leaves it. It opens towards the middle of the page so the page's edge does not
 * cut it off.
 */
function TextField({ ask, onText, onDone }: { ask: TextAsk; onText: (text: string) => void; onDone: (ok: boolean) => void }) {
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), [ask.x, ask.y]);
  const side = `${ask.x > 0.5 ? ' left' : ''}${ask.y > 0.7 ? ' up' : ''}`;
  return (
    <form class={`markup-ask${side}`} style={{ left: `${ask.x * 100}%`, top: `${ask.y * 100}%` }}
      onSubmit={(e) => { e.preventDefault(); onDone(true); }}
      onKeyDown={(e) => { if (e.key === 'Escape') { e.preventDefault(); onDone(false); } }}>
      <label class="text-field">
        <span>Text to add</span>
        <input ref={input} type="text" value={ask.text} onInput={(e) => onText((e.target as HTMLInputElement).value)} />
      </label>
      <div class="row">
        <button type="button" onClick={() => onDone(false)}>Cancel</button>
        <button type="submit" class="primary">OK</button>
      </div>
    </form>
  );
}

function MarkupPdf(p: Shared) {
  const file = p.files[0];
  const total = p.counts[0];
  const [tool, setTool] = useState<MarkTool>('highlight');
  const [colour, setColour] = useState('#ffd400');
  const [size, setSize] = useState(0.026);
  const [page, setPage] = useState(0);
  const [marks, setMarks] = useState<R.Mark[]>([]);
  const [ratio, setRatio] = useState(1.294);
  const [ask, setAsk] = useState<TextAsk | null>(null);
  const drawing = useRef<{ mark: R.Mark; from: { x: number; y: number } } | null>(null);
  const svg = useRef<SVGSVGElement>(null);
  const render = useAsk(() => (p.pdfium ? api.pdfPage(file, page, 1100) : null), [file, page, p.pdfium]);
  useReport(R.markupPdf(file, marks), p.onFields);
  if (!p.pdfium) return <p class="notice warn">Marking up needs the PDF renderer, which was not found.</p>;

  const H = 1000 * ratio;
  const at = (e: PointerEvent) => toFraction(e.clientX, e.clientY, svg.current!.getBoundingClientRect());
  const choose = (t: MarkTool) => {
    setTool(t);
    setColour(colourFor(t, colour));
    if (t !== 'text') setAsk(null);
  };
  const turnTo = (next: number) => {
    setAsk(null);
    setPage(next);
  };
  const answer = (ok: boolean) => {
    if (ok && ask && ask.text.trim() !== '') {
      setMarks([...marks, { kind: 'text', page: ask.page, x: ask.x, y: ask.y, size, text: ask.text, color: colour }]);
    }
    setAsk(null);
  };
  const down = (e: PointerEvent) => {
    if (e.button !== 0 || !svg.current) return;
    const pt = at(e);
    if (tool === 'text') {
      // A press elsewhere while asking moves the field there and keeps what was typed.
      e.preventDefault();
      setAsk({ page, x: pt.x, y: pt.y, text: ask?.text ?? '' });
      return;
    }
    svg.current.setPointerCapture?.(e.pointerId);
    e.preventDefault();
    const mark = (tool === 'ink'
      ? { kind: 'ink', page, points: [[pt.x, pt.y]], color: colour, width: 2.2 }
      : { kind: (tool === 'highlight' ? 'highlight' : 'box') as 'box', page, x: pt.x, y: pt.y, w: 0, h: 0,
        color: tool === 'whiteout' ? '#ffffff' : colour, filled: tool === 'whiteout' }) as R.Mark;
    drawing.current = { mark, from: pt };
    setMarks([...marks, mark]);
  };
  const move = (e: PointerEvent) => {
    const d = drawing.current;
    if (!d) return;
    const pt = at(e);
    const m = d.mark;
    d.mark = m.kind === 'ink'
      ? { ...m, points: [...m.points, [pt.x, pt.y]] }
      : m.kind === 'text' ? m
      : { ...m, x: Math.min(d.from.x, pt.x), y: Math.min(d.from.y, pt.y), w: Math.abs(pt.x - d.from.x), h: Math.abs(pt.y - d.from.y) };
    setMarks((list) => [...list.slice(0, -1), d.mark]);
  };
  const up = () => {
    const d = drawing.current;
    if (!d) return;
    drawing.current = null;
    const m = d.mark;
    const keep = m.kind === 'ink' ? m.points.length >= 2 : m.kind === 'text' || (m.w > 0.004 && m.h > 0.004);
    if (!keep) setMarks((list) => list.slice(0, -1));
  };
  const swatches = tool === 'whiteout' ? [] : tool === 'highlight' ? HIGHLIGHTS : INKS;
  const n = marks.length;

  return (
    <>
      <div class="markup-bar">
        <Segmented label="Markup tool" choices={TOOLS} value={tool} onChange={choose} />
        <div class="swatches">
          {swatches.map((c) => (
            <button type="button" key={c} class={c === colour ? 'swatch on' : 'swatch'} aria-label={`Colour ${c}`} data-tip={`Colour ${c}`}
              style={{ background: c }} onClick={() => setColour(c)} />
          ))}
        </div>
        {tool === 'text' && <Segmented label="Text size" choices={SIZES} value={size} onChange={setSize} />}
        <button type="button" disabled={n === 0} onClick={() => setMarks(marks.slice(0, -1))}>Undo</button>
      </div>
      <div class="markup-page">
        {render.value ? (
          <img src={render.value} alt="" draggable={false}
            onLoad={(e) => {
              const img = e.target as HTMLImageElement;
              if (img.naturalWidth > 0) setRatio(img.naturalHeight / img.naturalWidth);
            }} />
        ) : (
          <div class="markup-blank" style={{ aspectRatio: `1 / ${ratio}` }}>
            {render.failed ? <span class="error">{render.failed}</span> : <span class="muted">Rendering page…</span>}
          </div>
        )}
        <svg ref={svg} class={tool === 'text' ? 'markup-surface text' : 'markup-surface'} viewBox={`0 0 1000 ${H}`}
          preserveAspectRatio="none" data-testid="markup-surface"
          onPointerDown={down} onPointerMove={move} onPointerUp={up} onPointerCancel={up}>
          {marks.map((m, i) => m.page === page && <MarkShape key={i} m={m} H={H} />)}
          {ask && <line class="markup-caret" x1={ask.x * 1000} x2={ask.x * 1000} y1={ask.y * H} y2={ask.y * H + size * 1250}
            stroke={colour} stroke-width={2} />}
        </svg>
        {ask && <TextField ask={ask} onText={(text) => setAsk({ ...ask, text })} onDone={answer} />}
      </div>
      <div class="row markup-nav">
        <button type="button" disabled={page === 0} onClick={() => turnTo(page - 1)}>Previous page</button>
        <span>{`Page ${page + 1} of ${total ?? '…'}`}</span>
        <span class="muted">{`· ${n} ${n === 1 ? 'mark' : 'marks'}`}</span>
        <button type="button" disabled={total == null || page >= total - 1} onClick={() => turnTo(page + 1)}>Next page</button>
      </div>
      <Note>Marks are drawn into the page, so they print and show in every PDF viewer. White-out covers but doesn't remove the text underneath.</Note>
    </>
  );
}

const BODIES: Record<string, (p: Shared) => preact.JSX.Element | null> = {
  mergePdf: MergePdf,
  splitPdf: SplitPdf,
  pagesPdf: PagesPdf,
  markupPdf: MarkupPdf,
};

export function PdfPanel(props: PanelProps) {
  const asked = useAsk(() => Promise.allSettled(props.files.map((f) => api.pdfPages(f))), [props.files]);
  const results = asked.value ?? [];
  const counts = props.files.map((_, i) => {
    const r = results[i];
    return r && r.status === 'fulfilled' && typeof r.value === 'number' ? r.value : null;
  });
  const failure = results.find((r): r is PromiseRejectedResult => r.status === 'rejected');
  const Body = BODIES[props.tool.id];
  return (
    <>
      {failure && <p class="error panel-error">{failure.reason instanceof Error ? failure.reason.message : String(failure.reason)}</p>}
      {Body && <Body {...props} counts={counts} pdfium={app.info.value?.pdfium ?? false} />}
    </>
  );
}
