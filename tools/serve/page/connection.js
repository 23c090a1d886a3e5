// The header: whether the unit answers, its firmware and the library's
// version, and the virtual unit's plug.
import { api, offlineSentence, problemText, unitLost, userText } from "./client.js";
import { $, attempt, markReadingsStale, toast } from "./view.js";

// The badge in one sentence; the reason, as the library gave it, behind the
// toggle below the header. `sentence` replaces the unit's for a problem of
// the panel itself (no token, no server).
export function showConnection(connected, reason, sentence) {
  const c = $("connection");
  const text = connected ? "Unit connected" : sentence || offlineSentence;
  c.className = "pill " + (connected ? "ok" : "bad");
  c.textContent = text;
  c.title = text;
  $("offline").hidden = connected;
  $("connection-reason").textContent = reason ? userText(reason) : "(no reason given)";
  if (!connected) markReadingsStale();
}
export function showVirtual(virtual) {
  $("virtual-controls").hidden = !virtual;
  $("virtual-note").hidden = !virtual;
}
export async function loadVersion() {
  try {
    const v = await api("/api/version");
    $("firmware").textContent = v.firmware || "(empty)";
    $("library").textContent = "· library " + v.library + (v.virtual ? " · virtual unit" : "");
    showVirtual(v.virtual);
  } catch (e) {
    $("firmware").textContent = "unknown";
    if (!unitLost(e)) toast(problemText(e), true);
  }
}

$("unplug").onclick = () => attempt(() => api("/api/virtual/plug", { plugged: false }), "virtual unit unplugged");
$("plug").onclick = () => attempt(() => api("/api/virtual/plug", { plugged: true }), "virtual unit plugged back");
