// What every part of the page is built with: elements, the toast, tabs, the
// marks of a stale reading and the hex dumps.
import { problemText, unitLost } from "./client.js";

export const $ = (id) => document.getElementById(id);
export const el = (tag, props = {}, ...children) => {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === "text") node.textContent = v;
    else if (k.startsWith("on")) node.addEventListener(k.slice(2), v);
    else if (v !== undefined && v !== null && v !== false) node.setAttribute(k, v === true ? "" : v);
  }
  for (const c of children) node.append(c);
  return node;
};

// A success is told politely (role=status), a failure at once (role=alert).
// `undo` adds a button that takes the change back, and keeps the toast up
// long enough to reach it.
let toastTimer;
export function toast(text, bad, undo) {
  const t = $("toast");
  const line = el("span", { text });
  const parts = [line];
  if (undo) parts.push(el("button", { type: "button", text: "Undo", onclick: () => { clearToast(); undo(); } }));
  t.setAttribute("role", bad ? "alert" : "status");
  t.setAttribute("aria-live", bad ? "assertive" : "polite");
  t.replaceChildren(...parts);
  t.className = "show" + (bad ? " bad" : "");
  clearTimeout(toastTimer);
  toastTimer = setTimeout(clearToast, undo ? 10000 : bad ? 8000 : 3000);
}
export function clearToast() {
  clearTimeout(toastTimer);
  $("toast").className = "";
  $("toast").replaceChildren();
}
// A failure shown now, cleared when the unit is back (its words would then be
// out of date).
export function clearFailureToast() {
  if ($("toast").classList.contains("bad")) clearToast();
}

// Runs an action, shows its failure; returns its result or undefined.
export async function attempt(action, done, undo) {
  try { const r = await action(); if (done) toast(done, false, undo); return r; }
  catch (e) { toast(problemText(e), true); }
}

// ---- Stale readings ------------------------------------------------------------
// A reading stays on screen when the unit goes away, marked as stale, until
// it is read again.
// The mark is a label beside the section's title, not a fainter reading
// (which would be hard to read, and says nothing to a screen reader).
let staleBecause = "the unit was lost";
function setStale(box, stale) {
  box.dataset.stale = stale ? "true" : "false";
  const mark = box.closest("section").querySelector(".stale-mark");
  if (mark) { mark.hidden = !stale; mark.textContent = "stale: read before " + staleBecause; }
}
export function markReadingsStale(because) {
  if (because) staleBecause = because;
  for (const box of document.querySelectorAll(".reading")) if (box.dataset.read === "true") setStale(box, true);
}
export function fresh(box) {
  box.dataset.read = "true";
  setStale(box, false);
}
// A failed read: a lost unit leaves the last reading stale, anything else
// shows why the read failed.
export function readFailed(box, e, show) {
  if (unitLost(e) && box.dataset.read === "true") setStale(box, true);
  else show(problemText(e));
}

export const hexToBytes = (hex) => new Uint8Array((hex.match(/../g) || []).map((h) => parseInt(h, 16)));
export const bytesToHex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
// An offset-annotated dump: 16 bytes a line, or 8 where that does not fit.
export function dump(hex, box) {
  const bytes = hexToBytes(hex);
  const perLine = box && box.clientWidth < 440 ? 8 : 16;
  let out = "";
  for (let i = 0; i < bytes.length; i += perLine) {
    const line = Array.from(bytes.slice(i, i + perLine), (b) => b.toString(16).padStart(2, "0"));
    out += i.toString(16).padStart(4, "0") + "  " + line.slice(0, 8).join(" ") +
      (perLine > 8 ? "  " + line.slice(8).join(" ") : "") + "\n";
  }
  return out;
}

// Rows of [title, value, class of the value] as a table.
export function fieldTable(rows) {
  return el("table", {}, ...rows.map(([k, v, cls]) => el("tr", {}, el("th", { scope: "row", text: k }), el("td", { text: v, class: cls }))));
}

// ---- Tabs: one row of buttons, arrow keys move between them -------------
export function tabs(container, names, show) {
  const buttons = names.map((name, i) => el("button", {
    type: "button", role: "tab", id: container.id + "-" + name, "aria-selected": i === 0 ? "true" : "false",
    tabindex: i === 0 ? "0" : "-1", text: name, onclick: () => select(i),
  }));
  let current = 0;
  function select(i, focus) {
    buttons.forEach((b, j) => { b.setAttribute("aria-selected", j === i ? "true" : "false"); b.tabIndex = j === i ? 0 : -1; });
    current = i;
    if (focus) buttons[i].focus();
    show(names[i]);
  }
  container.addEventListener("keydown", (e) => {
    if (e.key === "ArrowRight") select((current + 1) % names.length, true);
    else if (e.key === "ArrowLeft") select((current + names.length - 1) % names.length, true);
    else return;
    e.preventDefault();
  });
  container.replaceChildren(...buttons);
  return { current: () => names[current], select };
}
