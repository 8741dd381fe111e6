// Frontières terrestres tirées des unités cartographiques : un côté de contour partagé par deux
// pays différents est une frontière ; un côté qui n'appartient qu'à un pays est une côte (ou une
// limite interne entre unités d'un même pays) et n'est pas gardé. Les côtés retenus sont chaînés
// en lignes.

const pointKey = ([lon, lat]) => `${lon},${lat}`;

function polygonsOf(geometry) {
  if (geometry.type === 'Polygon') return [geometry.coordinates];
  if (geometry.type === 'MultiPolygon') return geometry.coordinates;
  return [];
}

// features : entités surfaciques ; countryOf(feature) : code du pays de l'entité.
// Rend des listes de positions [lon, lat] (lignes ouvertes, ou fermées pour une enclave).
export function landBorders(features, countryOf) {
  const positions = new Map();
  const sides = new Map();
  for (const feature of features) {
    const country = countryOf(feature);
    for (const polygon of polygonsOf(feature.geometry)) {
      for (const ring of polygon) {
        for (let index = 0; index + 1 < ring.length; index += 1) {
          const [a, b] = [pointKey(ring[index]), pointKey(ring[index + 1])];
          if (a === b) continue;
          positions.set(a, ring[index]);
          positions.set(b, ring[index + 1]);
          const key = a < b ? `${a}|${b}` : `${b}|${a}`;
          const side = sides.get(key);
          if (!side) sides.set(key, { ends: a < b ? [a, b] : [b, a], countries: new Set([country]) });
          else side.countries.add(country);
        }
      }
    }
  }
  const neighbours = new Map();
  const link = (from, to, key) => {
    if (!neighbours.has(from)) neighbours.set(from, []);
    neighbours.get(from).push({ to, key });
  };
  for (const [key, { ends, countries }] of sides) {
    if (countries.size < 2) continue;
    link(ends[0], ends[1], key);
    link(ends[1], ends[0], key);
  }
  const used = new Set();
  const walk = (start, first) => {
    const line = [start];
    let step = first;
    let current = start;
    while (step && !used.has(step.key)) {
      used.add(step.key);
      current = step.to;
      line.push(current);
      const onward = neighbours.get(current);
      step = onward.length === 2 ? onward.find((next) => !used.has(next.key)) : undefined;
    }
    return line.map((key) => positions.get(key));
  };
  const lines = [];
  // Des bouts et des nœuds d'abord, puis les boucles qui restent (enclaves).
  for (const pass of [(degree) => degree !== 2, () => true]) {
    for (const [node, steps] of neighbours) {
      if (!pass(steps.length)) continue;
      for (const step of steps) if (!used.has(step.key)) lines.push(walk(node, step));
    }
  }
  return lines;
}
