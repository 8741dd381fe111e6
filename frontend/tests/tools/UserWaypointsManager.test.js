import { afterEach, beforeEach, describe, mock, test } from 'node:test';
import assert from 'node:assert/strict';

import { setLanguage } from '../../src/js/i18n.js';
import { state } from '../../src/js/state.js';
import { initPrefs } from '../../src/js/storage/PrefsManager.js';
import { initDeclarativeActions } from '../../src/js/ui/DeclarativeActions.js';
import { pageMarkup } from '../support/dom.js';
import { callsOf, installBridge, removeBridge, settle } from '../support/fakeBridge.js';
import { mountMapView } from '../support/fakeMaplibre.js';

const FALLBACK_KEY = 'ventrel_user_waypoints';
const MIGRATED_KEY = 'ventrel_user_waypoints_migrated';
const copy = (value) => JSON.parse(JSON.stringify(value));

let instanceCount = 0;
// Une instance neuve du module par démarrage simulé : sa liste en mémoire repart de zéro.
function freshManager() {
  instanceCount += 1;
  return import(`../../src/js/tools/UserWaypointsManager.js?instance=${instanceCount}`);
}

const record = (id, name, lat = 45, lng = 3) => ({
  id, name, lat, lng, note: '', createdAt: '2026-04-01T10:00:00.000Z', updatedAt: '2026-04-01T10:00:00.000Z',
});

// La table des points personnels et la ligne des préférences derrière un faux pont ; `fail`
// fait échouer une commande par son nom.
function installStore({ waypoints = [], prefs = null, fail = {} } = {}) {
  const store = { waypoints: copy(waypoints), settings: prefs ? { prefs: copy(prefs) } : {}, fail: { ...fail } };
  const calls = installBridge((name, args) => {
    if (store.fail[name]) throw new Error(store.fail[name]);
    switch (name) {
      case 'db_get_user_waypoints': return copy(store.waypoints);
      case 'db_put_user_waypoint': {
        const index = store.waypoints.findIndex((entry) => entry.id === args.waypoint.id);
        if (index >= 0) store.waypoints[index] = copy(args.waypoint);
        else store.waypoints.push(copy(args.waypoint));
        return null;
      }
      case 'db_delete_user_waypoint': store.waypoints = store.waypoints.filter((entry) => entry.id !== args.id); return null;
      case 'db_get_settings': return copy(store.settings);
      case 'db_put_setting': store.settings[args.key] = copy(args.value); return null;
      default: return null;
    }
  });
  return { calls, store };
}

// Démarrage de l'application : préférences, puis le module neuf.
async function start() {
  await initPrefs();
  const manager = await freshManager();
  const list = await manager.initUserWaypoints();
  return { manager, list };
}

let mounted;
let savedMap;
let savedLayer;

beforeEach(() => {
  mounted = mountMapView();
  mounted.dom.document.body.insertAdjacentHTML('beforeend', pageMarkup('overlayPanel'));
  savedMap = state.map;
  savedLayer = state.userWaypointLayer;
  state.map = mounted.view;
  state.userWaypointLayer = null;
  state.userWaypointsVisible = true;
  setLanguage('fr', { persist: false });
});

afterEach(async () => {
  await settle();
  removeBridge();
  state.map = savedMap;
  state.userWaypointLayer = savedLayer;
  state.userWaypointsVisible = true;
  mock.restoreAll();
  mounted.remove();
});

const markerElements = () => [...document.querySelectorAll('.user-waypoint-marker')];
const labels = () => markerElements().map((element) => element.querySelector('.user-waypoint-label').textContent);
const cardOf = () => document.querySelector('.user-waypoint-card');

