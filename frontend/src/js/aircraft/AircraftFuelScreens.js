// Écrans du panneau avion : carburant, réservoir et éditeur des transferts entre réservoirs. Les
// chiffres viennent des performances et du centrage ; ici seulement l'affichage et la saisie.

import {
  FUEL_INPUT_MODES, FUEL_RESERVE_MINUTES, FUEL_TYPES, VOLUME_UNITS, fuelDensityKgPerL, makeId, normalizeProfile,
} from './AircraftModel.js';
import { aircraftProfileById, updateAircraftProfile } from './AircraftManager.js';
import { fuelPlan, usableFuelL } from './AircraftPerformance.js';
import { planFuelTransfers } from './AircraftWeightBalance.js';
import { t } from '../i18n.js';
import {
  armUnitLabel, button, defineAircraftScreens, deleteControl, displayUnit, edit, el, fuelUnitLabel, navRow,
  numberField, numberText, popScreen, roundTo, section, selectField, showAircraftScreen, textField, toDisplayValue,
} from './AircraftScreenKit.js';

// Quantité de carburant des listes et synthèses, en unités entières, arrondie depuis la valeur que
// montrent les champs : 10 gal moins 0.5 gal inutilisable (9.4999… par le facteur) font 10, pas 9.
function fuelQuantityText(litres, profile) {
  const shown = toDisplayValue(litres, 'fuel', profile);
  return `${numberText(shown === null ? null : Math.round(shown), 0)} ${fuelUnitLabel(profile)}`;
}

const tankName = (tank) => tank?.name || t('aircraft.tank.unnamed');

function logSaveError(error) {
  console.error(`[aircraft] ${t('aircraft.save.error')}:`, error);
}

// Catalogue des carburants, plus la valeur enregistrée quand elle n'en fait pas partie.
function fuelTypeOptions(stored) {
  const options = FUEL_TYPES.map((type) => ({ value: type, label: t(`aircraft.fuel.type.${type}`) }));
  if (stored && !FUEL_TYPES.includes(stored)) options.push({ value: stored, label: stored });
  return options;
}

// --- Écran carburant ---------------------------------------------------------------------------

