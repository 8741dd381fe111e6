// Les deux manuels embarqués : mêmes sections dans le même ordre, page autonome sous la politique
// de sécurité (feuille en ligne avec le nonce de la coquille, ni script ni ressource extérieure),
// images présentes dans le dossier de chaque langue.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';

import { Window } from 'happy-dom';

const HELP = new URL('../../help/', import.meta.url);
const LANGUAGES = ['fr', 'en'];

// Marque du nonce de style que la coquille remplace à chaque envoi d'une page.
const STYLE_NONCE = readFileSync(new URL('../../../src/shell/assets/content_security_policy.hpp', import.meta.url), 'utf8')
  .match(/STYLE_NONCE_PLACEHOLDER = "([^"]+)"/)[1];

const SECTIONS = [
  ['avertissement', '1', "Avertissement d'usage", 'Terms of use'],
  ['demarrage', '2', 'Démarrage et compte', 'Start-up and account'],
  ['donnees', '3', 'Installer ses cartes et ses données', 'Installing maps and data'],
  ['ecran', '4', "L'écran", 'The screen'],
  ['fonds', '5', 'Fonds de carte et calques', 'Basemaps and layers'],
  ['menu-radial', '6', 'Le menu contextuel de la carte', 'The map context menu'],
  ['recherche', '7', 'Recherche globale', 'Global search'],
  ['terrains', '8', 'Fiches terrain, cartes VAC et NOTAM', 'Airfield sheets, VAC charts and NOTAM'],
  ['route', '9', 'Tracer une route', 'Drawing a route'],
  ['plans', '10', 'Plans de vol', 'Flight plans'],
  ['aeronef', '11', 'Fiche aéronef', 'Aircraft sheet'],
  ['profil', '12', 'Profil vertical', 'Vertical profile'],
  ['points', '13', 'Points personnels', 'Personal waypoints'],
  ['meteo', '14', 'Météo', 'Weather'],
  ['kneeboard', '15', 'Kneeboard PDF', 'PDF kneeboard'],
  ['mode-vol', '16', 'Mode vol GPS', 'GPS flight mode'],
  ['mobile', '17', 'Tablette et téléphone', 'Tablet and phone'],
  ['parametres', '18', 'Paramètres', 'Settings'],
  ['incident', '19', 'Signaler un problème', 'Reporting an issue'],
  ['couleurs', 'A', "Code couleur de l'interface", 'Interface colour code'],
  ['raccourcis', 'B', 'Raccourcis et gestes', 'Shortcuts and gestures'],
];

// Groupes du sommaire et nombre de sections de chacun, dans l'ordre des sections.
const GROUPS = [
  ['Commencer', 'Getting started', 4],
  ['Carte', 'Map', 4],
  ['Navigation', 'Navigation', 5],
  ['Météo & sortie', 'Weather & output', 2],
  ['En vol', 'In flight', 2],
  ['Réglages', 'Settings', 2],
  ['Annexes', 'Appendices', 2],
];

const PAGES = {
  fr: {
    title: "VENTREL — Manuel de l'utilisateur",
    subtitle: "Manuel de l'utilisateur",
    labels: ['Version 0.34', 'Linux (Debian 12)', 'Français / English'],
    footer: 'à jour de la version 0.34 (décembre 2026)',
  },
  en: {
    title: 'VENTREL — User manual',
    subtitle: 'User manual',
    labels: ['Version 0.34', 'Linux (Debian 12)', 'English / Français'],
    footer: 'up to date with version 0.34 (December 2026)',
  },
};

const text = (element) => element?.textContent.replace(/\s+/g, ' ').trim();

function readManual(language) {
  const source = readFileSync(new URL(`${language}/index.html`, HELP), 'utf8');
  const window = new Window();
  const doc = new window.DOMParser().parseFromString(source, 'text/html');
  return { source, doc, close: () => window.close() };
}

