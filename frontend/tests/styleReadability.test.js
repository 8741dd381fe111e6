// Lisibilité du poste, lue dans les feuilles de style elles-mêmes par un vrai analyseur CSS.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import {
  buttonColorFaults, collectRules, composite, contrastRatio, customProperties, fontSizeFaults, lowerBoundPx,
  MIN_MUTED_CONTRAST, mutedContrastFaults, PANEL_BACKGROUND, parseColor, readStyleSheets, tokenColor,
} from './support/styleRules.js';

const FRONTEND = join(dirname(fileURLToPath(import.meta.url)), '..');
const sheets = readStyleSheets(join(FRONTEND, 'src', 'css'), join(FRONTEND, 'index.html'));
const props = customProperties(collectRules(sheets));

// Jetons minimaux des feuilles d'essai.
const TOKENS = `:root { --c-white: #eef5fc; --c-muted: #93a9bf; --fs-2xs: 0.75rem; --fs-xs: 0.8125rem; }
.btn { color: var(--c-white); } .icon-btn { color: var(--c-white); }`;
const withTokens = (file, text) => [{ file: 'variables.css', text: TOKENS }, { file, text }];

test('la formule WCAG donne les rapports connus', () => {
  const cases = [
    // [libellé, texte, fond, rapport attendu, décimales]
    ['#777 sur blanc', '#777', '#fff', 4.48, 2],
    ['noir sur blanc', '#000', '#fff', 21, 2],
    ['même couleur', '#93a9bf', '#93a9bf', 1, 2],
    ['texte sur panneau', '#d3e1ef', 'rgb(11, 15, 24)', 14.4, 1],
    ['gris discret sur panneau', '#93a9bf', 'rgb(11, 15, 24)', 7.9, 1],
    ['blanc sur panneau', '#eef5fc', 'rgb(11, 15, 24)', 17.4, 1],
  ];
  for (const [label, fg, bg, expected, digits] of cases) {
    assert.equal(+contrastRatio(parseColor(fg), parseColor(bg)).toFixed(digits), expected, label);
  }
});

test('les bornes des tailles se lisent en px, rem, em et dans calc, min, max, clamp', () => {
  const cases = [
    ['12px', 12], ['0.75rem', 12], ['0.7em', 11.2], ['small', 13], ['calc(16px*1*1.25)', 20],
    ['calc(0.8125rem*0.9)', 11.7], ['calc(1rem - 5px)', 11], ['max(10px, 2vw)', 10],
    ['clamp(13px, 2vw, 20px)', 13], ['min(12px, 2vw)', null], ['2vw', null],
  ];
  for (const [text, expected] of cases) {
    const px = lowerBoundPx(text);
    assert.equal(px === null ? null : +px.toFixed(2), expected, text);
  }
});

test('le contrôle repère chaque faute plantée dans une feuille d’essai', () => {
  const cases = [
    // [libellé, feuille, texte, vérification, nombre de fautes]
    ['taille en px trop petite', 'panels.css', '.a { font-size: 11px; }', fontSizeFaults, 1],
    ['taille en rem trop petite', 'components.css', '.a { font-size: 0.7rem; }', fontSizeFaults, 1],
    ['raccourci font trop petit', 'layout.css', '.a { font: 600 10px/1.2 var(--font-ui); }', fontSizeFaults, 1],
    ['calc sur un jeton, trop petit', 'account.css', '.a { font-size: calc(var(--fs-xs) * 0.9); }', fontSizeFaults, 1],
    ['jeton au plancher', 'oaci.css', '.a { font-size: var(--fs-2xs); font: 600 var(--fs-xs) sans-serif; }', fontSizeFaults, 0],
    ['variable inconnue', 'panels.css', '.a { font-size: var(--nulle-part); }', fontSizeFaults, 1],
    ['repli d’une variable lu', 'panels.css', '.a { font-size: var(--nulle-part, 10px); }', fontSizeFaults, 1],
    ['taille dans une requête de média', 'panels.css', '@media (max-width: 600px) { .a { font-size: 0.6rem; } }', fontSizeFaults, 1],
    ['graphique de la carte en px', 'map.css', '.vp-axis, .mg-label { font-size: 9px; } .ventrel-scale-label { font: 10px monospace; }', fontSizeFaults, 0],
    ['px hors graphique dans la carte', 'map.css', '.route-wp-trash-btn { font-size: 20px; }', fontSizeFaults, 1],
    ['graphique mêlé à un autre sélecteur', 'map.css', '.vp-axis, .map-note { font-size: 9px; }', fontSizeFaults, 1],
    ['feuille mobile hors de ces règles', 'mobile.css', '.is-mobile .a { font-size: 10px; }', fontSizeFaults, 0],
    ['bouton gris au repos', 'panels.css', '.data-panel .btn { color: var(--c-muted); }', buttonColorFaults, 1],
    ['bouton-icône gris en survol', 'layout.css', '.header-isle .icon-btn:hover { color: #93a9bf; }', buttonColorFaults, 1],
    ['bouton désactivé gris', 'components.css', '.btn:disabled, .btn[aria-disabled="true"] { color: var(--c-muted); }', buttonColorFaults, 0],
    ['bouton de base qui n’est plus blanc', 'components.css', '.btn { color: var(--c-text); }', buttonColorFaults, 1],
    ['gris discret sur fond trop clair', 'panels.css', '.a { color: var(--c-muted); background: #5a6a7a; }', mutedContrastFaults, 1],
    ['gris discret sur dégradé dont un arrêt est clair', 'panels.css', '.a { color: var(--c-muted); background: linear-gradient(#0b101c, rgba(255, 255, 255, 0.6)); }', mutedContrastFaults, 1],
    ['gris discret sur teinte légère', 'panels.css', '.a { color: var(--c-muted); } .a { background: rgba(0, 200, 255, 0.08); }', mutedContrastFaults, 0],
  ];
  for (const [label, file, text, check, count] of cases) {
    const faults = check(withTokens(file, text));
    assert.equal(faults.length, count, `${label} : ${JSON.stringify(faults)}`);
  }
});

