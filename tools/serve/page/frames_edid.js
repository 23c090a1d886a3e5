// The info-frames the unit receives, decoded, and the four EDIDs: read,
// summed up, downloaded, and a custom one written from a file.
import { api } from "./client.js";
import { $, attempt, bytesToHex, dump, el, fieldTable, fresh, hexToBytes, readFailed, tabs, toast } from "./view.js";

// ---- Info-frames ----------------------------------------------------------
const frameNames = ["hdr", "avi", "audio", "spd", "hvs", "vsi"];
const acronyms = { eotf: "EOTF", max_cll: "MaxCLL", max_fall: "MaxFALL", vic: "VIC", hdmi_vic: "HDMI VIC",
  oui: "IEEE OUI", spd: "SPD" };
const label = (key) => acronyms[key] || key.replace(/_/g, " ").replace(/^./, (c) => c.toUpperCase());
function valueText(v) {
  if (v === null || v === undefined) return "–";
  if (Array.isArray(v)) return v.map(valueText).join(", ");
  if (typeof v === "object") {
    if ("name" in v) return v.name + ("code" in v ? " (" + v.code + ")" : "");
    return Object.entries(v).map(([k, x]) => k + " " + valueText(x)).join(" ");
  }
  if (typeof v === "boolean") return v ? "yes" : "no";
  return String(v);
}
export const frameTabs = tabs($("infoframe-tabs"), frameNames, (name) => readFrame(name));
export async function readFrame(name) {
  const box = $("infoframe");
  if (box.dataset.frame !== name) box.replaceChildren(el("p", { class: "muted", text: "reading…" }));
  try {
    const f = await api("/api/infoframes/" + name);
    if (frameTabs.current() !== name) return;
    const rows = [
      ["Frame", f.name + (f.kind === "none" ? "" : " (type 0x" + f.type.toString(16) + ", version " + f.version + ", length " + f.length + ")")],
      ["Checksum", f.kind === "none" ? "–" : (f.checksum_valid ? "valid" : "wrong") , f.checksum_valid ? "verdict-ok" : "verdict-bad"],
    ];
    for (const [k, v] of Object.entries(f.fields || {})) rows.push([label(k), valueText(v)]);
    box.replaceChildren(fieldTable(rows), el("pre", { text: dump(f.bytes || "", box) }));
    box.dataset.frame = name;
    fresh(box);
  } catch (e) {
    if (box.dataset.frame !== name) box.dataset.read = "false";
    readFailed(box, e, (text) => { box.replaceChildren(el("p", { class: "verdict-bad", text })); delete box.dataset.frame; });
  }
}
$("infoframe-refresh").onclick = () => readFrame(frameTabs.current());

// ---- EDIDs ----------------------------------------------------------------
const edidNames = ["tx0", "tx1", "rx0", "rx1"];
let downloadUrl;
// An extension that the base block announces but the image does not hold
// is missing (null), not a wrong checksum.
function checksumRow(e) {
  const extensions = e.extension_checksums_valid || [];
  const wrong = !e.checksum_valid || extensions.some((valid) => valid === false);
  const missing = extensions.filter((valid) => valid === null).length;
  const text = (wrong ? "wrong" : "valid") +
    (missing ? ", " + missing + (missing > 1 ? " extensions" : " extension") + " missing from the image" : "");
  return ["Checksums", text, wrong || missing ? "verdict-bad" : "verdict-ok"];
}
export const edidTabs = tabs($("edid-tabs"), edidNames, (name) => readEdid(name));
export async function readEdid(name) {
  const box = $("edid");
  const link = $("edid-download");
  if (box.dataset.edid !== name) {
    link.hidden = true;
    box.replaceChildren(el("p", { class: "muted", text: "reading… (about a second)" }));
  }
  try {
    const e = await api("/api/edid/" + name.slice(0, 2) + "/" + name.slice(2));
    if (edidTabs.current() !== name) return;
    const t = e.preferred_timing;
    const rows = [
      ["Monitor name", e.monitor_name || "–"],
      ["Manufacturer", e.manufacturer + ", product " + e.product_code],
      ["Serial number", String(e.serial_number) + (e.serial_text ? " (" + e.serial_text + ")" : "")],
      ["Made", e.model_year ? "model year " + e.year : (e.week ? "week " + e.week + " of " : "") + e.year],
      ["EDID version", String(e.version)],
      ["Preferred timing", t ? t.width + "×" + t.height + (t.interlaced ? "i" : "p") + " at " + Number(t.refresh_hz).toFixed(2) + " Hz" : "–"],
      ["Extension blocks", String(e.extension_count)],
      checksumRow(e),
    ];
    box.replaceChildren(fieldTable(rows));
    box.dataset.edid = name;
    fresh(box);
    if (downloadUrl) URL.revokeObjectURL(downloadUrl);
    downloadUrl = URL.createObjectURL(new Blob([hexToBytes(e.bytes)], { type: "application/octet-stream" }));
    link.href = downloadUrl;
    link.download = "edid-" + name + ".bin";
    link.hidden = false;
  } catch (err) {
    if (box.dataset.edid !== name) box.dataset.read = "false";
    readFailed(box, err, (text) => {
      link.hidden = true;
      box.replaceChildren(el("p", { class: "verdict-bad", text }));
      delete box.dataset.edid;
    });
  }
}
$("edid-refresh").onclick = () => readEdid(edidTabs.current());
$("edid-upload").onclick = async () => {
  const file = $("edid-file").files[0];
  if (!file) return toast("choose an EDID file first", true);
  if (file.size > 256) return toast("an EDID file has 128 or 256 bytes; this one has " + file.size, true);
  const bytes = new Uint8Array(await file.arrayBuffer());
  const target = $("edid-target").value;
  const button = $("edid-upload");
  button.disabled = true;
  button.textContent = "Writing…";
  // What it changed is read again at the server's "edid" event.
  await attempt(() => api("/api/edid/custom/" + target, { bytes: bytesToHex(bytes), force: $("edid-force").checked }),
    "EDID written to target " + target);
  button.disabled = false;
  button.textContent = "Write";
};
