import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { MESSAGE_GROUPS, TRANSLATIONS } from '../../src/js/i18n/catalogue.js';
import { STATIC_BINDINGS } from '../../src/js/i18n/bindings.js';
import { PHASES } from '../../src/js/ui/StartupDisclaimerManager.js';

const pageRoot = fileURLToPath(new URL('../../src/js/', import.meta.url));
const placeholders = (text) => [...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((match) => match[1]).sort();

function pageModules(directory) {
  return readdirSync(directory).flatMap((name) => {
    const file = path.join(directory, name);
    if (statSync(file).isDirectory()) return name === 'lib' ? [] : pageModules(file);
    return name.endsWith('.js') ? [file] : [];
  });
}

test('les deux langues ont les mêmes clés, dans le même ordre, et aucun message vide', () => {
  assert.deepEqual(Object.keys(TRANSLATIONS.en), Object.keys(TRANSLATIONS.fr));
  assert.equal(Object.keys(TRANSLATIONS.fr).length, 1371);
  for (const language of ['fr', 'en']) {
    for (const [key, text] of Object.entries(TRANSLATIONS[language])) {
      assert.ok(typeof text === 'string' && text.length > 0, `${language} ${key}`);
    }
  }
});

test('chaque clé appartient à son groupe et les placeholders sont les mêmes dans les deux langues', () => {
  assert.equal(Object.keys(MESSAGE_GROUPS).length, 43);
  for (const [group, messages] of Object.entries(MESSAGE_GROUPS)) {
    for (const [key, texts] of Object.entries(messages)) {
      assert.ok(key.startsWith(`${group}.`), key);
      assert.equal(texts.length, 2, key);
    }
  }
  // Seule exception : le pluriel français que l'anglais n'a pas.
  const exceptions = new Set(['data.overall.installed']);
  for (const key of Object.keys(TRANSLATIONS.fr)) {
    if (exceptions.has(key)) continue;
    assert.deepEqual(placeholders(TRANSLATIONS.en[key]), placeholders(TRANSLATIONS.fr[key]), key);
  }
  assert.equal(TRANSLATIONS.fr['data.overall.installed'], '{count} pays installé{plural}');
  assert.equal(TRANSLATIONS.en['data.overall.installed'], '{count} countries installed');
});

test('seul « print.instructions » porte du balisage', () => {
  const withMarkup = Object.keys(TRANSLATIONS.fr).filter((key) => /<[a-z]/i.test(TRANSLATIONS.fr[key] + TRANSLATIONS.en[key]));
  assert.deepEqual(withMarkup, ['print.instructions']);
});

test('les textes cités de l’écran de démarrage et des lignes témoins sont tels quels', () => {
  const cases = [
    ['disclaimer.accept', 'J’accepte'],
    ['disclaimer.decline', 'Je refuse et quitte'],
    ['disclaimer.title', 'Conditions d’utilisation'],
    ['startup.phase.code', 'Chargement de l’application'],
    ['settings.summary.aircraft.many', '{n} avions', '{n} aircraft'],
    ['save.delete.confirm', 'Supprimer le plan de vol « {name} » ?', 'Delete flight plan “{name}”?'],
    ['toolbar.kneeboard.title', 'Kneeboard : datacard + carte imprimables', 'Kneeboard: printable datacard + map'],
    ['map.warning.oaciDataMissing', 'Données absentes — ouvrir PARAMÈTRES → DATA', 'Data missing — open SETTINGS → DATA'],
  ];
  for (const [key, french, english] of cases) {
    assert.equal(TRANSLATIONS.fr[key], french, key);
    if (english) assert.equal(TRANSLATIONS.en[key], english, key);
  }
});

test('toute clé littérale passée à t() par la page, toute liaison et toute phase existe', () => {
  const used = new Set();
  for (const file of pageModules(pageRoot)) {
    for (const match of readFileSync(file, 'utf8').matchAll(/\bt\(\s*(['"])([^'"]+)\1/g)) used.add(match[2]);
  }
  for (const binding of STATIC_BINDINGS) used.add(binding.key);
  for (const phase of [...Object.keys(PHASES), 'init', 'ready']) used.add(`startup.phase.${phase}`);
  const html = readFileSync(new URL('../../index.html', import.meta.url), 'utf8');
  for (const match of html.matchAll(/data-i18n-tail="([^"]+)"/g)) used.add(match[1]);
  const missing = [...used].filter((key) => !(key in TRANSLATIONS.fr));
  assert.deepEqual(missing, []);
});
