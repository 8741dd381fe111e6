import { afterEach, beforeEach, describe, mock, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { jsPDF } from 'jspdf';

import { setLanguage } from '../../src/js/i18n.js';
import {
  closeKneeboardDialog, kneeboardFileName, kneeboardSession, openKneeboardDialog, pageCount, requestKneeboardNotams,
  setKneeboardServices,
} from '../../src/js/print/KneeboardManager.js';
import { mapPagesForScale } from '../../src/js/print/KneeboardModel.js';
import { state } from '../../src/js/state.js';
import { installDom } from '../support/dom.js';
import { settle } from '../support/fakeBridge.js';

setLanguage('fr');

const point = (lng, lat, properties) => ({ type: 'Feature', geometry: { type: 'Point', coordinates: [lng, lat] }, properties });
const airfield = (icao, role, lng, lat, extra = {}) => ({
  key: icao, icao, name: `Terrain ${icao}`, role, latlng: { lat, lng },
  feature: point(lng, lat, { icaoCode: icao, name: `Terrain ${icao}`, frequencies: [{ value: '118.5', type: 14, primary: true }] }),
  wx: true, vac: role !== 'enroute', ...extra,
});

function modelWith(airfields, overrides = {}) {
  const route = [{ lat: 48.75, lng: 2.1 }, { lat: 49, lng: 1.2 }, { lat: 49.36, lng: 0.15 }];
  return {
    navName: 'LFPN → LFRG vol/1', date: '20/03/26', dayMs: Date.UTC(2026, 2, 20, 9), immat: 'F-GABC', type: 'DR40', pilot: '',
    windOn: false, gsAvgKt: 100, headwindKt: null, fuel: { consoLph: 28 }, sr: '06:12', ss: '18:40',
    waypoints: [{ idx: 1, name: 'LFPN', vors: [] }, { idx: 2, name: 'WPT2', vors: [], hdg: 290, distNm: 40, eteMin: 24, legAltFt: 3000 }],
    altnLeg: null, altnVors: [], airfields, routeAsp: { info: [], zones: [] },
    dep: { icao: 'LFPN' }, arr: { icao: 'LFRG' }, altn: {}, freqs: [], reps: [], totals: { distNm: 80, timeMin: 48 },
    mapScale: 250000, route, alternate: null, ...overrides,
  };
}

function pdfText(bytes) {
  const folder = mkdtempSync(path.join(tmpdir(), 'ventrel-kbm-'));
  try {
    const file = path.join(folder, 'kb.pdf');
    writeFileSync(file, Buffer.from(bytes));
    const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
    return { text: execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' }), pages: Number(/Pages:\s+(\d+)/.exec(info)[1]) };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

let dom;
let alerts;
let saved;
let saveAnswer;

function install(model, overrides = {}) {
  setKneeboardServices({
    buildModel: async () => model,
    alert: (message) => alerts.push(message),
    loadJsPdf: async () => jsPDF,
    hasBridge: () => true,
    savePdfNative: async (bytes, name) => { saved.push({ bytes, name }); return saveAnswer; },
    pdfSavedWithoutPicker: () => false,
    loadDiagram: async () => { throw new Error('pas de géométrie'); },
    fetchRouteNotams: async () => ({ listnotams: {} }),
    fetchAeroNotams: async () => ({ listnotams: { AD: [] } }),
    loadLayer: async () => ({ features: [point(2.55, 49.01, { icaoCode: 'LFPG', name: 'ROISSY' })] }),
    renderRoutePageCanvas: async () => ({ toDataURL: () => { throw new Error('pas de canevas'); } }),
    ...overrides,
  });
}

const modal = () => document.getElementById('kbModal');
const rail = () => modal().querySelector('.kb-rail');
const tile = (view) => rail().querySelector(`[data-kb-view="${view}"]`);
const railSwitch = (name) => rail().querySelector(`[data-kb-switch="${name}"]`);
const countText = () => rail().querySelector('.kb-page-count').textContent;

async function addIcao(code) {
  const input = rail().querySelector('.kb-add-input');
  input.value = code;
  rail().querySelector('[data-kb-add]').dispatchEvent(new window.Event('submit', { cancelable: true }));
  await settle();
  await settle();
}

async function generate() {
  modal().querySelector('[data-kb-generate]').click();
  for (let i = 0; i < 20 && modal()?.querySelector('[data-kb-generate]')?.disabled; i += 1) await new Promise((r) => setTimeout(r, 20));
  await settle();
}

beforeEach(() => {
  // Les échecs voulus (carte, modèle) se disent dans la console : pas ici.
  mock.method(console, 'warn', () => {});
  mock.method(console, 'error', () => {});
  dom = installDom();
  alerts = [];
  saved = [];
  saveAnswer = '/tmp/kb.pdf';
  state.flightPositionSource = null;
  state.routePoints = [{ lat: 48.75, lng: 2.1 }, { lat: 49.36, lng: 0.15 }];
});

afterEach(() => {
  mock.restoreAll();
  closeKneeboardDialog();
  setKneeboardServices(null);
  dom.remove();
  state.routePoints = [];
  state.flightPositionSource = null;
});

describe('ouverture', () => {
  test('en vol rien ne s’ouvre et rien n’est dit ; un seul point demande deux waypoints', async () => {
    install(modelWith([]));
    state.flightPositionSource = 'simulator';
    await openKneeboardDialog();
    assert.equal(modal(), null);
    assert.deepEqual(alerts, []);
    state.flightPositionSource = null;
    state.routePoints = [{ lat: 48, lng: 2 }];
    await openKneeboardDialog();
    assert.equal(modal(), null);
    assert.deepEqual(alerts, ['Tracez au moins 2 waypoints avant de générer un kneeboard.']);
  });

  test('un modèle en échec s’affiche dans le dialogue', async () => {
    install(null, { buildModel: async () => { throw new Error('profil illisible'); } });
    await openKneeboardDialog();
    assert.equal(modal().textContent.trim(), 'Erreur de préparation : profil illisible');
  });
});

describe('rail et pages', () => {
  test('terrains tous étrangers : NOTAM éteint et grisé ; LFPG ajouté ne l’allume pas', async () => {
    install(modelWith([airfield('EGKA', 'dep', 0, 50.8), airfield('EGHR', 'arr', -0.7, 50.9)]));
    await openKneeboardDialog();
    assert.equal(railSwitch('notam').checked, false);
    assert.ok(tile('notam').classList.contains('is-dim'));
    assert.ok(tile('notam').textContent.includes('aucun terrain français'));
    await addIcao('lfpg');
    assert.equal(kneeboardSession().doc.view, 'vac:LFPG');
    assert.equal(railSwitch('notam').checked, false);
    assert.equal(kneeboardSession().model.airfields.at(-1).role, 'enroute');
    assert.equal(kneeboardSession().model.airfields.at(-1).vac, true);
  });

  test('un code déjà là montre sa page VAC ; lfxx inconnu est signalé en capitales ; « ab » rend le champ', async () => {
    install(modelWith([airfield('LFPN', 'dep', 2.1, 48.75), airfield('LFRG', 'arr', 0.15, 49.36)]));
    await openKneeboardDialog();
    await addIcao('lfrg');
    assert.equal(kneeboardSession().doc.view, 'vac:LFRG');
    assert.equal(kneeboardSession().model.airfields.length, 2);
    await addIcao('lfxx');
    assert.deepEqual(alerts, ['Aérodrome LFXX introuvable.']);
    await addIcao('ab');
    assert.deepEqual(alerts, ['Aérodrome LFXX introuvable.']);
    assert.equal(kneeboardSession().model.airfields.length, 2);
  });

  test('la page météo éteinte sort du compte ; une case décochée grise la carte et la sort du PDF', async () => {
    const model = modelWith([airfield('LFPN', 'dep', 2.1, 48.75), airfield('LFRG', 'arr', 0.15, 49.36)]);
    install(model, {
      loadMetarTaf: async () => ({ metars: { LFPN: { raw: 'LFPN 201030Z 24010KT CAVOK', fltCat: 'VFR' }, LFRG: { raw: 'LFRG 201030Z 25012KT 9999', fltCat: 'VFR' } }, tafs: {} }),
    });
    await openKneeboardDialog();
    const session = kneeboardSession();
    const before = pageCount(model, session.doc);
    assert.equal(countText(), `${before} p.`);
    railSwitch('weather').click();
    assert.equal(countText(), `${before - 1} p.`);
    railSwitch('weather').click();
    tile('weather').click();
    await settle();
    await settle();
    const box = modal().querySelector('[data-kb-wx="LFRG"]');
    box.checked = false;
    box.dispatchEvent(new window.Event('change'));
    assert.ok(modal().querySelector('[data-kb-wx="LFRG"]').closest('.kb-wx-card').classList.contains('is-off'));
    await generate();
    const { text } = pdfText(saved[0].bytes);
    assert.ok(text.includes('LFPN 201030Z') && !text.includes('LFRG 201030Z'), text);
  });
});

describe('génération', () => {
  const notam = { id: 'A1/26', nof: 'LFFA', text: 'PISTE 07 FERMEE', start: '', end: '' };

  test('ordre des pages, nom du fichier, NOTAM vide sans page, annulation qui garde le dialogue', async () => {
    const model = modelWith([airfield('LFPN', 'dep', 2.1, 48.75), airfield('LFRG', 'arr', 0.15, 49.36)]);
    install(model);
    saveAnswer = null;
    await openKneeboardDialog();
    await generate();
    assert.equal(saved.length, 1);
    assert.equal(saved[0].name, 'LFPN___LFRG_vol_1_kneeboard.pdf');
    assert.ok(modal(), 'le dialogue reste ouvert après l’annulation');
    const { text, pages } = pdfText(saved[0].bytes);
    // Datacard, radio, météo (en échec), deux VAC, les pages de carte ; pas de page NOTAM.
    const mapPages = mapPagesForScale(model.route, null, 250000).length;
    assert.equal(pages, 5 + mapPages);
    const order = ['DATA', 'FRÉQUENCES RADIO', 'MÉTÉO', 'VAC · DÉPART', 'VAC · ARRIVÉE', `CARTE DE ROUTE 1/${mapPages}`].map((mark) => text.indexOf(mark));
    assert.ok(order.every((index) => index >= 0), text);
    assert.deepEqual([...order].sort((a, b) => a - b), order);
    assert.ok(!text.includes('NOTAM'));
    saveAnswer = '/tmp/kb.pdf';
    await generate();
    assert.equal(saved.length, 2, 'un second PDF part');
    assert.equal(modal(), null);
  });

  test('briefing en échec : page d’erreur NOTAM ; briefing de route pour deux terrains français', async () => {
    const asked = [];
    const model = modelWith([airfield('LFPN', 'dep', 2.1, 48.75), airfield('LFRG', 'arr', 0.15, 49.36), airfield('LFRK', 'altn', -0.45, 49.17)]);
    install(model, {
      fetchRouteNotams: async (items, options) => { asked.push([items, options]); throw new Error('HTTP 503'); },
    });
    await openKneeboardDialog();
    railSwitch('map').click();
    await generate();
    assert.deepEqual(asked[0][0], ['LFPN', '4900N00112E', 'LFRG']);
    assert.deepEqual(asked[0][1], { alternates: ['LFRK'] });
    const { text } = pdfText(saved[0].bytes);
    assert.ok(text.includes('NOTAM indisponibles') && text.includes('HTTP 503'), text);
  });

  test('briefing d’aérodromes hors route : un bloc par terrain avec son rôle', async () => {
    const model = modelWith([airfield('LFPN', 'dep', 2.1, 48.75), airfield('EGKA', 'arr', 0, 50.8)]);
    const answer = await requestKneeboardNotams(model, {
      fetchRoute: async () => { throw new Error('pas de route'); },
      fetchAero: async (codes) => {
        assert.deepEqual(codes, ['LFPN']);
        return { listnotams: { AD: [{ code: 'LFPN', name: 'TOUSSUS', AD: [{ ...notam, itemE: notam.text }] }] } };
      },
    });
    assert.equal(answer.mode, 'aero');
    assert.deepEqual([answer.blocks[0].title, answer.blocks[0].subtitle], ['LFPN', 'DÉPART · TOUSSUS']);
  });

  test('nom de fichier', () => {
    assert.equal(kneeboardFileName('LFPN → LFRG vol/1'), 'LFPN___LFRG_vol_1_kneeboard.pdf');
    assert.equal(kneeboardFileName('  '), 'kneeboard_kneeboard.pdf');
    assert.equal(kneeboardFileName('Nav-été_2'), 'Nav-_t__2_kneeboard.pdf');
  });
});
