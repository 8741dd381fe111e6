// Choix d'un terrain dans un champ de saisie, sur l'index de la recherche globale : seul un
// aérodrome choisi dans la liste compte, un texte libre n'en est pas un. Le terrain choisi reste
// attaché au champ jusqu'à la prochaine frappe.

import { t } from '../i18n.js';
import {
  buildSearchIndex, createChoiceItem, createEmptyLine, fold, highlightItem, isSearchIndexReady, moveHighlight,
  searchAirfields, trimmed,
} from './SearchManager.js';

const picked = new WeakMap();
const watched = new WeakSet();


// `airfield` : { lat, lng, code, name, id } tel que le rend `searchAirfields`.
export function airfieldLabel(airfield) {
  if (!airfield) return '';
  const code = trimmed(airfield.code ?? airfield.icao);
  const name = trimmed(airfield.name);
  if (code && name && code !== name) return `${code} — ${name}`;
  return code || name;
}

function watch(input) {
  if (watched.has(input)) return;
  watched.add(input);
  input.addEventListener('input', () => picked.delete(input));
}

export function setPickedAirfield(input, airfield) {
  if (!input) return;
  watch(input);
  if (!airfield) {
    picked.delete(input);
    input.value = '';
    return;
  }
  picked.set(input, { ...airfield });
  input.value = airfieldLabel(airfield);
}

export function pickedAirfield(input) {
  return input ? picked.get(input) ?? null : null;
}

export function hasUnpickedText(input) {
  return Boolean(input) && trimmed(input.value) !== '' && !picked.has(input);
}

// `search`, `isReady`, `buildIndex` : l'index de la recherche globale, remplaçable par un essai.
export function attachAirfieldPicker(input, list, {
  onSubmit = null, onCancel = null, search = searchAirfields, isReady = isSearchIndexReady, buildIndex = buildSearchIndex,
} = {}) {
  if (!input || !list) return null;
  watch(input);
  const documentRef = input.ownerDocument;
  let results = [];
  let highlighted = -1;

  function close() {
    list.hidden = true;
    list.replaceChildren();
    highlighted = -1;
    input.setAttribute('aria-expanded', 'false');
  }

  function choose(airfield) {
    setPickedAirfield(input, airfield);
    close();
  }

  function render() {
    results = search(input.value);
    highlighted = -1;
    if (results.length === 0) {
      if (fold(input.value).length < 2) {
        close();
        return;
      }
      list.replaceChildren(createEmptyLine(documentRef, t(isReady() ? 'search.empty' : 'search.indexing')));
    } else {
      const category = t('search.type.apt');
      list.replaceChildren(...results.map((airfield, at) => {
        const entry = {
          key: 'apt', primary: airfield.name || airfield.code, sub: airfield.code ? `${category} · ${airfield.code}` : category,
        };
        return createChoiceItem(documentRef, entry, {
          onChoose: () => choose(airfield),
          onHover: () => {
            if (highlighted !== at) highlighted = highlightItem(list, at);
          },
        });
      }));
    }
    list.hidden = false;
    input.setAttribute('aria-expanded', 'true');
    if (!isReady()) {
      const text = input.value;
      Promise.resolve(buildIndex()).then(() => {
        if (input.value === text && documentRef.activeElement === input && !picked.has(input)) render();
      }).catch(() => {});
    }
  }

  input.setAttribute('aria-expanded', 'false');
  input.setAttribute('aria-autocomplete', 'list');
  list.setAttribute('role', 'listbox');
  input.addEventListener('input', render);
  input.addEventListener('blur', close);
  input.addEventListener('keydown', (event) => {
    const open = !list.hidden;
    if (open && (event.key === 'ArrowDown' || event.key === 'ArrowUp')) {
      event.preventDefault();
      highlighted = moveHighlight(list, highlighted, event.key === 'ArrowDown' ? 1 : -1);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      if (open) {
        const airfield = results[highlighted] ?? results[0];
        if (airfield) choose(airfield);
      } else {
        onSubmit?.();
      }
    } else if (event.key === 'Escape') {
      event.preventDefault();
      if (open) close();
      else onCancel?.();
    }
  });
  return { close };
}
