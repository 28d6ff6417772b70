// What opening a written file does with the artifact answer.
import { lastExtension } from '../fskinds.js'
import { OPENABLE_ARTIFACT_EXTENSIONS } from '../uisettings.js'

const IMAGE_EXTS = ['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'svg']
const BOX_EXTS = ['pdf', 'doc', 'docx', 'xls', 'xlsx', 'ppt', 'pptx', 'zip', '7z', 'rar']

export const fileName = (p) => String(p ?? '').split(/[\\/]/).pop()
export const fileIcon = (p) => {
  const e = lastExtension(fileName(p))
  return IMAGE_EXTS.includes(e) ? '🖼️' : BOX_EXTS.includes(e) ? '📦' : '📄'
}
export const isImagePath = (p) => IMAGE_EXTS.includes(lastExtension(fileName(p)))

export function decodeUtf8B64(b64) {
  const bin = atob(b64)
  const bytes = new Uint8Array(bin.length)
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i)
  return new TextDecoder().decode(bytes)
}

// → { kind: 'image', src } | { kind: 'text', name, text, md } | { kind: 'open', name, b64 }
//   | { kind: 'download', name, href } | { kind: 'none' }
export function artifactAction(path, a, inShell) {
  const name = fileName(path)
  const ext = lastExtension(name)
  const md = ext === 'md'
  if (a?.kind === 'image' && a.b64) return { kind: 'image', src: `data:${a.mime || 'image/png'};base64,${a.b64}` }
  if (typeof a?.text === 'string' && !a.b64) return { kind: 'text', name, text: a.text, md }
  if (md && a?.b64) return { kind: 'text', name, text: decodeUtf8B64(a.b64), md }
  if (a?.b64) {
    // Only documents, media and archives go to the default program; the rest is a download.
    if (inShell && OPENABLE_ARTIFACT_EXTENSIONS.includes(ext)) return { kind: 'open', name, b64: a.b64 }
    return { kind: 'download', name, href: `data:${a.mime || 'application/octet-stream'};base64,${a.b64}` }
  }
  if (typeof a?.text === 'string') return { kind: 'text', name, text: a.text, md }
  return { kind: 'none' }
}