test('les deux manuels : 21 sections, numéros et titres dans l’ordre, sommaire en sept groupes', () => {
  for (const language of LANGUAGES) {
    const { doc, close } = readManual(language);
    const column = language === 'fr' ? 2 : 3;
    assert.equal(doc.documentElement.getAttribute('lang'), language);
    assert.equal(doc.title, PAGES[language].title);
    assert.equal(text(doc.querySelector('.masthead .subtitle')), PAGES[language].subtitle);
    assert.deepEqual([...doc.querySelectorAll('.masthead .labels li')].map(text), PAGES[language].labels);
    assert.ok(text(doc.querySelector('footer')).includes(PAGES[language].footer), language);

    const sections = [...doc.querySelectorAll('main > section')];
    assert.deepEqual(sections.map((section) => [
      section.id, text(section.querySelector('h2 .badge')), text(section.querySelector('h2')).slice(text(section.querySelector('h2 .badge')).length),
    ]), SECTIONS.map((row) => [row[0], row[1], row[column]]), language);

    const toc = doc.querySelector('nav.toc');
    assert.deepEqual([...toc.querySelectorAll('h2')].map(text), GROUPS.map((group) => group[language === 'fr' ? 0 : 1]), language);
    const counts = [...toc.querySelectorAll('ul')].map((list) => list.querySelectorAll('a').length);
    assert.deepEqual(counts, GROUPS.map((group) => group[2]), language);
    const links = [...toc.querySelectorAll('a')];
    assert.deepEqual(links.map((link) => link.getAttribute('href')), SECTIONS.map(([anchor]) => `#${anchor}`), language);
    for (const [index, link] of links.entries()) {
      assert.match(text(link), new RegExp(`^${SECTIONS[index][1]} · \\S`), `${language} ${text(link)}`);
    }
    close();
  }
});

test('page autonome : une feuille en ligne au nonce de la coquille, ni script, ni ressource ni lien extérieurs', () => {
  for (const language of LANGUAGES) {
    const { source, doc, close } = readManual(language);
    const styles = [...doc.querySelectorAll('style')];
    assert.equal(styles.length, 1, language);
    assert.equal(styles[0].getAttribute('nonce'), STYLE_NONCE, language);
    assert.equal(source.split(STYLE_NONCE).length - 1, 1, `${language} : une seule marque de nonce`);
    assert.doesNotMatch(styles[0].textContent, /@import|url\(/i, language);
    assert.equal(doc.querySelectorAll('script, link, iframe, object, embed, form, base').length, 0, language);

    for (const element of doc.querySelectorAll('*')) {
      for (const { name, value } of element.attributes) {
        assert.ok(!/^on/i.test(name), `${language} : gestionnaire en ligne ${name} sur <${element.tagName}>`);
        assert.ok(name !== 'style', `${language} : style en ligne sur <${element.tagName}>`);
        if (name === 'src' || name === 'href' || name === 'srcset') {
          assert.ok(!/^[a-z][a-z0-9+.-]*:|^\/\//i.test(value), `${language} : adresse extérieure ${value}`);
        }
      }
    }
    // Les liens ne mènent qu'aux ancres de la page.
    for (const link of doc.querySelectorAll('a[href]')) {
      const href = link.getAttribute('href');
      assert.match(href, /^#/, `${language} : lien ${href}`);
      assert.ok(doc.getElementById(href.slice(1)), `${language} : ancre absente ${href}`);
    }
    close();
  }
});

test('images : chacune existe dans le dossier de chaque langue, avec un texte de remplacement et une légende', () => {
  const named = new Set();
  for (const language of LANGUAGES) {
    const { doc, close } = readManual(language);
    const images = [...doc.querySelectorAll('img')];
    assert.ok(images.length > 0, language);
    for (const image of images) {
      const src = image.getAttribute('src');
      assert.match(src, /^img\/[a-z0-9-]+\.(png|jpg)$/, `${language} : ${src}`);
      assert.ok(existsSync(new URL(`${language}/${src}`, HELP)), `${language} : image absente ${src}`);
      assert.ok(image.getAttribute('alt'), `${language} : ${src} sans texte de remplacement`);
      const caption = image.closest('figure')?.querySelector('figcaption');
      if (src !== 'img/mode-vol-choix.png') assert.ok(text(caption), `${language} : ${src} sans légende`);
      named.add(src);
    }
    close();
  }
  // Une capture par langue, sous le même nom.
  for (const src of named) {
    for (const language of LANGUAGES) {
      assert.ok(existsSync(new URL(`${language}/${src}`, HELP)), `${language} : ${src} manque`);
    }
  }
});
