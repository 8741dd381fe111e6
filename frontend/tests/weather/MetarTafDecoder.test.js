import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { decodeMetar, decodeTaf, groupThousands } from '../../src/js/weather/MetarTafDecoder.js';

const N = '\u202F';
// Sections réduites à [titre, [[libellé, valeur], …]] pour des comparaisons lisibles.
const flat = (sections) => sections.map((entry) => [entry.title, entry.rows.map((row) => [row.label, row.value])]);
// Texte fixe du catalogue, tel quel (espace ordinaire).
const CAVOK = `CAVOK : visibilité 10 km ou plus, pas de nuage sous 5 000 ft ni de CB/TCU, pas de temps significatif`;

describe('décodage des exemples publiés', () => {
  test('METAR automatique en CAVOK', () => {
    assert.deepEqual(flat(decodeMetar('METAR LFMY 142100Z AUTO 04003KT CAVOK 19/14 Q1020')), [[null, [
      ['Station', 'LFMY'], ['Observation', '14 à 21:00 UTC'], ['Message', 'observation automatique'],
      ['Vent', '040° / 3 kt'], ['Visibilité', CAVOK], ['Température', '19 °C'], ['Point de rosée', '14 °C'],
      ['Pression', 'QNH 1020 hPa'],
    ]]]);
  });

  test('METAR chargé avec tendance TEMPO', () => {
    const raw = 'METAR LFPG 151200Z 24015G28KT 200V280 0800 R27L/0600U -SHRA BKN008 OVC020CB M01/M03 Q0998 TEMPO 4000 RA';
    assert.deepEqual(flat(decodeMetar(raw)), [
      [null, [
        ['Station', 'LFPG'], ['Observation', '15 à 12:00 UTC'],
        ['Vent', '240° / 15 kt, rafales 28 kt · direction variable entre 200° et 280°'],
        ['Visibilité', '800 m'], ['RVR', 'piste 27L : 600 m (en hausse)'], ['Temps présent', 'averses, pluie (faible)'],
        ['Nuages', `fragmenté (5 à 7/8) à 800 ft · couvert (8/8) à 2${N}000 ft, cumulonimbus`],
        ['Température', '-1 °C'], ['Point de rosée', '-3 °C'], ['Pression', 'QNH 998 hPa'],
      ]],
      ['Temporairement', [['Visibilité', `4${N}000 m`], ['Temps présent', 'pluie']]],
    ]);
  });

  test('METAR américain : calme, milles, altimètre, groupes inconnus et remarques', () => {
    const sections = decodeMetar('METAR KJFK 150551Z 00000KT 10SM FEW250 22/18 A3001 WS R04 RMK AO2 SLP162');
    assert.deepEqual(flat(sections), [
      [null, [
        ['Station', 'KJFK'], ['Observation', '15 à 05:51 UTC'], ['Vent', 'calme'], ['Visibilité', '10 SM'],
        ['Nuages', `peu (1 à 2/8) à 25${N}000 ft`], ['Température', '22 °C'], ['Point de rosée', '18 °C'],
        ['Pression', 'altimètre 30.01 inHg'], ['Non décodé', 'WS R04'],
      ]],
      [null, [['Remarques', 'AO2 SLP162']]],
    ]);
    assert.equal(sections[0].rows.at(-1).raw, true);
    assert.equal(sections[1].rows[0].raw, true);
  });

  test('TAF avec extrêmes, BECMG et PROB30 TEMPO', () => {
    const raw = 'TAF LFMY 141400Z 1415/1515 23010KT CAVOK TX30/1513Z TN14/1505Z BECMG 1418/1420 10005KT PROB30 TEMPO 1503/1507 BR FEW005';
    assert.deepEqual(flat(decodeTaf(raw)), [
      [null, [['Station', 'LFMY'], ['Émission', '14 à 14:00 UTC'], ['Validité', 'du 14 à 15:00 UTC au 15 à 15:00 UTC']]],
      ['Conditions prévues', [
        ['Vent', '230° / 10 kt'], ['Visibilité', CAVOK], ['Temp. max', '30 °C, 15 à 13:00 UTC'], ['Temp. min', '14 °C, 15 à 05:00 UTC'],
      ]],
      ['Devenant du 14 à 18:00 UTC au 14 à 20:00 UTC', [['Vent', '100° / 5 kt']]],
      ['Probabilité 30 %, Temporairement du 15 à 03:00 UTC au 15 à 07:00 UTC', [
        ['Temps présent', 'brume'], ['Nuages', 'peu (1 à 2/8) à 500 ft'],
      ]],
    ]);
  });

  test('TAF amendé avec groupe FM', () => {
    const raw = 'TAF AMD EGLL 151100Z 1512/1618 27012KT 9999 SCT030 FM151800 VRB03KT 3000 BR BKN004';
    assert.deepEqual(flat(decodeTaf(raw)), [
      [null, [['Station', 'EGLL'], ['Message', 'amendé'], ['Émission', '15 à 11:00 UTC'], ['Validité', 'du 15 à 12:00 UTC au 16 à 18:00 UTC']]],
      ['Conditions prévues', [['Vent', '270° / 12 kt'], ['Visibilité', '10 km ou plus'], ['Nuages', `épars (3 à 4/8) à 3${N}000 ft`]]],
      ['À partir du 15 à 18:00 UTC', [
        ['Vent', 'variable, 3 kt'], ['Visibilité', `3${N}000 m`], ['Temps présent', 'brume'], ['Nuages', 'fragmenté (5 à 7/8) à 400 ft'],
      ]],
    ]);
  });

  test('texte vide ou blanc : aucune section', () => {
    for (const raw of ['', '   ', '\n\t', null, undefined, ' = ']) {
      assert.deepEqual(decodeMetar(raw), [], JSON.stringify(raw));
      assert.deepEqual(decodeTaf(raw), [], JSON.stringify(raw));
    }
  });
});

