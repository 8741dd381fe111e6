// Colonne compacte de l'inspecteur D-EVO : les espaces aériens empilés au-dessus d'un point, lus
// du sol vers le haut comme une coupe verticale. Module pur, sans document.

export const RANK_WEIGHT = 0.6;
export const MAX_DEPTH = 3;
const MIN_BAND_HEIGHT_PCT = 1.5;
const MIN_TOP_FT = 1000;

const INFO_TYPES = new Set(['FIR', 'UIR', 'SIV']);
const SPECIAL_TYPES = new Set(['PROHIBITED', 'RESTRICTED', 'DANGER', 'TRA', 'TSA', 'ALERT', 'WARNING']);
const BASE_CLASSES = new Set(['A', 'B', 'C', 'D', 'E', 'F', 'G']);
const BASE_TYPES = new Set(['CTR', 'TMA', 'CTA', 'ATZ', 'MATZ', 'TMZ', 'RMZ']);

const upper = (value) => String(value ?? '').trim().toUpperCase();
const clamp = (value, low, high) => Math.min(Math.max(value, low), high);

export function airspaceProfileRole(cls, type) {
  const classCode = upper(cls);
  const typeName = upper(type);
  if (INFO_TYPES.has(typeName)) return 'info';
  if (SPECIAL_TYPES.has(typeName)) return 'special';
  if (!BASE_CLASSES.has(classCode) && !BASE_TYPES.has(typeName)) return 'special';
  return 'base';
}

// Échelle monotone, 0 au sol et 100 au sommet : moitié rang entre limites, moitié racine, pour
// qu'une tranche basse reste lisible sous un sommet haut.
export function profileScale(boundaries, topFt) {
  const top = Math.max(1, topFt);
  const stops = [...new Set([0, top, ...boundaries.map((value) => clamp(value, 0, top))])].sort((a, b) => a - b);
  const intervals = stops.length - 1;
  return (altitudeFt) => {
    const v = clamp(altitudeFt, 0, top);
    let i = 0;
    while (i < intervals - 1 && stops[i + 1] < v) i += 1;
    const span = stops[i + 1] - stops[i];
    const rank = (i + (span > 0 ? (v - stops[i]) / span : 0)) / intervals;
    return 100 * (RANK_WEIGHT * rank + (1 - RANK_WEIGHT) * Math.sqrt(v / top));
  };
}

export function layoutCompactProfile(slices) {
  const kept = (slices ?? [])
    .map((slice, order) => ({ slice, order }))
    .filter(({ slice }) => slice.role !== 'info');
  if (!kept.length) return { bands: [], topFt: null };
  const topFt = Math.max(MIN_TOP_FT, ...kept.map(({ slice }) => slice.upperFt));
  const scale = profileScale(kept.flatMap(({ slice }) => [slice.lowerFt, slice.upperFt]), topFt);
  const roundedUppers = new Set(kept.map(({ slice }) => Math.round(slice.upperFt)));
  const bands = [];
  for (const role of ['base', 'special']) {
    const ofRole = kept
      .filter(({ slice }) => slice.role === role)
      .sort((a, b) => a.slice.lowerFt - b.slice.lowerFt || b.slice.upperFt - a.slice.upperFt || a.order - b.order);
    const ends = [];
    const roleBands = [];
    for (const { slice } of ofRole) {
      const lower = clamp(slice.lowerFt, 0, topFt);
      const top = Math.max(lower + 1, clamp(slice.upperFt, 0, topFt));
      // Un plafond égal au plancher suivant partage la profondeur.
      let depth = ends.findIndex((end) => end <= lower + 1);
      if (depth < 0) depth = ends.length;
      ends[depth] = top;
      const bottomPct = scale(lower);
      roleBands.push({
        ...slice,
        depth: Math.min(depth, MAX_DEPTH),
        overflow: depth > MAX_DEPTH,
        bottomPct,
        heightPct: Math.max(MIN_BAND_HEIGHT_PCT, scale(top) - bottomPct),
        showLower: lower > 0 && !roundedUppers.has(Math.round(lower)),
        showUpper: false,
        _top: top,
      });
    }
    // Étiquette de plafond : la bande la moins imbriquée parmi celles de même plafond arrondi.
    const upperLabelled = new Map();
    for (const band of roleBands) {
      const key = Math.round(band._top);
      const best = upperLabelled.get(key);
      if (!best || band.depth < best.depth) upperLabelled.set(key, band);
    }
    for (const band of upperLabelled.values()) band.showUpper = true;
    for (const band of roleBands) {
      delete band._top;
      bands.push(band);
    }
  }
  return { bands, topFt };
}
