// The page functions of the browser tool. They run in an isolated world of the
// page, so the page's own scripts can neither see the element list kept on
// that world's globalThis nor replace the functions these scripts call. Every
// value (refs, text) comes in as a call argument.
#pragma once

#include <string_view>

namespace pellix::node::browser_ctrl::scripts {

// () → {url, title, elements: [{ref, role, name}]}: the visible interactive
// elements in document order, at most 300, numbered from 1; keeps them for
// the refs.
inline constexpr std::string_view kRead = R"js(function () {
  const sel = 'a[href],button,input:not([type=hidden]),select,textarea,summary,[contenteditable=""],' +
    '[contenteditable=true],[role=button],[role=link],[role=checkbox],[role=radio],[role=tab],[role=menuitem],' +
    '[role=option],[role=switch],[role=combobox],[role=textbox],[role=searchbox],[onclick],[tabindex]';
  const visible = (el) => {
    const r = el.getBoundingClientRect();
    if (r.width <= 0 || r.height <= 0) return false;
    const cs = getComputedStyle(el);
    return cs.visibility !== 'hidden' && cs.display !== 'none' && Number(cs.opacity) !== 0;
  };
  const implicitRole = (el) => {
    const tag = el.tagName.toLowerCase();
    if (tag === 'a') return 'link';
    if (tag === 'button' || tag === 'summary') return 'button';
    if (tag === 'select') return el.multiple ? 'listbox' : 'combobox';
    if (tag === 'textarea') return 'textbox';
    if (tag === 'input') {
      const t = (el.getAttribute('type') || 'text').toLowerCase();
      if (['button', 'submit', 'reset', 'image'].includes(t)) return 'button';
      if (t === 'checkbox' || t === 'radio') return t;
      if (t === 'range') return 'slider';
      if (t === 'search') return 'searchbox';
      return 'textbox';
    }
    if (el.isContentEditable) return 'textbox';
    return 'generic';
  };
  const clip = (s) => {
    s = String(s || '').replace(/\s+/g, ' ').trim();
    return s.length > 80 ? s.slice(0, 80) + '…' : s;
  };
  const nameOf = (el) => {
    const aria = el.getAttribute('aria-label');
    if (aria && aria.trim()) return clip(aria);
    const by = el.getAttribute('aria-labelledby');
    if (by) {
      const t = by.split(/\s+/).map((id) => document.getElementById(id)).filter(Boolean)
        .map((n) => n.textContent).join(' ');
      if (t.trim()) return clip(t);
    }
    if (el.labels && el.labels.length) {
      const t = Array.from(el.labels).map((l) => l.innerText).join(' ');
      if (t.trim()) return clip(t);
    }
    const tag = el.tagName.toLowerCase();
    if (tag === 'input' && ['button', 'submit', 'reset'].includes((el.type || '').toLowerCase()) && el.value)
      return clip(el.value);
    if (tag === 'select') {
      const o = el.selectedOptions && el.selectedOptions[0];
      if (o) return clip(o.textContent);
    }
    for (const a of ['placeholder', 'title', 'alt', 'name']) {
      const v = el.getAttribute(a);
      if (v && v.trim()) return clip(v);
    }
    if (tag === 'input' || tag === 'textarea') return clip(el.value);
    return clip(el.innerText || el.textContent);
  };
  const kept = [];
  const elements = [];
  for (const el of document.querySelectorAll(sel)) {
    if (kept.length >= 300) break;
    if (!visible(el)) continue;
    kept.push(el);
    elements.push({ ref: kept.length, role: el.getAttribute('role') || implicitRole(el), name: nameOf(el) });
  }
  globalThis.__refs = kept;
  return { url: location.href, title: document.title, elements };
})js";

// (ref) → {x, y} the centre of the element's box in the viewport after
// scrolling it into view, or {gone: true}.
inline constexpr std::string_view kBoxOf = R"js(function (ref) {
  const el = (globalThis.__refs || [])[ref - 1];
  if (!el || !el.isConnected) return { gone: true };
  el.scrollIntoView({ block: 'center', inline: 'center' });
  const r = el.getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
})js";

// (ref, text) → {select: true} when a select took the option (by text, else
// value), {field: true} when a field has the focus with its content selected
// (the caller types over it), {noOption: true}, {notField: true} or {gone: true}.
inline constexpr std::string_view kPrepareType = R"js(function (ref, text) {
  const el = (globalThis.__refs || [])[ref - 1];
  if (!el || !el.isConnected) return { gone: true };
  el.scrollIntoView({ block: 'center', inline: 'center' });
  if (el instanceof HTMLSelectElement) {
    const opts = Array.from(el.options);
    const want = String(text).trim();
    const opt = opts.find((o) => o.textContent.trim() === want) || opts.find((o) => o.value === String(text));
    if (!opt) return { noOption: true };
    el.focus();
    el.value = opt.value;
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
    return { select: true };
  }
  const isField = el instanceof HTMLTextAreaElement ||
    (el instanceof HTMLInputElement && !['button', 'submit', 'reset', 'image', 'checkbox', 'radio', 'file',
      'range', 'color', 'hidden'].includes((el.type || '').toLowerCase()));
  if (!isField && !el.isContentEditable) return { notField: true };
  el.focus();
  if (isField) {
    try { el.select(); } catch (e) {}
  } else {
    const range = document.createRange();
    range.selectNodeContents(el);
    const s = getSelection();
    s.removeAllRanges();
    s.addRange(range);
  }
  return { field: true };
})js";

// () → {url, title} of the current document.
inline constexpr std::string_view kDocumentInfo = R"js(function () {
  return { url: String(location.href), title: String(document.title) };
})js";

}  // namespace pellix::node::browser_ctrl::scripts
