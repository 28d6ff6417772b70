import { test } from 'node:test'
import assert from 'node:assert/strict'
import {
  applyEvent, chatKey, contextText, groupSessions, loadRecord, recordOf, saveRecord, sessionTime, chatEditionName,
  execAnswer, monitorAnswer, OLD_CHAT_KEY, latestArchive,
} from '../../ui/src/lib/chat.js'
import { MemoryStorage } from './support/memory_storage.js'

// Refuses writes above a size, like a nearly full storage.
class TightStorage extends MemoryStorage {
  constructor(limit) { super(); this.limit = limit }
  setItem(k, v) { if (String(v).length > this.limit) throw new Error('QuotaExceededError'); super.setItem(k, v) }
}

const many = (n) => Array.from({ length: n }, (_, i) => ({ role: i % 2 ? 'assistant' : 'user', text: i % 3 ? `m${i}` : '', ts: i, image: 'data:image/jpeg;base64,' + 'A'.repeat(50) }))

test('the record keeps 200 messages, images on the last 4, and drops all images when storage is full', () => {
  const r = recordOf('s1', 9, many(250))
  assert.equal(r.msgs.length, 200)
  assert.equal(r.msgs[0].ts, 50)
  assert.equal(r.msgs.filter((m) => m.image).length, 4)
  assert.ok(r.msgs.slice(-4).every((m) => m.image))
  assert.equal(r.msgs[1].text, '（发过一张图片）', 'a dropped image of a message without text leaves a note')
  assert.equal(r.msgs[0].text, 'm50')

  const tight = new TightStorage(JSON.stringify(recordOf('s1', 9, many(250), false)).length + 10)
  assert.ok(saveRecord('u1', 's1', 9, many(250), tight))
  const saved = JSON.parse(tight.getItem(chatKey('u1')))
  assert.equal(saved.msgs.length, 200)
  assert.equal(saved.msgs.filter((m) => m.image).length, 0)
  assert.equal(saveRecord('u1', 's1', 9, many(250), new TightStorage(10)), false, 'a second failure is ignored')
})

test('the old key goes; an unreadable record is an empty conversation', () => {
  const s = new MemoryStorage({ [OLD_CHAT_KEY]: 'x', [chatKey('anon')]: '{bad' })
  assert.deepEqual(loadRecord('', s), { sid: '', lastSeq: 0, msgs: [] })
  assert.equal(s.getItem(OLD_CHAT_KEY), null)
})

test('events: deltas form one reply, a seen seq is ignored, cards once per id', () => {
  const st = { msgs: [{ role: 'user', text: 'q' }], lastSeq: 0, thinking: true, thinkingText: 'x', streamIdx: null }
  const events = [
    { seq: 1, kind: 'task_note', text: '查资料中' },
    { seq: 2, kind: 'task_delta', data: { delta: '你' } },
    { seq: 3, kind: 'task_delta', text: '好' },
    { seq: 3, kind: 'task_delta', text: '好' },
    { seq: 2, kind: 'task_delta', text: '旧' },
    { seq: 4, kind: 'task_message', text: '你好！' },
    { seq: 5, kind: 'exec_request', ts: 100, data: { exec_id: 'e1', to: 'a@b', subject: 's', body: 'b' } },
    { seq: 6, kind: 'exec_request', data: { exec_id: 'e1', to: 'a@b' } },
    { seq: 7, kind: 'monitor_request', data: { monitor_id: 'm1', name: '新股', channels: [{ label: '邮件', ok: false }] } },
    { seq: 8, kind: 'monitor_event', data: { task_id: 't', data: { title: '' } } },
    { seq: 9, kind: 'monitor_event', data: { task_id: 't', data: { fingerprint: 'f', title: '命中' } } },
    { seq: 10, kind: 'monitor_event', data: { task_id: 't', data: { fingerprint: 'f', title: '命中' } } },
    { seq: 11, kind: 'task_message', text: '进度', data: { progress: true } },
  ]
  const thinking = []
  for (const e of events) { applyEvent(st, e, 7); thinking.push(st.thinking) }
  assert.deepEqual(st.msgs.map((m) => m.text), ['q', '你好！', '写好一封邮件，等你确认。', '备好一个监控任务「新股」，等你确认上线。', '监控命中。', '监控命中：命中', '进度'])
  assert.equal(st.msgs[2].ts, 100000)
  assert.equal(st.msgs[3].monitor.mins, 30)
  assert.equal(st.msgs[4].hit.fp, 't:8')
  assert.deepEqual(thinking.slice(0, 2), [true, false])
  st.thinking = true
  applyEvent(st, { seq: 12, kind: 'task_message', text: 'p2', data: { progress: true } })
  assert.equal(st.thinking, true, 'progress keeps thinking')
  applyEvent(st, { seq: 13, kind: 'task_failed' })
  assert.deepEqual([st.msgs.at(-1).text, st.msgs.at(-1).bad, st.thinking], ['引擎执行出错', true, false])
})

