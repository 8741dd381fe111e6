// Source GeoJSON unique de tous les tracés de la page. Une source par objet coûtait une passe de
// masque de tuiles par objet et par image ; ici, une seule pour tous.
// Les objets restent gardés ici pendant un remplacement de style et reviennent avec lui.

export const PATH_SOURCE = 'ventrel-paths';

export class PathFeatureStore {
  #map;
  // Identifiant du tracé → objet GeoJSON marqué `_src`, dans l'ordre d'insertion.
  #features = new Map();
  // Pendant un lot : profondeur et changement en attente (une seule publication à la fin).
  #batchDepth = 0;
  #dirty = false;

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

  // Plusieurs tracés changés d'un coup (un glisser qui bouge un rectangle et ses poignées) : la
  // source n'est republiée qu'une fois, même si `run` échoue.
  batch(run) {
    this.#batchDepth += 1;
    try {
      return run();
    } finally {
      this.#batchDepth -= 1;
      if (this.#batchDepth === 0 && this.#dirty) this.#publish();
    }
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
    if (this.#batchDepth > 0) {
      this.#dirty = true;
      return;
    }
    this.#dirty = false;
    this.#map.getSource(PATH_SOURCE)?.setData(this.#collection());
  }
}