describe('enregistrement normalisé', () => {
  test('positions refusées', async () => {
    const { normalizeUserWaypoint } = await freshManager();
    for (const [label, input] of [
      ['vide', {}], ['latitude en texte', { lat: 'nord', lng: 3 }], ['latitude 91', { lat: 91, lng: 3 }],
      ['longitude 181', { lat: 45, lng: 181 }], ['sans objet', null], ['latitude infinie', { lat: Infinity, lng: 3 }],
    ]) assert.equal(normalizeUserWaypoint(input), null, label);
  });

  test('champs complétés, coupés, ou gardés tels que donnés', async () => {
    const { normalizeUserWaypoint } = await freshManager();
    const bare = normalizeUserWaypoint({ lat: 45.5, lng: 3.25 });
    assert.match(bare.id, /^wpt-[0-9a-z]+-[0-9a-z]{1,6}$/);
    assert.equal(bare.name, 'Point');
    assert.equal(bare.note, '');
    assert.equal(bare.createdAt, bare.updatedAt);
    assert.ok(!Number.isNaN(Date.parse(bare.createdAt)));
    assert.deepEqual(Object.keys(bare), ['id', 'name', 'lat', 'lng', 'note', 'createdAt', 'updatedAt']);

    const long = normalizeUserWaypoint({ id: 'mon-id', lat: '45.5', lng: '-3.25', name: `   ${'N'.repeat(120)}   `, note: 'x'.repeat(400) });
    assert.deepEqual([long.id, long.name.length, long.note.length, long.lat, long.lng], ['mon-id', 60, 240, 45.5, -3.25]);
    assert.equal(normalizeUserWaypoint({ lat: 1, lng: 2, name: '   ' }).name, 'Point');
    const stamped = normalizeUserWaypoint({ lat: 1, lng: 2, createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '' });
    assert.equal(stamped.updatedAt, '2026-01-01T00:00:00.000Z');
  });

  test('coordonnées écrites en valeurs absolues avec leurs hémisphères', async () => {
    const { formatCoords } = await freshManager();
    assert.equal(formatCoords({ lat: 45.5, lng: 3.25 }), '45.5000° N · 3.2500° E');
    assert.equal(formatCoords({ lat: -12.5, lng: -60.75 }), '12.5000° S · 60.7500° W');
  });
});

describe('ajout, renommage, suppression', () => {
  test('sans back-end : le repli du navigateur suit chaque changement', async () => {
    const { manager } = await start();
    const added = await manager.addUserWaypoint({ lat: 48.85, lng: 2.35, name: 'PONT' });
    assert.equal(added.name, 'PONT');
    const renamed = await manager.updateUserWaypoint(added.id, { name: 'PONT NEUF' });
    assert.deepEqual([renamed.name, renamed.createdAt], ['PONT NEUF', added.createdAt]);
    assert.ok(renamed.updatedAt >= added.updatedAt);
    assert.deepEqual(JSON.parse(localStorage.getItem(FALLBACK_KEY)).map((entry) => entry.name), ['PONT NEUF']);
    assert.equal(await manager.updateUserWaypoint(added.id, { lat: 95 }), null, 'une position refusée ne change rien');
    assert.equal(manager.getUserWaypoints()[0].lat, 48.85);
    assert.equal(await manager.updateUserWaypoint('inconnu', { name: 'X' }), null);
    assert.equal(await manager.deleteUserWaypoint(added.id), true);
    assert.equal(await manager.deleteUserWaypoint(added.id), false);
    assert.deepEqual(JSON.parse(localStorage.getItem(FALLBACK_KEY)), []);
    assert.equal(await manager.addUserWaypoint({ lat: 'nord', lng: 2 }), null);
  });

  test('avec la base : une écriture par ajout et renommage, une suppression par la commande', async () => {
    const { calls, store } = installStore();
    const { manager } = await start();
    const added = await manager.addUserWaypoint({ lat: 48.85, lng: 2.35, name: 'PONT' });
    await manager.updateUserWaypoint(added.id, { name: 'PONT NEUF' });
    assert.deepEqual(callsOf(calls, 'db_put_user_waypoint').map((call) => call.args.waypoint.name), ['PONT', 'PONT NEUF']);
    assert.deepEqual(store.waypoints.map((entry) => entry.name), ['PONT NEUF']);
    await manager.deleteUserWaypoint(added.id);
    assert.deepEqual(callsOf(calls, 'db_delete_user_waypoint').map((call) => call.args.id), [added.id]);
    assert.equal(localStorage.getItem(FALLBACK_KEY), null, 'le repli n’est pas écrit avec la base');
  });

  test('une écriture refusée par la base rejette ; la mémoire garde le changement', async () => {
    mock.method(console, 'warn', () => {});
    installStore({ fail: { db_put_user_waypoint: 'base de données verrouillée' } });
    const { manager } = await start();
    await assert.rejects(manager.addUserWaypoint({ lat: 1, lng: 2, name: 'A' }), /verrouillée/);
    assert.deepEqual(manager.getUserWaypoints().map((entry) => entry.name), ['A']);
  });

  test('les copies rendues ne touchent pas la liste', async () => {
    const { manager } = await start();
    await manager.addUserWaypoint({ lat: 1, lng: 2, name: 'A' });
    const [first] = manager.getUserWaypoints();
    first.name = 'changé';
    const found = manager.findUserWaypointAt({ lat: 1, lng: 2 });
    found.lat = 80;
    assert.deepEqual(manager.getUserWaypoints().map(({ name, lat }) => [name, lat]), [['A', 1]]);
  });
});

