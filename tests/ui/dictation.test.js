// Hold-to-talk dictation into a note with chromium's fake capture device.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, signIn, signInService, eventually, pauseClock } from './support/harness.js'
import { fakeNotes } from './support/fake_notes.js'

const sse = (lines) => ({ stream: async (write) => { for (const l of lines) write(`data: ${l}\n\n`) } })
const realWait = (ms) => new Promise((r) => setTimeout(r, ms))

async function dictationStack(asr) {
  const s = await startStack({
    contextOptions: { timezoneId: 'Asia/Shanghai', permissions: ['microphone'] },
    browserArgs: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'],
  })
  signInService(s.cloud)
  fakeNotes(s.cloud)
  s.moxdal.on('POST /asr/stream', asr.stream)
  s.moxdal.on('POST /asr', asr.plain ?? (() => ({ json: { ok: false, error: 'no' } })))
  const health = []
  s.page.on('request', (r) => { if (new URL(r.url()).pathname === '/healthz') health.push(r.url()) })
  await s.page.clock.install({ time: new Date('2026-12-27T10:00:00+08:00') })
  await s.page.goto(s.launcher.url + '/#/notes')
  await signIn(s.page)
  await pauseClock(s.page)
  await s.page.getByRole('button', { name: '新建笔记' }).click()
  await s.page.getByLabel('正文').fill('开头')
  const mic = s.page.getByRole('button', { name: '按住说话' })
  const box = await mic.boundingBox()
  await s.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2)
  return { ...s, health }
}
const status = (page) => page.locator('.note-status').textContent()

async function record(page, ms) {
  await page.mouse.down()
  await page.clock.runFor(250)
  await page.getByText('在听…').waitFor()
  await realWait(Math.min(ms, 1500)) // the fake device fills the recorder in real time
  await page.clock.runFor(ms)
}

test('a press of 0.8 s is discarded; a held one streams partial text into the note', async () => {
  const s = await dictationStack({ stream: () => sse(['{"text":"你好"}', '{"text":"你好世界"}', '{"ok":true,"text":"你好世界。"}', '[DONE]']) })
  const { page, moxdal } = s
  try {
    await record(page, 550)
    await page.mouse.up()
    await eventually(async () => (await status(page)) === '说话时间太短，没听清', 'short clip discarded')
    assert.equal(moxdal.count('POST /asr/stream'), 0)
    assert.equal(s.health.length, 1, 'the health ping at the start of recording')

    await record(page, 1500)
    await page.mouse.up()
    await eventually(async () => (await page.getByLabel('正文').inputValue()) === '开头 你好世界。', 'the transcript lands')
    assert.equal(moxdal.count('POST /asr/stream'), 1)
    assert.match(String(moxdal.requests.find((r) => r.path === '/asr/stream').headers['content-type']), /multipart\/form-data/)
  } finally {
    await s.close()
  }
})

test('each partial transcript replaces the last one in the note while streaming, and the final text replaces them', async () => {
  // The service sends each step only once the test has seen the one before.
  const steps = [['{"text":"今天"}'], ['{"text":"今天下雨"}'], ['{"ok":true,"text":"今天下雨了。"}', '[DONE]']]
  const gates = steps.map(() => { let open; const p = new Promise((r) => { open = r }); return { p, open } })
  const s = await dictationStack({ stream: () => ({ stream: async (write) => {
    for (const [i, lines] of steps.entries()) {
      await gates[i].p
      for (const l of lines) write(`data: ${l}\n\n`)
    }
  } }) })
  const { page, moxdal } = s
  const content = () => page.getByLabel('正文').inputValue()
  try {
    await record(page, 1500)
    await page.mouse.up()
    await eventually(() => moxdal.count('POST /asr/stream') === 1, 'streaming started')
    for (const [i, shown] of ['开头 今天', '开头 今天下雨', '开头 今天下雨了。'].entries()) {
      gates[i].open()
      await eventually(async () => (await content()) === shown, `step ${i}: ${shown}`)
    }
  } finally {
    await s.close()
  }
})

test('a held button stops by itself at 60 s; a JSON answer falls back to /asr with voice.wav', async () => {
  const s = await dictationStack({
    stream: () => ({ json: { ok: true, text: 'ignored' } }),
    plain: () => ({ json: { ok: true, text: '一分钟' } }),
  })
  const { page, moxdal } = s
  try {
    await record(page, 60_000)
    await eventually(() => moxdal.count('POST /asr') === 1, 'fell back to /asr')
    assert.match(String(moxdal.requests.find((r) => r.path === '/asr').body), /name="file"; filename="voice.wav"/)
    await eventually(async () => (await page.getByLabel('正文').inputValue()) === '开头 一分钟', 'the transcript lands')
    await page.mouse.up()
  } finally {
    await s.close()
  }
})
