import { afterEach, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';
import { deferred } from '../support/fakeBridge.js';
import { setLanguage } from '../../src/js/i18n.js';
import {
  codeLabel, createAirportInfoPanel, hoursRows, PANEL_CLOSED_EVENT, PANEL_OPENED_EVENT, ROLES_RESOLVED_EVENT,
} from '../../src/js/vac/AirportInfoPanel.js';

const LFMV_POSITION = [4.9018, 43.9073];
const NOW = new Date('2026-08-19T10:00:00Z');

// Objet aérodrome tel que le lecteur des données aéro le donne : propriétés normalisées et
// propriétés brutes à part.
function aerodrome(raw = {}, { coordinates = LFMV_POSITION, properties = {} } = {}) {
  const feature = {
    type: 'Feature',
    geometry: { type: 'Point', coordinates },
    properties: { icao: raw.icaoCode ?? '', name: raw.name ?? '', ...properties },
  };
  Object.defineProperty(feature, '_sourceProperties', { value: raw, enumerable: false });
  return feature;
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

let dom;
let calls;
let diagram;
let notams;
let roles;

function panelWith(overrides = {}) {
  return createAirportInfoPanel({
    loadDiagram: (feature) => {
      calls.diagram.push(feature);
      diagram = deferred();
      return diagram.promise;
    },
    initDiagramZoom: (card) => {
      calls.zoom.push(card);
      return { destroy: () => calls.zoomDestroyed.push(card) };
    },
    fetchNotams: (codes) => {
      calls.notams.push(codes);
      notams = deferred();
      return notams.promise;
    },
    openVac: (...args) => calls.vac.push(args),
    getRoles: () => roles,
    toggles: {
      departure: (point) => calls.toggles.push(['departure', point]),
      arrival: (point) => calls.toggles.push(['arrival', point]),
      alternate: (point) => calls.toggles.push(['alternate', point]),
    },
    now: () => NOW,
    ...overrides,
  });
}

const sheet = () => document.getElementById('airportInfoPanel');
const textOf = (selector) => sheet()?.querySelector(selector)?.textContent ?? null;
const textsOf = (selector) => [...(sheet()?.querySelectorAll(selector) ?? [])].map((node) => node.textContent);
const click = (selector) => sheet().querySelector(selector).dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
const sectionTitles = () => textsOf('.airport-sheet-section-title');
const rowsOf = (title) => {
  const section = [...sheet().querySelectorAll('.airport-sheet-section')]
    .find((node) => node.querySelector('.airport-sheet-section-title')?.textContent === title);
  return section ? [...section.querySelectorAll('.airport-sheet-row')].map((row) => [row.querySelector('dt').textContent, row.querySelector('dd').textContent]) : null;
};

beforeEach(() => {
  dom = installDom();
  calls = { diagram: [], zoom: [], zoomDestroyed: [], notams: [], vac: [], toggles: [] };
  roles = { departure: false, arrival: false, alternate: false };
});

afterEach(async () => {
  await setLanguage('fr', { persist: false });
  dom.remove();
});

describe('tables des codes openAIP', () => {
  test('chaque table traduit ses clés, garde ses textes et nomme les codes inconnus', () => {
    const cases = [
      // [table, code, texte attendu]
      ['aerodromeType', 0, 'Aérodrome militaire'],
      ['aerodromeType', 5, 'Aérodrome militaire'],
      ['aerodromeType', '2', 'Aérodrome civil'],
      ['aerodromeType', 13, 'Aérodrome fermé'],
      ['aerodromeType', 11, 'Type 11'],
      ['frequencyType', 4, 'CTAF'],
      ['frequencyType', 14, 'Tour'],
      ['frequencyType', 16, 'A/A'],
      ['frequencyType', 42, 'Fréquence 42'],
      ['surface', 2, 'Herbe'],
      ['surface', 8, 'Eau'],
      ['surface', 12, 'Revêtement 12'],
      ['fuel', 1, 'AVGAS 100LL'],
      ['fuel', 6, 'UL91'],
      ['fuel', 2, 'Carburant 2'],
      ['traffic', 0, 'VFR'],
      ['traffic', 7, 'Trafic 7'],
      ['visualAid', 0, 'Aide visuelle'],
      ['visualAid', 1, 'PAPI'],
      ['visualAid', 4, 'Aide 4'],
      ['measureUnit', 6, 'FL'],
      ['frequencyUnit', 2, 'MHz'],
      ['surface', '', ''],
      ['fuel', null, ''],
      ['traffic', undefined, ''],
    ];
    for (const [table, code, expected] of cases) assert.equal(codeLabel(table, code), expected, `${table} ${code}`);
  });
});

describe('horaires', () => {
  const slot = (dayOfWeek, startTime, endTime, flags = {}) => ({ dayOfWeek, startTime, endTime, ...flags });
  const week = (make) => [0, 1, 2, 3, 4, 5, 6].map(make);
  const rows = (operatingHours) => hoursRows({ operatingHours }).map(({ label, value }) => [label, value]);

  test('sept jours H24 en une ligne, jours ouvrés fusionnés, drapeaux et trous', () => {
    const cases = [
      ['sept jours 00:00–00:00', week((d) => slot(d, '00:00', '00:00')), [['Tous les jours', 'H24']]],
      ['lundi à vendredi, week-end fermé', week((d) => (d < 5 ? slot(d, '08:00', '18:00') : slot(d, '', ''))),
        [['Lun – Ven', '08:00 - 18:00'], ['Sam – Dim', '—']]],
      ['six jours H24 seulement', week((d) => slot(d, '00:00', '00:00')).slice(0, 6), [['Lun – Sam', 'H24']]],
      ['un dimanche H24 sur NOTAM ne fusionne pas', week((d) => slot(d, '00:00', '00:00', d === 6 ? { byNotam: true } : {})),
        [['Lun – Sam', 'H24'], ['Dim', 'H24 · NOTAM']]],
      ['lever, coucher, sauf fériés, dans le désordre', [
        slot(2, '09:00', '17:00', { publicHolidaysExcluded: true }), slot(0, '07:00', '20:00', { sunrise: true, sunset: true }),
      ], [['Lun', '07:00 - 20:00 · lever du soleil · coucher du soleil'], ['Mer', '09:00 - 17:00 · sauf jours fériés']]],
      ['mêmes heures mais jours non contigus', [slot(0, '08:00', '12:00'), slot(2, '08:00', '12:00')],
        [['Lun', '08:00 - 12:00'], ['Mer', '08:00 - 12:00']]],
      ['jour sans nom', [slot(9, '08:00', '12:00')], [['J9', '08:00 - 12:00']]],
      ['aucun horaire', [], []],
    ];
    for (const [label, operatingHours, expected] of cases) assert.deepEqual(rows(operatingHours), expected, label);
  });

  test('la fiche montre les remarques puis les lignes, en anglais après le changement de langue', async () => {
    const panel = panelWith();
    panel.openAirportInfoPanel(aerodrome({
      name: 'AVIGNON CAUMONT', icaoCode: 'LFMV',
      hoursOfOperation: { remarks: 'HX — SR-SS', operatingHours: week((d) => (d < 5 ? slot(d, '08:00', '18:00') : slot(d, '', ''))) },
    }));
    assert.equal(textOf('.airport-hours-remarks'), 'HX — SR-SS');
    assert.deepEqual(rowsOf('Horaires'), [['Lun – Ven', '08:00 - 18:00'], ['Sam – Dim', '—']]);
    await setLanguage('en', { persist: false });
    assert.deepEqual(rowsOf('Hours'), [['Mon – Fri', '08:00 - 18:00'], ['Sat – Sun', '—']]);
    assert.equal(document.querySelectorAll('#airportInfoPanel').length, 1, 'une seule fiche reconstruite');
  });
});

describe('informations de la fiche', () => {
  const official = (overrides = {}) => aerodrome({
    name: 'AVIGNON CAUMONT', icaoCode: 'LFMV', iataCode: 'AVN', altIdentifier: 'LFMV', type: 2, trafficType: [0, 1],
    source: 'SIA+openAIP', _ventrelAirac: '2026-09-03', _ventrelAttribution: 'SIA — AIP France, données de démonstration',
    elevation: { value: 124, unit: 1 }, magneticDeclination: -1.25, services: { fuelTypes: [1, 3, 9] }, country: 'FR',
    ppr: true, winchOnly: true, updatedAt: '2026-08-01T09:05:00Z',
    runways: [
      { designator: '17', mainRunway: true, trueHeading: 167.4, turnDirection: 1, sia: { circuit: { text: 'Tour à l’est, 1000 ft' } },
        dimension: { length: { value: 1880, unit: 0 }, width: { value: 45, unit: 0 } }, surface: { composition: [0, 1], mainComposite: 0 },
        declaredDistance: { tora: { value: 1880, unit: 0 }, lda: { value: 1680, unit: 0 } }, takeOffOnly: true, visualApproachAids: [1] },
      { designator: '35', trueHeading: 7, turnDirection: 0, source: 'openAIP', surface: { mainComposite: 2 },
        declaredDistance: { tora: { value: 65, unit: 6 } } },
      { designator: '08', turnDirection: 2 },
    ],
    frequencies: [
      { name: 'Zulu Info', value: '118.1', unit: 2, type: 11 },
      { value: 120.5, unit: 2, type: 14, primary: true, publicUse: false, remarks: 'H24' },
      { name: 'Alpha Sol', value: '121.7', unit: 2, type: 9 },
    ],
    ...overrides,
  });

  test('titre, codes, badges, résumé, fréquences et pied de fiche', () => {
    panelWith().openAirportInfoPanel(official());
    assert.equal(sheet().tagName, 'ASIDE');
    assert.equal(sheet().getAttribute('aria-label'), 'Fiche de l’aérodrome');
    assert.equal(textOf('.airport-sheet-kicker'), 'DIAGRAMME D’AÉRODROME');
    assert.equal(textOf('.airport-sheet-name'), 'AVIGNON CAUMONT');
    assert.equal(textOf('.airport-sheet-codes'), 'LFMV · AVN');
    assert.deepEqual(textsOf('.airport-badge'), ['Aérodrome civil', 'VFR · IFR', 'PPR', 'Treuil']);
    assert.deepEqual(rowsOf('Terrain'), [
      ['Altitude', '124 ft / 38 m'], ['Déclinaison magnétique', '1.3° W'], ['Carburants', 'AVGAS 100LL · JET A-1 · Carburant 9'],
      ['Pays', 'FR'],
    ]);
    // Principale d'abord, puis par nom ; un nom manquant prend le type.
    assert.deepEqual(textsOf('.airport-frequency-name span'), ['Tour', 'Alpha Sol', 'Zulu Info']);
    assert.deepEqual(textsOf('.airport-frequency-name small'), ['Principale · Usage restreint · H24']);
    assert.deepEqual(textsOf('.airport-frequency-value'), ['120.500 MHz', '121.700 MHz', '118.100 MHz']);
    assert.match(textOf('.airport-sheet-footer'), /^Mise à jour · 01\/08\/2026 \d\d:05$/);
    assert.deepEqual(sectionTitles().slice(0, 5), ['Pistes', 'Fréquences', 'Terrain', 'Éphémérides', 'Documents officiels SIA']);
  });

  test('altitudes, déclinaisons et dates illisibles', () => {
    const cases = [
      [{ elevation: { value: 100, unit: 0 }, magneticDeclination: 0 }, {}, [['Altitude', '100 m / 328 ft'], ['Déclinaison magnétique', '0.0°']]],
      [{ magneticDeclination: 2.04 }, { elevation: 410, elevationUnit: 'ft' }, [['Altitude', '410 ft'], ['Déclinaison magnétique', '2.0° E']]],
      [{ elevation: { value: '', unit: 0 }, magneticDeclination: 'x', country: ' ' }, {}, null],
    ];
    for (const [raw, properties, expected] of cases) {
      panelWith().openAirportInfoPanel(aerodrome({ name: 'X', ...raw }, { properties }));
      assert.deepEqual(rowsOf('Terrain'), expected, JSON.stringify(raw));
    }
    panelWith().openAirportInfoPanel(aerodrome({ name: 'X', updatedAt: 'hier soir' }));
    assert.equal(textOf('.airport-sheet-footer'), 'Mise à jour · hier soir');
  });

  test('source SIA du cycle, attribution et complément openAIP ; openAIP sans attribution', () => {
    const cases = [
      ['SIA+openAIP daté', official(), 'Source : SIA · cycle AIRAC du 03/09/2026',
        'SIA — AIP France, données de démonstration. Complété par openAIP.'],
      ['SIA sans date lisible', official({ source: 'SIA', _ventrelAirac: '2609' }), 'Source : SIA', 'SIA — AIP France, données de démonstration.'],
      ['openAIP', official({ source: 'openAIP' }), 'Source : openAIP', null],
    ];
    for (const [label, feature, source, attribution] of cases) {
      panelWith().openAirportInfoPanel(feature);
      assert.equal(textOf('.airport-source'), source, label);
      assert.equal(textOf('.airport-attribution'), attribution, label);
    }
  });

  test('table des pistes : une ligne par QFU, mesures, tour de piste AIP, openAIP ou VAC, avertissement et notes', () => {
    panelWith().openAirportInfoPanel(official());
    assert.deepEqual(textsOf('.airport-runways th'), ['Piste', 'Cap vrai', 'Dimensions', 'Revêtement', 'TORA', 'LDA', 'Tour']);
    const rows = [...sheet().querySelectorAll('.airport-runways tbody tr')].map((row) => [...row.cells].map((c) => c.textContent));
    assert.deepEqual(rows, [
      ['17 ★', '167°', '1880 m × 45 m', 'Asphalte + Béton', '1880 m', '1680 m', 'Gauche AIP'],
      ['35', '007°', '—', 'Herbe', 'FL065', '—', 'Droite openAIP'],
      ['08', '—', '—', '—', '—', '—', 'VAC'],
    ]);
    const hints = [...sheet().querySelectorAll('.airport-turn')].map((node) => node.getAttribute('title'));
    assert.deepEqual(hints, [
      'Tour de piste publié dans l’AIP : « Tour à l’est, 1000 ft »',
      'Sens issu d’openAIP, à confirmer sur la carte VAC',
      'Sens non publié : consulter la carte VAC',
    ]);
    assert.equal(textOf('.airport-warning'), 'Certaines pistes ne viennent que d’openAIP : à vérifier sur la carte VAC.');
    assert.deepEqual(textsOf('.airport-runway-notes li'), ['17 : Décollage seul · PAPI']);

    // Le même terrain hors SIA : pas d'avertissement.
    panelWith().openAirportInfoPanel(official({ source: 'openAIP' }));
    assert.equal(textOf('.airport-warning'), null);
  });

  test('section SIA pour un code LF seulement ; la carte VAC s’ouvre avec le code et le nom', () => {
    const cases = [
      [{ icaoCode: ' lfmv ' }, {}, true],
      [{}, { icao: 'LFNR' }, true],
      [{ icaoCode: 'EDDF' }, {}, false],
      [{ icaoCode: 'LF12' }, {}, false],
    ];
    for (const [raw, properties, shown] of cases) {
      panelWith().openAirportInfoPanel(aerodrome({ name: 'Terrain', ...raw }, { properties }));
      assert.equal(Boolean(sheet().querySelector('.airport-sia')), shown, JSON.stringify({ raw, properties }));
    }
    panelWith().openAirportInfoPanel(official());
    assert.equal(textOf('.airport-sia-source'), 'Source : SIA · SOFIA-Briefing');
    click('[data-sia-vac]');
    assert.deepEqual(calls.vac, [['LFMV', 'AVIGNON CAUMONT']]);
  });

  test('éphémérides du jour UTC ; sans position ni éphémérides ni boutons de rôle', () => {
    panelWith().openAirportInfoPanel(official());
    const rows = rowsOf('Éphémérides');
    assert.deepEqual(rows.map(([label]) => label), ['Aube civile', 'Lever du soleil', 'Coucher du soleil', 'Crépuscule civil']);
    const minutes = rows.map(([, value]) => {
      const match = /^(\d\d):(\d\d) Z$/.exec(value);
      assert.ok(match, value);
      return Number(match[1]) * 60 + Number(match[2]);
    });
    // Avignon le 19 août : lever vers 04:45 Z, coucher vers 18:35 Z ; l'aube avant, le crépuscule après.
    assert.ok(Math.abs(minutes[1] - (4 * 60 + 45)) < 15 && Math.abs(minutes[2] - (18 * 60 + 35)) < 15, `${rows}`);
    assert.ok(minutes[0] < minutes[1] && minutes[3] > minutes[2], `${rows}`);
    assert.equal(sheet().querySelectorAll('[data-airport-role]').length, 3);

    panelWith().openAirportInfoPanel(aerodrome({ name: 'Nulle part' }, { coordinates: [null, 'x'] }));
    assert.equal(rowsOf('Éphémérides'), null);
    assert.equal(sheet().querySelectorAll('[data-airport-role]').length, 0);

    // Nuit polaire : l'événement n'existe pas.
    panelWith({ now: () => new Date('2026-12-21T12:00:00Z') }).openAirportInfoPanel(aerodrome({ name: 'Longyearbyen' }, { coordinates: [15.47, 78.25] }));
    assert.deepEqual(rowsOf('Éphémérides').map(([, value]) => value), ['—', '—', '—', '—']);
  });

  test('noms, remarques et contacts porteurs de balises arrivent en texte', () => {
    const hostile = '<img src=x onerror="globalThis.pwned=1"><b>gras</b>';
    panelWith().openAirportInfoPanel(aerodrome({
      name: hostile, icaoCode: 'LFMV', remarks: `Remarque ${hostile}`, contact: `Tél. ${hostile}`,
      frequencies: [{ name: hostile, value: '1<2', unit: 2 }],
      runways: [{ designator: hostile, turnDirection: 1, sia: { circuit: { text: '" onmouseover="x' } } }],
      hoursOfOperation: { remarks: hostile },
    }));
    assert.equal(sheet().querySelectorAll('img, b').length, 0);
    assert.equal(textOf('.airport-sheet-name'), hostile);
    assert.deepEqual(textsOf('.airport-sheet-text'), [`Tél. ${hostile}`, `Remarque ${hostile}`]);
    assert.equal(textOf('.airport-frequency-name span'), hostile);
    assert.equal(textOf('.airport-frequency-value'), '1<2 MHz');
    assert.equal(textOf('.airport-runway-designator'), hostile);
    assert.equal(sheet().querySelector('.airport-turn').getAttribute('title'), 'Tour de piste publié dans l’AIP : « " onmouseover="x »');
    assert.equal(sheet().querySelector('.airport-turn').getAttribute('onmouseover'), null);
  });
});

describe('NOTAM de l’aérodrome', () => {
  const bulletin = (itemE) => ({
    dateProd: '2026-04-02T07:00:00Z', validFrom: '2026-04-02T07:05:00Z', validTo: '2026-04-02T19:05:00Z', nbNotams: 2,
    listnotams: {
      AD: [
        { code: 'LFNR', name: 'AUTRE', balisage: [{ id: 1, nof: 'LFFA', series: 'A', number: 1, year: 26, itemE: 'NOTAM D’UN AUTRE' }] },
        { code: 'LFMV', name: 'AVIGNON', aerodromes_services: [
          { id: 2, nof: 'LFFA', series: 'A', number: 1402, year: 26, type: 'R', referredSeries: 'A', referredNumber: 1300, referredYear: 26,
            qLine: { lower: 0, upper: 65 }, startValidityFormat: '01/04/2026 06:00', endValidityFormat: '30/04/2026 18:00', itemE },
        ] },
      ],
    },
  });
  const feature = () => aerodrome({ name: 'AVIGNON CAUMONT', icaoCode: 'LFMV' });
  const toggle = () => click('[data-sia-notam]');
  const zone = () => sheet().querySelector('.airport-notam-zone');

  test('ouverture : chargement une fois, catégories du bon aérodrome, en-tête du bulletin, texte échappé', async () => {
    panelWith().openAirportInfoPanel(feature());
    assert.equal(zone().hidden, true);
    toggle();
    assert.equal(sheet().querySelector('[data-sia-notam]').getAttribute('aria-expanded'), 'true');
    assert.equal(zone().textContent, 'Chargement des NOTAM…');
    assert.deepEqual(calls.notams, [['LFMV']]);
    notams.resolve(bulletin('PISTE FERMEE <script>globalThis.pwned = 1</script>'));
    await flush();
    assert.equal(zone().querySelector('.notam-pib-header').textContent,
      'Émis le 02/04 07:00 UTC · Validité 02/04 07:05 → 02/04 19:05 UTC · 2 NOTAM');
    assert.deepEqual([...zone().querySelectorAll('.notam-category-label')].map((n) => n.textContent), ['Services d’aérodrome']);
    assert.equal(zone().querySelector('.notam-id').textContent, 'LFFA A1402/26');
    assert.deepEqual([...zone().querySelectorAll('.notam-badge')].map((n) => n.textContent), ['Remplace A1300/26', 'FL000–FL065']);
    assert.equal(zone().querySelector('.notam-dates').textContent, '01/04/2026 06:00 → 30/04/2026 18:00 UTC');
    assert.equal(zone().querySelector('.notam-text').textContent, 'PISTE FERMEE <script>globalThis.pwned = 1</script>');
    assert.equal(zone().querySelectorAll('script').length, 0);

    toggle();
    assert.equal(zone().hidden, true);
    toggle();
    assert.equal(zone().hidden, false);
    assert.equal(calls.notams.length, 1, 'pas de second chargement');
  });

  test('échec : message et nouvel essai ; résultat tardif d’une fiche remplacée jeté', async () => {
    const panel = panelWith();
    panel.openAirportInfoPanel(feature());
    toggle();
    notams.reject(new Error('SOFIA injoignable'));
    await flush();
    assert.equal(zone().querySelector('[role="alert"] p').textContent, 'NOTAM indisponibles : SOFIA injoignable');
    click('[data-notam-retry]');
    assert.equal(calls.notams.length, 2);
    notams.resolve({ listnotams: { AD: [] } });
    await flush();
    assert.equal(zone().textContent, 'Aucun NOTAM en vigueur.');

    // Une fiche remplacée pendant le chargement : la nouvelle n'en reçoit rien.
    panel.openAirportInfoPanel(feature());
    toggle();
    const late = notams;
    panel.openAirportInfoPanel(aerodrome({ name: 'Autre', icaoCode: 'LFNR' }));
    toggle();
    late.resolve(bulletin('TARDIF'));
    await flush();
    assert.equal(zone().textContent, 'Chargement des NOTAM…');
    assert.equal(document.querySelectorAll('#airportInfoPanel').length, 1);
  });
});

describe('plan, rôles et fermeture', () => {
  test('plan : chargement, échec avec nouvel essai, succès avec zoom ; résultat d’une fiche fermée jeté', async () => {
    const panel = panelWith();
    panel.openAirportInfoPanel(aerodrome({ name: 'LFMV', icaoCode: 'LFMV' }));
    const viewport = () => sheet().querySelector('.airfield-diagram-viewport');
    assert.equal(textOf('.airport-diagram-status'), 'Chargement du diagramme…');
    assert.equal(viewport().getAttribute('aria-busy'), 'true');
    assert.match(viewport().textContent, /Génération du diagramme…Source : OpenStreetMap \(Overpass\)/);
    diagram.reject(new Error('Overpass (proxy) HTTP 504'));
    await flush();
    assert.equal(textOf('.airport-diagram-status'), 'Diagramme indisponible');
    assert.match(viewport().textContent, /Diagramme indisponibleOverpass \(proxy\) HTTP 504Réessayer/);
    click('[data-diagram-retry]');
    assert.equal(textOf('.airport-diagram-status'), 'Nouvel essai…');
    assert.match(viewport().textContent, /Interrogation d’OpenStreetMap…/);
    diagram.resolve('<svg class="airfield-diagram-svg" viewBox="0 0 1176 1004"><rect width="10" height="10"/></svg>');
    await flush();
    assert.equal(textOf('.airport-diagram-status'), 'Diagramme prêt');
    assert.equal(viewport().getAttribute('aria-busy'), null);
    assert.ok(viewport().querySelector('svg.airfield-diagram-svg'));
    assert.deepEqual(calls.zoom, [sheet().querySelector('.airport-diagram-card')]);

    panel.openAirportInfoPanel(aerodrome({ name: 'B' }));
    const late = diagram;
    panel.closeAirportInfoPanel();
    late.resolve('<svg class="tardif"></svg>');
    await flush();
    assert.equal(document.querySelector('.tardif'), null);
    assert.equal(calls.zoomDestroyed.length, 1, 'zoom de la première fiche libéré');
  });

  test('boutons de rôle : état de la route, bascule au clic, rafraîchis sur les rôles résolus', () => {
    roles = { departure: true, arrival: false, alternate: false };
    panelWith().openAirportInfoPanel(aerodrome({ name: 'AVIGNON CAUMONT', icaoCode: 'LFMV' }));
    const pressed = () => [...sheet().querySelectorAll('[data-airport-role]')].map((b) => [b.textContent, b.getAttribute('aria-pressed')]);
    assert.deepEqual(pressed(), [['DÉPART', 'true'], ['ARRIVÉE', 'false'], ['DÉGAGEMENT', 'false']]);
    roles = { departure: true, arrival: true, alternate: false };
    click('[data-airport-role="arrival"]');
    assert.deepEqual(calls.toggles, [['arrival', { lat: 43.9073, lng: 4.9018, name: 'AVIGNON CAUMONT' }]]);
    assert.deepEqual(pressed(), [['DÉPART', 'true'], ['ARRIVÉE', 'true'], ['DÉGAGEMENT', 'false']]);
    roles = { departure: false, arrival: false, alternate: true };
    document.dispatchEvent(new CustomEvent(ROLES_RESOLVED_EVENT, { detail: {} }));
    assert.deepEqual(pressed(), [['DÉPART', 'false'], ['ARRIVÉE', 'false'], ['DÉGAGEMENT', 'true']]);
  });

  test('fermeture par ×, par le fond et par Échap ; une seule fiche ; événements d’ouverture et de fermeture', () => {
    const events = [];
    document.addEventListener(PANEL_OPENED_EVENT, (event) => events.push(['ouverte', event.detail.feature.properties.name]));
    document.addEventListener(PANEL_CLOSED_EVENT, (event) => events.push(['fermée', event.detail]));
    const panel = panelWith();
    const a = aerodrome({ name: 'A' });
    panel.openAirportInfoPanel(a);
    panel.openAirportInfoPanel(aerodrome({ name: 'B' }));
    assert.equal(document.querySelectorAll('#airportInfoPanel').length, 1);
    click('[data-airport-close]');
    assert.equal(sheet(), null);

    panel.openAirportInfoPanel(a);
    click('.airport-sheet-name');
    assert.ok(sheet(), 'un clic dans la fiche ne la ferme pas');
    sheet().dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
    assert.equal(sheet(), null);

    panel.openAirportInfoPanel(a);
    // La visionneuse ouverte par-dessus garde Échap pour elle.
    const viewer = document.createElement('div');
    viewer.id = 'vacViewerOverlay';
    document.body.append(viewer);
    document.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Escape' }));
    assert.ok(sheet());
    viewer.remove();
    document.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Escape' }));
    assert.equal(sheet(), null);
    panel.closeAirportInfoPanel();
    assert.deepEqual(events, [
      ['ouverte', 'A'], ['fermée', null], ['ouverte', 'B'], ['fermée', null],
      ['ouverte', 'A'], ['fermée', null], ['ouverte', 'A'], ['fermée', null],
    ]);
  });
});
