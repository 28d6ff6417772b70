import { test } from 'node:test'
import assert from 'node:assert/strict'
import { encodeWav, recordingType, transcribeStreaming } from '../../ui/src/lib/asr.js'

test('WAV header and samples: 16 kHz mono 16-bit little-endian, clamped', () => {
  const buf = encodeWav(Float32Array.of(0, 1, -1, 0.5, 2, -3))
  const v = new DataView(buf)
  const text = (o, n) => String.fromCharCode(...new Uint8Array(buf, o, n))
  assert.equal(buf.byteLength, 44 + 12)
  assert.deepEqual([text(0, 4), v.getUint32(4, true), text(8, 4), text(12, 4), v.getUint32(16, true)], ['RIFF', 48, 'WAVE', 'fmt ', 16])
  assert.deepEqual([v.getUint16(20, true), v.getUint16(22, true), v.getUint32(24, true), v.getUint32(28, true), v.getUint16(32, true), v.getUint16(34, true)], [1, 1, 16000, 32000, 2, 16])
  assert.deepEqual([text(36, 4), v.getUint32(40, true)], ['data', 12])
  assert.deepEqual([0, 1, 2, 3, 4, 5].map((i) => v.getInt16(44 + i * 2, true)), [0, 32767, -32768, 16383, 32767, -32768])
})

test('the recording type is the first the recorder supports', () => {
  assert.equal(recordingType({ isTypeSupported: (t) => t === 'audio/webm' || t === 'audio/mp4' }), 'audio/webm')
  assert.equal(recordingType({ isTypeSupported: () => false }), '')
  assert.equal(recordingType(undefined), '')
})

function streamResponse(text, type = 'text/event-stream') {
  return new Response(new Blob([text]).stream(), { status: 200, headers: { 'content-type': type } })
}

test('streaming transcription: partials, final text, errors and fallbacks', async () => {
  const wav = new Blob([encodeWav(new Float32Array(4))])
  const cases = [
    ['data: {"text":"你"}\n\ndata: {"text":"你好"}\n\ndata: {"ok":true,"text":" 你好。 "}\n\ndata: [DONE]\n\n', '你好。', ['你', '你好']],
    ['data: {"text":"半"}\n\ndata: [DONE]\n\n', '', ['半']],
    ['data: {"ok":true,"text":"没等到结束"}\n\n', '没等到结束', []],
    ['data: {"text":"断"}\n\n', new Error('转写流中断，再试一次'), ['断']],
    ['data: {"ok":false,"error":"太吵了"}\n\n', new Error('太吵了'), []],
    ['data: {"ok":false}\n\n', new Error('转写没成'), []],
  ]
  for (const [text, want, wantPartials] of cases) {
    const partials = []
    const run = transcribeStreaming(async () => streamResponse(text), wav, (p) => partials.push(p))
    if (want instanceof Error) await assert.rejects(run, { message: want.message })
    else assert.equal(await run, want)
    assert.deepEqual(partials, wantPartials, text)
  }

  const paths = []
  const fallback = await transcribeStreaming(async (path, opts) => {
    paths.push([path, opts.body.get('file').name])
    return path === '/asr/stream'
      ? new Response('{"ok":false}', { status: 200, headers: { 'content-type': 'application/json' } })
      : new Response('{"ok":true,"text":"整段"}', { status: 200, headers: { 'content-type': 'application/json' } })
  }, wav)
  assert.equal(fallback, '整段')
  assert.deepEqual(paths, [['/asr/stream', 'voice.wav'], ['/asr', 'voice.wav']])

  await assert.rejects(
    transcribeStreaming(async (p) => (p === '/asr/stream' ? new Response('', { status: 500 }) : new Response('{}', { status: 502 })), wav),
    { message: '转写没成（502）' },
  )
})