function fuelScreen(profile) {
  const fuel = profile.fuel;
  const consumption = fuel.consumption;
  const fuelUnit = fuelUnitLabel(profile);
  const editConsumption = (key) => (value) => edit((doc) => { doc.fuel.consumption[key] = value; });

  const tanks = fuel.tanks.map((tank) => navRow(tankName(tank), fuelQuantityText(tank.capacityL, profile), 'tank', { tankId: tank.id }));
  const add = button(t('aircraft.fuel.tank.add'), () => {
    add.disabled = true;
    const tankId = makeId('tank');
    updateAircraftProfile(profile.id, (doc) => {
      doc.fuel.tanks.push({ id: tankId, name: '', armMm: 0, defaultQtyL: 0, capacityL: 0, unusableL: 0 });
    })
      .then(() => showAircraftScreen('tank', { tankId }))
      .catch((error) => {
        logSaveError(error);
        add.disabled = false;
      });
  }, { className: 'btn aircraft-add' });

  // Besoin fixe : le bilan d'un vol de durée nulle à l'altitude par défaut (ni trajet ni marge de route).
  const plan = fuelPlan(profile, { flightTimeMin: 0, cruiseAltitudeFt: profile.defaultAltitudeFt });
  const summary = [
    el('p', { className: 'aircraft-fuel-usable', text: `${t('aircraft.fuel.usable')} : ${fuelQuantityText(usableFuelL(profile), profile)}` }),
    el('p', { className: 'aircraft-fuel-fixed', text: `${t('aircraft.fuel.fixedRequirement')} : ${fuelQuantityText(plan?.totalL ?? null, profile)}` }),
    plan?.exceedsUsable ? el('p', { className: 'aircraft-warning', text: t('aircraft.fuel.exceeds'), attrs: { role: 'alert' } }) : null,
  ];

  return [
    selectField(t('aircraft.fuel.primaryType'), fuelTypeOptions(fuel.primaryType), fuel.primaryType,
      (value) => edit((doc) => { doc.fuel.primaryType = value; }), { name: 'primaryType' }),
    selectField(t('aircraft.fuel.secondaryType'), fuelTypeOptions(fuel.secondaryType), fuel.secondaryType,
      (value) => edit((doc) => { doc.fuel.secondaryType = value; }), { name: 'secondaryType' }),
    selectField(t('aircraft.fuel.inputMode'), FUEL_INPUT_MODES.map((mode) => ({ value: mode, label: t(`aircraft.fuel.mode.${mode}`) })),
      profile.units.fuelInput, (value) => edit((doc) => { doc.units.fuelInput = value; }), { name: 'fuelInput' }),
    profile.units.fuelInput === 'volume'
      ? selectField(t('aircraft.fuel.volumeUnit'), VOLUME_UNITS.map((unit) => ({ value: unit, label: t(`aircraft.unit.${unit}`) })),
        profile.units.volume, (value) => edit((doc) => { doc.units.volume = value; }), { name: 'volumeUnit' })
      : null,
    el('p', {
      className: 'aircraft-note aircraft-density-note',
      text: t('aircraft.fuel.densityNote', { density: fuelDensityKgPerL(profile).toFixed(2), volumeUnit: t(`aircraft.unit.${profile.units.volume}`) }),
    }),
    section('aircraft.fuel.tanks', [
      tanks.length > 0 ? null : el('p', { className: 'aircraft-empty', text: t('aircraft.fuel.tanks.empty') }),
      ...tanks,
      add,
    ]),
    section('aircraft.fuel.consumption', [
      numberField(t('aircraft.fuel.taxiTakeoff'), consumption.taxiTakeoffL, editConsumption('taxiTakeoffL'), {
        quantity: 'fuel', profile, unit: fuelUnit, name: 'taxiTakeoff',
      }),
      numberField(t('aircraft.fuel.holding'), consumption.holdingMin, editConsumption('holdingMin'), {
        unit: t('aircraft.unit.min'), name: 'holding', step: 5, min: 0,
      }),
      numberField(t('aircraft.fuel.landing'), consumption.landingL, editConsumption('landingL'), {
        quantity: 'fuel', profile, unit: fuelUnit, name: 'landing',
      }),
      selectField(t('aircraft.fuel.reserve'), FUEL_RESERVE_MINUTES.map((minutes) => ({ value: minutes, label: `${minutes} ${t('aircraft.unit.min')}` })),
        consumption.reserveMin, (value) => edit((doc) => { doc.fuel.consumption.reserveMin = Number(value); }), { name: 'reserve' }),
      numberField(t('aircraft.fuel.contingency'), consumption.contingencyPercent, editConsumption('contingencyPercent'), {
        unit: t('aircraft.unit.percent'), name: 'contingency', step: 1, min: 0, max: 100,
      }),
    ]),
    section('aircraft.fuel.summary', summary),
  ];
}

// --- Écran réservoir ---------------------------------------------------------------------------

function tankScreen(profile, { tankId }) {
  const tank = profile.fuel.tanks.find((entry) => entry.id === tankId);
  if (!tank) return null;
  const fuelUnit = fuelUnitLabel(profile);
  const editTank = (key) => (value) => edit((doc) => {
    const target = doc.fuel.tanks.find((entry) => entry.id === tankId);
    if (target) target[key] = value;
  });
  const fuelField = (labelKey, key, name, bounds = {}) => numberField(t(labelKey), tank[key], editTank(key), {
    quantity: 'fuel', profile, unit: fuelUnit, name, ...bounds,
  });
  // Jamais plus de carburant que le réservoir n'en contient : la masse et le bilan en dépendent.
  // Bornes relues sur le profil enregistré au moment de la saisie.
  const storedTank = () => aircraftProfileById(profile.id)?.fuel.tanks.find((entry) => entry.id === tankId) ?? tank;
  const capacityL = () => storedTank().capacityL;
  const loadedShown = () => toDisplayValue(storedTank().defaultQtyL, 'fuel', profile) ?? 0;
  return [
    textField(t('aircraft.field.name'), tank.name, editTank('name'), { name: 'tankName' }),
    numberField(t('aircraft.field.arm'), tank.armMm, editTank('armMm'), { quantity: 'arm', profile, unit: armUnitLabel(profile), name: 'tankArm' }),
    fuelField('aircraft.tank.defaultQty', 'defaultQtyL', 'tankDefaultQty', { maxCanonical: capacityL, maxKey: 'aircraft.tank.overCapacity' }),
    fuelField('aircraft.tank.capacity', 'capacityL', 'tankCapacity', { min: loadedShown, minKey: 'aircraft.tank.belowLoaded' }),
    fuelField('aircraft.tank.unusable', 'unusableL', 'tankUnusable', { maxCanonical: capacityL, maxKey: 'aircraft.tank.overCapacity' }),
    // Le point de chargement recopié du réservoir et ses transferts disparaissent à la normalisation.
    deleteControl(t('aircraft.tank.delete'), t('aircraft.tank.delete.confirm', { name: tankName(tank) }), async () => {
      await updateAircraftProfile(profile.id, (doc) => {
        doc.fuel.tanks = doc.fuel.tanks.filter((entry) => entry.id !== tankId);
      });
      popScreen();
    }),
  ];
}

