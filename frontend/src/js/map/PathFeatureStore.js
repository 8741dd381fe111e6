// Source GeoJSON unique de tous les tracés de la page. Une source par objet coûtait une passe de
// masque de tuiles par objet et par image ; ici, une seule pour tous.
// Les objets restent gardés ici pendant un remplacement de style et reviennent avec lui.

export const PATH_SOURCE = 'ventrel-paths';

export class PathFeatureStore {
  #map;
  // Identifiant du tracé → objet GeoJSON marqué `_src`, dans l'ordre d'insertion.
  #features = new Map();

  constructor(rendererMap) {
    this.#map = rendererMap;
  }

  set(id, feature) {
    this.#features.set(id, { ...feature, properties: { ...feature.properties, _src: id } });
    this.#publish();
  }

  remove(id) {
    if (this.#features.delete(id)) this.#publish();
  }

  // Le moteur refuse la source avant le chargement du style : l'erreur remonte à l'appelant.
  ensureSource() {
    if (this.#map.getSource(PATH_SOURCE)) return;
    this.#map.addSource(PATH_SOURCE, { type: 'geojson', data: this.#collection() });
  }

  #collection() {
    return { type: 'FeatureCollection', features: [...this.#features.values()] };
  }

  #publish() {
    this.#map.getSource(PATH_SOURCE)?.setData(this.#collection());
  }
}
