// Écrans du panneau avion : performances, montée, descente, croisière, profil de croisière et
// plané. Les chiffres viennent du module de performances ; ici, seulement la saisie, les unités
// d'affichage et le texte. Les lignes dérivées (taux interpolé, autonomie, plané) se mettent à jour
// sur place : le rendu est sauté tant que le pilote saisit dans le panneau.

import { makeId } from './AircraftModel.js';
import { updateAircraftProfile } from './AircraftManager.js';
import {
  cruiseEnduranceRange,
  findCruiseProfile,
  glideDistanceNm,
  interpolateClimb,
  interpolateDescent,
  resolveCruise,
} from './AircraftPerformance.js';
import { t } from '../i18n.js';
import { parseNumericInput } from '../utils/numericInput.js';
import {
  defineAircraftScreens, deleteControl, displayUnit, edit, editedProfile, el, fuelUnitLabel, navRow, numberField,
  numberText, popScreen, section, selectField, showAircraftScreen, textField, toDisplayValue, button,
} from './AircraftScreenKit.js';

const MINUTES_PER_HOUR = 60;
const VERTICAL_PHASES = Object.freeze({
  climb: { title: 'aircraft.perf.climb', hint: 'aircraft.climb.hint', interpolate: interpolateClimb },
  descent: { title: 'aircraft.perf.descent', hint: 'aircraft.descent.hint', interpolate: interpolateDescent },
});

// Heures en « h:mm », minutes arrondies ; « — » sans valeur.
function hoursText(hours) {
  if (hours === null || hours === undefined || !Number.isFinite(hours) || hours < 0) return '—';
  const minutes = Math.round(hours * MINUTES_PER_HOUR);
  return `${Math.floor(minutes / MINUTES_PER_HOUR)}:${String(minutes % MINUTES_PER_HOUR).padStart(2, '0')}`;
}

function fuelFlowUnitLabel(profile) {
  return `${fuelUnitLabel(profile)}${t('aircraft.unit.perHour')}`;
}

function fuelFlowText(burnLph, profile) {
  const shown = toDisplayValue(burnLph, 'fuelFlow', profile);
  return `${numberText(shown, displayUnit('fuelFlow', profile).decimals)} ${fuelFlowUnitLabel(profile)}`;
}

const cruiseName = (cruise) => cruise.name || t('aircraft.cruise.unnamed');

// Après une saisie, la ligne dérivée suit le document même si le rendu a été sauté.
function editAndRefresh(mutate, node, text) {
  return edit(mutate).then(() => {
    if (node.isConnected) node.textContent = text(editedProfile());
  });
}

// --- Performances ------------------------------------------------------------------------------

function performanceScreen(profile) {
  return [
    el('p', { className: 'aircraft-note', text: t('aircraft.perf.navigationNote') }),
    navRow(t('aircraft.perf.climb'), '', 'climb'),
    navRow(t('aircraft.perf.cruise'), String(profile.performance.cruise.profiles.length), 'cruise'),
    navRow(t('aircraft.perf.descent'), '', 'descent'),
    navRow(t('aircraft.perf.glide'), '', 'glide'),
  ];
}

// --- Montée et descente ------------------------------------------------------------------------

function interpolatedText(profile, phase) {
  const altitudeFt = profile.defaultAltitudeFt;
  const figures = VERTICAL_PHASES[phase].interpolate(profile, altitudeFt);
  if (!figures) return t('aircraft.perf.interpolated.none');
  return t('aircraft.perf.interpolated', {
    altitude: numberText(altitudeFt, 0),
    rate: numberText(figures.rateFpm, 0),
    rateUnit: t('aircraft.unit.fpm'),
    burn: fuelFlowText(figures.burnLph, profile),
  });
}

