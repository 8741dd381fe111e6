import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { APT_ICON_DATA } from '../../src/js/generated/aptIconData.js';
import { APT_ICON_IMAGES } from '../../src/js/map/VectorGLAeroLayers.js';

const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const PREFIX = 'data:image/png;base64,';
const FILES = {
  aptPavedCivil: 'piste-dur-civil.png', aptPavedMilitary: 'piste-dur-militaire.png', aptPavedMixed: 'piste-dur-civile-militaire.png',
  aptUnpavedCivil: 'bande-civile.png', aptUnpavedMilitary: 'bande-militaire.png', aptUnpavedMixed: 'bande-civile-militaire.png',
  aptHeliportCivil: 'heliport-civil.png', aptHeliportMilitary: 'heliport-militaire.png', aptHeliportMixed: 'heliport-civil-militaire.png',
  aptSeaplaneCivil: 'hydro-aerodrome-civil.png', aptSeaplaneMilitary: 'hydro-aerodrome-militaire.png',
  aptSeaplaneMixed: 'hydro-aerodrome-civil-militaire.png', aptPrivate: 'prive.png',
};

// En-tête IHDR : largeur, hauteur, profondeur et type de couleur (6 : RVBA).
function header(png) {
  assert.deepEqual(png.subarray(0, 8), PNG_SIGNATURE);
  assert.equal(png.toString('latin1', 12, 16), 'IHDR');
  return { width: png.readUInt32BE(16), height: png.readUInt32BE(20), depth: png[24], colourType: png[25] };
}

test('la table des icônes d’aérodrome : treize PNG RVBA 8 bits d’environ 182 px, octet pour octet ses fichiers', () => {
  assert.deepEqual(Object.keys(APT_ICON_DATA), Object.keys(FILES));
  for (const [key, file] of Object.entries(FILES)) {
    const address = APT_ICON_DATA[key];
    assert.ok(address.startsWith(PREFIX), key);
    const png = Buffer.from(address.slice(PREFIX.length), 'base64');
    const { width, height, depth, colourType } = header(png);
    assert.ok([182, 183].includes(width) && height === width, `${key} ${width}×${height}`);
    assert.deepEqual([depth, colourType], [8, 6], key);
    assert.ok(png.length >= 4000 && png.length <= 15000, `${key} ${png.length} octets`);
    assert.deepEqual(png, readFileSync(new URL(`../../data/icones/${file}`, import.meta.url)), key);
  }
});

test('chaque nom d’image de la carte mène à une entrée de la table', () => {
  assert.equal(Object.keys(APT_ICON_IMAGES).length, 13);
  for (const [name, key] of Object.entries(APT_ICON_IMAGES)) assert.ok(APT_ICON_DATA[key], name);
});

test('pictogrammes chargés à l’exécution : présents, aux tailles attendues', () => {
  const cases = [
    ['obstacles/obstacle.png', 90, 90], ['obstacles/obstacle-haut.png', 100, 100], ['obstacles/eolienne.png', 100, 100],
    // Activités tracées à quatre fois leur taille d'affichage.
    ['activites/voltige.png', 96, 132], ['activites/parachutisme.png', 76, 100], ['activites/planeur.png', 176, 60],
    ['activites/cable.png', 204, 48], ['activites/ballon.png', 52, 128], ['activites/aeromodelisme.png', 76, 68],
    ...['basic-navaid', 'vor', 'vor-dme', 'ndb', 'tacan', 'dme', 'vor-tacan'].map((name) => [`radio-nav/${name}.png`, 64, 64]),
  ];
  for (const [file, width, height] of cases) {
    const png = readFileSync(new URL(`../../data/icones/${file}`, import.meta.url));
    const found = header(png);
    assert.deepEqual([found.width, found.height], [width, height], file);
  }
});