// Un groupe seul après l'en-tête : la ligne qu'il donne. Une ligne par règle et par variante.
const GROUPS = [
  ['vent en nœuds, zéros ôtés', '09005KT', 'Vent', '090° / 5 kt'],
  ['vent à trois chiffres et rafales', '270105G130KT', 'Vent', '270° / 105 kt, rafales 130 kt'],
  ['vent en m/s', '18004MPS', 'Vent', '180° / 4 m/s'],
  ['vent en km/h', '36020KMH', 'Vent', '360° / 20 km/h'],
  ['vent variable', 'VRB02KT', 'Vent', 'variable, 2 kt'],
  ['direction manquante', '///12KT', 'Vent', 'variable, 12 kt'],
  ['vitesse manquante', '240//KT', 'Vent', 'non disponible'],
  ['calme', '00000KT', 'Vent', 'calme'],
  ['zéro avec rafales', '00000G15KT', 'Vent', '000° / 0 kt, rafales 15 kt'],
  ['secteur de direction', '350V030', 'Vent', 'direction variable entre 350° et 030°'],
  ['CAVOK', 'CAVOK', 'Visibilité', CAVOK],
  ['9999', '9999', 'Visibilité', '10 km ou plus'],
  ['mètres groupés', '1500', 'Visibilité', `1${N}500 m`],
  ['NDV', '5000NDV', 'Visibilité', `5${N}000 m`],
  ['minimale et direction', '1200SW', 'Visibilité', `minimale 1${N}200 m vers le SW`],
  ['milles', '3SM', 'Visibilité', '3 SM'],
  ['fraction de mille', '1/4SM', 'Visibilité', '1/4 SM'],
  ['plus de', 'P6SM', 'Visibilité', '> 6 SM'],
  ['moins de', 'M1/4SM', 'Visibilité', '< 1/4 SM'],
  ['mille et fraction en deux mots', '1 1/2SM', 'Visibilité', '1 1/2 SM'],
  ['RVR stable', 'R09/1200N', 'RVR', `piste 09 : 1${N}200 m (stable)`],
  ['RVR en baisse', 'R27L/0600D', 'RVR', 'piste 27L : 600 m (en baisse)'],
  ['RVR bornée', 'R26/P2000', 'RVR', `piste 26 : > 2${N}000 m`],
  ['RVR en intervalle, pieds', 'R28R/M0600V1200FT/U', 'RVR', `piste 28R : < 600 ft à 1${N}200 ft (en hausse)`],
  ['NSC', 'NSC', 'Nuages', 'pas de nuage significatif'],
  ['NCD', 'NCD', 'Nuages', 'aucun nuage détecté'],
  ['SKC', 'SKC', 'Nuages', 'ciel clair'],
  ['CLR', 'CLR', 'Nuages', 'ciel clair'],
  ['visibilité verticale', 'VV003', 'Nuages', 'ciel invisible, visibilité verticale 300 ft'],
  ['visibilité verticale inconnue', 'VV///', 'Nuages', 'ciel invisible'],
  ['couche', 'SCT015', 'Nuages', `épars (3 à 4/8) à 1${N}500 ft`],
  ['couche TCU', 'BKN030TCU', 'Nuages', `fragmenté (5 à 7/8) à 3${N}000 ft, cumulus bourgeonnants`],
  ['hauteur inconnue', 'OVC///', 'Nuages', 'couvert (8/8)'],
  ['type inconnu', 'FEW040///', 'Nuages', `peu (1 à 2/8) à 4${N}000 ft`],
  ['températures négatives', 'M05/M07', 'Température', '-5 °C'],
  ['point de rosée absent', '12/', 'Température', '12 °C'],
  ['QNH', 'Q1013', 'Pression', 'QNH 1013 hPa'],
  ['altimètre', 'A2992', 'Pression', 'altimètre 29.92 inHg'],
  ['température maximale', 'TX25/0214Z', 'Temp. max', '25 °C, 2 à 14:00 UTC'],
  ['température minimale négative', 'TNM03/0306Z', 'Temp. min', '-3 °C, 3 à 06:00 UTC'],
  ['NSW', 'NSW', 'Temps présent', 'fin du temps significatif'],
  ['fort orage de grêle', '+TSGR', 'Temps présent', 'orage, grêle (fort)'],
  ['au voisinage', 'VCSH', 'Temps présent', 'averses (au voisinage)'],
  ['bancs de brouillard', 'BCFG', 'Temps présent', 'bancs, brouillard'],
  ['pluie verglaçante faible', '-FZRA', 'Temps présent', 'se congelant, pluie (faible)'],
  ['deux phénomènes', 'RASN', 'Temps présent', 'pluie, neige'],
  ['temps récent', 'RETS', 'Temps récent', 'orage'],
  ['inconnu', 'XYZ12', 'Non décodé', 'XYZ12'],
  ['intensité seule', '+', 'Non décodé', '+'],
  ['hauteur de couche trop courte', 'BKN08', 'Non décodé', 'BKN08'],
];

