// What the job cards and the island say about a job.
import { baseName, fileCount, formatOfPath } from './format';
import type { Catalog, Job, JobChanges, JobItem } from './types';

const isOpen = (item: JobItem) => item.status === 'queued' || item.status === 'running';

/** Some item is still queued or running. */
export const isActive = (job: Job) => job.items.some(isOpen);

export const failureCount = (job: Job) => job.items.filter((i) => i.status === 'failed').length;

/** Some item was stopped before it ended. */
export const wasCancelled = (job: Job) => job.items.some((i) => i.status === 'cancelled');

/** The average over items of 1 for a finished item and its own progress otherwise. */
export function jobProgress(job: Job): number {
  const sum = job.items.reduce((acc, item) => acc + (isOpen(item) ? clamp01(item.progress) : 1), 0);
  return sum / Math.max(1, job.items.length);
}

const clamp01 = (v: number) => (Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0);

export const percent = (fraction: number) => Math.round(fraction * 100);

/** The single item's name, or "{n} files". */
export const jobWhat = (job: Job) => (job.items.length === 1 ? job.items[0].name : fileCount(job.items.length));

/** "just now", "{m} min ago", or the start as a local time of day. */
export function ageText(job: Job, now: number): string {
  const since = job.finished ?? job.started;
  const elapsed = now - since;
  if (elapsed < 60_000) return 'just now';
  if (elapsed < 3_600_000) return `${Math.round(elapsed / 60_000)} min ago`;
  const at = new Date(job.started);
  return `${at.getHours()}:${String(at.getMinutes()).padStart(2, '0')}`;
}

/** The state half of a job card's line: percent, failures or age. */
export function jobStateText(job: Job, now: number): string {
  if (isActive(job)) return `${percent(jobProgress(job))}%`;
  const failed = failureCount(job);
  if (failed > 0) return `${failed} failed`;
  return ageText(job, now);
}

/**
 * The icon key of a job: a tool's or action's own, and for a conversion the family of what it
 * makes. A conversion is titled "To {label}" by its target; a title the catalog does not know
 * falls back on the family of an output, then of a source.
 */
export function jobIconKey(job: Job, catalog: Catalog | null): string {
  if (job.kind !== 'convert') return job.kind;
  const label = job.title.startsWith('To ') ? job.title.slice(3) : null;
  const target = catalog?.formats.find((f) => f.label === label);
  if (target) return target.family;
  const paths = [...jobOutputs(job), ...job.items.map((i) => i.source ?? i.name)];
  for (const path of paths) {
    const format = formatOfPath(catalog, path);
    if (format) return format.family;
  }
  return job.kind;
}

const parentOf = (path: string) => path.slice(0, Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')));

/**
 * What an item made, by name: the file name of its single output; the folder's name when its
 * outputs are the contents of one folder (a PDF's pages, a video's parts); else the item's name.
 */
export function itemName(item: JobItem): string {
  const outputs = item.outputs;
  if (outputs.length === 1) return baseName(outputs[0]);
  if (outputs.length > 1) {
    const folder = parentOf(outputs[0]);
    if (folder !== '' && outputs.every((o) => parentOf(o) === folder)) return baseName(folder);
  }
  return item.name;
}

/** Every output of the job, in item order. */
export const jobOutputs = (job: Job) => job.items.flatMap((i) => i.outputs);

/**
 * The list after a change event: the removed jobs gone, each updated job with its finished time
 * and changed items (an index past its items is ignored), the added jobs in front, newest first.
 * The list given is not changed; jobs that did not change are the same objects.
 */
export function applyJobChanges(list: Job[], changes: JobChanges): Job[] {
  const gone = new Set(changes.removed);
  for (const job of changes.added) gone.add(job.id);
  const updates = new Map(changes.updated.map((u) => [u.id, u]));
  const kept = list
    .filter((job) => !gone.has(job.id))
    .map((job) => {
      const update = updates.get(job.id);
      if (!update) return job;
      const items = job.items.slice();
      for (const [index, item] of update.items) if (index < items.length) items[index] = item;
      return { ...job, finished: update.finished, items };
    });
  return [...changes.added, ...kept];
}
