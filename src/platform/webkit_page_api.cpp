// The page-side API and its relay, as injected at document start into our origin's top frame.
#include "platform/webkit_page_api.h"

#include <nlohmann/json.hpp>

namespace tavrin::platform {

namespace {

// Page world. Calls go out as window messages to our own origin; the relay answers the same way.
constexpr std::string_view kPageApi = R"JS((() => {
  if (window.__TAVRIN__) return;
  const label = __LABEL__;
  const origin = location.origin;
  const pending = new Map();
  const handlers = new Map();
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

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      try {
        window.postMessage({ __tavrin: "call", id, cmd: String(cmd), args: args === undefined ? {} : args }, origin);
      } catch (err) {
        pending.delete(id);
        reject(String(err && err.message ? err.message : err));
      }
    });
  }

  async function listen(event, handler) {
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
    value: (event, payload) => {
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

  Object.defineProperty(window, "__TAVRIN__", {
    value: Object.freeze({ label, invoke, listen }),
    enumerable: true,
  });
})();
)JS";

// Isolated world: forwards only our own document's calls, with the engine-set origin.
constexpr std::string_view kRelay = R"JS((() => {
  const origin = location.origin;
  const handler = window.webkit.messageHandlers.tavrin;
  window.addEventListener("message", (e) => {
    if (e.source !== window || e.origin !== origin) return;
    const m = e.data;
    if (!m || typeof m !== "object" || m.__tavrin !== "call") return;
    const id = m.id;
    let args;
    try { args = JSON.stringify(m.args === undefined ? {} : m.args); } catch (err) { args = null; }
    const answer = (ok, value) => window.postMessage(
        ok ? { __tavrin: "reply", id, ok, value } : { __tavrin: "reply", id, ok, error: value }, origin);
    if (args === null) { answer(false, "arguments are not JSON"); return; }
    handler.postMessage({ origin: e.origin, cmd: String(m.cmd), args }).then((text) => {
      const reply = JSON.parse(text);
      answer(reply.ok, reply.ok ? reply.value : reply.error);
    }, (err) => answer(false, String(err && err.message ? err.message : err)));
  });
})();
)JS";

}  // namespace

std::string page_api_script(std::string_view window_label) {
  std::string script(kPageApi);
  auto at = script.find("__LABEL__");
  script.replace(at, 9, nlohmann::json(std::string(window_label)).dump());
  return script;
}

std::string relay_script() { return std::string(kRelay); }

}  // namespace tavrin::platform
