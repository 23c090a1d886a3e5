// The settings: one control per row of the tool's table, grouped by area.
// A switch for on/off, a select of the words for any other setting that has
// words, a number field showing its range for the rest.
import { api, problemText } from "./client.js";
import { overviewSettings } from "./overview.js";
import { $, attempt, el, toast } from "./view.js";

const settingControls = {};
// Settings whose change switches what a whole room sees or hears.
const wideEffect = new Set(["input-port"]);
const wordOf = (s, v) => {
  if (v === undefined || v === null) return undefined;
  const w = (s.words || []).find((x) => x.value === v);
  return w ? w.word : String(v);
};
// A setting's name in plain words: "logo-led" is "Logo LED".
const acronyms = { edid: "EDID", hdr: "HDR", avi: "AVI", vsi: "VSI", yuv: "YCbCr", bt2020: "BT.2020", "3d": "3D",
  hdcp: "HDCP", htpc: "HTPC", oled: "OLED", led: "LED", cec: "CEC", la: "logical address", arc: "ARC", hbr: "HBR",
  "4k30": "4K30", "4k60": "4K60", algo: "algorithm", autopreset: "automatic preset", baud: "baud" };
const plainLabels = { "input-port": "Input", scale: "Scaling mode", "auto-scale-no-upscale": "Never upscale",
  "auto-switch": "Switch inputs automatically", "auto-switch-priority": "Automatic switch priority" };
export function labelOf(s) {
  if (plainLabels[s.name]) return plainLabels[s.name];
  const words = s.name.split("-").map((w) => acronyms[w] || w).join(" ");
  return words.charAt(0).toUpperCase() + words.slice(1);
}
export const areaOf = (name) => (settingControls[name] ? settingControls[name].row.area : undefined);

// A select applies what was chosen when its list closes (a click in it, or
// Enter), never on a key that only moves through its words: on a closed
// select the arrow keys change the value at once, and one stray key would
// switch the unit. Such a change waits for Enter; leaving the select or
// Escape puts the shown value back.
function applyOnClose(control, apply, revert, note) {
  let keyed = false, pending = false;
  const settle = () => { pending = false; note.dataset.pending = "false"; };
  control.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      if (pending) { e.preventDefault(); settle(); apply(); }
      return;
    }
    if (e.key === "Escape" && pending) { settle(); revert(); return; }
    // Alt+Down, F4 and Space open the list: what is chosen there is applied
    // as it closes.
    keyed = !(e.altKey || e.key === " " || e.key === "F4");
  });
  control.addEventListener("mousedown", () => { keyed = false; });
  control.addEventListener("change", () => {
    if (!keyed) { settle(); apply(); return; }
    keyed = false;
    pending = true;
    note.dataset.pending = "true";
  });
  control.addEventListener("blur", () => { if (pending) { settle(); revert(); } });
}