function verticalScreen(profile, phase) {
  const block = profile.performance[phase];
  const line = el('p', { className: 'aircraft-interpolated', text: interpolatedText(profile, phase) });
  const set = (key) => (value) => editAndRefresh((doc) => { doc.performance[phase][key] = value; }, line,
    (current) => interpolatedText(current, phase));
  const flowUnit = fuelFlowUnitLabel(profile);
  const ft = t('aircraft.unit.ft');
  const fpm = t('aircraft.unit.fpm');
  return [
    el('p', { className: 'aircraft-hint', text: t(VERTICAL_PHASES[phase].hint) }),
    numberField(t('aircraft.perf.indicatedSpeed'), block.indicatedSpeedKt, set('indicatedSpeedKt'), {
      unit: t('aircraft.unit.kt'), name: 'indicatedSpeed',
    }),
    numberField(t(`aircraft.${phase}.seaLevelRate`), block.seaLevelRateFpm, set('seaLevelRateFpm'), {
      unit: fpm, name: 'seaLevelRate', step: 50, min: 0,
    }),
    numberField(t('aircraft.perf.seaLevelBurn'), block.seaLevelBurnLph, set('seaLevelBurnLph'), {
      quantity: 'fuelFlow', profile, unit: flowUnit, name: 'seaLevelBurn',
    }),
    numberField(t('aircraft.perf.ceiling'), block.ceilingFt, set('ceilingFt'), { unit: ft, name: 'ceiling', step: 500, min: 0 }),
    numberField(t(`aircraft.${phase}.ceilingRate`), block.ceilingRateFpm, set('ceilingRateFpm'), {
      unit: fpm, name: 'ceilingRate', step: 50, min: 0,
    }),
    numberField(t('aircraft.perf.ceilingBurn'), block.ceilingBurnLph, set('ceilingBurnLph'), {
      quantity: 'fuelFlow', profile, unit: flowUnit, name: 'ceilingBurn',
    }),
    section('aircraft.perf.interpolated.title', [line]),
  ];
}

// --- Croisière ---------------------------------------------------------------------------------

function cruiseRowSub(profile, cruise) {
  const at = { profileId: cruise.id, altitudeFt: profile.defaultAltitudeFt };
  // Chaque grandeur sur ses lignes remplies, comme pour la navigation.
  const speedKt = resolveCruise(profile, { ...at, valueKey: 'speedKt' })?.speedKt ?? null;
  const burnLph = resolveCruise(profile, { ...at, valueKey: 'burnLph' })?.burnLph ?? null;
  return [
    t('aircraft.cruise.entries', { count: cruise.entries.length }),
    `${numberText(speedKt, 0)} ${t('aircraft.unit.kt')}`,
    fuelFlowText(burnLph, profile),
  ].join(' · ');
}

function cruiseScreen(profile) {
  const { profiles } = profile.performance.cruise;
  const active = findCruiseProfile(profile);
  const add = button(t('aircraft.cruise.add'), () => {
    const cruiseId = makeId('cruise');
    add.disabled = true;
    updateAircraftProfile(profile.id, (doc) => {
      doc.performance.cruise.profiles.push({ id: cruiseId, name: '', entries: [] });
    })
      .then(() => showAircraftScreen('cruiseProfile', { cruiseId }))
      .catch((error) => {
        console.error(`[aircraft] ${t('aircraft.save.error')}:`, error);
        add.disabled = false;
      });
  }, { className: 'btn aircraft-add' });
  return [
    active ? selectField(t('aircraft.cruise.active'), profiles.map((cruise) => ({ value: cruise.id, label: cruiseName(cruise) })),
      active.id, (value) => edit((doc) => { doc.performance.cruise.selectedProfileId = value; }), { name: 'activeCruise' }) : null,
    profiles.length > 0 ? null : el('p', { className: 'aircraft-empty', text: t('aircraft.cruise.empty') }),
    ...profiles.map((cruise) => navRow(cruiseName(cruise), cruiseRowSub(profile, cruise), 'cruiseProfile', { cruiseId: cruise.id })),
    add,
    el('p', { className: 'aircraft-note', text: t('aircraft.cruise.note') }),
  ];
}

