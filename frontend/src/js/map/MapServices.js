// Services des modules voisins dont la carte a besoin, branchés par le démarrage : calques GL
// (`rebuildGL`), gestionnaire de la carte OACI (`refreshOaciDataStatus`, `activateProtomapsOaci`,
// `activateProtomapsWeather`, `deactivateProtomapsOaci`), route (`refreshRouteZoomGeometry`) et
// altitude du terrain sous le curseur (`createCursorElevationLookup`). Absent, un service est
// sauté, ou compte comme un échec là où la carte en attend une réponse.

const services = {};

export function connectMapServices(partial = {}) {
  Object.assign(services, partial);
}

export function mapService(name) {
  const service = services[name];
  return typeof service === 'function' ? service : null;
}

// Statut des données de la carte OACI ; rejeté aussi quand le gestionnaire n'est pas branché.
export async function refreshChartStatus() {
  const refresh = mapService('refreshOaciDataStatus');
  if (!refresh) throw new Error('gestionnaire des données OACI absent');
  return refresh();
}
