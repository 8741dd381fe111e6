import assert from 'node:assert/strict';
import { afterEach, beforeEach, describe, test } from 'node:test';

import { state } from '../../src/js/state.js';
import {
  metarTafAirportsFromGeojson, metarTafCardHtml, metarTafFlagHtml, setMetarTafLayerDeps, toggleMetarTaf, toggleMetarTafDecoded,
} from '../../src/js/weather/MetarTafLayer.js';
import { installDom } from '../support/dom.js';

const point = (lng, lat, properties) => ({ type: 'Feature', geometry: { type: 'Point', coordinates: [lng, lat] }, properties });

test('aérodromes de la couche : code, nom, pays, premier objet d’un code, tri', () => {
  const airports = metarTafAirportsFromGeojson({ features: [
    point(2.5, 49, { icaoCode: ' lfpg ', name: 'CHARLES DE GAULLE', country: 'fr' }),
    point(2.6, 49.1, { icaoCode: 'LFPG', name: 'doublon' }),
    point(1.3, 43.6, { ident: 'LFBO', source: { name: 'Toulouse Blagnac' }, iso_country: 'France' }),
    point(4, 45, { icao: 'LF-X', name: 'code invalide' }),
    point(Number.NaN, 45, { icao: 'LFXX' }),
    { type: 'Feature', geometry: { type: 'Polygon', coordinates: [] }, properties: { icao: 'LFYY' } },
    point(5, 44, { source: { icaoCode: 'LFMY' } }),
  ] });
  assert.deepEqual(airports, [
    { icao: 'LFBO', name: 'Toulouse Blagnac', country: 'AIP', latlng: { lat: 43.6, lng: 1.3 } },
    { icao: 'LFMY', name: 'LFMY', country: 'FR', latlng: { lat: 44, lng: 5 } },
    { icao: 'LFPG', name: 'CHARLES DE GAULLE', country: 'FR', latlng: { lat: 49, lng: 2.5 } },
  ]);
});

describe('fiche et décodage dans le document', () => {
  let dom;
  beforeEach(() => {
    dom = installDom();
  });
  afterEach(() => dom.remove());

  test('les textes des données restent du texte ; le décodage se construit au premier clic', () => {
    const hostile = '<img src=x onerror="window.pwned=1">';
    const metar = { raw: `METAR LFPG 151200Z 24015KT 9999 ${hostile} Q1012`, fltCat: 'VFR', reportTime: '2026-03-15T12:00:00Z' };
    const taf = { raw: 'TAF LFPG 151100Z 1512/1618 24010KT CAVOK', issueTime: '2026-03-15T11:00:00Z' };
    const html = metarTafCardHtml({ icao: 'LFPG', name: `Roissy ${hostile}` }, metar, taf, Date.parse('2026-03-15T12:30:00Z'));
    document.body.innerHTML = html;
    assert.equal(document.querySelector('img'), null);
    const card = document.querySelector('.metar-taf-card');
    assert.match(card.querySelector('.metar-taf-name').textContent, /<img src=x/);
    assert.deepEqual([...card.querySelectorAll('.metar-taf-age')].map((badge) => [badge.textContent, badge.className]), [
      ['METAR (30 min)', 'metar-taf-age valid'], ['TAF (01:30)', 'metar-taf-age valid'],
    ]);
    assert.equal(card.querySelector('.metar-taf-block-title').textContent, 'METAR · VFR');

    const button = card.querySelector('.metar-taf-decode-btn');
    assert.equal(toggleMetarTafDecoded(button), true);
    assert.equal(card.classList.contains('is-decoded'), true);
    assert.equal(button.textContent, 'TEXTE BRUT');
    assert.equal(button.getAttribute('aria-pressed'), 'true');
    assert.equal(document.querySelector('img'), null, 'le groupe inconnu décodé reste du texte');
    const unknown = [...card.querySelectorAll('[data-kind="metar"] dd.raw')].map((dd) => dd.textContent);
    assert.deepEqual(unknown, ['<img src=x onerror="window.pwned=1">']);
    assert.equal(card.querySelector('[data-kind="taf"] .metar-taf-decoded-title').textContent, 'Conditions prévues');
    assert.equal(toggleMetarTafDecoded(button), false);
    assert.equal(button.textContent, 'DÉCODER');
    toggleMetarTafDecoded(button);
    assert.equal(card.querySelectorAll('.metar-taf-decoded').length, 2, 'construit une seule fois');
  });

  test('fanion : classe et texte de la catégorie, « MET » sans catégorie', () => {
    document.body.innerHTML = metarTafFlagHtml({ fltCat: 'LIFR' }) + metarTafFlagHtml({ fltCat: '' });
    const flags = [...document.querySelectorAll('.metar-taf-flag')];
    assert.deepEqual(flags.map((flag) => [flag.className, flag.textContent]), [['metar-taf-flag lifr', 'LIFR'], ['metar-taf-flag unknown', 'MET']]);
    assert.equal(flags[0].querySelector('.metar-taf-led').getAttribute('style'), 'background:#ef4444');
  });
});

