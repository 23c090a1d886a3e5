// The control panel's page: its parts, each in a module of its own, and what
// ties them together: the server's events, and reading everything at start
// and whenever the unit is back.
import "./commands.js";
import { api, listen, token, tokenRefused, userText } from "./client.js";
import { loadVersion, noteSeen, showConnection, showVirtual } from "./connection.js";
import { edidTabs, frameTabs, readEdid, readFrame } from "./frames_edid.js";
import { overviewChange } from "./overview.js";
import { readSignal, showStatus, statusChanged, statusTabs } from "./readings.js";
import { areaOf, refreshSettings } from "./settings.js";
import { addMessage, addWire } from "./wire.js";

// An EDID written (or what shapes one): the sinks' names on the first screen
// and the EDID shown.
function edidChanged() {
  readSignal();
  readEdid(edidTabs.current());
}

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
  // Every change made to the unit, by this page, another page or another
  // program, is an event: what it may have changed is read again.
  // Another input selected: another source, so another signal; a setting of
  // the EDID area: another EDID for the source.
  setting: (d) => {
    refreshSettings();
    if (d.setting === "input-port") readSignal();
    if (areaOf(d.setting) === "EDID") edidChanged();
  },
  reset: (d) => { overviewChange("reset", d); refreshSettings(); edidChanged(); },
  edid: edidChanged,
  hotplug: edidChanged,
  "edid-table": edidChanged,
  "dolby-vision": edidChanged,
  infoframe: (d) => { overviewChange("infoframe", d); readFrame(frameTabs.current()); },
  scaler: (d) => overviewChange("scaler", d),
  seen: noteSeen,
  // Which stream is open, for whoever waits for the trace to flow.
  opened: (traced) => { document.body.dataset.events = traced ? "traced" : "plain"; },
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

// What scrolls into view (the focus, a link's target) stops below the sticky
// header, however many lines it takes; on a phone the header is not sticky.
new ResizeObserver(() => {
  const header = document.querySelector("header");
  const sticky = getComputedStyle(header).position === "sticky";
  document.documentElement.style.scrollPaddingTop = sticky ? header.offsetHeight + 8 + "px" : "0px";
}).observe(document.querySelector("header"));

if (!token) showConnection(false, "no token in the address", tokenRefused, "token");
// Whether the unit is virtual is known even while it is away.
api("/api/connection").then((c) => showVirtual(c.virtual)).catch(() => {});
loadVersion();
readSignal();
refreshSettings(true);
showStatus("general");
readFrame("hdr");
readEdid("tx0");
// A server that stopped may come back (restarted): then everything is read
// again, as after the unit's return.
listen(handlers, (reason, sentence, kind) => { unitSeenLost = true; showConnection(false, reason, sentence, kind); });
