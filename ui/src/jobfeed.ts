// Following the back end's job list. The "jobs" event carries either the whole list or what
// changed since the event before it; every window receives every event in order, so changes
// applied to a whole list keep it equal to the back end's. A page that opens asks for the list
// with the `jobs` command, but changes already on their way may arrive after that answer and
// belong to an older list; the back end therefore sends the whole list as the next event after
// such a request, and until a whole list has arrived change events are passed over.
import { listen } from './bridge';
import { api } from './commands';
import { applyJobChanges } from './jobs';
import type { Job } from './types';
import { isJobList, isJobsEvent } from './validate';

export interface JobFeed {
  /** Settles once the answer to the page's own request has been handled (or has failed). */
  answered: Promise<void>;
  stop: () => void;
}

/** Hands `take` the job list whenever it changes, starting with the list the page asks for. */
export function followJobs(take: (jobs: Job[]) => void): JobFeed {
  // The last whole list with every change since applied; null until one has arrived.
  let list: Job[] | null = null;
  // Listening starts before the request so that no event is missed while it is answered; an
  // answer that arrives after a whole list is older than it, and is dropped.
  const stop = listen('jobs', isJobsEvent, (payload) => {
    if (Array.isArray(payload)) {
      list = payload;
    } else if (list) {
      list = applyJobChanges(list, payload);
    } else {
      return;
    }
    take(list);
  });
  const answered = api.jobs().then(
    (answer) => {
      if (list === null && isJobList(answer)) take(answer);
    },
    () => {},
  );
  return { answered, stop };
}
