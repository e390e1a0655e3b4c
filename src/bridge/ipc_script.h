#pragma once
// The page side of the bridge, injected before any page script of our own views.
// "%LABEL%" is replaced by the window's label (a JSON string literal).
namespace melvora::ipc {

inline constexpr const char* kBridgeScript = R"JS(
(() => {
  if (window.__MELVORA_IPC__) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.melvora;
  const listeners = new Map();
  let nextListener = 1;
  // Large answers come in a compact form of their own, named beside the value; each is expanded
  // here to the value the command returns.
  const forms = {
    mediaFiles({ folders, kinds, files }) {
      const out = [];
      for (let i = 0; i < files.length; i += 5) {
        const name = files[i + 1];
        out.push({ name, path: folders[files[i]] + name, size: files[i + 2], modified_at: files[i + 3],
                   kind: kinds[files[i + 4]] });
      }
      return out;
    },
  };
  const send = (message) => {
    if (!channel) return Promise.reject("Masaüstü köprüsü kullanılamıyor");
    return channel.postMessage(JSON.stringify(message)).then((text) => {
      const answer = JSON.parse(text);
      if (!answer.ok) throw answer.error;
      return answer.form === undefined ? answer.value : forms[answer.form](answer.value);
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
