import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { jsPDF } from 'jspdf';

import { setLanguage } from '../../src/js/i18n.js';
import {
  annotationNotes, drawDatacard, drawNotamErrorPage, drawNotamPage, drawRadioPage, drawVacPage, drawWeatherPage,
  logRowHeight, radioSynthesis,
} from '../../src/js/print/KneeboardPdf.js';
import { vacDetailSheet } from '../../src/js/print/KneeboardModel.js';

setLanguage('fr');

// Texte et pages du PDF lus par poppler, l'outil d'un autre que nous.
function readBack(doc) {
  const folder = mkdtempSync(path.join(tmpdir(), 'ventrel-kb-'));
  try {
    const file = path.join(folder, 'kb.pdf');
    writeFileSync(file, Buffer.from(doc.output('arraybuffer')));
    const text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
    const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
    return { text, pages: Number(/Pages:\s+(\d+)/.exec(info)[1]), size: /Page size:\s+([\d.]+ x [\d.]+ pts)/.exec(info)[1] };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

const a5 = () => new jsPDF({ orientation: 'portrait', unit: 'mm', format: 'a5' });
const squash = (text) => text.replace(/\s+/g, ' ');

const waypoint = (idx, name, extra = {}) => ({ idx, name, vors: [`VOR${idx} 113,60 010°/12`, `DME${idx} 115,80 200°/30`], ...extra });
const leg = (hdg, distNm, eteMin, legAltFt) => ({ hdg, distNm, eteMin, legAltFt, cumNm: 0, cumMin: 0 });

const MODEL = {
  navName: 'LFPN ▸ LFRG', date: '20/03/26', immat: 'F-GABC', type: 'DR40', pilot: 'J. Dupont',
  gsAvgKt: 104.6, headwindKt: 3.2, windOn: true, sr: '06:12', ss: '18:40',
  fuel: { consoLph: 28, minL: 42.4, fobL: 110, autonMin: 214 },
  dep: { icao: 'LFPN', gnd: '', twr: '119.400', atis: '', rwy: '07/25' },
  arr: { icao: 'LFRG', gnd: '', twr: '118.950', atis: '124.075', rwy: '12/30' },
  altn: { icao: 'LFRK', gnd: '', twr: '118.575', atis: '', rwy: '13/31' },
  waypoints: [waypoint(1, 'LFPN'), waypoint(2, 'DREUX', leg(287, 24.4, 14.2, 2500)), waypoint(3, 'LFRG', leg(301, 61.2, 35.5, 3500))],
  altnLeg: { hdg: 250, distNm: 22, eteMin: 13 },
  altnVors: ['CAN 115,40 080°/5'],
  freqs: [{ label: 'SIV', freq: '124.350', note: 'contact' }, { label: '', freq: '', note: '' }],
  reps: [{ code: 'SA', label: 'Sierra', note: '' }],
  totals: { distNm: 85.6, timeMin: 49.7 },
};

describe('datacard', () => {
  test('valeurs calculées, terrains, log, notes et pied ; A5 portrait', () => {
    const doc = a5();
    drawDatacard(doc, MODEL);
    const { text, pages, size } = readBack(doc);
    assert.equal(pages, 1);
    assert.equal(size, '419.53 x 595.28 pts');
    const flat = squash(text);
    for (const expected of [
      'DATA', 'CARD', 'LFPN » LFRG', '20/03/26', 'F-GABC DR40', 'J. Dupont', '105 kt · 28 L/h · +3 kt', '06:12', '18:40',
      '119.400', '118.950', '124.075', '118.575', '07/25', 'DREUX', '287', '14:12', '301', '35:30', '3500', '250', '13:00',
      'VOR2 113,60 010°/12', 'COM SIV 124.350 (contact)', 'REP SA Sierra', 'TOTAL 86 NM · 0h50 avec vent',
      'MIN 42 L · FOB 110 L · AUTON 3h34',
    ]) assert.ok(flat.includes(expected), `« ${expected} » absent de :\n${text}`);
    // La note vide ne laisse pas un « COM » seul.
    assert.deepEqual(annotationNotes(MODEL), ['COM SIV 124.350 (contact)', 'REP SA Sierra']);
  });

  test('sans annotations pas de NOTES ; carburant inconnu écrit ____', () => {
    const doc = a5();
    drawDatacard(doc, { ...MODEL, freqs: [], reps: [], fuel: {}, altnLeg: null, windOn: false });
    const flat = squash(readBack(doc).text);
    assert.ok(!flat.includes('NOTES '.repeat(1) + 'COM'));
    assert.equal((flat.match(/NOTES/g) ?? []).length, 1, 'seul l’en-tête de colonne');
    assert.ok(flat.includes('MIN ____ · FOB ____ · AUTON ____'), flat);
    assert.ok(flat.includes('sans vent'));
  });

  test('log long : rangs d’au moins 4,5 mm, une seule note VOR sous 6,5 mm', () => {
    assert.equal(logRowHeight(70, 13), 7);
    assert.equal(logRowHeight(70, 40), 4.5);
    const waypoints = Array.from({ length: 22 }, (_, i) => waypoint(i + 1, `P${i + 1}`, i > 0 ? leg(90, 10, 6, 2000) : {}));
    assert.ok(logRowHeight(72, 23) < 6.5);
    const doc = a5();
    drawDatacard(doc, { ...MODEL, waypoints, freqs: [], reps: [] });
    const flat = squash(readBack(doc).text);
    assert.ok(flat.includes('VOR5 113,60'));
    assert.ok(!flat.includes('DME5 115,80'), 'la seconde note n’a pas la place');
  });
});

describe('page radio', () => {
  const airfield = (icao, role, frequencies) => ({
    icao, name: `Terrain ${icao}`, role, feature: { properties: { frequencies } },
  });
  const record = (tag, name, value, lower, upper) => ({ tag, name, value, lower, upper });

  test('deux terrains, un SIV et trois zones : compteurs et valeurs', () => {
    const synthesis = radioSynthesis({
      airfields: [
        airfield('LFPN', 'dep', [{ value: '119.4', type: 14, primary: true, name: 'Tour' }, { value: '121.9', type: 9 }]),
        airfield('LFRG', 'arr', [{ value: '118.95', type: 14 }]),
        airfield('LFZZ', 'enroute', []),
      ],
      routeAsp: {
        info: [record('SIV', 'SIV SEINE', '120.325', 'SFC', 'FL065'), record('SIV', 'SIV SEINE', '124.350', 'SFC', 'FL065')],
        zones: [record('CTR', 'CTR DEAUVILLE', '118.950', 'SFC', '2000 ft'), record('TMA', 'TMA PARIS', '119.250', '1500 ft', 'FL065'), record('RMZ', 'RMZ X', '123.500', 'SFC', '3000 ft')],
      },
    });
    assert.equal(synthesis.hasContent, true);
    const doc = a5();
    drawRadioPage(doc, synthesis);
    const flat = squash(readBack(doc).text);
    for (const expected of ['FRÉQUENCES RADIO', 'AÉROPORTS', '2 terrains', 'INFORMATIONS DE VOL', '1 SIV', 'ZONES', '3 espaces',
      '119.400', '121.900', 'DÉPART', 'ARRIVÉE', 'SIV SEINE · SFC » FL065', '124.350', 'TMA PARIS · 1500 ft » FL065']) {
      assert.ok(flat.includes(expected), `« ${expected} » absent de :\n${flat}`);
    }
    assert.ok(!flat.includes('LFZZ'), 'un terrain sans fréquence n’a pas d’entrée');
  });

  test('une longue liste continue sur une page qui répète l’en-tête', () => {
    const zones = Array.from({ length: 40 }, (_, i) => record('CTR', `CTR ${i}`, '118.000', 'SFC', '2000 ft'));
    const doc = a5();
    drawRadioPage(doc, radioSynthesis({ airfields: [], routeAsp: { info: [], zones } }));
    const { text, pages } = readBack(doc);
    assert.equal(pages, 2);
    assert.equal((text.match(/FRÉQUENCES RADIO/g) ?? []).length, 2);
    assert.ok(text.includes('CTR 39'));
  });
});

describe('page météo', () => {
  const airfields = [{ icao: 'LFPN', name: 'Toussus', role: 'dep' }, { icao: 'LFRG', name: 'Deauville', role: 'arr' }];

  test('échec du chargement : encadré d’avertissement et « Pas de donnée NOAA pour … »', () => {
    const doc = a5();
    drawWeatherPage(doc, airfields, { status: 'error', error: 'indisponible' });
    const flat = squash(readBack(doc).text);
    assert.ok(flat.includes('Service NOAA indisponible — METAR / TAF à relever avant le vol.'), flat);
    assert.ok(flat.includes('Pas de donnée NOAA pour LFPN.') && flat.includes('Pas de donnée NOAA pour LFRG.'));
    assert.ok(flat.includes('N/A'));
  });

  test('un long TAF qui ne tient plus passe avec son terrain sur une page qui répète l’en-tête', () => {
    const taf = `TAF LFRG 201100Z 2012/2112 ${'BECMG 2014/2016 24015G25KT 6000 -RA BKN012 '.repeat(60)}`;
    const doc = a5();
    drawWeatherPage(doc, airfields, {
      status: 'ready', fetchedAt: Date.UTC(2026, 2, 20, 10, 5),
      metars: { LFPN: { raw: 'LFPN 201030Z 24010KT CAVOK 12/05 Q1018', fltCat: 'VFR' }, LFRG: { raw: 'LFRG 201030Z 25012KT 9999 BKN015 11/07 Q1015', fltCat: 'MVFR' } },
      tafs: { LFPN: { raw: taf }, LFRG: { raw: taf } },
    });
    const { text, pages } = readBack(doc);
    assert.equal(pages, 2);
    assert.equal((text.match(/MÉTÉO · METAR \/ TAF/g) ?? []).length, 2);
    const secondPage = text.split('\f')[1];
    assert.ok(secondPage.includes('LFRG') && secondPage.includes('MVFR'), secondPage);
    assert.ok(text.includes('Q1018'));
  });
});

describe('pages NOTAM', () => {
  const notam = (id, text, extra = {}) => ({ nof: 'LFFA', id, text, start: '20/03 08:00', end: '20/03 18:00', ...extra });

  test('en-tête du bulletin, blocs, drapeaux et textes', () => {
    const doc = a5();
    drawNotamPage(doc, {
      pib: { dateProd: '2026-03-20T07:45:00Z', validFrom: '2026-03-20T08:00:00Z', validTo: '2026-03-20T20:00:00Z', nbNotams: 2 },
      blocks: [
        { title: 'DÉPART', subtitle: 'LFPN — TOUSSUS', categories: [{ label: 'Aérodrome', notams: [notam('A1234/26', 'TWY B FERME.', { type: 'R', referred: 'A1000/26' }), notam('A1300/26', 'PAPI RWY 25 HS.', { permanent: true })] }] },
        { title: 'VIDE', subtitle: '', categories: [{ label: 'Rien', notams: [] }] },
      ],
    });
    const flat = squash(readBack(doc).text);
    for (const expected of ['NOTAM', 'PIB 20/03 07:45 UTC', 'Validité 20/03 08:00 » 20/03 20:00 UTC · 2 NOTAM', 'DÉPART', 'LFPN — TOUSSUS',
      'AÉRODROME', 'LFFA A1234/26', 'REMPL A1000/26', 'PERM', 'TWY B FERME.', 'PAPI RWY 25 HS.']) {
      assert.ok(flat.includes(expected), `« ${expected} » absent de :\n${flat}`);
    }
    assert.ok(!flat.includes('VIDE'), 'un bloc sans NOTAM ne s’écrit pas');
  });

  test('page d’erreur : l’avertissement suivi du message', () => {
    const doc = a5();
    drawNotamErrorPage(doc, 'HTTP 503');
    const flat = squash(readBack(doc).text);
    assert.ok(flat.includes('SIA / SOFIA-Briefing'));
    assert.ok(flat.includes('NOTAM indisponibles — a consulter sur le site du SIA avant le vol. HTTP 503'), flat);
  });
});

describe('page VAC', () => {
  const feature = {
    type: 'Feature', geometry: { type: 'Point', coordinates: [0.1542, 49.3653] },
    properties: {
      icaoCode: 'LFRG', name: 'DEAUVILLE NORMANDIE', elevation: { value: 479, unit: 1 }, magneticDeclination: 0.6,
      frequencies: [{ value: '118.950', type: 14, primary: true, name: 'Tour' }, { value: '124.075', type: 15 }],
      runways: [{ designator: '12', trueHeading: 120, mainRunway: true, turnDirection: 0, dimension: { length: { value: 2550, unit: 0 }, width: { value: 45, unit: 0 } }, surface: { mainComposite: 0 }, declaredDistance: { tora: { value: 2550, unit: 0 } } }],
    },
  };

  test('sans diagramme : le cadre « Diagramme indisponible. » et les blocs d’information', () => {
    const doc = a5();
    const sheet = vacDetailSheet(feature, Date.UTC(2026, 2, 20, 9));
    drawVacPage(doc, { icao: 'LFRG', name: 'DEAUVILLE NORMANDIE', role: 'arr' }, sheet, { error: 'délai dépassé' });
    const flat = squash(readBack(doc).text);
    for (const expected of ['LFRG', 'DEAUVILLE NORMANDIE', 'VAC · ARRIVÉE', "N49°21.92'", '479 ft · 18 hPa', 'Décl. 0.6°E',
      'Diagramme indisponible. (délai dépassé)', 'FRÉQUENCES', 'TWR Tour', '118.950', 'PISTES', 'Piste', '2550 × 45 m', 'Asphalte',
      'oui', '12 : Tour droite', 'ÉPHÉMÉRIDES', 'Lever', ' Z']) {
      assert.ok(flat.includes(expected), `« ${expected} » absent de :\n${flat}`);
    }
  });
});
