// Images the user attaches: which clipboard items are images, and the one
// size and format every upload is reduced to.
export const MAX_SIDE = 1600
export const JPEG_QUALITY = 0.8
export const UNREADABLE_IMAGE = '这张图读不出来——换一张试试'
const IMAGE_NAME = /\.(png|jpe?g|gif|webp|bmp)$/i

// Some sources put files on the clipboard without a type: the name decides then.
export function isImageFile(file) {
  if (!file) return false
  const type = typeof file.type === 'string' ? file.type : ''
  if (type) return type.startsWith('image/')
  return IMAGE_NAME.test(String(file.name ?? ''))
}

export function pastedImages(event) {
  const items = event?.clipboardData?.items
  if (!items) return []
  const out = []
  for (const item of Array.from(items)) {
    if (item?.kind !== 'file') continue
    const f = item.getAsFile?.()
    if (f && isImageFile({ type: item.type || f.type, name: f.name })) out.push(f)
  }
  return out
}

export function scaledSize(width, height, maxSide = MAX_SIDE) {
  const k = Math.min(1, maxSide / Math.max(width, height))
  return { width: Math.max(1, Math.round(width * k)), height: Math.max(1, Math.round(height * k)) }
}

async function decode(file) {
  if (typeof createImageBitmap === 'function') return createImageBitmap(file)
  const url = URL.createObjectURL(file)
  try {
    const img = new Image()
    img.src = url
    await img.decode()
    return img
  } finally {
    URL.revokeObjectURL(url)
  }
}

// A data URL of the file as a JPEG whose longer side is at most 1600 pixels.
export async function prepareImage(file) {
  let img
  try {
    img = await decode(file)
  } catch {
    throw new Error(UNREADABLE_IMAGE)
  }
  const { width, height } = scaledSize(img.width, img.height)
  const canvas = document.createElement('canvas')
  canvas.width = width
  canvas.height = height
  canvas.getContext('2d').drawImage(img, 0, 0, width, height)
  img.close?.()
  return canvas.toDataURL('image/jpeg', JPEG_QUALITY)
}
