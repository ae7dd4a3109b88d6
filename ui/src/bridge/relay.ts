// The relay that the shell injects into an isolated world of our pages: it alone reaches the
// native message handler, and forwards only our own document's calls, with the engine-set origin.

declare global {
  interface Window {
    webkit?: { messageHandlers: { tavrin: { postMessage(message: unknown): Promise<string> } } };
  }
}

function install() {
  const origin = location.origin;
  const handler = window.webkit!.messageHandlers.tavrin;
  window.addEventListener("message", (e) => {
    if (e.source !== window || e.origin !== origin) return;
    const m = e.data;
    if (!m || typeof m !== "object" || m.__tavrin !== "call") return;
    const id = m.id;
    let args: string | null;
    try { args = JSON.stringify(m.args === undefined ? {} : m.args); } catch (err) { args = null; }
    const answer = (ok: boolean, value: unknown) => window.postMessage(
        ok ? { __tavrin: "reply", id, ok, value } : { __tavrin: "reply", id, ok, error: value }, origin);
    if (args === null) { answer(false, "arguments are not JSON"); return; }
    handler.postMessage({ origin: e.origin, cmd: String(m.cmd), args }).then((text) => {
      const reply = JSON.parse(text);
      answer(reply.ok, reply.ok ? reply.value : reply.error);
    }, (err) => answer(false, String(err && err.message ? err.message : err)));
  });
}

install();

export {};
