// The header: whether the unit answers, its firmware and the library's
// version, and the virtual unit's plug.
import { api, offlineSentence, problemText, unitLost, userText } from "./client.js";
import { $, attempt, clearFailureToast, markReadingsStale, toast } from "./view.js";

// When the unit last answered (an event while it was connected).
let lastSeen;
let connectedNow = false;
export function noteSeen() { if (connectedNow) lastSeen = new Date(); }
const clock = (d) => d.toLocaleTimeString([], { hour: "2-digit", minute: "2-digit", second: "2-digit" });

// What the page can change is off while the unit (or the panel's server)
// is away: a click could only fail.
function enableControls(on) {
  for (const f of document.querySelectorAll("fieldset.group, fieldset.changes")) f.disabled = !on;
}

// The badge in one sentence; the reason, as the library gave it, behind the
// toggle below the header, with when the unit was last seen. `sentence`
// replaces the unit's for a problem of the panel itself: its server stopped
// (`kind` "server") or the page's token refused ("token").
export function showConnection(connected, reason, sentence, kind = "unit") {
  const c = $("connection");
  const text = connected ? "Unit connected" : sentence || offlineSentence;
  connectedNow = connected;
  if (connected) { lastSeen = new Date(); clearFailureToast(); }
  c.className = "pill " + (connected ? "ok" : "bad");
  c.textContent = text;
  c.title = text;
  $("offline").hidden = connected;
  $("refused").hidden = kind !== "token";
  $("away-note").textContent = kind === "token" ? "" :
    "Reconnecting…" + (lastSeen ? ", last seen at " + clock(lastSeen) : "") +
    ". The controls are off until " + (kind === "server" ? "the panel's server" : "the unit") + " is back.";
  $("connection-reason").textContent = reason ? userText(reason) : "(no reason given)";
  enableControls(connected);
  if (!connected) markReadingsStale(kind === "server" ? "the panel's server stopped" : "the unit was lost");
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
