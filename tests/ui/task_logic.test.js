import { test } from 'node:test'
import assert from 'node:assert/strict'
import { cleanModelText, looksLikeToolCall } from '../../ui/src/lib/tasks/clean.js'
import { ageText, checkTimeText, clockText, mbText, runTimeText, runningTimeText, toolSummary } from '../../ui/src/lib/tasks/texts.js'
import { applyLive, chipText, createSessionModel, replay } from '../../ui/src/lib/tasks/events.js'
import { goalOf, readTemplates, saveTemplate, templateId } from '../../ui/src/lib/tasks/records.js'
import { fsKind } from '../../ui/src/lib/fskinds.js'
import { fsSizeText, fsTimeText } from '../../ui/src/lib/fstexts.js'
import { keyName, mapPoint, sizeFromState } from '../../ui/src/pip/mapping.js'
import { MemoryStorage } from './support/memory_storage.js'

test('model text cleaning', async (t) => {
  const cases = [
    ['plain', '你好', '你好'],
    ['DSML block with ascii bars', '前<|DSML|tool_calls>x<|DSML|invoke>y</|DSML|invoke></|DSML|tool_calls>后', '前后'],
    ['DSML block with full-width bars and blanks', '前< ｜ DSML ｜ function_calls >{"a":1}</｜DSML｜function_calls>后', '前后'],
    ['slash after the bars closes', 'a<|DSML|call>b<|DSML|/call>c', 'ac'],
    ['lone closing tag', 'a</|DSML|call>b', 'ab'],
    ['unclosed block runs to the end', '说明<|DSML|call>参数还在来', '说明'],
    ['tag still being streamed', '说明<|DSML|cal', '说明'],
    ['not a tag: no bar', 'a<DSML|x>b', 'a<DSML|x>b'],
    ['not a tag: no name', 'a<|DSML|>b', 'a<|DSML|>b'],
    ['cut at a tool object', '好的 { "tool": "run_cmd" }', '好的 '],
    ['brace without tool stays', 'x {a} y', 'x {a} y'],
    ['brace then tool object later', 'x {a} { \n"tool":1}', 'x {a} '],
    ['cut at a fence', '看这里```js\ncode', '看这里'],
    ['status tags removed', '【已解决】好了【进行中】', '好了'],
    ['trailing tag start', '马上好【已解', '马上好'],
    ['trailing bracket alone', '马上好【', '马上好'],
    ['other bracket kept', '【备注】', '【备注】'],
  ]
  for (const [name, input, want] of cases) {
    await t.test(name, () => assert.equal(cleanModelText(input), want))
  }
  for (const [input, want] of [['  {"tool"', true], ['```', true], ['x{', false], ['', false]]) {
    assert.equal(looksLikeToolCall(input), want, input)
  }
})

test('tool summaries', () => {
  const runs = (...tools) => tools.map((tool) => ({ tool }))
  assert.equal(toolSummary([]), '干了点活')
  assert.equal(toolSummary(runs('read_file', 'run_cmd', 'read_file', 'x', 'y', 'code.exec')),
    '读了 2 个文件 · 执行命令 1 次 · 调用了 2 次工具 · 跑了 1 次脚本')
  assert.equal(toolSummary(runs('constructor', 'toString')), '调用了 2 次工具')
})

test('time texts at their boundaries', () => {
  const now = new Date(2026, 5, 15, 12, 0, 0).getTime()
  const s = now / 1000
  const table = [
    [ageText(0, now), '时间未知'], [ageText(null, now), '时间未知'], [ageText(s - 59, now), '刚刚'],
    [ageText(s - 60, now), '1 分钟前'], [ageText(s - 3599, now), '59 分钟前'], [ageText(s - 3600, now), '1 小时前'],
    [ageText(s - 86399, now), '23 小时前'], [ageText(s - 86400, now), '1 天前'], [ageText(s + 30, now), '刚刚'],
    [clockText(new Date(2026, 5, 15, 9, 5).getTime(), now), '09:05'],
    [clockText(new Date(2026, 5, 14, 23, 59).getTime(), now), '6月14日 23:59'],
    [runTimeText(59), '59 秒'], [runTimeText(60), '1 分钟'], [runTimeText(3599), '60 分钟'],
    [runTimeText(3600), '1 小时'], [runTimeText(3600 + 29), '1 小时'], [runTimeText(3600 + 90), '1 小时 2 分'],
    [runTimeText(7199), '2 小时'],
    [runningTimeText(59.9), '59 秒'], [runningTimeText(61), '1 分 1 秒'], [runningTimeText(3661), '1 小时 1 分'],
    [checkTimeText(999), '1 秒内'], [checkTimeText(1000), '1 秒'], [checkTimeText(89_999), '90 秒'],
    [checkTimeText(90_000), '1 分 30 秒'], [checkTimeText(120_200), '2 分钟'], [checkTimeText(179_700), '3 分钟'],
    [mbText(0), '0.0 MB'], [mbText(99.94 * 1048576), '99.9 MB'], [mbText(100 * 1048576), '100 MB'], [mbText(1536.6 * 1048576), '1537 MB'],
  ]
  table.forEach(([got, want], i) => assert.equal(got, want, `row ${i}`))
})

