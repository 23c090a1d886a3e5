// The band at the top: the selected input and the overrides that are on, each
// as last set (the unit cannot be asked for its settings, so the panel says
// when and by whom), the source's format and the sinks on each transmitter.
// It follows the settings, the summary and the change events.
import { $, el, fresh } from "./view.js";

// The overrides, with the words of their chip: a switch is shown while on, a
// number while not 0 (its power-on value).
const overrides = {
  "hdr-disable": () => "HDR off", "hdr-custom": () => "custom HDR frame",
  "avi-disable": () => "AVI frame off", "avi-custom": () => "custom AVI frame",
  "vsi-disable": () => "vendor frame off", "vsi-custom": () => "custom vendor frame",
  "auto-scale-no-upscale": () => "no upscaling", scale: (v) => "scaling mode " + v,
  "autopreset-4k30": (v) => "4K30 preset " + v, "autopreset-4k60": (v) => "4K60 preset " + v,
  "autopreset-4k60-hdr": (v) => "4K60 HDR preset " + v,
};
let settings = [];
const sent = new Map();  // what the change events told of that has no setting: key -> {text, at, by}
let isVirtual = false;

const clock = (ms) => new Date(ms).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });
const byWhom = (by) => (by === "panel" ? "by the panel" : "by another program");
function provenance(s) {
  if (s.last_set_at) return "as set at " + clock(s.last_set_at) + " " + byWhom(s.last_set_by);
  if (s.unit_value !== undefined) return "as the virtual unit holds it";
  return "not set since start";
}
const held = (s) => (s.unit_value !== undefined && s.unit_value !== null ? s.unit_value : s.last_set);
const chip = (text, note, cls) => el("span", { class: "chip" + (cls ? " " + cls : "") },
  el("strong", { text }), " ", el("span", { class: "when", text: note }));

function showSettings() {
  const input = settings.find((s) => s.name === "input-port");
  if (input) {
    const value = held(input);
    const word = (input.words || []).find((w) => w.value === value);
    $("overview-input").replaceChildren(value === undefined
      ? chip("unknown", "not set since start", "unknown")
      : chip(word ? word.word : String(value), provenance(input)));
  }
  const chips = [];
  for (const s of settings) {
    const words = overrides[s.name];
    const value = held(s);
    if (!words || value === undefined || value === null || value === 0) continue;
    chips.push(chip(words(value), provenance(s)));
  }
  for (const { text, at, by } of sent.values()) chips.push(chip(text, "as set at " + clock(at) + " " + byWhom(by)));
  const known = isVirtual || settings.some((s) => overrides[s.name] && s.last_set_at);
  if (!chips.length) chips.push(known ? chip("none on", "", "unknown") : chip("none", "not set since start", "unknown"));
  $("overview-overrides").replaceChildren(...chips);
}

export function overviewSettings(rows, virtual) {
  settings = rows;
  isVirtual = virtual;
  showSettings();
}

// A change event with no setting of its own: a frame sent, a scaler port set.
export function overviewChange(name, d) {
  const at = d.at || Date.now();
  if (name === "infoframe") sent.set("frame-" + d.frame, { text: "custom " + String(d.frame).toUpperCase() + " frame sent", at, by: d.by });
  else if (name === "scaler") sent.set("scaler-" + d.port, { text: "scaler port " + d.port + " set", at, by: d.by });
  else if (name === "reset") sent.clear();
  else return;
  showSettings();
}

export function overviewSummary(s) {
  const parts = [s.resolution && s.frame_rate ? s.resolution + " " + s.frame_rate : s.resolution,
    s.colour_format, s.hdr, s.audio_channels ? s.audio_channels + " audio channels" : null].filter(Boolean);
  $("overview-source").textContent = parts.length ? parts.join(" · ") : "no signal described";
  $("overview-sinks").replaceChildren(...s.sinks.map((sink) => el("span", { class: "chip" },
    el("strong", { text: sink.port.toUpperCase() }), " ",
    el("span", { text: sink.read && sink.edid_valid ? sink.monitor_name || "a monitor without a name" : sink.read ? "no valid EDID" : "not read" }))));
  fresh($("overview-band"));
}
