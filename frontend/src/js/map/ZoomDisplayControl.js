// Lecture du zoom (« z 8.0 »), instrument de développement du bureau.

export class ZoomDisplayControl {
  constructor(mapView) {
    this.mapView = mapView;
    this.update = this.update.bind(this);
  }

  onAdd() {
    this.container = document.createElement('div');
    this.container.className = 'ventrel-zoom-display maplibregl-ctrl';
    this.mapView.on('zoom', this.update);
    return this.container;
  }

  onRemove() {
    this.mapView.off('zoom', this.update);
    this.container.remove();
  }

  // Le document n'est écrit que quand le texte change : l'événement arrive à chaque image.
  update() {
    const text = `z ${this.mapView.getZoom().toFixed(1)}`;
    if (this.container.textContent !== text) this.container.textContent = text;
  }
}
