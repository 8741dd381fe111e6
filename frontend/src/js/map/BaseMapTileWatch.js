// Tuiles du fond raster : quand aucune n'arrive, le pilote est averti une fois par panne au lieu de
// rester devant une carte vide, par un avis qui laisse la carte en main (souvent hors ligne en vol,
// une connexion qui va et vient ne doit rien bloquer) ; l'avis se retire dès qu'une tuile se charge
// ou qu'un autre fond prend la place.
// Le moteur dit l'échec d'une tuile par « error » (avec la tuile et l'id de la source), sauf le
// 404, rendu par « sourcedata » avec une tuile en état « errored ». Le corps de la réponse n'est
// jamais lu : il peut être illisible depuis la page.

import { t } from '../i18n.js';
import { showMapNotice } from '../ui/MapNotice.js';
import { RASTER_BASES } from './MapSources.js';

// Échecs de suite, sans aucune tuile reçue entre eux, avant l'avis.
export const FAILED_TILES_BEFORE_ALERT = 4;

const BASE_SOURCE_IDS = new Set(Object.values(RASTER_BASES).map(({ sourceId }) => sourceId));
const NOT_FOUND = 404;

function failureReason(status) {
  return Number.isInteger(status) && status > 0
    ? t('map.warning.tileStatus', { status })
    : t('map.warning.tileUnreachable');
}

export function watchBaseMapTiles(rawMap) {
  let failures = 0;
  // Retrait de l'avis de la panne en cours ; fermé par le pilote, il ne revient qu'à la suivante.
  let withdraw = null;
  const failed = (status) => {
    failures += 1;
    if (failures < FAILED_TILES_BEFORE_ALERT || withdraw !== null) return;
    withdraw = showMapNotice(t('map.warning.baseTilesFailed', { reason: failureReason(status) }));
  };
  const clear = () => {
    failures = 0;
    if (withdraw === null) return;
    withdraw();
    withdraw = null;
  };
  const isBaseTile = (event) => Boolean(event?.tile) && BASE_SOURCE_IDS.has(event.sourceId);

  rawMap.on('error', (event) => {
    if (isBaseTile(event)) failed(event.error?.status);
  });
  rawMap.on('sourcedata', (event) => {
    if (!isBaseTile(event)) return;
    if (event.tile.state === 'loaded') clear();
    else if (event.tile.state === 'errored') failed(NOT_FOUND);
  });
  // Un autre fond repart de zéro, avis compris : la carte OACI n'a aucune tuile raster qui
  // retirerait l'avis du fond quitté, resté sinon sur une carte qui marche.
  rawMap.on('style.load', clear);
}
