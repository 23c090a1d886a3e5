"use strict";
(() => {
  // The token comes with the address the tool printed; keep it for this tab
  // and take it out of the address bar and the history.
  const params = new URLSearchParams(location.search);
  let token = params.get("token") || sessionStorage.getItem("solvic-token") || "";
  if (params.has("token")) {
    sessionStorage.setItem("solvic-token", token);
    history.replaceState(null, "", location.pathname);
  }
  const $ = (id) => document.getElementById(id);
  const el = (tag, props = {}, ...children) => {
    const node = document.createElement(tag);
    for (const [k, v] of Object.entries(props)) {
      if (k === "text") node.textContent = v;
      else if (k.startsWith("on")) node.addEventListener(k.slice(2), v);
      else if (v !== undefined && v !== null && v !== false) node.setAttribute(k, v === true ? "" : v);
    }
    for (const c of children) node.append(c);
    return node;
  };

  let toastTimer;
  function toast(text, bad) {
    const t = $("toast");
    t.textContent = text;
    t.className = "show" + (bad ? " bad" : "");
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => { t.className = ""; }, bad ? 8000 : 3000);
  }

  async function api(path, body) {
    const init = { headers: { Authorization: "Bearer " + token }, cache: "no-store" };
    if (body !== undefined) {
      init.method = "POST";
      init.headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(body);
    }
    let res;
    try { res = await fetch(path, init); }
    catch (e) { throw new Error(serverGone); }
    const data = await res.json().catch(() => ({}));
    if (!res.ok) {
      const err = new Error(data.error || ("HTTP " + res.status));
      err.status = res.status;
      err.failure = data.failure;
      throw err;
    }
    return data;
  }
  // Runs an action, shows its failure; returns its result or undefined.
  async function attempt(action, done) {
    try { const r = await action(); if (done) toast(done); return r; }
    catch (e) { toast(problemText(e), true); }
  }

  // ---- Words for the user ----------------------------------------------------
  const offlineSentence = "The unit is not connected: check the USB cable";
  const serverGone = "The panel's server does not answer: is solvic serve still running?";
  // The library's failures after which the unit is out of reach: the panel's
  // server reopens the connection by itself, so the user can only check the
  // cable.
  const lostFailures = new Set(["no_unit", "open", "write", "read", "no_answer"]);
  const unitLost = (e) => lostFailures.has(e.failure);
  // The library's text without the advice it gives to programs ("call
  // usbClose() ..."): the panel's server does that itself.
  function userText(text) {
    const kept = String(text).split(/;\s+/).filter((part) => !/\bcall [A-Za-z_]\w*\(\)/.test(part)).join("; ").trim();
    return kept && !/[.!?:]$/.test(kept) ? kept + "." : kept;
  }
  function problemText(e) {
    return unitLost(e) ? offlineSentence + "." : userText(e.message);
  }

  // ---- Stale readings ------------------------------------------------------------
  // A reading stays on screen when the unit goes away, marked as stale, until
  // it is read again.
  function setStale(box, stale) {
    box.dataset.stale = stale ? "true" : "false";
    const mark = box.closest("section").querySelector(".stale-mark");
    if (mark) mark.hidden = !stale;
  }
  function markReadingsStale() {
    for (const box of document.querySelectorAll(".reading")) if (box.dataset.read === "true") setStale(box, true);
  }
  function fresh(box) {
    box.dataset.read = "true";
    setStale(box, false);
  }
  // A failed read: a lost unit leaves the last reading stale, anything else
  // shows why the read failed.
  function readFailed(box, e, show) {
    if (unitLost(e) && box.dataset.read === "true") setStale(box, true);
    else show(problemText(e));
  }

  const hexToBytes = (hex) => new Uint8Array((hex.match(/../g) || []).map((h) => parseInt(h, 16)));
  const bytesToHex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  // An offset-annotated dump: 16 bytes a line, or 8 where that does not fit.
  function dump(hex, box) {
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

  // ---- Tabs: one row of buttons, arrow keys move between them -------------
  function tabs(container, names, show) {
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

  // ---- Connection and version ---------------------------------------------
  // The badge in one sentence; the reason, as the library gave it, behind the
  // toggle below the header. `sentence` replaces the unit's for a problem of
  // the panel itself (no token, no server).
  function showConnection(connected, reason, sentence) {
    const c = $("connection");
    const text = connected ? "Unit connected" : sentence || offlineSentence;
    c.className = "pill " + (connected ? "ok" : "bad");
    c.textContent = text;
    c.title = text;
    $("offline").hidden = connected;
    $("connection-reason").textContent = reason ? userText(reason) : "(no reason given)";
    if (!connected) markReadingsStale();
  }
  function showVirtual(virtual) {
    $("virtual-controls").hidden = !virtual;
    $("virtual-note").hidden = !virtual;
  }
  async function loadVersion() {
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

  // ---- Signal summary ------------------------------------------------------------
  const signalRows = [["Resolution", "resolution"], ["Frame rate", "frame_rate"], ["VIC", "vic"],
    ["Colour format", "colour_format"], ["HDR", "hdr"], ["Audio channels", "audio_channels"]];
  function sinkText(sink) {
    if (!sink.read) return "not read";
    if (!sink.edid_valid) return "no valid EDID";
    return (sink.monitor_name || "a monitor without a name") + (sink.manufacturer ? " (" + sink.manufacturer + ")" : "");
  }
  async function readSignal() {
    const box = $("signal");
    try {
      const s = await api("/api/summary");
      $("signal-source").replaceChildren(...signalRows.map(([title, key]) => el("tr", { "data-field": key },
        el("th", { scope: "row", text: title }), el("td", { text: s[key] === null || s[key] === undefined ? "–" : String(s[key]) }))));
      $("signal-sinks").replaceChildren(...s.sinks.map((sink) => el("tr", { "data-sink": sink.port },
        el("th", { scope: "row", text: sink.port.toUpperCase() }), el("td", { text: sinkText(sink) }))));
      fresh(box);
    } catch (e) {
      readFailed(box, e, (text) => $("signal-source").replaceChildren(el("tr", {}, el("td", { class: "verdict-bad", text }))));
    }
  }
  $("signal-refresh").onclick = () => readSignal();

  // ---- Status blocks --------------------------------------------------------
  const statusNames = ["general", "rx0", "rx1", "rx0-audio", "rx1-audio", "tx0", "tx1", "tx0-sink", "tx1-sink"];
  const statusBytes = {};
  const statusTabs = tabs($("status-tabs"), statusNames, (name) => showStatus(name, true));
  function showStatus(name, read) {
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
  $("status-refresh").onclick = () => readStatus(statusTabs.current());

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
  function fieldTable(rows) {
    return el("table", {}, ...rows.map(([k, v, cls]) => el("tr", {}, el("th", { scope: "row", text: k }), el("td", { text: v, class: cls }))));
  }
  const frameTabs = tabs($("infoframe-tabs"), frameNames, (name) => readFrame(name));
  async function readFrame(name) {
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
  const edidTabs = tabs($("edid-tabs"), edidNames, (name) => readEdid(name));
  async function readEdid(name) {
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
    const ok = await attempt(() => api("/api/edid/custom/" + target, { bytes: bytesToHex(bytes), force: $("edid-force").checked }),
      "EDID written to target " + target);
    button.disabled = false;
    button.textContent = "Write";
    if (ok) {
      readEdid(edidTabs.current());
      readSignal();  // the target may be a sink's EDID, whose name is on the first screen
    }
  };

  // ---- Settings: one control per row of the tool's table, grouped by area ----
  // A switch for on/off, a select of the words for any other setting that has
  // words, a number field showing its range for the rest.
  const settingControls = {};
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
    const current = el("span", { class: "muted", id: id + "-current" });
    let control, sync;
    const apply = async (value, revert) => {
      const r = await attempt(() => api("/api/settings/" + s.name, { value }), s.name + " = " + value);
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
      control.addEventListener("change", () => { if (control.value) apply(control.value, () => sync(s)); });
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
    const labelNode = el("label", { for: id }, el("strong", { text: s.name }));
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
  async function refreshSettings(build) {
    try {
      const r = await api("/api/settings");
      if (build) for (const s of r.settings) groupOf(s.area || "Other settings").append(settingRow(s));
      for (const s of r.settings) {
        const c = settingControls[s.name];
        if (!c) continue;
        Object.assign(c.row, s);
        c.show(c.row);
      }
    } catch (e) { toast(problemText(e), true); }
  }
  $("hotplug").onclick = () => attempt(() => api("/api/hotplug", {}), "hot-plug pulse sent");

  // ---- OSD, CEC, info-frame sending, factory reset ---------------------------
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
  $("unplug").onclick = () => attempt(() => api("/api/virtual/plug", { plugged: false }), "virtual unit unplugged");
  $("plug").onclick = () => attempt(() => api("/api/virtual/plug", { plugged: true }), "virtual unit plugged back");

  // ---- Wire view and messages -------------------------------------------------
  const wireLines = [];
  function addWire(t) {
    if ((t.poll && !$("wire-poll").checked) || $("wire-pause").checked) return;
    const arrow = { sent: ">", received: "<", opened: "+", closed: "-" }[t.direction] || "?";
    const text = t.ms.toFixed(3).padStart(11) + " ms  " + arrow + " " + t.direction.padEnd(8) +
      " status " + String(t.status).padEnd(3) + " " + t.bytes + "\n";
    const line = el("span", { class: t.status !== 0 ? "fail" : t.direction, text });
    wireLines.push(line);
    const wire = $("wire");
    const atBottom = wire.scrollTop + wire.clientHeight >= wire.scrollHeight - 4;
    wire.append(line);
    while (wireLines.length > 400) wireLines.shift().remove();
    if (atBottom) wire.scrollTop = wire.scrollHeight;
  }
  $("wire-clear").onclick = () => { wireLines.length = 0; $("wire").replaceChildren(); };
  function addMessage(text) {
    const m = $("messages");
    m.append(new Date().toLocaleTimeString() + "  " + text + "\n");
    m.scrollTop = m.scrollHeight;
  }

  // ---- Events: read with fetch, so that the token goes in a header ------------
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
    status: (d) => {
      statusBytes[d.block] = d.bytes;
      if (statusTabs.current() === d.block) { $("status-dump").textContent = dump(d.bytes, $("status-dump")); fresh($("status-dump")); }
    },
    trace: addWire,
    message: (d) => addMessage(userText(d.text)),
    // Another input selected: another source, so another signal.
    setting: (d) => { refreshSettings(); if (d.setting === "input-port") readSignal(); },
    reset: () => refreshSettings(),
    lost: (d) => addMessage("(" + d.events + " events were dropped: the page fell behind)"),
  };
  function handleEvent(chunk) {
    let name = "message", data = "";
    for (const line of chunk.split("\n")) {
      if (line.startsWith("event: ")) name = line.slice(7);
      else if (line.startsWith("data: ")) data += line.slice(6);
    }
    if (!data || !handlers[name]) return;
    try { handlers[name](JSON.parse(data)); } catch (e) { /* a malformed event is skipped */ }
  }
  async function listen() {
    for (;;) {
      try {
        const res = await fetch("/api/events", { headers: { Authorization: "Bearer " + token }, cache: "no-store" });
        if (res.status === 401) {
          showConnection(false, "the server refused the token", "This page has no valid token: open the address that solvic serve printed");
          return;
        }
        if (!res.ok) throw new Error((await res.json().catch(() => ({}))).error || "HTTP " + res.status);
        const reader = res.body.getReader();
        const decoder = new TextDecoder();
        let buffer = "";
        for (;;) {
          const { value, done } = await reader.read();
          if (done) break;
          buffer += decoder.decode(value, { stream: true });
          let end;
          while ((end = buffer.indexOf("\n\n")) >= 0) {
            handleEvent(buffer.slice(0, end));
            buffer = buffer.slice(end + 2);
          }
        }
        throw new Error("the event stream ended");
      } catch (e) {
        showConnection(false, e.message, serverGone);
      }
      await new Promise((r) => setTimeout(r, 2000));
    }
  }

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
  listen();
})();
