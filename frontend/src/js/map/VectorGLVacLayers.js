// Schémas d'aérodrome aux grands zooms : seize calques sur les dix membres de la source composite
// « vac », largeurs et textes à l'échelle du sol, et leurs deux pictogrammes.

import { addImageOnce, drawCanvas } from './VectorGLImages.js';

const REGULAR = ['Noto Sans Regular'];
const BOLD = ['Noto Sans Bold'];
const TEXT_SIZE_LIMIT = 255;
const WIDTH = ['coalesce', ['get', '_w'], 12];
const FIT = ['coalesce', ['get', '_fit'], 8];

// Interpolation sur le zoom de 12 à 18 : le moteur n'accepte le zoom qu'au premier niveau, donc
// planchers et plafonds vont dans les valeurs, jamais autour de l'interpolation.
const between = (base, at12, at18) => ['interpolate', ['exponential', base], ['zoom'], 12, at12, 18, at18];

// Pixels par mètre au sol (tuiles de 512 px) à la latitude moyenne de la France : les voies et
// les textes gardent la proportion des pistes, dessinées en vraie grandeur. Le moteur ne connaît
// pas la latitude dans ses expressions ; à 42° ou 51° l'écart reste sous 8 %.
const MEAN_LATITUDE_DEG = 46;
const EQUATOR_M = 40_075_016.686;
export const PX_PER_M_Z12 = (2 ** 12 * 512) / (EQUATOR_M * Math.cos((MEAN_LATITUDE_DEG * Math.PI) / 180));
const PX_PER_M_Z18 = PX_PER_M_Z12 * 2 ** 6;
// Planchers au zoom 12 : une voie reste un trait, un texte reste lisible dès le zoom 14.
const TAXIWAY_FLOOR_PX = 1.5;
const RUNWAY_TEXT_FLOOR_PX = 6;

export const VAC_SIZES = Object.freeze({
  taxiwayFill: between(2, ['max', ['*', WIDTH, PX_PER_M_Z12], TAXIWAY_FLOOR_PX], ['*', WIDTH, PX_PER_M_Z18]),
  taxiwayCasing: between(2, ['+', ['max', ['*', WIDTH, PX_PER_M_Z12], TAXIWAY_FLOOR_PX], 1.5], ['+', ['*', WIDTH, PX_PER_M_Z18], 1.5]),
  edge: between(1.5, 0.8, 5),
  threshold: between(1.5, 0.6, 6),
  helipadRadius: between(1.6, 5, 70),
  helipadStroke: between(1.6, 1, 8),
  windsock: between(1.5, 0.35, 2.2),
  parking: between(1.5, 0.4, 1.6),
  runwayText: between(2, ['max', RUNWAY_TEXT_FLOOR_PX, ['*', FIT, PX_PER_M_Z12]], ['min', TEXT_SIZE_LIMIT, ['*', FIT, PX_PER_M_Z18]]),
  taxiwayText: between(1.5, 7, 34),
  helipadText: between(1.6, 10, 120),
});

const HIDDEN = { visibility: 'none' };
const FREE = {
  'icon-allow-overlap': true, 'icon-ignore-placement': true, 'text-allow-overlap': true, 'text-ignore-placement': true,
};
const ROTATION = ['coalesce', ['get', '_rot'], 0];
const ROUND = { 'line-cap': 'round', 'line-join': 'round' };

