// Right click: no web-view menu; with a text selection a one-button copy menu.
import { copyText } from './clipboard.js'

export function installCopyMenu() {
  const menu = document.createElement('div')
  menu.className = 'copy-menu'
  menu.hidden = true
  const btn = document.createElement('button')
  btn.type = 'button'
  btn.textContent = '复制'
  menu.appendChild(btn)
  document.body.appendChild(menu)
  let hideTimer = null

  const hide = () => {
    menu.hidden = true
    btn.textContent = '复制'
    clearTimeout(hideTimer)
  }

  document.addEventListener('contextmenu', (e) => {
    e.preventDefault()
    const text = String(window.getSelection?.() ?? '')
    if (!text.trim()) return hide()
    clearTimeout(hideTimer)
    btn.textContent = '复制'
    menu.hidden = false
    const rect = menu.getBoundingClientRect()
    const w = Math.ceil(rect.width)
    const h = Math.ceil(rect.height)
    const x = Math.max(8, Math.min(e.clientX, window.innerWidth - w - 8))
    const y = Math.max(8, Math.min(e.clientY, window.innerHeight - h - 8))
    menu.style.left = x + 'px'
    menu.style.top = y + 'px'
    menu.dataset.text = text
  })
  btn.addEventListener('mousedown', (e) => e.preventDefault())
  btn.addEventListener('click', async () => {
    const ok = await copyText(menu.dataset.text ?? '')
    btn.textContent = ok ? '已复制' : '没复制上'
    hideTimer = setTimeout(hide, 700)
  })
  document.addEventListener('pointerdown', (e) => { if (!menu.contains(e.target)) hide() }, true)
  document.addEventListener('scroll', hide, true)
  window.addEventListener('blur', hide)
  document.addEventListener('keydown', (e) => { if (e.key === 'Escape') hide() })
}
