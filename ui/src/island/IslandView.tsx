// The island: a small dark panel listing up to three recent jobs. It tells the back end how tall
// it is after every change of its rows or of their height, and the back end sizes, shows or
// hides the window.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { Ban, Check, FolderOpen, X } from 'lucide-preact';
import { api } from '../commands';
import { followJobs } from '../jobfeed';
import { isActive, jobOutputs } from '../jobs';
import type { Job } from '../types';
import { fitHeight, islandLine, islandRows, statusMark } from './model';

const TICK_MS = 500;
const ignore = () => {};

function StatusRing({ job }: { job: Job }) {
  const mark = statusMark(job);
  if (mark.kind === 'done') {
    return (
      <span class="island-mark done" aria-label="Done">
        <Check size={15} strokeWidth={3} aria-hidden="true" />
      </span>
    );
  }
  if (mark.kind === 'failed') {
    return (
      <span class="island-mark failed" aria-label="Failed">
        <X size={15} strokeWidth={3} aria-hidden="true" />
      </span>
    );
  }
  if (mark.kind === 'cancelled') {
    return (
      <span class="island-mark cancelled" aria-label="Cancelled">
        <Ban size={15} strokeWidth={3} aria-hidden="true" />
      </span>
    );
  }
  const r = 10;
  const length = 2 * Math.PI * r;
  return (
    <span class="island-mark" role="progressbar" aria-valuenow={Math.round(mark.fraction * 100)}>
      <svg width="26" height="26" viewBox="0 0 26 26" aria-hidden="true">
        <circle class="track" cx="13" cy="13" r={r} />
        <circle
          class="fill"
          cx="13"
          cy="13"
          r={r}
          stroke-dasharray={`${length * mark.fraction} ${length}`}
          transform="rotate(-90 13 13)"
        />
      </svg>
    </span>
  );
}

export function IslandView() {
  const [jobs, setJobs] = useState<Job[]>([]);
  const [dismissed, setDismissed] = useState<ReadonlySet<number>>(new Set());
  const [now, setNow] = useState(Date.now());
  const panel = useRef<HTMLDivElement>(null);
  const lastFit = useRef<string | null>(null);

  useEffect(() => {
    const feed = followJobs(setJobs);
    const clock = setInterval(() => setNow(Date.now()), TICK_MS);
    return () => {
      feed.stop();
      clearInterval(clock);
    };
  }, []);

  const rows = islandRows(jobs, dismissed, now);
  const signature = rows.map((j) => j.id).join(',');

  // Measured as soon as the new rows are laid out, not on an animation frame: the page of a
  // hidden window runs none, so such a measure would wait for the window to show and then report
  // the rows of its own moment, hiding a window just shown for a newer job.
  useLayoutEffect(() => {
    const height = fitHeight(panel.current ? panel.current.getBoundingClientRect().height : 0);
    const report = `${signature}|${height}`;
    if (report === lastFit.current) return;
    lastFit.current = report;
    api.islandFit(height, rows.length > 0).catch(ignore);
  });

  const dismiss = (id: number) => setDismissed((old) => new Set(old).add(id));

  return (
    <div class={`island ${rows.length ? '' : 'empty'}`} ref={panel}>
      {rows.map((job) => {
        const active = isActive(job);
        const outputs = jobOutputs(job);
        return (
          <div class="island-row" key={job.id}>
            <StatusRing job={job} />
            <div class="island-text">
              <b>{job.title}</b>
              <span>{islandLine(job)}</span>
            </div>
            {!active && outputs.length > 0 && (
              <button class="island-button" data-tip="Show in folder" aria-label="Show in folder"
                onClick={() => api.reveal(outputs[0]).catch(ignore)}>
                <FolderOpen size={14} aria-hidden="true" />
              </button>
            )}
            {active ? (
              <button class="island-button" data-tip="Stop" aria-label="Stop" onClick={() => api.cancel(job.id).catch(ignore)}>
                <X size={14} aria-hidden="true" />
              </button>
            ) : (
              <button class="island-button" data-tip="Dismiss" aria-label="Dismiss" onClick={() => dismiss(job.id)}>
                <X size={14} aria-hidden="true" />
              </button>
            )}
          </div>
        );
      })}
    </div>
  );
}

