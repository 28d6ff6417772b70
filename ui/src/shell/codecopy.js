// One document-wide handler for the copy buttons of rendered code blocks.
import { copyText } from './clipboard.js'

export const COPIED_MS = 1200

export function installCodeCopy(root = document) {
  root.addEventListener('click', async (e) => {
    const btn = e.target instanceof Element ? e.target.closest('[data-md-copy]') : null
    if (!btn) return
    e.preventDefault()
    e.stopPropagation()
    const code = btn.closest('.md-code')?.querySelector('pre code')
    if (!(await copyText(code?.textContent ?? ''))) return
    btn.textContent = '已复制'
    clearTimeout(btn.__copiedTimer)
    btn.__copiedTimer = setTimeout(() => { btn.textContent = '复制' }, COPIED_MS)
  })
}
