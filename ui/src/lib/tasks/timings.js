// Timings of the task views, in one place (tests move the page clock past them).
export const TASK_TIMINGS = {
  reopenMs: 2000, // the event stream is read again this long after it ends
  stopLimitMs: 8000, // a stop request not answered by then counts as unconfirmed
  stopClearMs: 12000, // a confirmed stop stops showing as pending without a state event
  acceptedShowMs: 10000, // the accepted line shows this long
  acceptRetryMs: [2000, 4000], // waits between the tries of reporting an acceptance
  relayMs: 1500, // cloud live-view frames are fetched this often
  refreshMs: 30000, // the tasks panel reloads this often while visible
  pushDelayMs: 500, // and this long after a task push
}
