// Échelle en milles nautiques, en bas à gauche de la carte.

import { METRES_PER_NAUTICAL_MILE } from '../utils/geo.js';

const SAMPLE_WIDTH_PX = 140;
const SCALE_VALUES_NM = Object.freeze([0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500]);

// La plus grande valeur ronde qui tient dans la distance couverte (0,1 NM au minimum).
export function scaleBarFor(spanNm) {
  const value = SCALE_VALUES_NM.findLast((candidate) => candidate <= spanNm) ?? SCALE_VALUES_NM[0];
  return { value, widthPx: Math.round((SAMPLE_WIDTH_PX * value) / spanNm) };
}

export class ScaleBarControl {
  constructor(mapView) {
    this.mapView = mapView;
    this.shown = null;
    this.update = this.update.bind(this);
  }

  onAdd() {
    this.container = document.createElement('div');
    this.container.className = 'ventrel-scale-control maplibregl-ctrl';
    this.bar = document.createElement('div');
    this.bar.className = 'ventrel-scale-bar';
    this.label = document.createElement('span');
    this.label.className = 'ventrel-scale-label';
    this.bar.append(this.label);
    this.container.append(this.bar);
    this.mapView.on('zoomend moveend', this.update);
    this.update();
    return this.container;
  }

  onRemove() {
    this.mapView.off('zoomend moveend', this.update);
    this.container.remove();
  }

  // Distance au sol de 140 px à mi-hauteur de la carte.
  spanNm() {
    const y = this.mapView.getSize().y / 2;
    const left = this.mapView.containerPointToLatLng([0, y]);
    const right = this.mapView.containerPointToLatLng([SAMPLE_WIDTH_PX, y]);
    return left.distanceTo(right) / METRES_PER_NAUTICAL_MILE;
  }

  update() {
    const next = scaleBarFor(this.spanNm());
    if (this.shown && this.shown.value === next.value && this.shown.widthPx === next.widthPx) return;
    this.shown = next;
    this.bar.style.width = `${next.widthPx}px`;
    this.label.textContent = `${next.value} NM`;
  }
}
