import { test } from 'node:test'
import assert from 'node:assert/strict'
import { displayTitle, snippet, listNotes, pullAction, pushTime, answerAccepted, deleteDone, fromCloud, insertTranscript, restoreAfterFailure } from '../../ui/src/lib/notes_logic.js'

test('display titles and snippets', () => {
  for (const [note, want] of [
    [{ title: '  标题 ' }, '标题'],
    [{ title: ' ', content: '\n\n  ## **重点** `代码` ~删~ > 引  \n第二行' }, '重点 代码 删  引'],
    [{ content: '###   ' }, '无标题'],
    [{ content: '\n  \n' }, '无标题'],
    [{}, '无标题'],
    [{ content: 'a#b' }, 'a#b'],
  ]) assert.equal(displayTitle(note), want, JSON.stringify(note))
  assert.equal(snippet({ content: ' 一 \n\n 二 \n' }), '一 二')
  assert.equal(Array.from(snippet({ content: '字'.repeat(200) })).length, 90)
  assert.equal(snippet({ content: '秘密', private: true }), '')
})

test('list order and search', () => {
  const notes = [
    { id: 'a', title: 'Alpha', client_updated_at: '2026-12-27T10:00:00Z' },
    { id: 'b', title: 'beta', content: 'Gamma', client_updated_at: '2026-12-27T11:00:00+08:00' },
    { id: 'c', title: 'c', pinned: true, updated_at: '2026-01-01T00:00:00Z' },
    { id: 'd', title: 'd', client_updated_at: '2026-12-27T12:00:00.000Z' },
  ]
  // Compared as instants: 11:00+08:00 is 03:00Z, older than 10:00Z.
  assert.deepEqual(listNotes(notes, '').map((n) => n.id), ['c', 'd', 'a', 'b'])
  assert.deepEqual(listNotes(notes, '  GAM ').map((n) => n.id), ['b'])
  assert.deepEqual(listNotes(notes, 'zzz'), [])
})

test('pull decisions never overwrite unsent changes', () => {
  const local = { updated_at: '2026-12-27T10:00:00Z', dirty: false }
  for (const [l, c, want] of [
    [undefined, { updated_at: '2026-12-27T10:00:00Z' }, 'store'],
    [local, { deleted: true }, 'drop'],
    [{ ...local, dirty: true }, { deleted: true }, 'skip'],
    [{ ...local, dirty: true }, { updated_at: '2027-01-01T00:00:00Z' }, 'skip'],
    [local, { updated_at: '2026-12-27T10:00:00Z' }, 'skip'],
    [local, { updated_at: '2026-12-27T18:00:00+08:00' }, 'skip'],
    [local, { updated_at: '2026-12-27T10:00:00.001Z' }, 'store'],
    [{ updated_at: '' }, { updated_at: '2026-12-27T10:00:00Z' }, 'store'],
  ]) assert.equal(pullAction(l, c), want, JSON.stringify([l, c]))
  assert.deepEqual(fromCloud({ id: 'x', title: 't', updated_at: 'U', private: 'true' }).private, false)
  assert.deepEqual(fromCloud({ id: 'x', updated_at: 'U', private: true }), { id: 'x', title: '', content: '', pinned: false, private: true, deleted: false, created_at: 'U', updated_at: 'U', client_updated_at: 'U', dirty: false })
})

test('push time is at least one second after the cloud change', () => {
  assert.equal(pushTime({ client_updated_at: '2026-12-27T10:00:00.000Z', updated_at: '2026-12-27T10:00:00.500Z' }), '2026-12-27T10:00:01.500Z')
  assert.equal(pushTime({ client_updated_at: '2026-12-27T10:00:05.000Z', updated_at: '2026-12-27T10:00:00.000Z' }), '2026-12-27T10:00:05.000Z')
  assert.equal(pushTime({ client_updated_at: '2026-12-27T10:00:00Z', updated_at: '' }), '2026-12-27T10:00:00.000Z')
  // A cloud clock ahead of this device still moves the sent time past it.
  assert.equal(pushTime({ client_updated_at: '2026-12-27T10:00:00Z', updated_at: '2026-12-27T19:00:00+08:00' }), '2026-12-27T11:00:01.000Z')
})

test('an answer is accepted only when it carries the sent text', () => {
  const sent = { title: 't', content: 'c', pinned: false, private: true }
  assert.equal(answerAccepted(sent, { title: 't', content: 'c', pinned: false, private: true }), true)
  assert.equal(answerAccepted(sent, { title: 't', content: 'c', pinned: false }), true)
  assert.equal(answerAccepted(sent, { title: 't', content: 'other', pinned: false }), false)
  assert.equal(answerAccepted(sent, { title: 't', content: 'c', pinned: false, private: false }), false)
  assert.equal(answerAccepted(sent, null), false)
  assert.equal(deleteDone(Object.assign(new Error('x'), { status: 404 })), true)
  assert.equal(deleteDone(Object.assign(new Error('x'), { status: 500 })), false)
  assert.equal(deleteDone(new TypeError('Failed to fetch')), false)
})

test('dictation insert rule with and without typing meanwhile', () => {
  const run = (start, steps) => {
    let content = start
    let state = { base: start, written: start, inserted: '' }
    const seen = []
    for (const step of steps) {
      if (step.type != null) content = step.type(content)
      ;({ content, state } = insertTranscript(content, step.text, state))
      seen.push(content)
    }
    return { seen, content, state }
  }
  assert.deepEqual(run('', [{ text: '你好' }, { text: '你好世界' }]).seen, ['你好', '你好世界'])
  assert.deepEqual(run('第一行\n', [{ text: '说' }]).seen, ['第一行\n说'])
  assert.deepEqual(run('abc', [{ text: 'x' }, { text: 'x y' }]).seen, ['abc x', 'abc x y'])
  // The user types between two partial results: only the new part is appended, with a space.
  assert.deepEqual(run('abc', [{ text: '一' }, { text: '一二', type: (c) => c + '!' }]).seen, ['abc 一', 'abc 一! 二'])
  assert.deepEqual(run('abc', [{ text: '一' }, { text: '一二', type: (c) => c + '\n' }]).seen, ['abc 一', 'abc 一\n二'])
  const r = run('abc', [{ text: '一' }])
  assert.equal(restoreAfterFailure(r.content, r.state), 'abc')
  assert.equal(restoreAfterFailure(r.content + 'typed', r.state), 'abc 一typed')
})