describe('recherches de la carte', () => {
  test('accrochage à l’écran avec 100 px par degré', async () => {
    const manager = await freshManager();
    manager.setUserWaypoints([record('a', 'A', 45, 3), record('b', 'B', 45, 3.05)]);
    const projection = { latLngToContainerPoint: ({ lat, lng }) => ({ x: lng * 100, y: -lat * 100 }) };
    const near = manager.findUserWaypointNear({ lat: 45, lng: 3.02 }, { map: projection });
    assert.equal(near.waypoint.name, 'A');
    assert.ok(Math.abs(near.distancePx - 2) < 1e-9);
    assert.equal(manager.findUserWaypointNear({ lat: 45, lng: 3.5 }, { map: projection }), null);
    assert.equal(manager.findUserWaypointNear({ lat: 45, lng: 3.02 }, { map: null }), null, 'sans carte');
    // À égale distance, le premier de la liste.
    assert.equal(manager.findUserWaypointNear({ lat: 45, lng: 3.025 }, { map: projection }).waypoint.name, 'A');
  });

  test('point posé sur un point personnel : trouvé à sa place, pas 110 m au nord, nom suivi après renommage', async () => {
    const { manager } = await start();
    const becs = await manager.addUserWaypoint({ lat: 43.2, lng: 5.5, name: 'Les 3 becs' });
    assert.equal(manager.findUserWaypointAt({ lat: 43.2, lng: 5.5 }).name, 'Les 3 becs');
    assert.equal(manager.findUserWaypointAt({ lat: 43.201, lng: 5.5 }), null);
    await manager.updateUserWaypoint(becs.id, { name: 'Trois Becs' });
    assert.equal(manager.findUserWaypointAt({ lat: 43.2, lng: 5.5 }).name, 'Trois Becs');
  });
});

