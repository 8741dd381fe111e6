import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createDecipheriv, pbkdf2Sync } from 'node:crypto';
import { readFileSync } from 'node:fs';

import {
  DEFAULT_EXPORT_KEY,
  NAV_FILE_HEADER,
  encryptNavFile,
  exportKeyFrom,
  navFileName,
  navFileText,
} from '../../src/js/route/NavigationFile.js';

const fixture = (name) => readFileSync(new URL(`fixtures/${name}`, import.meta.url), 'utf8');
const PLAINTEXT = fixture('nav-file.json').trimEnd();

// Déchiffrement de référence, par le module crypto de Node.
function nodeDecrypt(text, { passphrase, saltHex }) {
  const bytes = Buffer.from(text.slice(NAV_FILE_HEADER.length), 'base64');
  const key = pbkdf2Sync(passphrase, Buffer.from(saltHex, 'hex'), 100000, 32, 'sha256');
  const decipher = createDecipheriv('aes-256-gcm', key, bytes.subarray(0, 12));
  decipher.setAuthTag(bytes.subarray(bytes.length - 16));
  return Buffer.concat([decipher.update(bytes.subarray(12, bytes.length - 16)), decipher.final()]).toString('utf8');
}

describe('fichier chiffré', () => {
  test('le fichier de référence se lit octet pour octet ; un export se relit par la référence', async () => {
    assert.equal(await navFileText(fixture('nav-file.txt'), DEFAULT_EXPORT_KEY), PLAINTEXT);
    const first = await encryptNavFile(PLAINTEXT, DEFAULT_EXPORT_KEY);
    const second = await encryptNavFile(PLAINTEXT, DEFAULT_EXPORT_KEY);
    assert.ok(first.startsWith(NAV_FILE_HEADER));
    assert.match(first.slice(NAV_FILE_HEADER.length), /^[A-Za-z0-9+/]+={0,2}$/);
    assert.notEqual(first, second, 'vecteur d’initialisation neuf à chaque export');
    assert.equal(nodeDecrypt(first, DEFAULT_EXPORT_KEY), PLAINTEXT);
    assert.equal(await navFileText(first, DEFAULT_EXPORT_KEY), PLAINTEXT);
  });

  test('un texte sans en-tête est rendu tel quel', async () => {
    assert.equal(await navFileText(PLAINTEXT, DEFAULT_EXPORT_KEY), PLAINTEXT);
  });

  test('fichiers abîmés : chacun est refusé', async () => {
    const good = fixture('nav-file.txt');
    const body = good.slice(NAV_FILE_HEADER.length);
    const flipped = Buffer.from(body, 'base64');
    flipped[20] ^= 0x01;
    const cases = [
      ['chiffré altéré', NAV_FILE_HEADER + flipped.toString('base64')],
      ['Base64 invalide', `${NAV_FILE_HEADER}@@@@`],
      ['Base64 à blancs', `${NAV_FILE_HEADER}${body.slice(0, 8)} ${body.slice(8)}`],
      ['trop court pour un vecteur et une étiquette', NAV_FILE_HEADER + Buffer.alloc(20).toString('base64')],
      ['en-tête seul', NAV_FILE_HEADER],
    ];
    for (const [label, text] of cases) {
      await assert.rejects(navFileText(text, DEFAULT_EXPORT_KEY), Error, label);
    }
    const otherKey = { passphrase: 'autre-phrase-secrete', saltHex: DEFAULT_EXPORT_KEY.saltHex };
    await assert.rejects(navFileText(good, otherKey), Error, 'autre clé');
  });
});

test('clé d’export : le réglage bien formé l’emporte, sinon la clé intégrée', () => {
  const custom = { passphrase: 'ma-phrase', saltHex: '00FF10' };
  const cases = [
    ['pas de réglages', null, DEFAULT_EXPORT_KEY],
    ['réglage absent', { prefs: {} }, DEFAULT_EXPORT_KEY],
    ['réglage complet', { navExportKey: custom }, { passphrase: 'ma-phrase', saltHex: '00ff10' }],
    ['sel qui n’est pas de l’hexadécimal', { navExportKey: { passphrase: 'x', saltHex: 'zz' } }, DEFAULT_EXPORT_KEY],
    ['sel de longueur impaire', { navExportKey: { passphrase: 'x', saltHex: 'abc' } }, DEFAULT_EXPORT_KEY],
    ['phrase vide', { navExportKey: { passphrase: '', saltHex: 'ab' } }, DEFAULT_EXPORT_KEY],
  ];
  for (const [label, settings, expected] of cases) assert.deepEqual(exportKeyFrom(settings), expected, label);
});

test('nom de fichier proposé', () => {
  const cases = [
    ['Tour du Verdon / été', 'Tour_du_Verdon____t_.json'],
    ['LFPN-LFOB_2', 'LFPN-LFOB_2.json'],
    ['../../etc/passwd', '______etc_passwd.json'],
    ['', '.json'],
  ];
  for (const [name, expected] of cases) assert.equal(navFileName(name), expected, name);
});
