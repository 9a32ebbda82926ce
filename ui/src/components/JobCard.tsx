// One job: its title, what and state, progress, and a row per item with what can be done with it.
import { Ban, Check, CircleX, Clock, Loader } from 'lucide-preact';
import { writeClipboard } from '../bridge';
import { api } from '../commands';
import { baseName } from '../format';
import { KeyIcon } from '../icons';
import { isActive, itemName, jobIconKey, jobProgress, jobStateText, jobWhat, percent } from '../jobs';
import { app, attempt, view } from '../stores';
import type { Job, JobItem } from '../types';
import { useNow } from './useNow';

function StatusIcon({ item }: { item: JobItem }) {
  const props = { size: 16, 'aria-hidden': 'true' as const };
  switch (item.status) {
    case 'done':
      return <span class="status done" title="Done"><Check {...props} /></span>;
    case 'failed':
      return <span class="status failed" title="Failed"><CircleX {...props} /></span>;
    case 'cancelled':
      return <span class="status cancelled" title="Cancelled"><Ban {...props} /></span>;
    case 'running':
      return <span class="status running" title="Running"><span class="spin"><Loader {...props} /></span></span>;
    default:
      return <span class="status queued" title="Queued"><Clock {...props} /></span>;
  }
}

function ItemRow({ item, several }: { item: JobItem; several: boolean }) {
  const outputs = item.outputs;
  return (
    <li class="job-item">
      <div class="job-item-row">
        <StatusIcon item={item} />
        <span class="job-item-name" title={item.source ?? item.name}>
          {itemName(item)}
        </span>
        {item.status === 'running' && several && <span class="muted">{percent(item.progress)}%</span>}
        {item.text != null && (
          <button type="button" class="small" onClick={() => attempt(() => writeClipboard(item.text ?? ''))}>
            Copy
          </button>
        )}
        {outputs.length === 1 && (
          <button type="button" class="small" onClick={() => attempt(() => api.openPath(outputs[0]))}>
            Open
          </button>
        )}
        {outputs.length > 0 && (
          <button type="button" class="small" onClick={() => attempt(() => api.reveal(outputs[0]))}>
            Show in folder
          </button>
        )}
      </div>
      {outputs.length > 1 && (
        <div class="job-item-note">{`${outputs.length} files · ${baseName(outputs[0])}…`}</div>
      )}
      {item.status === 'failed' && item.error && (
        <div class="job-item-note error">
          {item.error}
          {item.needsFfmpeg && (
            <>
              {' '}
              <button type="button" class="link" onClick={() => (view.page.value = 'settings')}>
                Set up FFmpeg
              </button>
            </>
          )}
        </div>
      )}
      {item.text != null && <pre class="job-text">{item.text}</pre>}
    </li>
  );
}

export function JobCard({ job }: { job: Job }) {
  const now = useNow();
  const active = isActive(job);
  const progress = jobProgress(job);
  return (
    <article class="job-card" data-job={job.id}>
      <header class="job-head">
        <span class="job-icon" data-icon={jobIconKey(job, app.catalog.value)}>
          <KeyIcon name={jobIconKey(job, app.catalog.value)} />
        </span>
        <div class="job-title">
          <b>{job.title}</b>
          <span class="muted">{`${jobWhat(job)} · ${jobStateText(job, now)}`}</span>
        </div>
        {active && (
          <button type="button" class="small" onClick={() => attempt(() => api.cancel(job.id))}>
            Stop
          </button>
        )}
      </header>
      {active && (
        <div class="progress" role="progressbar" aria-valuenow={percent(progress)}>
          <div style={{ width: `${Math.max(2, percent(progress))}%` }} />
        </div>
      )}
      <ul class="job-items">
        {job.items.map((item, i) => (
          <ItemRow key={i} item={item} several={job.items.length > 1} />
        ))}
      </ul>
    </article>
  );
}
