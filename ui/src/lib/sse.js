// Event-stream reading: blocks separated by a blank line, "data: " lines
// inside. Chunks may split anywhere, also inside a UTF-8 character.
const BLOCK_END = /\r?\n\r?\n/

export function createSseParser(onData) {
  const decoder = new TextDecoder()
  let buf = ''

  function flushBlock(block) {
    for (const line of block.split(/\r?\n/)) {
      if (line.startsWith('data: ')) onData(line.slice(6))
    }
  }

  function drain() {
    for (;;) {
      const m = BLOCK_END.exec(buf)
      if (!m) return
      flushBlock(buf.slice(0, m.index))
      buf = buf.slice(m.index + m[0].length)
    }
  }

  return {
    push(chunk) {
      buf += typeof chunk === 'string' ? chunk : decoder.decode(chunk, { stream: true })
      drain()
    },
    end() {
      buf += decoder.decode()
      drain()
      if (buf) flushBlock(buf)
      buf = ''
    },
  }
}

// Hands every parsable JSON data line to onEvent; unparsable lines are skipped.
export function createJsonEventParser(onEvent) {
  return createSseParser((data) => {
    let v
    try { v = JSON.parse(data) } catch { return }
    onEvent(v)
  })
}

export const STREAM_WATCH_MS = 15000
export const STREAM_IDLE_MS = 45000

// Reads a streamed body to its end; a body silent for 45 s is cancelled and
// the stream simply ends.
export async function readStream(res, parser) {
  const reader = res.body.getReader()
  let last = Date.now()
  const watch = setInterval(() => {
    if (Date.now() - last >= STREAM_IDLE_MS) reader.cancel().catch(() => {})
  }, STREAM_WATCH_MS)
  try {
    for (;;) {
      const { value, done } = await reader.read()
      if (done) break
      last = Date.now()
      if (value) parser.push(value)
    }
  } catch (e) {
    if (e?.name !== 'AbortError') throw e
  } finally {
    clearInterval(watch)
    parser.end()
  }
}
