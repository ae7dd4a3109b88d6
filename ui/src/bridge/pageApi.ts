// The page-side API that the shell injects at document start into our origin's top frame (page
// world): calls go out as window messages to our own origin, and the relay answers the same way.
import type { NativeBridge } from "../core/native";

/** The window's label, as JSON text; the shell puts it in place of this name when it injects the script. */
declare const __LABEL__: string;

declare global {
  interface Window {
    /** Called by the native side to deliver an event to this page's subscriptions. */
    __TAVRIN_DELIVER__?: (event: string, payload: unknown) => void;
  }
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

type Handler = (payload: unknown) => void;

function install() {
  if (window.__TAVRIN__) return;
  const label = __LABEL__;
  const origin = location.origin;
  const pending = new Map<number, Pending>();
  const handlers = new Map<string, Map<unknown, Handler>>();
  let nextId = 1;

  window.addEventListener("message", (e) => {
    if (e.source !== window || e.origin !== origin) return;
    const m = e.data;
    if (!m || typeof m !== "object" || m.__tavrin !== "reply") return;
    const p = pending.get(m.id);
    if (!p) return;
    pending.delete(m.id);
    if (m.ok) p.resolve(m.value); else p.reject(m.error);
  });

  function invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      try {
        window.postMessage({ __tavrin: "call", id, cmd: String(cmd), args: args === undefined ? {} : args }, origin);
      } catch (err) {
        pending.delete(id);
        reject(String(err && (err as Error).message ? (err as Error).message : err));
      }
    });
  }

  async function listen(event: string, handler: Handler): Promise<() => void> {
    const name = String(event);
    const id = await invoke("plugin:event|listen", { event: name });
    let forEvent = handlers.get(name);
    if (!forEvent) handlers.set(name, (forEvent = new Map()));
    forEvent.set(id, handler);
    let ended = false;
    return () => {
      if (ended) return;
      ended = true;
      forEvent.delete(id);
      invoke("plugin:event|unlisten", { event: name, id }).catch(() => {});
    };
  }

  Object.defineProperty(window, "__TAVRIN_DELIVER__", {
    value: (event: string, payload: unknown) => {
      const forEvent = handlers.get(event);
      if (!forEvent) return;
      for (const handler of [...forEvent.values()]) {
        try { handler(payload === undefined ? null : payload); } catch (err) { console.error(err); }
      }
    },
  });

  // Drag regions: a primary press on an element that itself carries the attribute moves the
  // window; a double click there toggles maximise.
  document.addEventListener("mousedown", (e) => {
    if (e.button !== 0) return;
    const t = e.target;
    if (!(t instanceof Element) || !t.hasAttribute("data-tavrin-drag-region")) return;
    if (e.detail === 2) {
      invoke("plugin:window|internal_toggle_maximize", { label }).catch(() => {});
    } else if (e.detail === 1) {
      invoke("plugin:window|start_dragging", { label }).catch(() => {});
    }
  }, true);

  const api: NativeBridge = Object.freeze({ label, invoke, listen });
  Object.defineProperty(window, "__TAVRIN__", {
    value: api,
    enumerable: true,
  });
}

install();
