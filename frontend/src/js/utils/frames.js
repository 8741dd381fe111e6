// Rappel à la prochaine image du document (une minuterie de 16 ms sans document) et son annulation.

export function requestFrame(run) {
  const raf = globalThis.window?.requestAnimationFrame;
  return typeof raf === 'function' ? raf.call(globalThis.window, run) : setTimeout(run, 16);
}

export function cancelFrame(id) {
  const caf = globalThis.window?.cancelAnimationFrame;
  if (typeof caf === 'function') caf.call(globalThis.window, id);
  clearTimeout(id);
}
