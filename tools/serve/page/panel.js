// The control panel's page: its parts, each in a module of its own, and what
// ties them together: the server's events, and reading everything at start
// and whenever the unit is back.
import "./commands.js";
import { api, listen, token, userText } from "./client.js";
import { loadVersion, showConnection, showVirtual } from "./connection.js";
import { edidTabs, frameTabs, readEdid, readFrame } from "./frames_edid.js";
import { readSignal, showStatus, statusChanged, statusTabs } from "./readings.js";
import { refreshSettings } from "./settings.js";
import { addMessage, addWire } from "./wire.js";

let unitSeenLost = false;
const handlers = {
  connection: (d) => {
    // The first event tells what the start already read; a return after a
    // loss reads everything again.
    const wasLost = unitSeenLost;
    unitSeenLost = !d.connected;
    // `detail` holds the library's own words; `reason` what the user can do.
    showConnection(d.connected, d.detail || d.reason);
    if (d.connected && wasLost) readEverything();
  },
  status: (d) => statusChanged(d.block, d.bytes),
  trace: addWire,
  message: (d) => addMessage(userText(d.text)),
  // Another input selected: another source, so another signal.
  setting: (d) => { refreshSettings(); if (d.setting === "input-port") readSignal(); },
  reset: () => refreshSettings(),
  // Another program sharing the unit wrote an EDID, sent an info-frame or a
  // CEC message, or the panel missed some of its changes.
  unit_changed: () => readEverything(),
  lost: (d) => addMessage("(" + d.events + " events were dropped: the page fell behind)"),
};

// Everything on screen that comes from the unit, read afresh: at start and
// whenever the unit is back.
function readEverything() {
  loadVersion();
  readSignal();
  refreshSettings();
  showStatus(statusTabs.current(), true);
  readFrame(frameTabs.current());
  readEdid(edidTabs.current());
}

if (!token) showConnection(false, "no token in the address", "This page has no token: open the address that solvic serve printed");
// Whether the unit is virtual is known even while it is away.
api("/api/connection").then((c) => showVirtual(c.virtual)).catch(() => {});
loadVersion();
readSignal();
refreshSettings(true);
showStatus("general");
readFrame("hdr");
readEdid("tx0");
listen(handlers, (reason, sentence) => showConnection(false, reason, sentence));
