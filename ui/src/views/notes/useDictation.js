// Hold-to-talk dictation into one note: recording, transcription and the insert rule.
import { ref } from 'vue'
import { recordingToWav, recordingType } from '../../lib/asr.js'
import { insertTranscript, restoreAfterFailure } from '../../lib/notes_logic.js'

export const DICTATION_TIMINGS = { armMs: 250, minMs: 1000, maxMs: 60_000 }

export const canRecord = () => typeof MediaRecorder !== 'undefined' && !!navigator.mediaDevices?.getUserMedia

export function useDictation({ api, getContent, setContent, timings = DICTATION_TIMINGS }) {
  const hint = ref('')
  const blocked = ref(false)
  const phase = ref('idle') // idle | arming | recording | transcribing
  const seconds = ref(0)
  let stream = null
  let recorder = null
  let chunks = []
  let pressed = false
  let armTimer = null
  let tick = null
  let startedAt = 0
  let gen = 0

  const release = () => {
    stream?.getTracks().forEach((t) => t.stop())
    stream = null
  }
  const clearTimers = () => {
    clearTimeout(armTimer)
    clearInterval(tick)
    armTimer = tick = null
  }

  function stopAll() {
    gen++
    pressed = false
    clearTimers()
    if (recorder && recorder.state !== 'inactive') { recorder.ondataavailable = null; recorder.onstop = null; recorder.stop() }
    recorder = null
    release()
    if (phase.value !== 'idle') phase.value = 'idle'
    hint.value = ''
  }

  async function press() {
    if (phase.value === 'recording' || phase.value === 'transcribing') return
    pressed = true
    const my = ++gen
    phase.value = 'arming'
    const media = navigator.mediaDevices.getUserMedia({ audio: true })
    armTimer = setTimeout(() => start(my, media), timings.armMs)
    media.then((s) => {
      if (my !== gen) s.getTracks().forEach((t) => t.stop())
      else stream = s
    }, () => {})
  }

  async function start(my, media) {
    let s
    try {
      s = await media
    } catch (e) {
      if (my !== gen) return
      phase.value = 'idle'
      if (e?.name === 'NotAllowedError' || e?.name === 'SecurityError') { blocked.value = true; hint.value = '' }
      else hint.value = '麦克风开不了'
      return
    }
    if (my !== gen) return
    stream = s
    if (!pressed) {
      release()
      phase.value = 'idle'
      hint.value = '麦克风已就绪，再按住说话'
      return
    }
    try {
      const type = recordingType()
      recorder = type ? new MediaRecorder(s, { mimeType: type }) : new MediaRecorder(s)
      chunks = []
      recorder.ondataavailable = (e) => { if (e.data?.size) chunks.push(e.data) }
      recorder.start()
    } catch (e) {
      release()
      phase.value = 'idle'
      hint.value = `录音开不了：${e?.name ?? ''} ${e?.message ?? ''}`.trim()
      return
    }
    api.healthPing()
    phase.value = 'recording'
    hint.value = ''
    startedAt = Date.now()
    seconds.value = 0
    tick = setInterval(() => {
      seconds.value = Math.floor((Date.now() - startedAt) / 1000)
      if (Date.now() - startedAt >= timings.maxMs) finish()
    }, 250)
  }

  function releaseButton() {
    pressed = false
    if (phase.value === 'arming') {
      gen++
      clearTimers()
      release()
      phase.value = 'idle'
      hint.value = '按住麦克风说话，松开转文字'
      return
    }
    if (phase.value === 'recording') finish()
  }

  function finish() {
    const my = gen
    clearTimers()
    const took = Date.now() - startedAt
    const rec = recorder
    recorder = null
    if (!rec) return
    rec.onstop = () => {
      release()
      if (my !== gen) return
      if (took < timings.minMs) {
        phase.value = 'idle'
        hint.value = '说话时间太短，没听清'
        return
      }
      transcribe(my, new Blob(chunks, { type: rec.mimeType || 'audio/webm' }))
    }
    rec.stop()
  }

  async function transcribe(my, blob) {
    phase.value = 'transcribing'
    hint.value = '转文字中…'
    const start = getContent()
    let state = { base: start, written: start, inserted: '' }
    const apply = (text) => {
      if (my !== gen) return
      const r = insertTranscript(getContent(), text, state)
      state = r.state
      if (r.content !== getContent()) setContent(r.content)
    }
    try {
      const wav = await recordingToWav(blob)
      const final = await api.transcribeStreaming(wav, apply)
      if (my !== gen) return
      if (!final.trim()) hint.value = '没听清，再试一次'
      else { apply(final); hint.value = '' }
    } catch (e) {
      if (my !== gen) return
      const back = restoreAfterFailure(getContent(), state)
      if (back !== getContent()) setContent(back)
      hint.value = e?.message || '转写没成'
    } finally {
      if (my === gen) phase.value = 'idle'
    }
  }

  const onApple = () => /iPhone|iPad|iPod/.test(navigator.userAgent)
  async function fixBlocked() {
    try {
      const s = await navigator.mediaDevices.getUserMedia({ audio: true })
      s.getTracks().forEach((t) => t.stop())
      blocked.value = false
      hint.value = '麦克风已就绪，再按住说话'
    } catch {
      blocked.value = false
      hint.value = onApple()
        ? (matchMedia('(display-mode: standalone)').matches ? '到 iPhone 设置 → Pellix → 打开麦克风，回来再按住说话' : '到 iPhone 设置 → Safari → 麦克风里允许本站')
        : '浏览器把麦克风设成了拒绝：到地址栏站点权限里改允许，再点这里开启'
    }
  }

  const statusText = () => {
    if (phase.value === 'recording') return `在听…${seconds.value >= 1 ? `（${seconds.value}s）` : ''}`
    return hint.value
  }

  return { phase, hint, blocked, seconds, press, release: releaseButton, stopAll, fixBlocked, statusText }
}