test('card answers', () => {
  const cases = [
    [execAnswer, 'exec', 'confirm', { ok: true, warn: '抄送失败' }, 'sent', '邮件已发出。', '抄送失败'],
    [execAnswer, 'exec', 'confirm', { ok: false, error: '草稿已作废' }, 'expired', 't', '草稿已作废'],
    [execAnswer, 'exec', 'confirm', { ok: false, error: '已处理过' }, 'failed', 't', '已处理过'],
    [execAnswer, 'exec', 'confirm', { ok: false }, 'pending', 't', '没发出去'],
    [execAnswer, 'exec', 'cancel', { ok: true }, 'cancelled', '好，不发了。', ''],
    [execAnswer, 'exec', 'cancel', {}, 'pending', 't', '没撤掉'],
    [monitorAnswer, 'monitor', 'confirm', { ok: true }, 'active', '已上线，开始盯了。', ''],
    [monitorAnswer, 'monitor', 'confirm', { error: '处理过了' }, 'cancelled', 't', '处理过了'],
    [monitorAnswer, 'monitor', 'confirm', {}, 'pending_confirm', 't', '没上线'],
    [monitorAnswer, 'monitor', 'cancel', { ok: true }, 'cancelled', '好，不建了。', ''],
  ]
  for (const [fn, field, action, ans, status, text, note] of cases) {
    const msg = { text: 't', [field]: { id: 1, status: field === 'exec' ? 'pending' : 'pending_confirm', note: '' } }
    fn(msg, action, ans)
    assert.deepEqual([msg[field].status, msg.text, msg[field].note], [status, text, note], JSON.stringify([field, action, ans]))
  }
})

test('context lines and edition names', () => {
  const text = contextText({
    subs: [{ name: '观察', status: 'active' }, { name: '茅台', type: 'stock', feed_url: '600519', status: 'active' }, { name: '停', status: 'paused' }],
    watches: [{ topic: '芯片', gist: '出口', hit_count: 3, status: 'watching' }, { topic: 'x', status: 'closed' }],
    archive: { digest_date: '2026-12-27', edition: 'flash-0930', overview: '导读' },
    items: [{ title: 'a', picked: true, why: '要紧' }, { title: 'b' }, ...Array.from({ length: 12 }, (_, i) => ({ title: 'p' + i, picked: true }))],
  })
  const lines = text.split('\n')
  assert.deepEqual(lines.slice(0, 3), ['老板的订阅源：观察、茅台(600519)', '老板让你追踪的事件：「芯片」出口（已记 3 条进展）', '最新简报（2026-12-27 特刊 09:30）导读：导读'])
  assert.equal(lines[3], '· a（要紧）')
  assert.equal(lines.length, 13)
  assert.equal(contextText({ subs: [{ name: 'x'.repeat(7000), status: 'active' }] }).length, 6000)
  assert.deepEqual(['daily', 'noon', 'x'].map(chatEditionName), ['日报', '午刊', '简报'])
  assert.equal(latestArchive({ archives: [{ id: 1, generated_at: '2026-12-26T08:00:00Z' }, { id: 2, generated_at: '2026-12-27T08:00:00Z' }, null] }).id, 2)
  assert.equal(latestArchive({ archive: { id: 3 } }).id, 3)
  assert.equal(latestArchive({}), null)
})

test('session list groups and times by the local day', () => {
  const now = new Date(2026, 11, 27, 10, 0).getTime()
  const at = (d, h = 9) => new Date(2026, 11, d, h, 5).getTime() / 1000
  const groups = groupSessions([{ id: 1, updated_at: at(27, 0) }, { id: 2, updated_at: at(21, 0) }, { id: 3, updated_at: at(20, 23) }], now)
  assert.deepEqual(groups.map((g) => [g.label, g.items.map((s) => s.id)]), [['今天', [1]], ['7 天内', [2]], ['更早', [3]]])
  assert.deepEqual(groupSessions([{ id: 9, updated_at: at(1) }], now).map((g) => g.label), ['更早'])
  assert.equal(sessionTime(at(27), now), '09:05')
  assert.equal(sessionTime(at(3), now), '12月3日')
  assert.equal(sessionTime(new Date(2025, 0, 2).getTime() / 1000, now), '2025年1月2日')
})