describe('calque et fiche', () => {
  test('un marqueur par point, nom écrit comme texte', async () => {
    const { manager } = await start();
    await manager.addUserWaypoint({ lat: 45, lng: 3, name: '<img src=x onerror=alert(1)>' });
    await manager.addUserWaypoint({ lat: 46, lng: 4, name: 'B & C' });
    assert.deepEqual(labels(), ['<img src=x onerror=alert(1)>', 'B & C']);
    assert.equal(document.querySelector('.user-waypoint-marker img'), null);
    const [marker] = markerElements();
    assert.equal(marker.querySelector('svg path').getAttribute('d'), 'M13 4.6 22 20.4H4Z');
    assert.deepEqual([marker.style.width, marker.style.height], ['26px', '26px']);
  });

  test('fiche : nom prérempli et sélectionné, renommage au changement, suppression, fermeture', async () => {
    const { manager } = await start();
    await manager.addUserWaypoint({ lat: 45.5, lng: 3.25, name: 'AVANT' });
    const click = new window.MouseEvent('click', { bubbles: true, cancelable: true });
    markerElements()[0].dispatchEvent(click);
    assert.ok(click.defaultPrevented, 'le clic ne passe pas à la carte');
    const card = cardOf();
    const field = card.querySelector('.user-waypoint-card-name');
    assert.deepEqual([field.value, field.maxLength, field.getAttribute('aria-label')], ['AVANT', 60, 'Nom du point']);
    assert.equal(document.activeElement, field);
    assert.equal(card.querySelector('.user-waypoint-card-coords').textContent, '45.5000° N · 3.2500° E');
    // 28 px au-dessus du point projeté (100 px par degré).
    assert.deepEqual([card.style.left, card.style.top], ['325px', `${-4550 - 28}px`]);
    assert.deepEqual([...card.querySelectorAll('button')].map((button) => button.textContent), ['Supprimer', 'Fermer']);

    field.value = 'APRÈS';
    field.dispatchEvent(new window.Event('change', { bubbles: true }));
    await settle();
    assert.equal(manager.getUserWaypoints()[0].name, 'APRÈS');
    assert.deepEqual(labels(), ['APRÈS']);
    assert.ok(cardOf(), 'la fiche reste ouverte après le renommage');

    assert.equal(mounted.map.listenerCount('move'), 1, 'la fiche suit la carte');
    card.querySelector('.user-waypoint-card-close').click();
    assert.equal(cardOf(), null);
    assert.equal(mounted.map.listenerCount('move'), 0, 'et ne la suit plus une fois fermée');
    manager.openUserWaypointCard(manager.getUserWaypoints()[0].id);
    cardOf().querySelector('.user-waypoint-card-delete').click();
    await settle();
    assert.equal(cardOf(), null);
    assert.deepEqual(manager.getUserWaypoints(), []);
    assert.deepEqual(markerElements(), []);
  });

  test('case du calque : titre, coche selon la visibilité, préférence gardée', async () => {
    const { calls } = installStore({ waypoints: [record('a', 'A')], prefs: { userWaypointsVisible: false } });
    const { manager } = await start();
    // La case passe par l'action déclarée du document, publiée par le démarrage.
    initDeclarativeActions(document);
    globalThis.toggleUserWaypoints = manager.toggleUserWaypointsVisible;
    const box = document.getElementById('userWaypointsBtn');
    assert.equal(box.title, 'Afficher mes points personnels sur la carte');
    assert.equal(box.checked, false, 'préférence « masqués » appliquée au démarrage');
    assert.deepEqual(markerElements(), []);
    assert.equal(callsOf(calls, 'db_put_setting').length, 0, 'le démarrage n’écrit pas la préférence');

    box.click();
    await settle();
    await settle();
    assert.equal(state.userWaypointsVisible, true);
    assert.equal(box.checked, true);
    assert.deepEqual(labels(), ['A']);
    assert.equal(callsOf(calls, 'db_put_setting').at(-1).args.value.userWaypointsVisible, true);

    manager.toggleUserWaypointsVisible();
    await settle();
    await settle();
    assert.deepEqual([box.checked, markerElements().length], [false, 0]);
    assert.equal(state.map.hasLayer(state.userWaypointLayer), false);
    assert.equal(callsOf(calls, 'db_put_setting').at(-1).args.value.userWaypointsVisible, false);
    delete globalThis.toggleUserWaypoints;
  });
});

describe('démarrage et rechargement', () => {
  test('lecture en base refusée : démarrage normal, liste vide, avertissement ; le repli « LOCAL » montré', async () => {
    const warnings = mock.method(console, 'warn', () => {});
    installStore({ fail: { db_get_user_waypoints: 'base de données verrouillée' } });
    const { list } = await start();
    assert.deepEqual(list, []);
    assert.ok(warnings.mock.calls.some((call) => String(call.arguments[0]).includes('[points personnels] lecture en base impossible:')));

    localStorage.setItem(FALLBACK_KEY, JSON.stringify([record('l', 'LOCAL')]));
    const again = await start();
    assert.deepEqual(again.list.map((entry) => entry.name), ['LOCAL']);
    assert.deepEqual(labels(), ['LOCAL']);
  });

  test('repli illisible ou qui n’est pas une liste : rien', async () => {
    for (const text of ['{pas du json', '{"id":"x"}']) {
      localStorage.setItem(FALLBACK_KEY, text);
      const { list } = await start();
      assert.deepEqual(list, [], text);
    }
  });

  test('après une synchronisation : la liste de la base remplace la mémoire ; sans back-end, rien', async () => {
    const { calls, store } = installStore({ waypoints: [record('a', 'LOCAL')] });
    const { manager } = await start();
    manager.openUserWaypointCard('a');
    store.waypoints = [record('d', 'DISTANT')];
    const reloaded = await manager.reloadUserWaypointsFromDb();
    assert.deepEqual(reloaded.map((entry) => entry.name), ['DISTANT']);
    assert.deepEqual(labels(), ['DISTANT']);
    assert.equal(cardOf(), null, 'la fiche d’un point disparu se ferme');
    assert.equal(callsOf(calls, 'db_get_user_waypoints').length, 2);

    removeBridge();
    const browser = await freshManager();
    assert.equal(await browser.reloadUserWaypointsFromDb(), null);
    assert.equal(callsOf(calls, 'db_get_user_waypoints').length, 2, 'aucun appel au stockage');
  });
});