test('file browser size and time texts at their boundaries', () => {
  const now = new Date(2026, 5, 15, 12, 0, 0).getTime()
  const table = [
    [fsSizeText(0), '0 B'], [fsSizeText(1023), '1023 B'], [fsSizeText(1024), '1 KB'], [fsSizeText(1535), '1 KB'],
    [fsSizeText(1536), '2 KB'], [fsSizeText(1048575), '1024 KB'], [fsSizeText(1048576), '1.0 MB'], [fsSizeText(3.25 * 1048576), '3.3 MB'],
    [fsTimeText(0, now), ''], [fsTimeText(new Date(2026, 5, 15, 0, 5).getTime(), now), '00:05'],
    [fsTimeText(new Date(2026, 5, 14, 23, 59).getTime(), now), '6月14日'], [fsTimeText(new Date(2025, 11, 31, 23, 0).getTime(), now), '2025年12月31日'],
  ]
  table.forEach(([got, want], i) => assert.equal(got, want, `row ${i}`))
})

test('file kinds by last extension', () => {
  const table = [
    ['x.tar.gz', false, 'archive'], ['README', false, 'generic'], ['Report.DOCX', false, 'word'],
    ['a.', false, 'generic'], ['.bashrc', false, 'generic'], ['docs', true, 'folder'], ['app.vue', false, 'vue'],
    ['setup.EXE', false, 'app'], ['x.Md', false, 'markdown'],
  ]
  for (const [name, dir, want] of table) assert.equal(fsKind(name, dir), want, name)
})

test('key names', () => {
  const k = (key, mods = {}) => keyName({ key, ctrlKey: false, altKey: false, metaKey: false, shiftKey: false, ...mods })
  const table = [
    [k('A', { shiftKey: true }), 'shift+a'], [k('Delete', { ctrlKey: true, altKey: true }), 'ctrl+alt+delete'],
    [k('Shift', { shiftKey: true }), null], [k('Control', { ctrlKey: true }), null], [k('é'), null], [k('F13'), null],
    [k('F12'), 'f12'], [k('F1'), 'f1'], [k(' '), 'space'], [k('Escape'), 'esc'], [k('7'), '7'],
    [k('x', { metaKey: true, shiftKey: true, ctrlKey: true }), 'ctrl+meta+shift+x'], [k('Dead'), null],
  ]
  table.forEach(([got, want], i) => assert.equal(got, want, `row ${i}`))
})

test('point mapping through the drawn image', () => {
  // A 1280 × 720 frame in an 800 × 600 box: drawn 800 × 450, bands of 75 px above and below.
  const box = { left: 10, top: 20, width: 800, height: 600 }
  const canvas = { w: 1280, h: 720 }
  const frame = { w: 1280, h: 720 }
  assert.deepEqual(mapPoint({ clientX: 410, clientY: 320 }, box, canvas, frame, true), { x: 640, y: 360 })
  assert.deepEqual(mapPoint({ clientX: 10, clientY: 95 }, box, canvas, frame, true), { x: 0, y: 0 })
  assert.equal(mapPoint({ clientX: 410, clientY: 60 }, box, canvas, frame, true), null, 'band above')
  assert.equal(mapPoint({ clientX: 410, clientY: 600 }, box, canvas, frame, true), null, 'band below')
  // Unticked: the box is the canvas at natural size.
  assert.deepEqual(mapPoint({ clientX: 650, clientY: 380 }, { left: 10, top: 20, width: 1280, height: 720 }, canvas, { w: 2560, h: 1440 }, false), { x: 1280, y: 720 })
  // No frame size yet: the canvas size scales.
  assert.deepEqual(mapPoint({ clientX: 410, clientY: 320 }, box, canvas, { w: 0, h: 0 }, true), { x: 640, y: 360 })
  // Nothing drawn yet: nothing to map.
  assert.equal(mapPoint({ clientX: 1, clientY: 1 }, box, { w: 0, h: 0 }, { w: 0, h: 0 }, true), null)
})

