// Quel moteur de fond et quelle étiquette pour chaque fond de carte à l'impression.

const VECTOR_SOURCES = new Set(['oaci', 'weather']);
const SOURCE_LABELS = Object.freeze({
  ign: 'IGN OACI', sat: 'Satellite', aip: 'OpenTopo', oaci: 'OACI', weather: 'Météo',
});

export function getPrintRenderMode(mapSource) {
  return VECTOR_SOURCES.has(mapSource) ? 'oaci-vector' : 'raster';
}

export function getPrintSourceLabel(mapSource) {
  return Object.hasOwn(SOURCE_LABELS, mapSource) ? SOURCE_LABELS[mapSource] : 'Carte';
}
