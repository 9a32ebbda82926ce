// The list of files on the home and tool pages. An ordered list numbers its rows and lets them be
// moved, because its order becomes the order of the result.
import { useState } from 'preact/hooks';
import { GripVertical, X } from 'lucide-preact';
import { baseName, formatOfPath } from '../format';
import { KeyIcon } from '../icons';
import { app } from '../stores';

export function moveTo<T>(list: T[], from: number, to: number): T[] {
  if (from === to || from < 0 || to < 0 || from >= list.length || to >= list.length) return list;
  const out = [...list];
  const [item] = out.splice(from, 1);
  out.splice(to, 0, item);
  return out;
}

export function FileList({ files, ordered = false, onChange }: {
  files: string[];
  ordered?: boolean;
  onChange: (files: string[]) => void;
}) {
  const [dragged, setDragged] = useState<string | null>(null);
  const catalog = app.catalog.value;
  return (
    <ul class={`file-list ${ordered ? 'ordered' : ''}`}>
      {files.map((path, i) => {
        const format = formatOfPath(catalog, path);
        const name = baseName(path);
        const drag = ordered
          ? {
              draggable: true,
              onDragStart: (e: DragEvent) => {
                setDragged(path);
                e.dataTransfer?.setData('text/plain', String(i));
              },
              onDragOver: (e: DragEvent) => {
                e.preventDefault();
                if (dragged === null || dragged === path) return;
                onChange(moveTo(files, files.indexOf(dragged), i));
              },
              onDragEnd: () => setDragged(null),
              onDrop: (e: DragEvent) => e.preventDefault(),
            }
          : {};
        return (
          <li key={path} class={`file-row ${dragged === path ? 'dragging' : ''}`} {...drag}>
            {ordered && (
              <>
                <span class="grip" aria-hidden="true">
                  <GripVertical size={14} />
                </span>
                <span class="position">{i + 1}</span>
              </>
            )}
            <span class="file-icon">
              <KeyIcon name={format ? format.family : 'page'} size={16} />
            </span>
            <span class="file-name" title={path}>
              {name}
            </span>
            {format && <span class="badge">{format.label}</span>}
            {ordered && (
              <>
                <button type="button" class="icon-button" aria-label="Move up" data-tip="Move up" disabled={i === 0}
                  onClick={() => onChange(moveTo(files, i, i - 1))}>
                  ↑
                </button>
                <button type="button" class="icon-button" aria-label="Move down" data-tip="Move down"
                  disabled={i === files.length - 1} onClick={() => onChange(moveTo(files, i, i + 1))}>
                  ↓
                </button>
              </>
            )}
            <button type="button" class="icon-button" aria-label={`Remove ${name}`} data-tip={`Remove ${name}`}
              onClick={() => onChange(files.filter((p) => p !== path))}>
              <X size={14} aria-hidden="true" />
            </button>
          </li>
        );
      })}
    </ul>
  );
}
