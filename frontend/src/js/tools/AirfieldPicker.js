// Choix d'un terrain dans un champ de saisie : le terrain choisi reste attaché au champ jusqu'à
// la prochaine frappe. Version minimale : la liste de propositions viendra avec la recherche.

const picked = new WeakMap();
const watched = new WeakSet();

function watch(input) {
  if (watched.has(input)) return;
  watched.add(input);
  input.addEventListener('input', () => picked.delete(input));
}

// `airfield` : { lat, lng, icao?, name? }.
export function setPickedAirfield(input, airfield) {
  if (!input) return;
  watch(input);
  if (!airfield) {
    picked.delete(input);
    input.value = '';
    return;
  }
  picked.set(input, { ...airfield });
  input.value = airfield.icao || airfield.name || '';
}

export function pickedAirfield(input) {
  return input ? picked.get(input) ?? null : null;
}
