// Messages « search » : recherche globale, types de résultats.
export default {
  'search.placeholder': ['Rechercher un terrain, une balise, une commune…', 'Search an airfield, a navaid, a town…'],
  'search.aria': ['Recherche globale', 'Global search'],
  'search.empty': ['Aucun résultat', 'No results'],
  'search.indexing': ['Indexation en cours…', 'Indexing…'],
  'search.addresses': ['Adresses', 'Addresses'],
  'search.type.apt': ['Aérodrome', 'Aerodrome'],
  'search.type.rpp': ['Point de report', 'Reporting point'],
  'search.type.nav': ['Balise', 'Navaid'],
  'search.type.asp': ['Espace aérien', 'Airspace'],
  'search.type.commune': ['Commune', 'Municipality'],
  'search.type.address': ['Adresse', 'Address'],
};
