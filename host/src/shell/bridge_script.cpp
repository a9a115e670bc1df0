#include "shell/bridge_script.hpp"

namespace corvane::shell {

namespace {

constexpr const char* TEMPLATE = R"JS((() => {
  if (window.top !== window || location.protocol !== 'app:' || location.host !== 'localhost') return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.corvane;
  if (!handler) return;
  const token = '@TOKEN@';
  const post = handler.postMessage.bind(handler);
  // Taken before any page script runs, so the page cannot stand in for them.
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const hostFetch = window.fetch.bind(window);
  const origin = 'app://localhost';
  const listeners = new Map();
  let nextLocal = 1;

  // The call goes as one JSON text and the answer comes back as one: each is
  // written once and read once.
  function invoke(cmd, args) {
    let message;
    try {
      const text = args === undefined ? '{}' : stringify(args);
      // What cannot be written as JSON fails as the reader would fail on it.
      if (text === undefined) parse(text);
      message = '{"token":"' + token + '","cmd":' + stringify(String(cmd)) + ',"args":' + text + '}';
    } catch (e) {
      return Promise.reject('invalid arguments: ' + (e && e.message ? e.message : String(e)));
    }
    return post(message).then(
      (text) => {
        const reply = typeof text === 'string' ? parse(text) : null;
        return reply && reply.ok ? reply.value : Promise.reject(reply ? reply.error : 'no reply');
      },
      (error) => Promise.reject(error && error.message ? error.message : String(error)));
  }

  // The body of a finished plugin:http request as bytes, taken once. It
  // comes through the app:// scheme: WebKit hands a reply value over as a
  // copy of a JavaScript value and turns an ArrayBuffer into a plain object.
  function readBody(rid) {
    const query = encodeURIComponent(stringify({ rid }));
    return hostFetch(origin + '/__ipc/http/fetch_read_body?' + query, {
      headers: { 'X-Corvane-Token': token },
      cache: 'no-store',
    }).then(
      (response) => response.ok
        ? response.arrayBuffer().then((buffer) => new Uint8Array(buffer))
        : response.text().then((text) => Promise.reject(text)),
      (error) => Promise.reject(error && error.message ? error.message : String(error)));
  }

  async function listen(event, callback) {
    const local = nextLocal++;
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(local, callback);
    let hostId;
    try {
      hostId = await invoke('plugin:event|listen', { event: name });
    } catch (e) {
      listeners.get(name).delete(local);
      throw e;
    }
    return () => {
      const set = listeners.get(name);
      if (set) set.delete(local);
      return invoke('plugin:event|unlisten', { event: name, eventId: hostId });
    };
  }

  function deliver(name, payload) {
    const set = listeners.get(name);
    if (!set) return;
    for (const callback of Array.from(set.values())) {
      try { callback({ event: name, payload }); } catch (e) { console.error(e); }
    }
  }

  const ipc = { invoke, listen, readBody };
  Object.defineProperty(ipc, '__deliver', { value: deliver });
  Object.freeze(ipc);
  Object.defineProperty(window, '__CORVANE_IPC__', { value: ipc, writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, '__CORVANE_DESKTOP__', { value: true, writable: false, configurable: false, enumerable: false });
})();
)JS";

} // namespace

std::string bridge_script(const std::string& token) {
    std::string script = TEMPLATE;
    const std::string marker = "@TOKEN@";
    script.replace(script.find(marker), marker.size(), token);
    return script;
}

} // namespace corvane::shell
