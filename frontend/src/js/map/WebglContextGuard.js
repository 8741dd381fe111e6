// Garde contre la perte du contexte WebGL du canevas de la carte. La vue web ne le rend pas
// toujours d'elle-même après une pression mémoire ou un retour d'arrière-plan : sans
// restauration dans le délai, on la demande explicitement.

export const WEBGL_CONTEXT_LOST_EVENT = 'ventrel:webgl-context-lost';
export const WEBGL_CONTEXT_RESTORED_EVENT = 'ventrel:webgl-context-restored';
export const CONTEXT_RESTORE_DELAY_MS = 1200;

function requestContextRestore(canvas) {
  try {
    const gl = canvas.getContext('webgl2') ?? canvas.getContext('webgl');
    gl?.getExtension('WEBGL_lose_context')?.restoreContext();
  } catch {
    // La demande est une tentative : son échec ne change rien.
  }
}

export function installWebglContextGuard(rendererMap) {
  const canvas = rendererMap.getCanvas();
  let restoreTimer = null;
  const cancelRestore = () => {
    clearTimeout(restoreTimer);
    restoreTimer = null;
  };

  canvas.addEventListener('webglcontextlost', () => {
    document.dispatchEvent(new CustomEvent(WEBGL_CONTEXT_LOST_EVENT));
    cancelRestore();
    restoreTimer = setTimeout(() => {
      restoreTimer = null;
      requestContextRestore(canvas);
    }, CONTEXT_RESTORE_DELAY_MS);
  });

  // Le moteur, abonné avant nous, a déjà refait son peintre.
  canvas.addEventListener('webglcontextrestored', () => {
    cancelRestore();
    rendererMap.resize();
    rendererMap.triggerRepaint();
    document.dispatchEvent(new CustomEvent(WEBGL_CONTEXT_RESTORED_EVENT));
  });
}