// --- Profil de croisière -------------------------------------------------------------------------

function cell(className, children = [], text = null) {
  return el('td', { className, text }, children);
}

function entryRow(profile, cruiseId, entry) {
  const editEntry = (mutate) => edit((doc) => {
    const target = doc.performance.cruise.profiles.find((cruise) => cruise.id === cruiseId)
      ?.entries.find((candidate) => candidate.id === entry.id);
    if (target) mutate(target);
  });
  const set = (key) => (value) => editEntry((target) => { target[key] = value; });
  const altitude = numberField(t('aircraft.field.altitude'), entry.altitudeFt, set('altitudeFt'), {
    unit: t('aircraft.unit.ft'), name: 'entryAltitude',
  });
  const burn = numberField(t('aircraft.field.burn'), entry.burnLph, set('burnLph'), {
    quantity: 'fuelFlow', profile, unit: fuelFlowUnitLabel(profile), name: 'entryBurn',
  });
  const power = textField(t('aircraft.field.power'), entry.powerSetting, set('powerSetting'), { name: 'entryPower' });
  power.querySelector('input').placeholder = t('aircraft.cruise.power.placeholder');
  const speed = numberField(t('aircraft.field.tas'), entry.speedKt, set('speedKt'), { unit: t('aircraft.unit.kt'), name: 'entrySpeed' });
  const endurance = cell('aircraft-cruise-endurance');
  const range = cell('aircraft-cruise-range');

  // Facteur de l'unité affichée au rendu : celui du champ de consommation.
  const flowFactor = displayUnit('fuelFlow', profile).factor;
  const speedInput = speed.querySelector('input');
  const burnInput = burn.querySelector('input');
  const refresh = () => {
    const figures = cruiseEnduranceRange(profile, {
      speedKt: parseNumericInput(speedInput.value) ?? 0,
      burnLph: (parseNumericInput(burnInput.value) ?? 0) / flowFactor,
    });
    endurance.textContent = hoursText(figures.enduranceH);
    range.textContent = numberText(figures.rangeNm, 0);
  };
  refresh();
  for (const input of [speedInput, burnInput]) {
    input.addEventListener('input', refresh);
    input.addEventListener('change', refresh);
  }

  const remove = deleteControl('×', t('aircraft.cruise.entry.delete.confirm'), () => updateAircraftProfile(profile.id, (doc) => {
    const target = doc.performance.cruise.profiles.find((cruise) => cruise.id === cruiseId);
    if (target) target.entries = target.entries.filter((candidate) => candidate.id !== entry.id);
  }), { title: t('aircraft.cruise.entry.delete') });

  return el('tr', { attrs: { 'data-entry-id': entry.id } }, [
    cell('aircraft-cell-field', [altitude]),
    cell('aircraft-cell-field', [burn]),
    cell('aircraft-cell-field aircraft-cell-power', [power]),
    cell('aircraft-cell-field', [speed]),
    endurance,
    range,
    cell('aircraft-cell-tools', [remove]),
  ]);
}

