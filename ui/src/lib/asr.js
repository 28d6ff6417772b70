// Voice upload: recordings become 16 kHz mono 16-bit WAV before they go out.
import { createSseParser, readStream } from './sse.js'

export const RECORDING_TYPES = ['audio/webm;codecs=opus', 'audio/webm', 'audio/mp4']
export const WAV_RATE = 16000

// The first type the recorder supports; '' lets the platform choose.
export function recordingType(Recorder = globalThis.MediaRecorder) {
  for (const t of RECORDING_TYPES) {
    try { if (Recorder?.isTypeSupported?.(t)) return t } catch { /* next */ }
  }
  return ''
}

export function encodeWav(samples, rate = WAV_RATE) {
  const buf = new ArrayBuffer(44 + samples.length * 2)
  const v = new DataView(buf)
  const text = (off, s) => { for (let i = 0; i < s.length; i++) v.setUint8(off + i, s.charCodeAt(i)) }
  text(0, 'RIFF')
  v.setUint32(4, buf.byteLength - 8, true)
  text(8, 'WAVE')
  text(12, 'fmt ')
  v.setUint32(16, 16, true)
  v.setUint16(20, 1, true)
  v.setUint16(22, 1, true)
  v.setUint32(24, rate, true)
  v.setUint32(28, rate * 2, true)
  v.setUint16(32, 2, true)
  v.setUint16(34, 16, true)
  text(36, 'data')
  v.setUint32(40, samples.length * 2, true)
  for (let i = 0; i < samples.length; i++) {
    const s = Math.max(-1, Math.min(1, samples[i]))
    v.setInt16(44 + i * 2, s < 0 ? s * 32768 : s * 32767, true)
  }
  return buf
}

export async function recordingToWav(blob) {
  const data = await blob.arrayBuffer()
  const Ctx = globalThis.AudioContext ?? globalThis.webkitAudioContext
  const ctx = new Ctx()
  let decoded
  try { decoded = await ctx.decodeAudioData(data) } finally { ctx.close?.() }
  const frames = Math.max(1, Math.ceil(decoded.duration * WAV_RATE))
  const off = new OfflineAudioContext(1, frames, WAV_RATE)
  const src = off.createBufferSource()
  src.buffer = decoded
  src.connect(off.destination)
  src.start()
  const rendered = await off.startRendering()
  return new Blob([encodeWav(rendered.getChannelData(0))], { type: 'audio/wav' })
}

function form(wav) {
  const fd = new FormData()
  fd.append('file', wav, 'voice.wav')
  return fd
}

// agentRequest: the request layer's agent wrapper.
export async function transcribeWav(agentRequest, wav) {
  const res = await agentRequest('/asr', { method: 'POST', body: form(wav) })
  let body = null
  try { body = await res.json() } catch { /* no JSON */ }
  if (!res.ok || body?.ok !== true) {
    throw new Error((typeof body?.error === 'string' && body.error) || `转写没成（${res.status}）`)
  }
  return typeof body.text === 'string' ? body.text : ''
}

export async function transcribeStreaming(agentRequest, wav, onPartial = () => {}) {
  const res = await agentRequest('/asr/stream', { method: 'POST', body: form(wav) })
  if (!res.ok || !(res.headers.get('content-type') ?? '').includes('text/event-stream') || !res.body) {
    try { await res.body?.cancel() } catch { /* ignored */ }
    return transcribeWav(agentRequest, wav)
  }
  let final = null
  let done = false
  let failure = null
  const parser = createSseParser((line) => {
    if (done || failure) return
    if (line === '[DONE]') { done = true; return }
    let v
    try { v = JSON.parse(line) } catch { return }
    if (v?.ok === true) final = typeof v.text === 'string' ? v.text.trim() : ''
    else if (v?.ok === false) failure = new Error((typeof v.error === 'string' && v.error) || '转写没成')
    else if (typeof v?.text === 'string') onPartial(v.text)
  })
  await readStream(res, parser)
  if (failure) throw failure
  if (done) return final ?? ''
  if (final != null) return final
  throw new Error('转写流中断，再试一次')
}
