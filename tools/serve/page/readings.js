// The readings of the unit's state: the signal summary on the first screen
// and the raw status blocks.
import { api } from "./client.js";
import { overviewSummary } from "./overview.js";
import { $, dump, el, fresh, readFailed, tabs } from "./view.js";

// ---- Signal summary ------------------------------------------------------------
const signalRows = [["Resolution", "resolution"], ["Frame rate", "frame_rate"], ["VIC", "vic"],
  ["Colour format", "colour_format"], ["HDR", "hdr"], ["Audio channels", "audio_channels"]];
function sinkText(sink) {
  if (!sink.read) return "not read";
  if (!sink.edid_valid) return "no valid EDID";
  return (sink.monitor_name || "a monitor without a name") + (sink.manufacturer ? " (" + sink.manufacturer + ")" : "");
}
export async function readSignal() {
  const box = $("signal");
  try {
    const s = await api("/api/summary");
    $("signal-source").replaceChildren(...signalRows.map(([title, key]) => el("tr", { "data-field": key },
      el("th", { scope: "row", text: title }), el("td", { text: s[key] === null || s[key] === undefined ? "–" : String(s[key]) }))));
    $("signal-sinks").replaceChildren(...s.sinks.map((sink) => el("tr", { "data-sink": sink.port },
      el("th", { scope: "row", text: sink.port.toUpperCase() }), el("td", { text: sinkText(sink) }))));
    overviewSummary(s);
    fresh(box);
  } catch (e) {
    readFailed(box, e, (text) => $("signal-source").replaceChildren(el("tr", {}, el("td", { class: "verdict-bad", text }))));
  }
}
$("signal-refresh").onclick = () => readSignal();

// ---- Status blocks --------------------------------------------------------
const statusNames = ["general", "rx0", "rx1", "rx0-audio", "rx1-audio", "tx0", "tx1", "tx0-sink", "tx1-sink"];
const statusBytes = {};
export const statusTabs = tabs($("status-tabs"), statusNames, (name) => showStatus(name, true));
// The block's last bytes at once, then (when `read`, or never read) afresh.
export function showStatus(name, read) {
  $("status-dump").textContent = statusBytes[name] ? dump(statusBytes[name], $("status-dump")) : "…";
  $("status-dump").dataset.read = statusBytes[name] ? "true" : "false";
  if (read || !statusBytes[name]) readStatus(name);
}
async function readStatus(name) {
  const box = $("status-dump");
  try {
    const s = await api("/api/status/" + name);
    statusBytes[name] = s.bytes;
    if (statusTabs.current() === name) { box.textContent = dump(s.bytes, box); fresh(box); }
  } catch (e) {
    if (statusTabs.current() === name) readFailed(box, e, (text) => { box.textContent = text; });
  }
}
$("status-raw").addEventListener("change", () => { $("status-raw-view").hidden = !$("status-raw").checked; });
$("status-refresh").onclick = () => readStatus(statusTabs.current());
// A block that the server saw change, kept and shown when its tab is open.
export function statusChanged(block, bytes) {
  statusBytes[block] = bytes;
  if (statusTabs.current() === block) { $("status-dump").textContent = dump(bytes, $("status-dump")); fresh($("status-dump")); }
}
