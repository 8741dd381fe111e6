// Balisage des NOTAM normalisés (catégories, NOTAM, en-tête du bulletin) pour la fiche
// d'aérodrome, le panneau NOTAM de la route et le kneeboard. Chaque texte du bulletin passe par
// `escapeHtml` : un NOTAM peut contenir n'importe quoi.

import { t } from '../i18n.js';
import { escapeHtml } from '../utils/html.js';

const present = (value) => value !== undefined && value !== null && String(value).trim() !== '';
const two = (value) => String(value).padStart(2, '0');

// Niveaux 0 et 999 : la surface et l'illimité, rien à dire.
function levelsText(lower, upper) {
  if (!present(lower) || !present(upper)) return '';
  const low = Number(lower);
  const high = Number(upper);
  if (!Number.isFinite(low) || !Number.isFinite(high) || (low === 0 && high === 999)) return '';
  return `FL${String(Math.round(low)).padStart(3, '0')}–FL${String(Math.round(high)).padStart(3, '0')}`;
}

function selectable(notam, options) {
  if (!options.selectable || !present(notam.uid)) return false;
  if (notam.supAip) return true;
  const radius = Number(notam.area?.radiusNm);
  const limit = options.maxRadiusNm ?? Infinity;
  return Number.isFinite(radius) && radius <= limit;
}

const badge = (text, kind = '') => `<span class="notam-badge${kind ? ` notam-badge-${kind}` : ''}">${escapeHtml(text)}</span>`;

export function notamItemHtml(notam, options = {}) {
  const item = notam ?? {};
  const canSelect = selectable(item, options);
  const selected = canSelect && present(options.selectedUid) && String(options.selectedUid) === String(item.uid);
  const attributes = canSelect
    ? ` data-notam-uid="${escapeHtml(item.uid)}" tabindex="0" role="button" aria-pressed="${selected}"`
    : '';
  const classes = ['notam-item', canSelect ? 'is-selectable' : '', selected ? 'is-selected' : ''].filter(Boolean).join(' ');

  const head = [];
  const reference = [item.nof, item.id].filter(present).join(' ');
  if (reference) head.push(`<span class="notam-id">${escapeHtml(reference)}</span>`);
  if (item.supAip?.number) head.push(badge(`SUP AIP ${item.supAip.number}`, 'sup'));
  if (item.type === 'R' && present(item.referred)) head.push(badge(`${t('sia.notam.replaces')} ${item.referred}`));
  if (item.type === 'C' && present(item.referred)) head.push(badge(`${t('sia.notam.cancels')} ${item.referred}`));
  if (item.permanent) head.push(badge('PERM'));
  if (item.estimated) head.push(badge('EST'));
  const levels = levelsText(item.lower, item.upper);
  if (levels) head.push(badge(levels, 'levels'));
  if (present(item.impacted)) head.push(`<span class="notam-impacted">${escapeHtml(item.impacted)}</span>`);

  const body = [];
  if (present(item.start) || present(item.end)) {
    body.push(`<div class="notam-dates">${escapeHtml(`${item.start ?? ''} → ${item.end ?? ''} UTC`.trim())}</div>`);
  }
  if (present(item.schedule)) {
    body.push(`<div class="notam-schedule">${escapeHtml(`${t('sia.notam.schedule')} : ${item.schedule}`)}</div>`);
  }
  body.push(`<pre class="notam-text">${escapeHtml(item.text ?? '')}</pre>`);
  return `<article class="${classes}"${attributes}><div class="notam-head">${head.join('')}</div>${body.join('')}</article>`;
}

export function notamCategoriesHtml(categories, options = {}) {
  const list = (Array.isArray(categories) ? categories : []).filter((category) => Array.isArray(category?.notams));
  if (list.length === 0) return `<p class="notam-empty">${escapeHtml(t('sia.notam.none'))}</p>`;
  return list.map((category) => `<details class="notam-category" open>`
    + `<summary class="notam-category-head"><span class="notam-category-label">${escapeHtml(category.label ?? category.key ?? '')}</span>`
    + `<span class="notam-category-count">${category.notams.length}</span></summary>`
    + `${category.notams.map((notam) => notamItemHtml(notam, options)).join('')}</details>`).join('');
}

// Jour/mois heures:minutes en UTC ; un texte qui n'est pas une date reste tel quel.
function bulletinTime(value) {
  const date = new Date(value);
  if (!present(value) || Number.isNaN(date.getTime())) return String(value ?? '');
  return `${two(date.getUTCDate())}/${two(date.getUTCMonth() + 1)} ${two(date.getUTCHours())}:${two(date.getUTCMinutes())}`;
}

export function pibHeaderHtml(bulletin) {
  const parts = [];
  if (present(bulletin?.dateProd)) parts.push(`${t('sia.notam.issued')} ${bulletinTime(bulletin.dateProd)} UTC`);
  if (present(bulletin?.validFrom) || present(bulletin?.validTo)) {
    parts.push(`${t('sia.notam.validity')} ${bulletinTime(bulletin.validFrom)} → ${bulletinTime(bulletin.validTo)} UTC`);
  }
  if (present(bulletin?.nbNotams)) parts.push(`${bulletin.nbNotams} NOTAM`);
  if (parts.length === 0) return '';
  return `<div class="notam-pib-header">${escapeHtml(parts.join(' · '))}</div>`;
}
