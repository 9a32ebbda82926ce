// Every job of this session, with stop and clear.
import { api } from '../commands';
import { JobCard } from '../components/JobCard';
import { isActive } from '../jobs';
import { app, attempt } from '../stores';

export function ActivityPage() {
  const jobs = app.jobs.value;
  const anyActive = jobs.some(isActive);
  return (
    <section class="activity">
      <div class="section-head">
        <div>
          <h1>Activity</h1>
          <p class="lead">Everything Tovik has made this session.</p>
        </div>
        <div class="spacer" />
        {anyActive && (
          <button type="button" onClick={() => attempt(() => api.cancel())}>
            Stop all
          </button>
        )}
        <button type="button" disabled={jobs.length === 0} onClick={() => attempt(() => api.clearJobs())}>
          Clear finished
        </button>
      </div>
      {jobs.length === 0 ? (
        <p class="muted">Nothing yet. Conversions and tool results appear here.</p>
      ) : (
        jobs.map((job) => <JobCard key={job.id} job={job} />)
      )}
    </section>
  );
}