// Asks before a change of wide effect whose value before is unknown (so
// that it could not be undone).
function confirmChange(s, value) {
  const dialog = $("change-dialog");
  $("change-question").textContent = "Set " + labelOf(s) + " to " + value + "? What was set before is not known, so this cannot be undone.";
  dialog.showModal();
  return new Promise((resolve) => {
    const done = (answer) => () => { dialog.close(); resolve(answer); };
    $("change-cancel").onclick = done(false);
    $("change-confirm").onclick = done(true);
    dialog.oncancel = done(false);
  });
}
const heldValue = (s) => (s.unit_value !== undefined ? s.unit_value : s.last_set);
function currentText(s) {
  const v = heldValue(s);
  // null: the unit holds a byte that stands for none of the setting's values.
  if (v === undefined || v === null) return "unknown";
  const w = (s.words || []).find((x) => x.value === v);
  return (w ? w.word : String(v)) + (s.unit_value !== undefined ? "" : " (set here)");
}
function settingRow(s) {
  const id = "setting-" + s.name;
  const current = el("span", { class: "muted now", id: id + "-current" });
  let control, sync;
  const apply = async (value, revert) => {
    // A change of wide effect can be taken back from its toast; where the
    // value before is not known, it is asked for first.
    const before = wordOf(s, heldValue(s));
    if (wideEffect.has(s.name) && before === undefined && !(await confirmChange(s, value))) {
      if (revert) revert();
      return;
    }
    const undo = wideEffect.has(s.name) && before !== undefined && before !== String(value) ? () => apply(before) : undefined;
    const r = await attempt(() => api("/api/settings/" + s.name, { value }), labelOf(s) + ": " + value, undo);
    if (r) { s.last_set = r.value; if (s.unit_value !== undefined) refreshSettings(); else show(s); }
    else if (revert) revert();
  };
  if (s.switch) {
    control = el("input", { type: "checkbox", id, role: "switch", "aria-describedby": id + "-help" });
    sync = (row) => { control.checked = heldValue(row) === 1; };
    control.addEventListener("change", () => apply(control.checked ? "on" : "off", () => { control.checked = !control.checked; }));
  } else if ((s.words || []).length) {
    const unknown = el("option", { value: "", text: "unknown", disabled: true });
    control = el("select", { id, "aria-describedby": id + "-help" }, unknown,
      ...s.words.map((w) => el("option", { value: w.word, text: w.word })));
    sync = (row) => {
      const w = row.words.find((x) => x.value === heldValue(row));
      control.value = w ? w.word : "";
    };
    applyOnClose(control, () => { if (control.value) apply(control.value, () => sync(s)); }, () => sync(s), current);
  } else {
    const range = s.minimum + "–" + s.maximum;
    const input = el("input", { type: "number", id, min: s.minimum, max: s.maximum, step: 1, placeholder: range,
      "aria-describedby": id + "-help " + id + "-range" });
    const button = el("button", { type: "button", text: "Set", "aria-label": "Set " + s.name,
      onclick: () => { if (input.value !== "") apply(Number(input.value)); } });
    input.addEventListener("keydown", (e) => { if (e.key === "Enter") button.click(); });
    control = el("span", { class: "control" }, input, el("span", { class: "range", id: id + "-range", text: range }), button);
    sync = () => {};
  }
  const show = (row) => { current.textContent = "now: " + currentText(row); sync(row); };
  // The plain words first, the command line's name beside them for whoever
  // types it.
  const labelNode = el("label", { for: id }, el("strong", { text: labelOf(s) }), " ",
    el("code", { class: "muted name", text: s.name }));
  const wrap = el("div", { class: "setting", "data-setting": s.name },
    labelNode, el("span", { class: "control" }, current, control),
    el("span", { class: "help muted", id: id + "-help", text: s.help }));
  show(s);
  settingControls[s.name] = { show, control, row: s };
  return wrap;
}
// The group of an area, made at the end for an area the page does not know.
function groupOf(area) {
  let group = document.querySelector('#settings fieldset[data-area="' + CSS.escape(area) + '"]');
  if (!group) {
    group = el("fieldset", { class: "group", "data-area": area }, el("legend", { text: area }), el("div", { class: "settings" }));
    $("settings").append(group);
  }
  return group.querySelector(".settings");
}
// The values the settings hold, read again; with `build`, first their
// controls.
export async function refreshSettings(build) {
  try {
    const r = await api("/api/settings");
    if (build) for (const s of r.settings) groupOf(s.area || "Other settings").append(settingRow(s));
    for (const s of r.settings) {
      const c = settingControls[s.name];
      if (!c) continue;
      // A value no longer reported (after a reset) is no longer known.
      for (const key of ["last_set", "last_set_at", "last_set_by"]) if (!(key in s)) delete c.row[key];
      Object.assign(c.row, s);
      c.show(c.row);
    }
    overviewSettings(r.settings, r.virtual);
  } catch (e) { toast(problemText(e), true); }
}