describe('allumage et extinction de la couche', () => {
  let statuses;
  let release;
  beforeEach(() => {
    statuses = [];
    state.weather.metarTafEnabled = false;
  });
  afterEach(() => setMetarTafLayerDeps(null));

  const deps = (load) => ({
    setStatus: (text, tone) => statuses.push([text, tone]),
    loadAirports: async () => ({ features: [point(2.5, 49, { icaoCode: 'LFPG', country: 'FR' }), point(1.3, 43.6, { icaoCode: 'LFBO', country: 'FR' })] }),
    button: () => null,
    load,
  });

  test('une réponse arrivée après l’extinction ne dessine rien', async () => {
    setMetarTafLayerDeps(deps(() => new Promise((resolve) => {
      release = () => resolve({ metars: { LFPG: { raw: 'METAR LFPG 151200Z', fltCat: 'VFR' } }, tafs: {}, fromCache: false, ageMs: 0 });
    })));
    assert.equal(toggleMetarTaf(), true);
    const loaded = toggleMetarTaf.loaded;
    await new Promise((resolve) => setTimeout(resolve, 10));
    assert.equal(toggleMetarTaf(), false);
    release();
    await loaded;
    assert.deepEqual(state.weather.metarTafMarkers, []);
    assert.equal(state.weather.metarTafLayer, null);
    assert.deepEqual(statuses.at(-1), ['TAF/METAR NOAA masqués.', 'warn']);
  });

  test('résumé du chargement et message d’échec qui éteint la couche', async () => {
    setMetarTafLayerDeps(deps(async (airports, progress) => {
      progress({ completedRequests: 1, totalRequests: 1, idCount: airports.length });
      return { metars: { LFPG: { raw: 'METAR LFPG 151200Z', fltCat: 'IFR' } }, tafs: {}, fromCache: true, ageMs: 75 * 60000 };
    }));
    toggleMetarTaf();
    await toggleMetarTaf.loaded;
    assert.deepEqual(statuses, [
      ['Chargement TAF/METAR NOAA...', ''], ['Chargement TAF/METAR NOAA 1/1...', ''], ['1 TAF/METAR affichés (FR) · cache 1 h 15.', 'ok'],
    ]);
    assert.equal(state.weather.metarTafMarkers.length, 1);
    toggleMetarTaf();

    statuses = [];
    setMetarTafLayerDeps(deps(async () => { throw new Error('NOAA AWC inaccessible: hôte introuvable'); }));
    toggleMetarTaf();
    await toggleMetarTaf.loaded;
    assert.deepEqual(statuses.at(-1), ['NOAA AWC inaccessible: hôte introuvable', 'bad']);
    assert.equal(state.weather.metarTafEnabled, false);
    assert.deepEqual(state.weather.metarTafMarkers, []);
  });
});
