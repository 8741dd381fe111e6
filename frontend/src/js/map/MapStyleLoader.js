// Remplacement complet du style du moteur, attendu jusqu'à son chargement.

export const STYLE_LOAD_TIMEOUT_MS = 20000;

// Sans comparaison des styles : les couches de l'application, ajoutées après coup, pourraient
// disparaître sans « style.load » et laisser la carte à moitié construite ; un remplacement
// complet finit toujours par un chargement, sur lequel tout est réinstallé. Délai et texte de
// l'échec propres à chaque fond.
export function setStyleAndWait(rawMap, style, {
  timeoutMs = STYLE_LOAD_TIMEOUT_MS,
  timeoutMessage = 'Délai dépassé pendant le chargement du fond',
} = {}) {
  return new Promise((resolve, reject) => {
    let timer = null;
    const settle = (finish) => {
      clearTimeout(timer);
      rawMap.off('style.load', onStyleLoad);
      finish();
    };
    const onStyleLoad = () => settle(resolve);
    rawMap.on('style.load', onStyleLoad);
    timer = setTimeout(() => settle(() => reject(new Error(timeoutMessage))), timeoutMs);
    try {
      rawMap.setStyle(style, { diff: false });
    } catch (error) {
      settle(() => reject(error));
    }
  });
}
