// Thème des surcouches : formes d'affichage des espaces et des aérodromes, catégories de filtre.
// Version provisoire : seules les fonctions dont a besoin le gestionnaire des surcouches.

import { state } from '../state.js';
import { aerodromePassesFilters } from './AerodromeTypes.js';

const ICAO_CLASSES = ['A', 'B', 'C', 'D', 'E', 'F', 'G', 'SUA'];
const AIRSPACE_TYPES = [
  'OTHER', 'RESTRICTED', 'DANGER', 'PROHIBITED', 'CTR', 'TMZ', 'RMZ', 'TMA', 'TRA', 'TSA', 'FIR', 'UIR', 'ADIZ',
  'ATZ', 'MATZ', 'AWY', 'MTR', 'ALERT', 'WARNING', 'PROTECTED', 'HTZ', 'GLIDER', 'TRP', 'TIZ', 'TIA', 'MTA', 'CTA',
  'ACC', 'SPORT', 'LAOTR', 'MILTMZ', 'SRZ', null, 'SIV', 'LTA',
];

const FILTER_CATEGORIES = [
  ['CTR', ['CTR']], ['ATZ', ['ATZ', 'MATZ']], ['TMA', ['TMA']], ['CTA', ['CTA']], ['PROHIBITED', ['PROHIBITED']],
  ['RESTRICTED', ['RESTRICTED']], ['DANGER', ['DANGER']], ['TRA', ['TRA', 'TSA']], ['WARNING', ['WARNING', 'ALERT']],
  ['TMZ', ['TMZ']], ['RMZ', ['RMZ']], ['FIR', ['FIR']], ['UIR', ['UIR', 'ACC']],
];

function formatLimit(limit) {
  if (!limit || typeof limit !== 'object') return '';
  if (limit.unit === 6) return `FL ${String(limit.value).padStart(3, '0')}`;
  if (limit.value === 0 && limit.referenceDatum === 0) return 'SFC';
  const word = { 0: 'ASFC', 1: 'AMSL' }[limit.referenceDatum];
  return word ? `${limit.value} ${word}` : String(limit.value);
}

function mainFrequency(frequencies) {
  const list = Array.isArray(frequencies) ? frequencies : [];
  return list.find((frequency) => frequency?.primary) ?? list[0] ?? null;
}

export function normalizeAirspace(feature) {
  const props = feature?.properties ?? {};
  return {
    ...feature,
    properties: {
      ...props,
      class: ICAO_CLASSES[props.icaoClass] ?? '',
      type: AIRSPACE_TYPES[props.type] ?? 'OTHER',
      lowerLimit: formatLimit(props.lowerLimit),
      upperLimit: formatLimit(props.upperLimit),
      lowerLimitUnit: '', lowerLimitRef: '', upperLimitUnit: '', upperLimitRef: '',
      frequency: mainFrequency(props.frequencies)?.value ?? null,
    },
  };
}

export function normalizeAirport(feature) {
  const props = feature?.properties ?? {};
  const frequency = mainFrequency(props.frequencies);
  const elevation = props.elevation?.value ?? null;
  return {
    ...feature,
    properties: {
      ...props,
      icao: props.icaoCode ?? '',
      elevation,
      elevationUnit: elevation === null ? '' : props.elevation?.unit === 1 ? 'ft' : 'm',
      frequency: frequency?.value ?? null,
      frequencyName: frequency?.name ?? '',
      controlled: Boolean(props.icaoCode),
    },
  };
}

export function getFilterCategory(feature) {
  const type = String(feature?.properties?.type ?? '').toUpperCase();
  return FILTER_CATEGORIES.find(([, types]) => types.includes(type))?.[0] ?? 'other';
}

export function passesAptFilters(feature) {
  return aerodromePassesFilters(feature?.properties, state.aptFilters);
}
