// The controls that send a command rather than set one value: the hot-plug
// pulse, OSD text and parameters, raw CEC, info-frame injection, the EDID
// custom table and Dolby Vision switches, the scaler ports, and the factory
// reset behind its confirmation.
import { api } from "./client.js";
import { refreshSettings } from "./settings.js";
import { $, attempt } from "./view.js";

$("hotplug").onclick = () => attempt(() => api("/api/hotplug", {}), "hot-plug pulse sent");

$("osd-form").onsubmit = (e) => {
  e.preventDefault();
  attempt(() => api("/api/osd/text", { text: $("osd-text").value, first: Number($("osd-first").value || 0),
    second: Number($("osd-second").value || 0), state: $("osd-state").checked }), "OSD text sent");
};
$("cec-form").onsubmit = (e) => {
  e.preventDefault();
  attempt(() => api("/api/cec", { bytes: $("cec-bytes").value }), "CEC message sent");
};
$("send-form").onsubmit = (e) => {
  e.preventDefault();
  const kind = $("send-kind").value;
  attempt(() => api("/api/infoframes/" + kind, { bytes: $("send-bytes").value, fix_checksum: $("send-fix").checked }),
    kind.toUpperCase() + " info-frame sent");
};
const numbers = (text) => text.trim().split(/[\s,]+/).filter(Boolean).map(Number);
$("table-form").onsubmit = (e) => {
  e.preventDefault();
  attempt(() => api("/api/edid/custom-table", { first: Number($("table-first").value), second: Number($("table-second").value) }),
    "EDID custom table set");
};
$("dolby-form").onsubmit = (e) => {
  e.preventDefault();
  attempt(() => api("/api/edid/dolby-vision", { values: [1, 2, 3].map((i) => $("dolby-" + i).checked) }),
    "Dolby Vision switches set");
};
$("scaler-form").onsubmit = (e) => {
  e.preventDefault();
  const port = $("scaler-port").value;
  attempt(() => api("/api/scaler/" + port, { values: numbers($("scaler-values").value) }), "scaler port " + port + " set");
};
$("osdparam-form").onsubmit = (e) => {
  e.preventDefault();
  attempt(() => api("/api/osd/params", { values: numbers($("osdparam-values").value) }), "OSD parameters sent");
};

const dialog = $("reset-dialog");
$("reset-open").onclick = () => dialog.showModal();
$("reset-cancel").onclick = () => dialog.close();
$("reset-confirm").onclick = async () => {
  dialog.close();
  const r = await attempt(() => api("/api/factory-reset", { confirm: true, level: Number($("reset-level").value || 0) }),
    "factory reset done");
  if (r) refreshSettings();
};