function cruiseProfileScreen(profile, { cruiseId }) {
  const cruise = profile.performance.cruise.profiles.find((candidate) => candidate.id === cruiseId);
  if (!cruise) return null;
  const headers = [
    [`${t('aircraft.field.altitude')} (${t('aircraft.unit.ft')})`],
    [`${t('aircraft.field.burn')} (${fuelFlowUnitLabel(profile)})`],
    [t('aircraft.field.power')],
    [`${t('aircraft.field.tas')} (${t('aircraft.unit.kt')})`],
    [`${t('aircraft.field.endurance')} (h:mm)`, 'aircraft-cell-derived'],
    [`${t('aircraft.field.range')} (${t('aircraft.unit.nm')})`, 'aircraft-cell-derived'],
    [''],
  ];
  const table = el('table', { className: 'aircraft-cruise-table' }, [
    el('thead', {}, [el('tr', {}, headers.map(([text, className = '']) => el('th', { className, text, attrs: { scope: 'col' } })))]),
    el('tbody', {}, cruise.entries.map((entry) => entryRow(profile, cruiseId, entry))),
  ]);
  const addEntry = button(t('aircraft.cruise.entry.add'), () => edit((doc) => {
    const target = doc.performance.cruise.profiles.find((candidate) => candidate.id === cruiseId);
    if (target) target.entries.push({ id: makeId('entry'), altitudeFt: 0, powerSetting: '', speedKt: 0, burnLph: 0 });
  }), { className: 'btn aircraft-add' });
  return [
    textField(t('aircraft.field.name'), cruise.name, (value) => edit((doc) => {
      const target = doc.performance.cruise.profiles.find((candidate) => candidate.id === cruiseId);
      if (target) target.name = value;
    }), { name: 'cruiseName' }),
    section('aircraft.cruise.entries.title', [
      cruise.entries.length > 0 ? el('div', { className: 'aircraft-table-scroll' }, [table])
        : el('p', { className: 'aircraft-empty', text: t('aircraft.cruise.entries.empty') }),
      addEntry,
      el('p', { className: 'aircraft-note', text: t('aircraft.cruise.derivedNote') }),
    ]),
    deleteControl(t('aircraft.cruise.delete'), t('aircraft.cruise.delete.confirm', { name: cruiseName(cruise) }), async () => {
      await updateAircraftProfile(profile.id, (doc) => {
        const { cruise: block } = doc.performance;
        block.profiles = block.profiles.filter((candidate) => candidate.id !== cruiseId);
        // Le profil actif supprimé : la navigation reprend le premier restant.
        if (block.selectedProfileId === cruiseId) block.selectedProfileId = '';
      });
      popScreen();
    }),
  ];
}

// --- Plané -------------------------------------------------------------------------------------

function glideText(profile) {
  const distanceNm = glideDistanceNm(profile, profile.defaultAltitudeFt);
  if (distanceNm === null) return t('aircraft.glide.distance.none');
  return `${t('aircraft.glide.distance')} : ${numberText(distanceNm, 1)} ${t('aircraft.unit.nm')}`;
}

function glideScreen(profile) {
  const glide = profile.performance.glide;
  const line = el('p', { className: 'aircraft-glide-distance', text: glideText(profile) });
  const set = (key) => (value) => editAndRefresh((doc) => { doc.performance.glide[key] = value; }, line, glideText);
  return [
    el('p', { className: 'aircraft-hint', text: t('aircraft.glide.hint') }),
    numberField(t('aircraft.glide.ratio'), glide.glideRatio, set('glideRatio'), { name: 'glideRatio', step: 0.5, min: 0 }),
    numberField(t('aircraft.glide.speed'), glide.speedKt, set('speedKt'), { unit: t('aircraft.unit.kt'), name: 'glideSpeed' }),
    numberField(t('aircraft.glide.sinkRate'), glide.sinkRateFpm, set('sinkRateFpm'), { unit: t('aircraft.unit.fpm'), name: 'sinkRate' }),
    line,
  ];
}

defineAircraftScreens({
  performance: { title: () => t('aircraft.perf.title'), build: (profile) => performanceScreen(profile) },
  climb: { title: () => t('aircraft.perf.climb'), build: (profile) => verticalScreen(profile, 'climb') },
  descent: { title: () => t('aircraft.perf.descent'), build: (profile) => verticalScreen(profile, 'descent') },
  cruise: { title: () => t('aircraft.perf.cruise'), build: (profile) => cruiseScreen(profile) },
  cruiseProfile: {
    title: () => t('aircraft.cruise.profile.title'),
    build: (profile, params) => cruiseProfileScreen(profile, params),
    wide: true,
  },
  glide: { title: () => t('aircraft.glide.title'), build: (profile) => glideScreen(profile) },
});
