import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { Window } from 'happy-dom';
import { parseActionSpec } from '../../src/js/ui/DeclarativeActions.js';

// Le document de la page, lu sans exécuter ses scripts.
const html = readFileSync(new URL('../../index.html', import.meta.url), 'utf8');
const window = new Window();
const page = new window.DOMParser().parseFromString(html, 'text/html');
const elements = [...page.querySelectorAll('*')];
const declarations = elements.flatMap((element) => ['data-action', 'data-change']
  .filter((attribute) => element.hasAttribute(attribute))
  .map((attribute) => ({ element, attribute, spec: element.getAttribute(attribute) })));
after(() => window.close());
const label = ({ element, attribute, spec }) => `${element.tagName.toLowerCase()}#${element.id} ${attribute}="${spec}"`;

test('aucun élément du document ne porte d’attribut de gestionnaire en ligne', () => {
  const inline = elements.flatMap((element) => [...element.attributes]
    .filter((attribute) => attribute.name.toLowerCase().startsWith('on'))
    .map((attribute) => `${element.tagName.toLowerCase()}#${element.id} ${attribute.name}`));
  assert.deepEqual(inline, []);
});

test('chaque déclaration du document nomme une action permise', () => {
  assert.ok(declarations.length > 0);
  const refused = declarations.filter(({ spec }) => !parseActionSpec(spec)).map(label);
  assert.deepEqual(refused, []);
});

test('chaque bascule de panneau du document nomme un panneau et un bouton qui existent', () => {
  const broken = declarations.filter(({ spec }) => {
    const parsed = parseActionSpec(spec);
    if (parsed?.name !== 'togglePanel') return false;
    const [panelId, btnId] = parsed.args;
    return parsed.args.length !== 2 || !page.getElementById(panelId)?.classList.contains('panel') || !page.getElementById(btnId);
  }).map(label);
  assert.deepEqual(broken, []);
});
