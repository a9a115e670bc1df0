/*
 * Builds the JavaScript that gives the page its bridge object, by filling the run's token and the
 * extension's function name into a fixed template. In the page, invoke posts one JSON text to the
 * message handler and resolves with the reply's value, or collects the value in pieces when the
 * reply names a held one. readBody takes bytes through the extension's function when there is one
 * and through a fetch otherwise, both with the token. listen and deliver share a map of callbacks
 * by event name, and the host calls deliver by script.
 */
#include "shell/bridge_script.hpp"

#include "shell/byte_call_names.hpp"

namespace corvane::shell {

namespace {

// The script does nothing outside the top window of the application's own origin or without the
// message handler. takeHeld posts the same message once per piece and awaits each before the next,
// since pieces are joined in arrival order. listen stores its callback before asking the host, so
// an event that comes ahead of the answer still finds it, and removes it if the call fails.
// deliver walks a copy of the callbacks, so one may unlisten while it runs. The handler name,
// token header and path prefix are spelled out here and must match the C++ constants.
constexpr const char* TEMPLATE = R"JS((() => {
  if (window.top !== window || location.protocol !== 'app:' || location.host !== 'localhost') return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.corvane;
  if (!handler) return;
  const token = '@TOKEN@';
  const post = handler.postMessage.bind(handler);
  // Taken before any page script runs, so the page cannot stand in for them.
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const apply = Reflect.apply;
  const { indexOf, slice } = String.prototype;
  const hostFetch = window.fetch.bind(window);
  // Defined by the program's web process extension, when it is loaded; taken
  // away so that page scripts cannot call it.
  const takeBytes = typeof window.@TAKE@ === 'function' ? window.@TAKE@ : null;
  delete window.@TAKE@;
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
        if (!reply || !reply.ok) return Promise.reject(reply ? reply.error : 'no reply');
        return typeof reply.held === 'number' ? takeHeld(reply.held, reply.pieces) : reply.value;
      },
      failed);
  }

  function failed(error) {
    return Promise.reject(error && error.message ? error.message : String(error));
  }

  // A large answer's JSON text, taken from the host a piece at a time and
  // joined: the host would hold many copies of it sent whole.
  async function takeHeld(id, pieces) {
    const message = '{"token":"' + token + '","held":' + id + '}';
    let text = '';
    for (let i = 0; i < pieces; i++) {
      const piece = await post(message).then(null, failed);
      if (typeof piece !== 'string') return Promise.reject('no reply');
      text += piece;
    }
    // A string without escapes (base64 of a body) is its own contents: taken
    // as a slice of the text rather than parsed into a copy of it.
    if (apply(indexOf, text, ['"']) === 0 && apply(indexOf, text, ['\\']) < 0)
      return apply(slice, text, [1, -1]);
    return parse(text);
  }

  // The body of a finished plugin:http request as bytes, taken once. The
  // extension maps the host's memory file into an ArrayBuffer; without it the
  // bytes come through the app:// scheme (a script-message reply cannot carry
  // them: WebKit turns an ArrayBuffer in it into a plain object).
  function readBody(rid) {
    const args = stringify({ rid });
    if (takeBytes)
      return new Promise((resolve, reject) => takeBytes(token, 'http/fetch_read_body', args, resolve, reject));
    const query = encodeURIComponent(args);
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

// The token lands inside a single-quoted JavaScript string and from there, unescaped, inside JSON
// text, so it must hold no quote, backslash or control character.
std::string bridge_script(const std::string& token) {
    std::string script = TEMPLATE;
    const auto fill = [&script](const std::string& marker, const std::string& value) {
        // Each search resumes behind the inserted value, so a value that contains its own marker
        // is not expanded again and the loop ends. @TAKE@ occurs three times in the template,
        // @TOKEN@ once.
        for (auto at = script.find(marker); at != std::string::npos; at = script.find(marker, at + value.size()))
            script.replace(at, marker.size(), value);
    };
    fill("@TOKEN@", token);
    // The value follows `window.` in the script, so it has to be a valid JavaScript identifier.
    fill("@TAKE@", PAGE_CALL_FUNCTION);
    return script;
}

} // namespace corvane::shell
