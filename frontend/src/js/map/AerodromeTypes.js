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