function declareLayers() {
  const runwayLabel = (kind, font, spacing) => ({
    type: 'symbol', source: 'vac-labels', filter: ['==', ['get', '_kind'], kind],
    layout: {
      ...HIDDEN, ...FREE, 'text-field': ['get', '_text'], 'text-font': font, 'text-size': VAC_SIZES.runwayText,
      ...(spacing ? { 'text-letter-spacing': spacing } : {}),
      'text-rotate': ROTATION, 'text-rotation-alignment': 'viewport',
    },
    paint: { 'text-color': '#ffffff', 'text-halo-color': 'rgba(0,0,0,0.35)', 'text-halo-width': 0.6 },
  });
  return {
    'vac-area-fill': {
      type: 'fill', source: 'vac-areas', layout: HIDDEN,
      paint: {
        'fill-color': ['coalesce', ['get', '_fill'], '#cbe3a2'], 'fill-opacity': ['coalesce', ['get', '_fo'], 1],
      },
    },
    'vac-area-line': {
      type: 'line', source: 'vac-areas', layout: { ...HIDDEN, 'line-join': 'round' },
      paint: { 'line-color': ['coalesce', ['get', '_stroke'], '#7bb04e'], 'line-width': VAC_SIZES.edge },
    },
    'vac-twy-casing': {
      type: 'line', source: 'vac-twy', layout: { ...HIDDEN, ...ROUND },
      paint: { 'line-color': ['coalesce', ['get', '_edge'], '#9aa0a6'], 'line-width': VAC_SIZES.taxiwayCasing },
    },
    'vac-twy-fill': {
      type: 'line', source: 'vac-twy', layout: { ...HIDDEN, ...ROUND },
      paint: { 'line-color': ['coalesce', ['get', '_fill'], '#c5c9ce'], 'line-width': VAC_SIZES.taxiwayFill },
    },
    'vac-rwy-casing': {
      type: 'fill', source: 'vac-rwy-casing', layout: HIDDEN,
      paint: { 'fill-color': ['coalesce', ['get', '_c'], '#ffffff'] },
    },
    'vac-rwy-fill': {
      type: 'fill', source: 'vac-rwy-fill', layout: HIDDEN,
      paint: { 'fill-color': ['coalesce', ['get', '_c'], '#6f7378'] },
    },
    'vac-thr': {
      type: 'line', source: 'vac-thr', layout: { ...HIDDEN, ...ROUND },
      paint: { 'line-color': '#ffffff', 'line-width': VAC_SIZES.threshold },
    },
    'vac-helipad-circle': {
      type: 'circle', source: 'vac-helipads', layout: HIDDEN,
      paint: {
        'circle-radius': VAC_SIZES.helipadRadius, 'circle-color': 'rgba(0,0,0,0)', 'circle-stroke-color': '#e08a24',
        'circle-stroke-width': VAC_SIZES.helipadStroke,
      },
    },
    'vac-building-fill': {
      type: 'fill', source: 'vac-buildings', layout: HIDDEN, paint: { 'fill-color': '#F2A984', 'fill-opacity': 0.9 },
    },
    'vac-building-line': {
      type: 'line', source: 'vac-buildings', layout: { ...HIDDEN, 'line-join': 'round' },
      paint: { 'line-color': '#000000', 'line-width': VAC_SIZES.edge, 'line-opacity': 0.55 },
    },
    'vac-windsock': {
      type: 'symbol', source: 'vac-windsocks',
      layout: {
        ...HIDDEN, 'icon-allow-overlap': true, 'icon-ignore-placement': true, 'icon-image': 'vac-windsock',
        'icon-rotate': ROTATION, 'icon-rotation-alignment': 'viewport', 'icon-size': VAC_SIZES.windsock,
      },
    },
    'vac-parking': {
      type: 'symbol', source: 'vac-parking',
      layout: {
        ...HIDDEN, 'icon-image': 'vac-parking-P', 'icon-size': VAC_SIZES.parking, 'icon-anchor': 'center',
        'text-field': ['to-string', ['get', '_ref']], 'text-font': REGULAR, 'text-size': VAC_SIZES.taxiwayText,
        'text-anchor': 'left', 'text-offset': [0.9, 0], 'text-optional': true,
      },
      paint: { 'text-color': '#33502b' },
    },
    'vac-label-rwy': runwayLabel('qfu', BOLD, -0.06),
    'vac-label-dim': runwayLabel('dim', REGULAR, 0),
    'vac-label-twy': {
      type: 'symbol', source: 'vac-labels', filter: ['==', ['get', '_cls'], 'twy'],
      layout: {
        ...HIDDEN, 'text-field': ['get', '_text'], 'text-font': REGULAR, 'text-size': VAC_SIZES.taxiwayText,
        'text-rotate': ROTATION, 'text-rotation-alignment': 'viewport',
      },
      paint: { 'text-color': '#000000' },
    },
    'vac-label-helipad': {
      type: 'symbol', source: 'vac-labels', filter: ['==', ['get', '_cls'], 'helipad'],
      layout: {
        ...HIDDEN, ...FREE, 'text-field': ['get', '_text'], 'text-font': REGULAR, 'text-size': VAC_SIZES.helipadText,
      },
      paint: { 'text-color': '#e08a24' },
    },
  };
}

const SOCK_BANDS = ['#e2342a', '#ffffff', '#e2342a', '#ffffff', '#e2342a'];

// Manche à air : cône de la bouche (x 4, demi-hauteur 8) à la pointe (x 44, demi-hauteur 2), cinq bandes.
function windsock() {
  return drawCanvas(48, 20, (context) => {
    const halfHeight = (x) => 8 - ((x - 4) / 40) * 6;
    for (let band = 0; band < 5; band += 1) {
      const x0 = 4 + band * 8;
      const x1 = x0 + 8;
      context.beginPath();
      context.moveTo(x0, 10 - halfHeight(x0));
      context.lineTo(x1, 10 - halfHeight(x1));
      context.lineTo(x1, 10 + halfHeight(x1));
      context.lineTo(x0, 10 + halfHeight(x0));
      context.closePath();
      context.fillStyle = SOCK_BANDS[band];
      context.fill();
      context.strokeStyle = '#b5281f';
      context.lineWidth = 0.5;
      context.stroke();
    }
  });
}

function parkingSign() {
  return drawCanvas(26, 26, (context) => {
    context.fillStyle = '#2b4b9b';
    context.beginPath();
    context.roundRect(0, 0, 26, 26, 5);
    context.fill();
    context.fillStyle = '#ffffff';
    context.font = 'bold 19px Arial, sans-serif';
    context.textAlign = 'center';
    context.textBaseline = 'middle';
    context.fillText('P', 13, 14);
  });
}

function registerStaticImages(gl) {
  for (const [name, draw] of [['vac-windsock', windsock], ['vac-parking-P', parkingSign]]) {
    if (!gl.map.hasImage(name)) addImageOnce(gl.map, name, draw(), { pixelRatio: 1 });
  }
}

export const vacLayersFamily = Object.freeze({ declareLayers, registerStaticImages });