test('chaque règle des groupes de conditions', () => {
  for (const [label, group, rowLabel, value] of GROUPS) {
    const rows = decodeMetar(`METAR LFBO 011200Z ${group}`)[0].rows.slice(2);
    assert.deepEqual(rows.map((row) => [row.label, row.value])[0], [rowLabel, value], label);
  }
});

describe('en-tête, coupures et fusion', () => {
  test('SPECI corrigé, NIL, NOSIG et signe final', () => {
    assert.deepEqual(flat(decodeMetar('SPECI COR LFBO 011230Z NIL=')), [[null, [
      ['Station', 'LFBO'], ['Message', 'corrigé'], ['Observation', '1 à 12:30 UTC'], ['Message', 'message manquant'],
    ]]]);
    // Deux lignes de même libellé qui se suivent n'en font qu'une.
    assert.deepEqual(flat(decodeMetar('METAR LFBO 011230Z AUTO NIL'))[0][1].slice(2), [
      ['Message', 'observation automatique · message manquant'],
    ]);
    assert.deepEqual(flat(decodeMetar('METAR LFBO 011200Z 27005KT 9999 NOSIG =  ')), [[null, [
      ['Station', 'LFBO'], ['Observation', '1 à 12:00 UTC'], ['Vent', '270° / 5 kt'], ['Visibilité', '10 km ou plus'],
      ['Tendance', 'pas de changement significatif prévu'],
    ]]]);
  });

  test('les groupes inconnus se rangent à la fin de leur section, une seule ligne', () => {
    const rows = decodeMetar('METAR LFBO 011200Z 27005KT ZZ1 9999 ZZ2')[0].rows;
    assert.deepEqual(rows.slice(2).map((row) => [row.label, row.value]), [
      ['Vent', '270° / 5 kt'], ['Visibilité', '10 km ou plus'], ['Non décodé', 'ZZ1 ZZ2'],
    ]);
  });

  test('TAF NIL et CNL, groupe d’évolution sans période, PROB seul', () => {
    assert.deepEqual(flat(decodeTaf('TAF LFBO 010500Z 0106/0212 NIL')), [[null, [
      ['Station', 'LFBO'], ['Émission', '1 à 05:00 UTC'], ['Validité', 'du 1 à 06:00 UTC au 2 à 12:00 UTC'],
      ['Message', 'message manquant'],
    ]]]);
    assert.equal(decodeTaf('TAF COR LFBO 010500Z 0106/0212 CNL')[0].rows.at(-1).value, 'annulé');
    const sections = decodeTaf('TAF LFBO 010500Z 0106/0212 27005KT 9999 TEMPO 3000 BR PROB40 0118/0122 4000');
    assert.deepEqual(sections.slice(2).map((entry) => entry.title), [
      'Temporairement', 'Probabilité 40 % du 1 à 18:00 UTC au 1 à 22:00 UTC',
    ]);
  });
});

test('groupement des milliers', () => {
  const cases = [[0, '0'], [999, '999'], [1000, `1${N}000`], [25000, `25${N}000`], [1234567, `1${N}234${N}567`]];
  for (const [value, text] of cases) assert.equal(groupThousands(value), text, String(value));
});
