// File-type kinds of the file browser's icons, by last extension.
export const FS_KINDS = {
  word: { exts: ['doc', 'docx', 'docm', 'rtf'], color: '#185ABD', label: 'W' },
  excel: { exts: ['xls', 'xlsx', 'xlsm', 'csv'], color: '#107C41', label: 'X' },
  ppt: { exts: ['ppt', 'pptx', 'pps', 'ppsx'], color: '#ED6C47', label: 'P' },
  pdf: { exts: ['pdf'], color: '#B7302A', label: 'PDF' },
  markdown: { exts: ['md', 'markdown'], color: '#334155', label: 'MD' },
  text: { exts: ['txt', 'log', 'ini', 'conf'] },
  image: { exts: ['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'svg', 'heic', 'heif'] },
  audio: { exts: ['mp3', 'wav', 'flac', 'm4a', 'aac', 'ogg'], color: '#7C3AED' },
  video: { exts: ['mp4', 'mov', 'avi', 'mkv', 'webm', 'flv', 'wmv', 'rm', 'rmvb'], color: '#2563EB' },
  archive: { exts: ['zip', 'rar', '7z', 'tar', 'gz', 'bz2', 'xz', 'jar'], color: '#93A1B5' },
  js: { exts: ['js', 'mjs', 'cjs', 'jsx'], color: '#F7DF1E', label: 'JS' },
  ts: { exts: ['ts', 'mts', 'cts', 'tsx'], color: '#3178C6', label: 'TS' },
  java: { exts: ['java'], color: '#E76F00', label: 'J' },
  go: { exts: ['go'], color: '#00ADD8', label: 'GO' },
  rs: { exts: ['rs'], color: '#B7410E', label: 'RS' },
  py: { exts: ['py', 'pyw'], color: '#3776AB', label: 'PY' },
  kt: { exts: ['kt', 'kts'], color: '#7F52FF', label: 'KT' },
  c: { exts: ['c', 'h'], color: '#03599C', label: 'C' },
  cpp: { exts: ['cpp', 'cc', 'cxx', 'hpp', 'hh', 'hxx'], color: '#00599C', label: 'C++' },
  cs: { exts: ['cs'], color: '#68217A', label: 'C#' },
  ruby: { exts: ['rb'], color: '#CC342D', label: 'RB' },
  html: { exts: ['html', 'htm', 'xhtml'], color: '#E34C26', label: '<>' },
  css: { exts: ['css', 'scss', 'sass', 'less'], color: '#1572B6', label: '#' },
  shell: { exts: ['sh', 'bash', 'zsh', 'bat', 'cmd', 'ps1'], color: '#16A34A', label: '$' },
  sql: { exts: ['sql'], color: '#D97706', label: 'SQL' },
  vue: { exts: ['vue'], color: '#42B883', label: 'V' },
  code: { exts: ['json', 'xml', 'yaml', 'yml', 'toml', 'php', 'lua'] },
  app: { exts: ['exe', 'msi', 'msix', 'apk'], color: '#4A72C4' },
}

const BY_EXT = new Map()
for (const [kind, k] of Object.entries(FS_KINDS)) for (const e of k.exts) BY_EXT.set(e, kind)

// The text after the last "." of a name that has one, lower-cased; else "".
export function lastExtension(name) {
  const s = String(name ?? '')
  const dot = s.lastIndexOf('.')
  return dot < 0 ? '' : s.slice(dot + 1).toLowerCase()
}

export function fsKind(name, dir = false) {
  if (dir) return 'folder'
  return BY_EXT.get(lastExtension(name)) ?? 'generic'
}