defineAircraftScreens({
  fuel: { title: () => t('aircraft.fuel.title'), build: (profile) => fuelScreen(profile) },
  tank: { title: () => t('aircraft.tank.title'), build: (profile, params) => tankScreen(profile, params) },
});

// --- Éditeur des transferts --------------------------------------------------------------------

// Curseur d'une étape : bornes en unités d'affichage ; au maximum, exactement la quantité disponible
// (l'aller-retour par le facteur d'affichage ne la redonne pas toujours).
function sliderBounds(step, profile) {
  const unit = displayUnit('fuel', profile);
  return {
    unit,
    max: roundTo(step.availableL * unit.factor, unit.decimals),
    value: roundTo(step.effectiveL * unit.factor, unit.decimals),
    stepSize: 10 ** -unit.decimals,
  };
}

function sliderLitres(slider, step, unit) {
  const value = Number(slider.value);
  if (!Number.isFinite(value) || value <= 0) return 0;
  if (value >= Number(slider.max)) return step.availableL;
  return Math.min(step.availableL, value / unit.factor);
}

// Quantité d'une étape, aux décimales de l'unité affichée.
function transferText(litres, profile) {
  const { factor, decimals } = displayUnit('fuel', profile);
  return `${numberText(roundTo(litres * factor, decimals), decimals)} ${fuelUnitLabel(profile)}`;
}

const sequenceOf = (profile) => profile.fuel.burnSequence.map((step) => ({ tankId: step.tankId, transferL: step.transferL }));

function withSequence(profile, burnSequence) {
  return normalizeProfile({ ...profile, fuel: { ...profile.fuel, burnSequence } });
}