test('size selector value from the browser state', () => {
  assert.equal(sizeFromState({ live: true, width: 1024, height: 768 }), '1024x768')
  assert.equal(sizeFromState({ live: true, width: 0, height: 0 }), '0x0')
  assert.equal(sizeFromState({ live: true, width: 800, height: 600 }), null)
  assert.equal(sizeFromState({ live: false }), null)
})

const ev = (seq, kind, extra = {}) => ({ seq, kind, text: '', data: {}, ts: 1000 + seq, ...extra })

test('event rules: acts grouping, asks, plan and the file list', () => {
  const m = replay(createSessionModel(), [
    ev(1, 'task_user', { text: '做' }),
    ev(2, 'task_tool', { data: { tool: 'write_file', path: ' a.txt ' } }),
    ev(3, 'task_tool', { data: { tool: 'screen_shot', body: '{"image":"s_1.png"}' } }),
    ev(4, 'task_message', { text: '中间' }),
    ev(5, 'task_tool', { data: { tool: 'screen_shot', body: '{"image":"../x.png"}', ok: false } }),
    ev(6, 'task_habit_ask', { text: '惯例？', data: { options: [' ', ''] } }),
    ev(7, 'task_ask', { text: '选', data: { options: ['1', '2', '3', '4', '5', '6'] } }),
    ev(8, 'task_plan', { data: { items: [{ text: 'a', status: 'doing' }, { text: ' ' }, { text: 'b', status: 'x' }] } }),
    ev(9, 'task_plan', { data: { items: [{ text: '' }] } }),
    ev(10, 'task_tool', { data: { tool: 'write_file', path: 'a.txt' } }),
  ])
  const kinds = m.items.map((i) => i.kind)
  assert.deepEqual(kinds, ['user', 'acts', 'assistant', 'acts', 'ask', 'ask', 'acts'])
  assert.equal(m.items[1].runs.length, 2)
  assert.equal(m.items[1].runs[1].img, 's_1.png')
  assert.equal(m.items[3].runs[0].img, '')
  assert.equal(m.items[3].runs[0].detail, '动了一下')
  assert.deepEqual(m.items[4].options, ['确认', '取消'])
  assert.deepEqual(m.items[5].options, ['1', '2', '3', '4'])
  assert.deepEqual(m.plan, [{ text: 'a', status: 'doing' }, { text: 'b', status: 'pending' }])
  assert.deepEqual(m.files, ['a.txt'])
  assert.equal(m.state, 'created')
})

test('replay sets the state of the last state event; live events skip old sequences', () => {
  const hooks = { done: () => { hooks.doneCalls++ }, invalidate: (s) => hooks.inv.push(s), doneCalls: 0, inv: [] }
  const m = replay(createSessionModel(), [
    ev(1, 'task_state', { data: { to: 'running' } }),
    ev(2, 'task_delta', { data: { delta: 'x' } }),
    ev(3, 'task_state', { data: { to: 'done', tools: 3, conclusive: false } }),
  ], hooks)
  assert.equal(m.state, 'done')
  assert.equal(chipText(m), '待续')
  assert.equal(m.lastSeq, 3)
  assert.equal(hooks.doneCalls, 1)
  assert.equal(m.stream, '')
  assert.equal(applyLive(m, ev(3, 'task_message', { text: 'old' }), hooks), false)
  applyLive(m, ev(4, 'task_delta', { data: { delta: '半句' } }), hooks)
  applyLive(m, ev(4, 'task_delta', { data: { reset: true } }), hooks)
  assert.equal(m.stream, '')
  applyLive(m, ev(4, 'task_delta', { data: { delta: '再来' } }), hooks)
  assert.equal(m.stream, '再来')
  applyLive(m, ev(5, 'state_changed', { data: { to: 'running' } }), hooks)
  assert.equal(m.stream, '再来', 'a state_changed keeps the streamed text')
  assert.equal(m.state, 'executing')
  assert.deepEqual(m.plan, [])
  assert.deepEqual(hooks.inv, [1, 5])
})

