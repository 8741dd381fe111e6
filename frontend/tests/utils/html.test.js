import { test } from 'node:test';
import assert from 'node:assert/strict';

import { escapeHtml } from '../../src/js/utils/html.js';

test('escapeHtml neutralise le balisage venu des données', () => {
  const cases = [
    { label: 'texte simple', input: 'LFPG Roissy', expected: 'LFPG Roissy' },
    { label: 'balise script', input: '<script>alert(1)</script>', expected: '&lt;script&gt;alert(1)&lt;/script&gt;' },
    { label: 'attribut cassé', input: `" onload='x'`, expected: '&quot; onload=&#39;x&#39;' },
    { label: 'esperluette déjà échappée', input: '&amp;', expected: '&amp;amp;' },
    { label: 'null', input: null, expected: '' },
    { label: 'undefined', input: undefined, expected: '' },
    { label: 'nombre', input: 1013.25, expected: '1013.25' },
    { label: 'zéro', input: 0, expected: '0' },
    { label: 'faux', input: false, expected: 'false' },
    {
      label: 'lien aux deux guillemets',
      input: `<a href="/aide?a=1" title='Roissy'>Cartes & NOTAM</a>`,
      expected: '&lt;a href=&quot;/aide?a=1&quot; title=&#39;Roissy&#39;&gt;Cartes &amp; NOTAM&lt;/a&gt;',
    },
    { label: 'accents', input: 'Aérodrome « Étampes »', expected: 'Aérodrome « Étampes »' },
  ];
  for (const { label, input, expected } of cases) {
    assert.equal(escapeHtml(input), expected, label);
  }
});
