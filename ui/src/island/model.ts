// Which jobs the island shows and what each row says.
import { baseName, fileCount } from '../format';
import { failureCount, isActive, jobOutputs, jobProgress, percent, wasCancelled } from '../jobs';
import type { Job } from '../types';

/** How long a job that ended without failures stays in view. */
export const LINGER_MS = 3000;
export const MAX_ROWS = 3;

/** The jobs to show, newest first: not dismissed, and running, failed or just finished. */
export function islandRows(jobs: Job[], dismissed: ReadonlySet<number>, now: number): Job[] {
  return jobs
    .filter((job) => {
      if (dismissed.has(job.id)) return false;
      if (isActive(job) || failureCount(job) > 0) return true;
      return job.finished != null && now - job.finished < LINGER_MS;
    })
    .slice(0, MAX_ROWS);
}

export function islandLine(job: Job): string {
  if (isActive(job)) {
    const name = job.items.length === 1 ? job.items[0].name : fileCount(job.items.length);
    return `${name} · ${percent(jobProgress(job))}%`;
  }
  if (failureCount(job) > 0) {
    const failed = job.items.find((i) => i.error);
    return failed?.error || 'Failed';
  }
  const outputs = jobOutputs(job);
  const made = outputs.length === 1 ? baseName(outputs[0]) : `${outputs.length} files ready`;
  // What was made before the stop is still on disk and still worth naming.
  if (wasCancelled(job)) return outputs.length > 0 ? `Cancelled · ${made}` : 'Cancelled';
  return made;
}

export type StatusMark =
  | { kind: 'progress'; fraction: number }
  | { kind: 'done' }
  | { kind: 'failed' }
  | { kind: 'cancelled' };

/** A failure outweighs a stop, and a stop outweighs the items that were done before it. */
export function statusMark(job: Job): StatusMark {
  if (isActive(job)) return { kind: 'progress', fraction: jobProgress(job) };
  if (failureCount(job) > 0) return { kind: 'failed' };
  return wasCancelled(job) ? { kind: 'cancelled' } : { kind: 'done' };
}

/** The height to ask of the window: the panel's, rounded up, plus a little room for its edge. */
export const fitHeight = (panelHeight: number) => Math.ceil(panelHeight) + 4;
