// Sources composites : des jeux de données dessinés côte à côte partagent une source GeoJSON (un
// masque de découpe par source et par image en moins). Chaque objet porte le nom de son membre
// dans `_src` et chaque calque déclaré sur un membre filtre dessus ; le reste de la page ne
// connaît que les noms de membres.

export const COMPOSITE_SOURCES = new Map([
  ['route-lines', ['route-line', 'route-alt-line', 'route-hit']],
  ['aero-zones', ['asp-rz', 'asp-pz', 'itv']],
  ['vac', ['vac-areas', 'vac-buildings', 'vac-rwy-casing', 'vac-rwy-fill', 'vac-twy', 'vac-thr', 'vac-helipads', 'vac-windsocks', 'vac-parking', 'vac-labels']],
]);

const COMPOSITE_OF_MEMBER = new Map(
  [...COMPOSITE_SOURCES].flatMap(([composite, members]) => members.map((member) => [member, composite])),
);

export function compositeOfMember(key) {
  return COMPOSITE_OF_MEMBER.get(key) ?? null;
}

export function emptyCollection() {
  return { type: 'FeatureCollection', features: [] };
}

// Copies des objets du membre : les données du producteur restent telles qu'il les a données.
export function tagMemberFeatures(member, collection) {
  const features = Array.isArray(collection?.features) ? collection.features : [];
  return features.map((feature) => ({ ...feature, properties: { ...feature?.properties, _src: member } }));
}

// Objets de tous les membres, dans l'ordre des membres.
export function composeComposite(composite, memberFeatures) {
  const features = COMPOSITE_SOURCES.get(composite).flatMap((member) => memberFeatures.get(member) ?? []);
  return { type: 'FeatureCollection', features };
}

// Un calque déclaré sur un membre passe sur sa source composite, filtré sur le membre.
export function translateLayer(declaration) {
  const member = declaration.source;
  const composite = compositeOfMember(member);
  if (!composite) return declaration;
  const memberTest = ['==', ['get', '_src'], member];
  const filter = declaration.filter ? ['all', memberTest, declaration.filter] : memberTest;
  return { ...declaration, source: composite, filter };
}
