// Outil des données aéronautiques de démonstration : noms des aérodromes, fréquences, lecture CSV.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { parseCsv } from '../../../tools/common/csv.mjs';
import { aerodromeFrequencies, airportName } from '../../../tools/make-demo-aero-data.mjs';
import { buildAirportLabelData, normalizeAirport } from '../../src/js/map/OaciTheme.js';

const frequencyRow = (type, description, mhz) => ({ type, description, frequency_mhz: mhz });
const listedRow = (name, lat, lon) => ({ name, latitude_deg: String(lat), longitude_deg: String(lon) });

// Étiquette de carte d'un aérodrome fait par l'outil.
function label(ident, listed, position, rows) {
  const properties = { name: airportName(listed, position), icaoCode: ident, altIdentifier: ident };
  const frequencies = aerodromeFrequencies(rows);
  if (frequencies.length > 0) properties.frequencies = frequencies;
  return { properties, data: buildAirportLabelData(normalizeAirport({ properties }).properties) };
}

test("l'étiquette porte le nom de l'aérodrome, jamais l'indicatif d'appel d'une fréquence", () => {
  const cases = [
    {
      ident: 'LFPB', listed: listedRow('Paris-Le Bourget International Airport', 48.962, 2.437), at: [2.44, 48.965],
      rows: [frequencyRow('APP', 'DE GAULLE APP', '121.15'), frequencyRow('ATIS', 'ATIS', '120'), frequencyRow('TWR', 'TWR', '118.925')],
      name: 'PARIS-LE BOURGET', freq: '118.925',
    },
    {
      ident: 'LFOH', listed: listedRow('Le Havre-Octeville Airport', 49.534, 0.088), at: [0.09, 49.53],
      rows: [frequencyRow('APP', 'RENNES APP', '120.35'), frequencyRow('TWR', 'LE HAVRE TWR', '135.205')],
      name: 'LE HAVRE-OCTEVILLE', freq: '135.205',
    },
    {
      ident: 'LFAT', listed: listedRow("Le Touquet-Côte d'Opale Airport", 50.518, 1.622), at: [1.625, 50.515],
      rows: [frequencyRow('APP', 'LILLE APP', '120.275'), frequencyRow('GND', 'GND', '125.3'), frequencyRow('TWR', 'TWR', '118.45')],
      name: "LE TOUQUET-CÔTE D'OPALE", freq: '118.45',
    },
    {
      // Auto-information seule, sans description : ni « CTAF » ni le genre pour nom.
      ident: 'LFHV', listed: listedRow('Villefranche-Tarare Airfield', 45.92, 4.635), at: [4.634, 45.919],
      rows: [frequencyRow('CTAF', '', '118.25')], name: 'VILLEFRANCHE-TARARE', freq: '118.25',
    },
    {
      // AFIS préféré à l'approche voisine ; le genre « (BA nnn) Air Base » retiré.
      ident: 'LFBF', listed: listedRow('Toulouse-Francazal (BA 101) Air Base', 43.5456, 1.3675), at: [1.367, 43.545],
      rows: [frequencyRow('APP', 'TOULOUSE APP', '121.1'), frequencyRow('AFIS', 'TOULOUSE INFO', '118.3')],
      name: 'TOULOUSE-FRANCAZAL', freq: '118.3',
    },
    {
      ident: 'LF50', listed: listedRow('Aérodrome privé de Soucelles', 47.5804, -0.4123), at: [-0.412, 47.58],
      rows: [frequencyRow('A/A', 'Soucelles', '123.5')], name: 'SOUCELLES', freq: '123.5',
    },
    {
      // Sans ligne dans la table des aérodromes, ou une ligne loin du terrain : l'indicatif seul.
      ident: 'LFZZ', listed: undefined, at: [2, 47], rows: [frequencyRow('A/A', 'LFZZ radio', '123.5')], name: '', freq: '123.5',
    },
    {
      ident: 'LFZY', listed: listedRow('Ailleurs Airport', 47.2, 2), at: [2, 47], rows: [], name: '', freq: '',
    },
  ];
  for (const { ident, listed, at, rows, name, freq } of cases) {
    const { properties, data } = label(ident, listed, at, rows);
    assert.equal(properties.name, name, ident);
    assert.deepEqual([data.code, data.name, data.freq], [ident, name, freq], ident);
  }
});