test('aucune taille de texte du poste sous le plancher, pas de pixels hors des graphiques de la carte', () => {
  assert.deepEqual(fontSizeFaults(sheets), []);
});

test('boutons et boutons-icônes blancs au repos, jamais du gris discret', () => {
  assert.deepEqual(buttonColorFaults(sheets), []);
});

test('le gris discret reste lisible sur chaque fond où les feuilles le posent', () => {
  assert.deepEqual(mutedContrastFaults(sheets), []);
  const muted = tokenColor(props, '--c-muted');
  const white = [255, 255, 255];
  // Surfaces où il s'écrit ; le verre doit le garder lisible même sur une carte claire.
  const surfaces = [
    ['fond du panneau flottant', [...PANEL_BACKGROUND, 1], PANEL_BACKGROUND],
    ['fond de l’application', tokenColor(props, '--c-bg'), PANEL_BACKGROUND],
    ['champs et listes', tokenColor(props, '--c-bg-raised'), PANEL_BACKGROUND],
    ['surface opaque', tokenColor(props, '--c-bg-panel'), PANEL_BACKGROUND],
    ['seconde surface', tokenColor(props, '--c-panel-2'), PANEL_BACKGROUND],
    ['verre sur une carte blanche', tokenColor(props, '--c-glass'), white],
  ];
  for (const [label, surface, beneath] of surfaces) {
    assert.ok(surface, label);
    const ratio = contrastRatio(muted, composite(surface, beneath));
    assert.ok(ratio >= MIN_MUTED_CONTRAST, `${label} : ${ratio.toFixed(2)}`);
  }
});

test('l’empilement des régions de base suit la table des couches', () => {
  // Du plus bas au plus haut : les boutons de fenêtre restent atteignables au-dessus de tout.
  const order = ['.coord-display', '.global-search-results', '.panel', '.app-header', '.startup-screen', '.win-controls'];
  const rules = collectRules(sheets);
  const layers = order.map((selector) => {
    const values = rules.filter((rule) => rule.selectors.includes(selector))
      .flatMap((rule) => rule.declarations.filter((d) => d.property === 'z-index').map((d) => Number(d.value)));
    assert.equal(values.length, 1, `${selector} : ${JSON.stringify(values)}`);
    return [selector, values[0]];
  });
  for (let i = 1; i < layers.length; i += 1) {
    assert.ok(layers[i][1] > layers[i - 1][1], `${layers[i][0]} (${layers[i][1]}) sous ${layers[i - 1][0]} (${layers[i - 1][1]})`);
  }
});

test('la lecture des coordonnées reste lisible sur une carte blanche', () => {
  const rule = collectRules(sheets).find((r) => r.selectors.includes('.coord-display'));
  const value = (property) => rule.declarations.find((d) => d.property === property)?.value;
  const pill = composite(parseColor(value('background')), [255, 255, 255]);
  const text = composite(parseColor(value('color')), pill);
  const ratio = contrastRatio(text, pill);
  assert.ok(ratio >= MIN_MUTED_CONTRAST, ratio.toFixed(2));
});
