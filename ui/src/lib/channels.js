// The outward channels: the user's own mailbox and Server酱.
import { SERVERCHAN_KEY_PREFIX, SERVERCHAN_SITE, SMTP_PORT, SMTP_SERVERS } from './uisettings.js'

export const MAIL_PROVIDERS = [
  ['qq', 'QQ 邮箱'], ['163', '163 邮箱'], ['126', '126 邮箱'], ['sina', '新浪邮箱'], ['sohu', '搜狐邮箱'],
  ['139', '139 邮箱（移动）'], ['gmail', 'Gmail'], ['other', '其他邮箱'],
].map(([id, label]) => ({ id, label, host: SMTP_SERVERS[id] ?? '' }))

export const MAIL_GUIDES = {
  qq: '授权码这样拿：电脑上开 QQ 邮箱网页版 → 设置 → 账号 → 开启「IMAP/SMTP 服务」，按提示用手机发短信就能拿到。',
  163: '授权码这样拿：电脑上开 163 邮箱网页版 → 设置 → POP3/SMTP/IMAP → 开启服务后生成授权码。',
  126: '授权码这样拿：电脑上开 126 邮箱网页版 → 设置 → POP3/SMTP/IMAP → 开启服务后生成授权码。',
  sina: '授权码这样拿：电脑上开新浪邮箱网页版 → 设置 → 客户端 POP3/IMAP/SMTP → 开启服务并生成授权密码。',
  sohu: '授权码这样拿：电脑上开搜狐邮箱网页版 → 设置 → POP3/SMTP/IMAP → 开启服务后生成授权码。',
  139: '授权码这样拿：登录 139 邮箱网页版 → 设置里开启 POP3/SMTP 服务，按提示生成授权码。',
  gmail: 'Gmail 要先开两步验证，再到 Google 账号 → 安全性 → 应用专用密码里生成一个。',
  other: '在你邮箱的设置里开启「POP3/SMTP 服务」生成授权码；下方服务器地址和端口在邮箱帮助里能查到。',
}

// The PUT body of the mail settings, or the text that says what is missing.
export function mailSettings(f) {
  const provider = MAIL_PROVIDERS.find((p) => p.id === f.provider)
  const host = provider?.host || String(f.host ?? '').trim()
  const address = String(f.address ?? '').trim()
  if (!address || !f.code || !host) {
    return { error: host ? '邮箱地址和授权码都得有' : '邮箱地址、授权码、服务器地址都得有' }
  }
  const typed = Number.parseInt(String(f.port ?? '').trim(), 10)
  const port = provider?.host ? SMTP_PORT : (/^\d+$/.test(String(f.port ?? '').trim()) && typed > 0 ? typed : SMTP_PORT)
  return { body: { smtp_host: host, smtp_port: port, username: address, password: f.code, from_addr: address } }
}

export const SEND_KEY_MIN = 8
export const SERVERCHAN_HINT = `Server酱 把消息推到你的微信：用微信扫码登录 ${SERVERCHAN_SITE}，把那里显示的 SendKey（${SERVERCHAN_KEY_PREFIX} 开头）复制过来填上。`
export const SERVERCHAN_PLACEHOLDER = `SendKey（${SERVERCHAN_KEY_PREFIX} 开头）`
export const SENDKEY_NEEDED = `得填 SendKey：到 ${SERVERCHAN_SITE} 微信扫码登录后复制（${SERVERCHAN_KEY_PREFIX} 开头）`
