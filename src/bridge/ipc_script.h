/*
 * Holds the JavaScript that gives a page its invoke, listen and emit calls. Both invoke and emit
 * go through send, which posts a JSON text to the host and settles the promise from the `ok` field
 * of the answer text. Listening stays inside the page: handlers sit in a local map and run when
 * the host evaluates a call to __deliver. The text is a template and is valid JavaScript only once
 * both slots are filled.
 */
#pragma once
// The page side of the bridge, injected before any page script of our own views.
// "%LABEL%" is replaced by the window's label (a JSON string literal), "%FORMS%" by an object
// literal of the registered compact forms' page expanders, by form name.
namespace melvora::ipc {

// The first check makes a repeated injection a no-op; without it, redefining the locked property
// would throw. Undefined args and payloads are replaced because JSON.stringify would drop the
// field. Object.hasOwn keeps a form named like an inherited member, such as "toString", from
// finding a function that is no expander. __deliver walks a copy of the listeners, so one added by
// a handler misses the current event, while one removed meanwhile still gets it.
inline constexpr const char* kBridgeScript = R"JS(
(() => {
  if (window.__MELVORA_IPC__) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.melvora;
  const listeners = new Map();
  let nextListener = 1;
  // A failed call rejects with an error of the host's code whose text is the host's message, so
  // callers that show the message keep working and callers that decide on the kind read `code`.
  class HostError extends Error {
    constructor(code, message) {
      super(message);
      this.name = "HostError";
      this.code = code;
    }
    toString() { return this.message; }
  }
  // Large answers come in a compact form of their own, named beside the value; each is expanded
  // here, by the expander its module registered, to the value the command returns.
  const forms = %FORMS%;
  const send = (message) => {
    if (!channel) return Promise.reject(new HostError("failed", "Masaüstü köprüsü kullanılamıyor"));
    return channel.postMessage(JSON.stringify(message)).then((text) => {
      const answer = JSON.parse(text);
      if (!answer.ok) throw new HostError(answer.error.code, answer.error.message);
      if (answer.form === undefined) return answer.value;
      const expand = Object.hasOwn(forms, answer.form) ? forms[answer.form] : undefined;
      if (!expand) throw new HostError("failed", "Bilinmeyen yanıt biçimi: " + answer.form);
      return expand(answer.value);
    });
  };
  const ipc = {
    windowLabel: %LABEL%,
    invoke(cmd, args) {
      return send({ kind: "invoke", cmd: String(cmd), args: args === undefined ? {} : args });
    },
    listen(event, handler) {
      const id = nextListener++;
      listeners.set(id, { event: String(event), handler });
      return Promise.resolve(() => { listeners.delete(id); });
    },
    emit(event, payload) {
      return send({ kind: "emit", event: String(event), payload: payload === undefined ? null : payload })
        .then(() => undefined);
    },
    __deliver(event, payload) {
      for (const l of Array.from(listeners.values())) {
        if (l.event !== event) continue;
        try { l.handler(payload); } catch (e) { console.error(e); }
      }
    },
  };
  Object.defineProperty(window, "__MELVORA_IPC__", { value: Object.freeze(ipc), writable: false, configurable: false });
})();
)JS";

}  // namespace melvora::ipc