// Éditeur des étapes de transfert d'un profil (aussi utilisé par le panneau de la route active sur
// une copie). `current()` rend le profil à jour, `commit(burnSequence, profile)` enregistre une
// séquence, `preview(profile)` montre une copie normalisée pendant qu'un curseur bouge.
export function fuelTransferEditor(profile, { current = null, commit = () => {}, preview = () => {} } = {}) {
  const container = el('div', { className: 'aircraft-fuel-sequence' });
  let shown = normalizeProfile(profile);
  const base = () => (current ? normalizeProfile(current() ?? shown) : shown);

  const apply = (burnSequence) => {
    const next = withSequence(base(), burnSequence);
    let written;
    try {
      written = commit(next.fuel.burnSequence, next);
    } catch (error) {
      logSaveError(error);
    }
    Promise.resolve(written).catch(logSaveError);
    container.refreshTransfers(next);
  };

  // Met à jour les curseurs en place (bornes, valeur, texte), sauf celui que le pilote tient.
  const updateSliders = (plan, target, held = null) => {
    const rows = [...container.querySelectorAll('.aircraft-transfer-step')];
    rows.forEach((row, index) => {
      const step = plan.steps[index];
      const slider = row.querySelector('input[type="range"]');
      if (!step || !slider) return;
      const bounds = sliderBounds(step, target);
      slider.max = String(bounds.max);
      slider.step = String(bounds.stepSize);
      slider.disabled = !(step.availableL > 0);
      if (slider !== held) slider.value = String(bounds.value);
      const litres = slider === held ? sliderLitres(slider, step, bounds.unit) : step.effectiveL;
      row.querySelector('.aircraft-transfer-quantity').textContent = transferText(litres, target);
    });
  };

  const stepRow = (step, index, plan, target) => {
    const tanks = target.fuel.tanks;
    const tankSelect = el('select', { attrs: { name: 'transferTank', 'aria-label': t('aircraft.fuel.sequence.step', { n: index + 1 }) } });
    for (const tank of tanks) tankSelect.append(el('option', { text: tankName(tank), attrs: { value: tank.id } }));
    tankSelect.value = step.tankId;
    tankSelect.addEventListener('change', () => {
      const sequence = sequenceOf(base());
      if (sequence[index]) sequence[index].tankId = tankSelect.value;
      apply(sequence);
    });

    const bounds = sliderBounds(plan.steps[index], target);
    const slider = el('input', {
      attrs: { type: 'range', name: 'transferQuantity', min: 0, 'aria-label': t('aircraft.fuel.sequence.quantity') },
    });
    const quantity = el('span', { className: 'aircraft-transfer-quantity' });
    // Valeur du curseur → séquence : toujours relue sur le profil à jour et son plan.
    const sequenceWithSlider = () => {
      const now = base();
      const sequence = sequenceOf(now);
      const nowStep = planFuelTransfers(now).steps[index];
      if (sequence[index] && nowStep) sequence[index].transferL = sliderLitres(slider, nowStep, displayUnit('fuel', now));
      return sequence;
    };
    slider.addEventListener('input', () => {
      const next = withSequence(base(), sequenceWithSlider());
      try {
        preview(next);
      } catch (error) {
        console.error('[aircraft] aperçu des transferts impossible:', error);
      }
      updateSliders(planFuelTransfers(next), next, slider);
    });
    slider.addEventListener('change', () => apply(sequenceWithSlider()));

    const remove = button('×', () => {
      const sequence = sequenceOf(base());
      sequence.splice(index, 1);
      apply(sequence);
    }, { className: 'btn aircraft-transfer-remove', title: t('aircraft.fuel.sequence.remove', { n: index + 1 }) });

    const row = el('div', { className: 'aircraft-transfer-step', attrs: { 'data-step': index } }, [
      el('span', { className: 'aircraft-transfer-title', text: t('aircraft.fuel.sequence.step', { n: index + 1 }) }),
      tankSelect,
      remove,
      el('span', { className: 'aircraft-field-label', text: t('aircraft.fuel.sequence.quantity') }),
      slider,
      quantity,
    ]);
    // Bornes posées avant la valeur : sinon le navigateur ramène la valeur dans les anciennes.
    slider.max = String(bounds.max);
    slider.step = String(bounds.stepSize);
    slider.value = String(bounds.value);
    slider.disabled = !(plan.steps[index].availableL > 0);
    quantity.textContent = transferText(plan.steps[index].effectiveL, target);
    return row;
  };

  container.refreshTransfers = (next) => {
    shown = normalizeProfile(next);
    const tanks = shown.fuel.tanks;
    if (tanks.length === 0) {
      container.replaceChildren();
      return container;
    }
    const plan = planFuelTransfers(shown);
    const add = button(t('aircraft.fuel.sequence.add'), () => {
      const now = base();
      const first = now.fuel.tanks[0];
      if (!first) return;
      // Tout ce qui reste au premier réservoir au-dessus de son plancher, après les étapes existantes.
      const nowPlan = planFuelTransfers(now);
      const availableL = Math.max(0, nowPlan.remainingL[0] - nowPlan.floorsL[0]);
      apply([...sequenceOf(now), { tankId: first.id, transferL: availableL }]);
    }, { className: 'btn aircraft-add' });
    container.replaceChildren(
      el('h3', { className: 'aircraft-section-title', text: t('aircraft.fuel.sequence') }),
      el('p', { className: 'aircraft-hint', text: t('aircraft.fuel.sequence.help') }),
      ...shown.fuel.burnSequence.map((step, index) => stepRow(step, index, plan, shown)),
      add,
    );
    return container;
  };

  container.refreshTransfers(shown);
  return container;
}
