// A session row's status dot: its kind, and whether it is drawn unread.
export function sessionDot(s, isOpen, readAt) {
  let kind = s.state || 'created'
  if (s.state === 'done' && s.conclusive === false) kind = 'partial'
  else if (s.state === 'done' && s.landed === false) kind = 'unlanded'
  const unread = s.state === 'executing' || (!isOpen && (s.updated_at ?? 0) > (readAt ?? 0))
  return { kind, unread }
}