// Faute corrigée : la copie du navigateur était recopiée dans la base à chaque démarrage où la
// table était vide, si bien que les points supprimés revenaient.
describe('recopie unique du repli du navigateur', () => {
  const browserCopy = [record('old-1', 'ANCIEN 1'), record('old-2', 'ANCIEN 2', 46, 4)];

  test('base vide : recopiée une fois ; tout supprimé, elle ne revient pas au démarrage suivant', async () => {
    localStorage.setItem(FALLBACK_KEY, JSON.stringify(browserCopy));
    const { calls, store } = installStore();
    const first = await start();
    assert.deepEqual(first.list.map((entry) => entry.name), ['ANCIEN 1', 'ANCIEN 2']);
    assert.equal(callsOf(calls, 'db_put_user_waypoint').length, 2);
    assert.equal(localStorage.getItem(MIGRATED_KEY), '1');

    for (const { id } of first.list) assert.equal(await first.manager.deleteUserWaypoint(id), true);
    assert.deepEqual(store.waypoints, []);

    const restarted = await start();
    assert.deepEqual(restarted.list, []);
    assert.deepEqual(labels(), []);
    assert.equal(callsOf(calls, 'db_put_user_waypoint').length, 2, 'aucune nouvelle recopie');
    assert.deepEqual(store.waypoints, []);
  });

  test('purge du compte (base vidée, stockage local gardé) : l’ancienne liste ne revient pas', async () => {
    localStorage.setItem(FALLBACK_KEY, JSON.stringify(browserCopy));
    const { calls, store } = installStore();
    await start();
    assert.equal(store.waypoints.length, 2);

    // La purge vide la base sans passer par la page.
    store.waypoints = [];
    const restarted = await start();
    assert.deepEqual(restarted.list, []);
    assert.deepEqual(store.waypoints, []);
    assert.equal(callsOf(calls, 'db_put_user_waypoint').length, 2);
  });

  test('une base déjà remplie au premier démarrage clôt la recopie', async () => {
    localStorage.setItem(FALLBACK_KEY, JSON.stringify(browserCopy));
    const { calls, store } = installStore({ waypoints: [record('db', 'BASE')] });
    const first = await start();
    assert.deepEqual(first.list.map((entry) => entry.name), ['BASE']);
    store.waypoints = [];
    const restarted = await start();
    assert.deepEqual(restarted.list, []);
    assert.equal(callsOf(calls, 'db_put_user_waypoint').length, 0);
  });

  test('recopie en échec : refaite à l’ouverture suivante ; lecture en échec après la recopie : pas de repli périmé', async () => {
    mock.method(console, 'warn', () => {});
    localStorage.setItem(FALLBACK_KEY, JSON.stringify(browserCopy));
    const { calls, store } = installStore({ fail: { db_put_user_waypoint: 'disque plein' } });
    await start();
    assert.equal(localStorage.getItem(MIGRATED_KEY), null);

    delete store.fail.db_put_user_waypoint;
    await start();
    assert.equal(store.waypoints.length, 2);
    assert.equal(localStorage.getItem(MIGRATED_KEY), '1');
    assert.equal(callsOf(calls, 'db_put_user_waypoint').length, 4);

    store.fail.db_get_user_waypoints = 'base de données verrouillée';
    const unread = await start();
    assert.deepEqual(unread.list, [], 'un point supprimé depuis ne ressort pas du repli');
  });
});