test('fréquences : une principale au plus, du terrain, valeurs de la source, indicatif en remarque', () => {
  const rows = [
    frequencyRow('APP', 'VILLA APP/DEP', '26.59'),
    frequencyRow('APP', 'VILLA APP/DEP', '119.425'),
    frequencyRow('OPS', 'VILLA OPS', '138.9'),
    frequencyRow('APP', 'UHF', '362.3'),
    frequencyRow('TWR', 'VILLA TWR', '122.1'),
  ];
  assert.deepEqual(aerodromeFrequencies(rows).map((f) => [f.value, f.type, f.primary, f.remarks, f.name]), [
    // « 26.59 » : une UHF tronquée dans la source, hors de toute bande aéronautique, écartée.
    ['119.425', 0, false, 'VILLA APP/DEP', undefined],
    ['138.900', 17, false, 'VILLA OPS', undefined],
    ['362.300', 0, false, 'UHF', undefined],
    ['122.100', 14, true, 'VILLA TWR', undefined],
  ]);
  // Sans service du terrain, aucune principale : l'approche d'un voisin ne le devient pas.
  assert.deepEqual(aerodromeFrequencies([frequencyRow('APP', 'RODEZ APP', '119.05')]).map((f) => f.primary), [false]);
  // Types lus comme la page les nomme : A/A, INFO, ATIS, sol.
  assert.deepEqual(
    aerodromeFrequencies(['Auto-Info', 'CTAF', 'AFIS', 'ATIS/V', 'PFLT', 'DEP', 'A/D'].map((t) => frequencyRow(t, '', '123.5')))
      .map((f) => f.type),
    [12, 12, 11, 15, 9, 5, 0],
  );
});

test('lecture CSV : guillemets de la RFC 4180, colonnes vérifiées', () => {
  const text = 'id,name,mhz\r\n1,"Lyon, Bron",118.1\n2,"Châteauroux ""Marcel Dassault""",120\n3,5" de pouce,121.5\n\n';
  assert.deepEqual(parseCsv(text), [
    { id: '1', name: 'Lyon, Bron', mhz: '118.1' },
    { id: '2', name: 'Châteauroux "Marcel Dassault"', mhz: '120' },
    // Guillemet au milieu d'un champ non cité : un caractère, les colonnes suivantes restent en place.
    { id: '3', name: '5" de pouce', mhz: '121.5' },
  ]);
  assert.deepEqual(parseCsv('a,b\n"x\ny",2\n'), [{ a: 'x\ny', b: '2' }]);
  assert.throws(() => parseCsv('a,b\n1,2,3\n'), { message: 'CSV : 3 colonnes au lieu de 2 (ligne 2)' });
  assert.throws(() => parseCsv('a,b\n1,2\n"3,4\n'), { message: 'CSV : guillemet non refermé (ligne 3)' });
});

// Fichiers livrés, contre leurs sources.
const read = (path) => readFileSync(new URL(path, import.meta.url), 'utf8');
const shipped = JSON.parse(read('../../data/fr_apt.geojson')).features;
const sourceRows = parseCsv(read('../../../tools/demo-aero-data/ourairports/airport-frequencies.csv'));
const SERVICE_WORDS = /\b(CTAF|TOUR|TWR|TOWER|SOL|GND|APP|APPROACH|INFO|ATIS|AFIS|A\/A|RADIO)\b/;

test('aérodromes livrés : un indicatif une fois, un nom qui est un nom, sur chaque étiquette', () => {
  const idents = shipped.map((f) => f.properties.altIdentifier);
  assert.equal(new Set(idents).size, idents.length);
  for (const feature of shipped) {
    const { name, altIdentifier } = feature.properties;
    assert.doesNotMatch(name, SERVICE_WORDS, altIdentifier);
    assert.notEqual(name, altIdentifier);
    assert.equal(buildAirportLabelData(normalizeAirport(feature).properties).name, name, altIdentifier);
  }
  const byIdent = new Map(shipped.map((f) => [f.properties.altIdentifier, f.properties.name]));
  assert.equal(byIdent.get('LFPB'), 'PARIS-LE BOURGET');
  assert.equal(byIdent.get('LFEC'), 'OUESSANT');
});

test('fréquences livrées : chacune égale à sa ligne source, aucune ligne de la bande perdue', () => {
  for (const feature of shipped) {
    const ident = feature.properties.altIdentifier;
    const frequencies = feature.properties.frequencies ?? [];
    const rows = sourceRows.filter((row) => row.airport_ident === ident);
    const inBand = rows.filter((row) => Number(row.frequency_mhz) >= 108);
    assert.equal(frequencies.length, inBand.length, ident);
    frequencies.forEach((frequency, index) => {
      const row = inBand[index];
      assert.equal(Number(frequency.value), Number(row.frequency_mhz), `${ident} ${frequency.value}`);
      assert.equal(frequency.remarks, row.description || row.type, `${ident} ${frequency.value}`);
      assert.ok(Number(frequency.value) >= 108, `${ident} ${frequency.value}`);
    });
    assert.ok(frequencies.filter((f) => f.primary).length <= 1, ident);
  }
});
