import { afterEach, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';

import { setLanguage } from '../../src/js/i18n.js';
import { notamCategoriesHtml, notamItemHtml, pibHeaderHtml } from '../../src/js/sia/NotamRender.js';
import { installDom } from '../support/dom.js';

let dom;
beforeEach(async () => {
  dom = installDom();
  await setLanguage('fr', { persist: false });
});
afterEach(() => dom.remove());

const NOTAM = {
  uid: '42', id: 'W705/26', nof: 'LFFA', type: 'N', start: '19/03/2026 08:00', end: '19/03/2026 18:00', text: 'ZONE ACTIVE.',
  lower: 0, upper: 65, area: { lat: 44, lng: 3.8, radiusNm: 8 }, supAip: null,
};

function item(notam, options) {
  const host = document.createElement('div');
  host.innerHTML = notamItemHtml(notam, options);
  return host.firstElementChild;
}

const badges = (node) => [...node.querySelectorAll('.notam-badge')].map((badge) => badge.textContent);

test('niveaux du NOTAM : rien pour 0/999 ni pour des niveaux illisibles', () => {
  const cases = [
    [0, 999, []],
    [0, 65, ['FL000–FL065']],
    ['10', '115', ['FL010–FL115']],
    [null, 65, []],
    ['SFC', 65, []],
  ];
  for (const [lower, upper, expected] of cases) {
    assert.deepEqual(badges(item({ ...NOTAM, lower, upper })), expected, `${lower}/${upper}`);
  }
});

test('en-tête du NOTAM : référence, supplément, remplacement, annulation, PERM, EST, aérodrome impacté', () => {
  const node = item({
    ...NOTAM, lower: 0, upper: 999, type: 'R', referred: 'W700/26', permanent: true, estimated: true, impacted: 'UZES',
    supAip: { seq: 208, year: 2026, number: '208/26', role: 'activation', zone: 'ZRT A' },
  });
  assert.equal(node.querySelector('.notam-id').textContent, 'LFFA W705/26');
  assert.deepEqual(badges(node), ['SUP AIP 208/26', 'Remplace W700/26', 'PERM', 'EST']);
  assert.equal(node.querySelector('.notam-impacted').textContent, 'UZES');
  assert.equal(node.querySelector('.notam-dates').textContent, '19/03/2026 08:00 → 19/03/2026 18:00 UTC');
  assert.deepEqual(badges(item({ ...NOTAM, lower: 0, upper: 999, type: 'C', referred: 'W1/26' })), ['Annule W1/26']);
});

test('NOTAM repérable : option, uid, et supplément cité ou zone assez petite', () => {
  const cases = [
    ['sans option', NOTAM, {}, false],
    ['zone de 8 NM, limite 60', NOTAM, { selectable: true, maxRadiusNm: 60 }, true],
    ['zone de 80 NM, limite 60', { ...NOTAM, area: { ...NOTAM.area, radiusNm: 80 } }, { selectable: true, maxRadiusNm: 60 }, false],
    ['sans limite', { ...NOTAM, area: { ...NOTAM.area, radiusNm: 80 } }, { selectable: true }, true],
    ['sans zone mais supplément cité', { ...NOTAM, area: null, supAip: { number: '123/25' } }, { selectable: true, maxRadiusNm: 60 }, true],
    ['sans zone ni supplément', { ...NOTAM, area: null }, { selectable: true }, false],
    ['sans uid', { ...NOTAM, uid: '' }, { selectable: true }, false],
  ];
  for (const [label, notam, options, expected] of cases) {
    const node = item(notam, options);
    assert.equal(node.hasAttribute('data-notam-uid'), expected, label);
    assert.equal(node.getAttribute('tabindex') === '0' && node.getAttribute('role') === 'button', expected, label);
  }
  assert.equal(item(NOTAM, { selectable: true, selectedUid: '42' }).getAttribute('aria-pressed'), 'true');
  assert.equal(item(NOTAM, { selectable: true, selectedUid: '7' }).getAttribute('aria-pressed'), 'false');
});

test('textes échappés, catégories et en-tête du bulletin', () => {
  const hostile = { ...NOTAM, uid: '"><img src=x onerror=1>', text: '<script>x</script> & "guillemets"', impacted: '<b>LFNU</b>' };
  const node = item(hostile, { selectable: true });
  assert.equal(node.querySelector('script, img, b'), null);
  assert.equal(node.dataset.notamUid, '"><img src=x onerror=1>');
  assert.equal(node.querySelector('.notam-text').textContent, '<script>x</script> & "guillemets"');

  const host = document.createElement('div');
  host.innerHTML = notamCategoriesHtml([{ key: 'k', label: 'Balisage <i>', notams: [NOTAM, NOTAM] }]);
  assert.equal(host.querySelector('.notam-category-label').textContent, 'Balisage <i>');
  assert.equal(host.querySelector('.notam-category-count').textContent, '2');
  assert.ok(host.querySelector('details').open);
  host.innerHTML = notamCategoriesHtml([]);
  assert.equal(host.textContent, 'Aucun NOTAM en vigueur.');

  host.innerHTML = pibHeaderHtml({ dateProd: '2026-02-03T07:00:00Z', validFrom: '2026-02-03T07:05:00Z', validTo: 'demain', nbNotams: 6 });
  assert.equal(host.textContent, 'Émis le 03/02 07:00 UTC · Validité 03/02 07:05 → demain UTC · 6 NOTAM');
  assert.equal(pibHeaderHtml({}), '');
});
