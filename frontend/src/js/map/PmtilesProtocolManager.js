// Schéma « pmtiles » du moteur de carte : les archives de cartes, de relief et de météo sont lues
// par plages d'octets au travers d'un seul objet protocole de la bibliothèque PMTiles. Il est
// enregistré une fois et renouvelé quand une archive a été remplacée sur disque sous le même nom.

const PMTILES_SCHEME = 'pmtiles';

let registered = false;
let protocol = null;

// Une tuile absente finit en 404 : le moteur cherche alors la tuile parente, alors qu'une réponse
// sans données la laisserait en chargement pour toujours. Les erreurs de la bibliothèque, une
// annulation comprise, remontent telles quelles.
function createTileLoader(activeProtocol) {
  return async (request, abortController) => {
    const answer = await activeProtocol.tile(request, abortController);
    if (answer?.data == null) {
      const error = new Error(`Tuile PMTiles absente : ${request.url}`);
      error.status = 404;
      throw error;
    }
    return answer;
  };
}

function register() {
  const ProtocolConstructor = globalThis.pmtiles?.Protocol;
  if (typeof ProtocolConstructor !== 'function') throw new Error('Bibliothèque PMTiles indisponible');
  const renderer = globalThis.maplibregl;
  if (typeof renderer?.addProtocol !== 'function') throw new Error('MapLibre GL indisponible');
  const created = new ProtocolConstructor();
  renderer.addProtocol(PMTILES_SCHEME, createTileLoader(created));
  protocol = created;
  registered = true;
  return protocol;
}

export function ensurePmtilesProtocol() {
  return registered ? protocol : register();
}

// Le nouvel objet part de caches d'en-têtes et de répertoires vides : l'archive remplacée est
// relue, et cartes et météo gardent un seul point d'enregistrement.
export function resetPmtilesProtocol() {
  if (registered) {
    const renderer = globalThis.maplibregl;
    if (typeof renderer?.removeProtocol === 'function') renderer.removeProtocol(PMTILES_SCHEME);
  }
  registered = false;
  protocol = null;
  return register();
}