test('templates: id shape, newest first, same id replaces, goal without the criteria', () => {
  const s = new MemoryStorage()
  assert.match(templateId(1700000000000, () => 0.5), /^[0-9a-z]+iiiiii$/)
  saveTemplate('u', { id: 'a', createdAt: 1, lastRunAt: 0 }, s)
  saveTemplate('u', { id: 'b', createdAt: 2, lastRunAt: 0 }, s)
  saveTemplate('u', { id: 'a', createdAt: 1, lastRunAt: 5 }, s)
  assert.deepEqual(readTemplates('u', s).map((t) => t.id), ['a', 'b'])
  s.setItem('pellix-task-tpl-v', '{bad')
  assert.deepEqual(readTemplates('v', s), [])
  assert.equal(goalOf('整理周报\n\n验收标准：三页以内', '三页以内'), '整理周报')
  assert.equal(goalOf('整理周报', ''), '整理周报')
})

test('artefact handling: documents open, programs, scripts and macro documents download, images and text preview', async () => {
  const { artifactAction } = await import('../../ui/src/lib/tasks/artifacts.js')
  const b64 = Buffer.from('x').toString('base64')
  const table = [
    ['out/a.pdf', { b64 }, true, 'open'], ['out/A.PDF', { b64 }, true, 'open'], ['b.exe', { b64 }, true, 'download'],
    ['c.sh', { b64 }, true, 'download'], ['d.docm', { b64 }, true, 'download'], ['noext', { b64 }, true, 'download'],
    ['a.pdf', { b64 }, false, 'download'], ['p.png', { kind: 'image', b64 }, true, 'image'],
    ['n.md', { b64: Buffer.from('# 标题').toString('base64') }, true, 'text'], ['t.txt', { kind: 'text', text: 'hi' }, true, 'text'],
    ['e.bin', {}, true, 'none'],
  ]
  for (const [path, answer, shell, want] of table) assert.equal(artifactAction(path, answer, shell).kind, want, path)
  assert.equal(artifactAction('n.md', { b64: Buffer.from('# 标题').toString('base64') }, true).text, '# 标题')
  assert.equal(artifactAction('b.exe', { b64 }, true).href, `data:application/octet-stream;base64,${b64}`)
})

test('session dots and the node pane\'s reading of get_state', async () => {
  const { sessionDot } = await import('../../ui/src/lib/tasks/marks.js')
  const { nodeFields, commandErrorText, OUTDATED_SHELL } = await import('../../ui/src/lib/nodestate.js')
  assert.deepEqual(sessionDot({ state: 'executing', updated_at: 1 }, true, 5), { kind: 'executing', unread: true })
  assert.deepEqual(sessionDot({ state: 'done', conclusive: false, updated_at: 9 }, true, 0), { kind: 'partial', unread: false })
  assert.deepEqual(sessionDot({ state: 'done', landed: false, updated_at: 9 }, false, 9), { kind: 'unlanded', unread: false })
  assert.deepEqual(sessionDot({ state: 'failed', updated_at: 10 }, false, 9), { kind: 'failed', unread: true })
  assert.deepEqual(nodeFields({}), { joined: false, agentTasks: true, browserTasks: false, online: false, device: '', shares: [], mode: 'default' })
  assert.equal(nodeFields({ mode: 'FULL' }).mode, 'default')
  assert.equal(commandErrorText('Command add_share not allowed by ACL'), OUTDATED_SHELL)
  assert.equal(commandErrorText(new Error('Command x NOT FOUND')), OUTDATED_SHELL)
  assert.equal(commandErrorText('命令 add_share 在这一版桌面端还没接上'), '命令 add_share 在这一版桌面端还没接上')
})

test('state chip and the continue text by ending', async () => {
  const { continueText, offersContinue, CONTINUE_DONE, CONTINUE_UNLANDED } = await import('../../ui/src/lib/tasks/events.js')
  const m = (over) => ({ ...createSessionModel(), ...over })
  const table = [
    [{ state: 'done', landed: false }, '改动未入库', CONTINUE_UNLANDED, true],
    [{ state: 'done', conclusive: false }, '待续', CONTINUE_DONE, true],
    [{ state: 'done', conclusive: false, landed: false }, '待续', CONTINUE_UNLANDED, true],
    [{ state: 'done' }, '已完成', CONTINUE_DONE, false],
    [{ state: 'failed' }, '已失败', '继续', true],
    [{ state: 'stopped' }, '已停止', '继续', true],
    [{ state: 'executing', stopPending: true }, '停止中', '继续', false],
    [{ state: 'queued' }, '排队中', '继续', false],
  ]
  for (const [over, chip, cont, offers] of table) {
    const v = m(over)
    assert.deepEqual([chipText(v), continueText(v), offersContinue(v)], [chip, cont, offers], JSON.stringify(over))
  }
})
