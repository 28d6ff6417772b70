// Live-view page: framework-free on purpose, so the small window loads
// without the main application's bundle.
const canvas = document.getElementById('view')

function setCanvasSize(w, h) {
  if (canvas.width !== w) canvas.width = w
  if (canvas.height !== h) canvas.height = h
}

setCanvasSize(0, 0)
