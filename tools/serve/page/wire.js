// The wire view (every frame sent and answer received, as the server traces
// them) and the library's messages.
import { traceEvents } from "./client.js";
import { $, el } from "./view.js";

// The trace comes only while the wire is shown.
$("wire-show").addEventListener("change", () => {
  $("wire-view").hidden = !$("wire-show").checked;
  traceEvents($("wire-show").checked);
});

const wireLines = [];
export function addWire(t) {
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

export function addMessage(text) {
  const m = $("messages");
  m.append(new Date().toLocaleTimeString() + "  " + text + "\n");
  m.scrollTop = m.scrollHeight;
}
