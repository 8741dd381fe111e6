// Catégories d'aérodrome par type numérique : une seule table, lue par la classification des
// objets (`_acat`) et par le filtre des aérodromes, pour que chaque case du panneau montre ou
// cache exactement ce que la carte classe sous son nom.
//
// La table suit la classification des calques de la carte : types 0, 1 et 8 militaires, 4 et 7
// hélistations, 5 parmi les aérodromes. La catégorie « planeur » n'a encore aucun type : elle est
// gardée pour un futur classement dédié et sa case n'a pas d'effet tant qu'aucun type n'y mène.

export const APT_TYPE_MAP = Object.freeze({
  aerodromes: Object.freeze([2, 3, 5, 9]),
  ulm: Object.freeze([6]),
  helipad: Object.freeze([7, 4]),
  glider: Object.freeze([]),
  seaplane: Object.freeze([10]),
  military: Object.freeze([0, 1, 8]),
  other: Object.freeze([13]),
});

export const APT_CATEGORIES = Object.freeze(Object.keys(APT_TYPE_MAP));

// Type numérique d'un objet : nombre, ou texte lu en base dix.
export function aerodromeType(value) {
  if (typeof value === 'number') return Number.isInteger(value) ? value : NaN;
  return Number.parseInt(String(value ?? ''), 10);
}

export function aptCategoryOfType(value) {
  const type = aerodromeType(value);
  for (const [category, types] of Object.entries(APT_TYPE_MAP)) {
    if (types.includes(type)) return category;
  }
  return 'other';
}

// Vrai quand les filtres laissent voir l'aérodrome : sa catégorie est cochée, et ni « privé » ni
// « PPR » décoché ne le cachent.
export function aerodromePassesFilters(properties, filters) {
  const props = properties ?? {};
  if (filters?.[aptCategoryOfType(props.type)] === false) return false;
  if (props.private === true && filters?.private === false) return false;
  if (props.ppr === true && filters?.ppr === false) return false;
  return true;
}

// « BA » suivi d'un chiffre (base aérienne) ou le mot « MIL », en début de mot.
const MILITARY_NAME = /(?:^|[^\p{L}\p{N}])(?:BA\s?\d|MIL(?![\p{L}\p{N}]))/iu;

// Piste principale : la première marquée comme telle, sinon la première.
export function aerodromeMainRunway(properties) {
  const runways = Array.isArray(properties?.runways) ? properties.runways : [];
  return runways.find((runway) => runway?.mainRunway) ?? runways[0] ?? null;
}

function runwayIsGrass(runway) {
  const composition = runway?.surface?.composition ?? runway?.surface?.mainComposite;
  const codes = Array.isArray(composition) ? composition : [composition];
  return codes.some((code) => Number(code) === 2);
}

// Usage et surface d'un aérodrome, lus de la même façon par l'icône de la carte et par
// l'impression : usage « civil », « military » ou « mixed » ; surface « heliport », « seaplane »,
// « ulm » (seulement quand `ulm` est demandé), « private », « unpaved » ou « paved ».
export function aerodromeUsageAndSurface(properties, { ulm = false } = {}) {
  const props = properties ?? {};
  const type = aerodromeType(props.type);
  const military = [0, 5, 8].includes(type) || MILITARY_NAME.test(String(props.name ?? ''));
  const usage = type === 3 ? 'mixed' : military ? 'military' : 'civil';
  const runway = aerodromeMainRunway(props);
  let surface;
  if (type === 7 || type === 4) surface = 'heliport';
  else if (type === 10) surface = 'seaplane';
  else if (ulm && type === 6) surface = 'ulm';
  else if (type === 1 && props.private === true) surface = 'private';
  else surface = runwayIsGrass(runway) ? 'unpaved' : 'paved';
  return { type, usage, surface, runway };
}
