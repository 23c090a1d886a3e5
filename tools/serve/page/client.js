// The panel's client of its own server: the token, the JSON API, the event
// stream, and the words for what fails. Nothing here touches the page.

// The token comes with the address the tool printed; keep it for this tab
// and take it out of the address bar and the history.
const params = new URLSearchParams(location.search);
export const token = params.get("token") || sessionStorage.getItem("solvic-token") || "";
if (params.has("token")) {
  sessionStorage.setItem("solvic-token", token);
  history.replaceState(null, "", location.pathname);
}

// ---- Words for the user ----------------------------------------------------
export const offlineSentence = "The unit is not connected: check the USB cable";
export const serverGone = "The panel's server has stopped: start solvic serve again, and this page reconnects by itself";
export const tokenRefused = "The panel does not accept this page's key: open the address that solvic serve printed";
// The library's failures after which the unit is out of reach: the panel's
// server reopens the connection by itself, so the user can only check the
// cable.
const lostFailures = new Set(["no_unit", "open", "write", "read", "no_answer"]);
export const unitLost = (e) => lostFailures.has(e.failure);
// The library's text without the advice it gives to programs ("call
// usbClose() ..."): the panel's server does that itself.
export function userText(text) {
  const kept = String(text).split(/;\s+/).filter((part) => !/\bcall [A-Za-z_]\w*\(\)/.test(part)).join("; ").trim();
  return kept && !/[.!?:]$/.test(kept) ? kept + "." : kept;
}
export function problemText(e) {
  if (e.status === 401) return tokenRefused + ".";
  return unitLost(e) ? offlineSentence + "." : userText(e.message);
}

// ---- The API ---------------------------------------------------------------
// A GET, or a POST of `body` as JSON; the answer's JSON, or an Error with the
// server's reason, its status and its kind of failure.
export async function api(path, body) {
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

// ---- Events: read with fetch, so that the token goes in a header ------------
function handleEvent(handlers, chunk) {
  let name = "message", data = "";
  for (const line of chunk.split("\n")) {
    if (line.startsWith("event: ")) name = line.slice(7);
    else if (line.startsWith("data: ")) data += line.slice(6);
  }
  if (!data || !handlers[name]) return;
  try { handlers[name](JSON.parse(data)); } catch (e) { /* a malformed event is skipped */ }
}

// Whether the stream carries the trace: only while the wire view is shown,
// since it is most of the stream's bytes. Changing it opens the stream anew.
let traced = false;
let stream;  // the AbortController of the open stream
export function traceEvents(on) {
  if (on === traced) return;
  traced = on;
  if (stream) stream.abort();
}

// Hands each event to its handler by name, for as long as the page is open:
// a stream that breaks is opened again after two seconds (at once when the
// page asked for another). `down(reason, sentence, kind)` hears why there is
// no stream: the "server" stopped, or the "token" was refused, which ends the
// loop.
export async function listen(handlers, down) {
  for (;;) {
    stream = new AbortController();
    try {
      const res = await fetch(traced ? "/api/events?trace=1" : "/api/events",
        { headers: { Authorization: "Bearer " + token }, cache: "no-store", signal: stream.signal });
      if (res.status === 401) {
        down("the server refused the token", tokenRefused, "token");
        return;
      }
      if (!res.ok) throw new Error((await res.json().catch(() => ({}))).error || "HTTP " + res.status);
      if (handlers.opened) handlers.opened(traced);
      const reader = res.body.getReader();
      const decoder = new TextDecoder();
      let buffer = "";
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        if (handlers.seen) handlers.seen();
        buffer += decoder.decode(value, { stream: true });
        let end;
        while ((end = buffer.indexOf("\n\n")) >= 0) {
          handleEvent(handlers, buffer.slice(0, end));
          buffer = buffer.slice(end + 2);
        }
      }
      throw new Error("the event stream ended");
    } catch (e) {
      if (stream.signal.aborted) continue;
      down(e.message, serverGone, "server");
    }
    await new Promise((r) => setTimeout(r, 2000));
  }
}
