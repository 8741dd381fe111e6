/*
 * Fills two markers in a constant JavaScript template and returns the script that the native side
 * injects into the page. In the page, that script posts each call as JSON text with the token,
 * then turns the answer into a value, a rejection or an ArrayBuffer. Its map of listeners is
 * walked when native code evaluates a call to the delivery function. Mouse events on marked
 * elements become window operations through the same call path. The script stops at once when the
 * message handler is missing or `window.__VENTREL__` already exists, so a second run leaves the
 * first one's listeners intact.
 */
#include "shell/page_bridge_script.hpp"

namespace ventrel_lib::shell {

namespace {

// Les réponses du côté natif sont des enveloppes {ok, value} : un refus rejette la promesse
// avec la valeur telle quelle (texte, ou enregistrement d'erreur de compte). Une réponse en
// octets bruts arrive sans enveloppe et la page la reçoit en ArrayBuffer.
constexpr std::string_view BRIDGE_TEMPLATE = R"js((() => {
  'use strict';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ventrel;
  if (!handler || window.__VENTREL__) return;
  const token = '@TOKEN@';
  const listeners = new Map();
  let nextListenerId = 1;

  // Réponse en octets bruts : un texte base64, rendu en ArrayBuffer.
  function bytesOfReply(text) {
    if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(text).buffer;
    return Uint8Array.from(atob(text), (c) => c.charCodeAt(0)).buffer;
  }

  async function invoke(cmd, args = {}) {
    const isBytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    const message = JSON.stringify({ token, cmd: String(cmd), args: isBytes ? null : args, bytes: isBytes });
    const raw = await handler.postMessage(message);
    if (Array.isArray(raw)) return bytesOfReply(raw[0]);
    const reply = JSON.parse(raw);
    if (reply.ok) return reply.value;
    throw reply.value;
  }

  async function listen(event, callback) {
    const id = nextListenerId++;
    await invoke('plugin:event|listen', { event: String(event), handler: id });
    listeners.set(id, { event: String(event), callback });
    return () => unlisten(event, id);
  }

  async function unlisten(event, id) {
    if (!listeners.delete(id)) return;
    await invoke('plugin:event|unlisten', { event: String(event), eventId: id });
  }

  function deliver(event, payload) {
    for (const [id, entry] of listeners) {
      if (entry.event !== event) continue;
      try {
        entry.callback({ event, id, payload });
      } catch (error) {
        console.error('[bridge] auditeur de', event, error);
      }
    }
  }

  const currentWindow = Object.freeze({
    label: 'main',
    show: () => invoke('plugin:window|show'),
    minimize: () => invoke('plugin:window|minimize'),
    toggleMaximize: () => invoke('plugin:window|toggle_maximize'),
    close: () => invoke('plugin:window|close'),
    isMaximized: () => invoke('plugin:window|is_maximized'),
    startDragging: () => invoke('plugin:window|start_dragging'),
  });

  Object.defineProperty(window, '__VENTREL__', {
    value: Object.freeze({
      core: Object.freeze({ invoke }),
      event: Object.freeze({ listen, unlisten }),
      window: Object.freeze({ getCurrentWindow: () => currentWindow }),
      process: Object.freeze({ relaunch: () => invoke('plugin:process|restart') }),
    }),
  });
  Object.defineProperty(window, '__VENTREL_DELIVER__', { value: deliver });

  // Zones de glissement : seul l'élément marqué lui-même compte, pas ses enfants. Le déplacement
  // natif ne part qu'une fois le pointeur bougé bouton enfoncé : lancé dès l'appui, la prise du
  // gestionnaire de fenêtres avalerait le second appui d'un double clic.
  const DRAG_THRESHOLD_PX = 5;
  let pressedAt = null;
  const forget = () => { pressedAt = null; };
  const windowCall = (operation) => invoke(operation).catch((error) => console.error('[bridge] zone de glissement', error));
  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    const marker = event.target.getAttribute('@DRAG_ATTRIBUTE@');
    if (marker === null || marker === 'false' || event.detail > 2) return;
    event.preventDefault();
    event.stopPropagation();
    if (event.detail === 2) {
      forget();
      windowCall('plugin:window|internal_toggle_maximize');
    } else {
      pressedAt = { x: event.screenX, y: event.screenY };
    }
  }, true);
  document.addEventListener('mousemove', (event) => {
    if (!pressedAt) return;
    if ((event.buttons & 1) === 0) return forget();
    if (Math.hypot(event.screenX - pressedAt.x, event.screenY - pressedAt.y) < DRAG_THRESHOLD_PX) return;
    forget();
    windowCall('plugin:window|start_dragging');
  }, true);
  document.addEventListener('mouseup', forget, true);
})();
)js";

// Edits `text` in place, from left to right. `marker` must not be empty: `find` would then match
// at every position and the loop would not end.
void replace_all(std::string& text, std::string_view marker, std::string_view value) {
    // The search resumes after the inserted value, so a value that contains its own marker is not
    // expanded again. With a 32-character token put in at position p, the next search starts at p
    // + 32.
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size())) {
        text.replace(at, marker.size(), value);
    }
}

}  // namespace

// The names `ventrel` and `__VENTREL_DELIVER__` are written out in the template rather than filled
// in. Changing BRIDGE_MESSAGE_HANDLER, or the call built in PageEvents::deliver, needs the same
// change there.
std::string page_bridge_script(std::string_view token) {
    std::string script(BRIDGE_TEMPLATE);
    // The token lands unescaped between single quotes, so it must hold no quote, backslash or line
    // break. The 32 hexadecimal digits made by the bridge's constructor meet this rule.
    replace_all(script, "@TOKEN@", token);
    // This attribute name is what page elements must carry to act as drag zones; it too goes in
    // unescaped.
    replace_all(script, "@DRAG_ATTRIBUTE@", DRAG_REGION_ATTRIBUTE);
    return script;
}

}  // namespace ventrel_lib::shell
