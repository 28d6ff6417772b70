// Cost of a task session's event handling: replaying a long session on load,
// and cleaning hostile streamed text at three sizes so growth shows
// (linear: ×10 size ≈ ×10 time). Run: node bench/task_events_bench.mjs
import { createSessionModel, replay } from '../ui/src/lib/tasks/events.js'
import { cleanModelText } from '../ui/src/lib/tasks/clean.js'

function time(fn, minMs = 300) {
  fn() // warm-up
  let runs = 0
  const t0 = performance.now()
  let t = t0
  while (t - t0 < minMs || runs < 3) {
    fn()
    runs++
    t = performance.now()
  }
  return (t - t0) / runs
}
const fmt = (ms) => (ms < 1 ? `${(ms * 1000).toFixed(0)} µs` : `${ms.toFixed(2)} ms`)

// A session of 20 000 events: tool runs in runs of five, messages, plans, checks, state turns.
function sessionEvents(n) {
  const out = []
  for (let seq = 0; seq < n; seq++) {
    const k = seq % 20
    const ts = 1_700_000_000 + seq
    if (k < 10) out.push({ seq, ts, kind: 'task_tool', text: '', data: { tool: k % 2 ? 'write_file' : 'run_cmd', path: `src/f${seq % 300}.js`, body: 'x'.repeat(200) } })
    else if (k < 14) out.push({ seq, ts, kind: 'task_delta', text: '', data: { delta: '字' } })
    else if (k < 16) out.push({ seq, ts, kind: 'task_message', text: '改好了，接着看下一处。'.repeat(5), data: {} })
    else if (k === 16) out.push({ seq, ts, kind: 'task_plan', data: { items: [{ text: 'a', status: 'done' }, { text: 'b', status: 'doing' }] } })
    else if (k === 17) out.push({ seq, ts, kind: 'task_verify', data: { items: [{ stage: '构建', cmd: 'make', ok: true, ms: 1200 }] } })
    else out.push({ seq, ts, kind: 'task_state', data: { to: k === 18 ? 'running' : 'done', tools: 10 } })
  }
  return out
}
const events = sessionEvents(20_000)
console.log(`replay 20 000 events: ${fmt(time(() => replay(createSessionModel(), events, {})))}`)

const repeatTo = (unit, bytes) => unit.repeat(Math.ceil(bytes / Buffer.byteLength(unit)))
const HOSTILE = {
  'tag openers': (n) => repeatTo('<|DSML|', n),
  'unended tags': (n) => repeatTo('<｜ ｜DSML｜a', n),
  'open blocks': (n) => repeatTo('<|DSML|a>', n),
  'lone closers': (n) => repeatTo('</|DSML|a>', n),
  'braces': (n) => repeatTo('{  ', n),
  'tag starts': (n) => repeatTo('【已解', n),
  'bars': (n) => '<' + repeatTo('| ', n),
}
for (const [name, make] of Object.entries(HOSTILE)) {
  const row = [10_000, 100_000, 1_000_000].map((n) => {
    const text = make(n)
    return `${(n / 1000).toFixed(0)} kB ${fmt(time(() => cleanModelText(text), 150))}`
  })
  console.log(`${name.padEnd(14)} ${row.join('  ')}`)
}
