// Zones d'activité aérienne publiées par un point et un numéro : vocabulaire, pictogrammes et
// préparation au chargement, partagés avec l'impression.

export const ACTIVITY_COLOR = '#e30613';

const ICON_FOLDER = 'data/icones/activites/';
const DEFAULT_LABEL_OFFSET_EM = 1.5;

const icon = (file, widthPx, heightPx, labelOffsetEm) => Object.freeze({
  url: `${ICON_FOLDER}${file}`, sizePx: Object.freeze([widthPx, heightPx]), labelOffsetEm,
});

// Activité → pictogramme (taille affichée à l'échelle 1, largeur × hauteur) et décalage du numéro :
// la moitié de la largeur du pictogramme, pour que le numéro commence juste à sa droite.
export const ACTIVITY_ICONS = Object.freeze({
  voltige: icon('voltige.png', 24, 33, 1.6),
  parachutisme: icon('parachutisme.png', 19, 25, 1.35),
  planeur: icon('planeur.png', 44, 15, 2.6),
  cable: icon('cable.png', 51, 12, 2.95),
  ballon: icon('ballon.png', 13, 32, 1.05),
  aeromodelisme: icon('aeromodelisme.png', 19, 17, 1.35),
});

// Code SIA de l'activité → activité ; les autres codes (SUR, PRN, AP, D…) n'ont pas de pictogramme.
const ACTIVITY_BY_KIND = Object.freeze({
  Vol: 'voltige', Pje: 'parachutisme', TrPla: 'planeur', TrVL: 'cable', TrPVL: 'cable', Bal: 'ballon',
  Aer: 'aeromodelisme',
});

// « [LF][Vol 6158] » : pays entre crochets, puis code en lettres, blanc et numéro.
const REFERENCE_PATTERN = /\[[A-Z]{2}\]\[[A-Za-z]+\s+([^\]]*)\]/;

export const ACTIVITY_FILTER = Object.freeze(['has', '_act']);

// Décalage du numéro par activité, en em, multiplié par `scale` (1 : les valeurs du tableau).
export function activityLabelOffsetExpression(scale = 1) {
  const em = (value) => ['literal', [Math.round(value * scale * 1000) / 1000, 0]];
  return [
    'match', ['get', '_act'],
    ...Object.entries(ACTIVITY_ICONS).flatMap(([activity, { labelOffsetEm }]) => [activity, em(labelOffsetEm)]),
    em(DEFAULT_LABEL_OFFSET_EM),
  ];
}

export const ACTIVITY_LABEL_OFFSET_EXPRESSION = Object.freeze(activityLabelOffsetExpression());

export function activityIconId(activity) {
  return `act-${activity}`;
}

export function activityIconUrl(activity) {
  return ACTIVITY_ICONS[activity]?.url ?? null;
}

export function activityOf(properties) {
  const kind = properties?.sia?.kind;
  return Object.hasOwn(ACTIVITY_BY_KIND, kind) ? ACTIVITY_BY_KIND[kind] : null;
}

export function activityReference(properties) {
  const id = properties?.sia?.id;
  if (typeof id !== 'string') return '';
  return id.match(REFERENCE_PATTERN)?.[1].trim() ?? '';
}

// Copies à plat pour le moteur, seulement sur les zones qui ont un pictogramme.
export function enrichActivityStyles(features) {
  for (const feature of Array.isArray(features) ? features : []) {
    if (!feature) continue;
    const properties = feature.properties ?? {};
    feature.properties = properties;
    const activity = activityOf(properties);
    if (!activity) {
      delete properties._act;
      delete properties._icon;
      delete properties._ref;
      continue;
    }
    properties._act = activity;
    properties._icon = activityIconId(activity);
    properties._ref = activityReference(properties);
  }
  return features;
}
