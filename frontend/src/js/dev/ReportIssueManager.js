// Signalement d'un problème : panneau déplaçable ouvert depuis l'aide des paramètres, journaux
// des dernières actions et des erreurs de la page, contexte automatique joint au rapport, envoi
// par le relais du serveur de comptes (commande « submit_issue_report »).
//
// `buildContext` est le contrat du signalement : ce que lit le mainteneur. Rien de secret n'y
// entre : ni adresse e-mail, ni jeton, ni texte saisi par le pilote (le journal des actions ne
// garde que le libellé de l'élément touché, jamais sa valeur quand c'est un champ de saisie).

import { getAccountStatus } from '../account/AccountManager.js';
import { airacCycleId } from '../data/airac.js';
import { LANGUAGE_CHANGED_EVENT, t } from '../i18n.js';
import { state } from '../state.js';
import { hasNativeDb } from '../storage/DbClient.js';
import { loadPrefs } from '../storage/PrefsManager.js';
import { getInvoke } from '../utils/bridge.js';
import { requestFrame } from '../utils/frames.js';

export const MAX_ACTIONS = 12;
export const MAX_ERRORS = 10;
const MAX_ERROR_MESSAGE = 500;
const MAX_STACK = 600;
// Libellé d'une cible : le texte d'un gros bouton n'a pas à remplir le journal.
const MAX_LABEL = 120;
const MIN_DESCRIPTION = 8;
const PANEL_MARGIN_PX = 8;
const PRINT_TOOLBAR_ID = '_print-tb';

const moduleStart = Date.now();
const actions = [{ type: 'demarrage', target: 'application', at: new Date(moduleStart).toISOString() }];
const errors = [];
let bound = false;

function pushCapped(list, entry, cap) {
  list.push(entry);
  while (list.length > cap) list.shift();
}

const byId = (id) => document.getElementById(id);

function panelElements() {
  return {
    panel: byId('issueReportPanel'),
    opener: byId('issueReportBtn'),
    kind: byId('issueReportKind'),
    title: byId('issueReportTitle'),
    description: byId('issueReportDescription'),
    screenshot: byId('issueReportScreenshot'),
    preview: byId('issueContextPreview'),
    refresh: byId('issueReportRefreshBtn'),
    send: byId('issueReportSendBtn'),
    message: byId('issueReportMsg'),
    handle: byId('issueReportDragHandle'),
  };
}

// --- journaux ------------------------------------------------------------------------------------

const LABELLED = 'button, input, select, textarea, label, [id], [title]';
const TEXT_ENTRY = new Set(['input', 'textarea', 'select']);

// Libellé d'une cible : jamais la valeur d'un champ de saisie (le pilote peut y taper n'importe quoi).
export function targetLabel(target) {
  const element = target?.closest?.(LABELLED);
  if (!element) return 'element inconnu';
  const tag = element.tagName.toLowerCase();
  const entry = TEXT_ENTRY.has(tag);
  const candidates = entry ? [element.getAttribute('aria-label')] : [element.textContent, element.getAttribute('aria-label')];
  const tidy = (text) => String(text ?? '').replace(/\s+/g, ' ').trim().slice(0, MAX_LABEL);
  let label = candidates.map(tidy).find((text) => text !== '') ?? '';
  if (!label) label = tidy(element.getAttribute('title'));
  if (!label) label = tag;
  return element.id ? `${label} #${element.id}` : label;
}

function insideReportUi(target) {
  const { panel, opener } = panelElements();
  return Boolean((panel && panel.contains(target)) || (opener && opener.contains(target)));
}

export function recordAction(type, target) {
  pushCapped(actions, { type, target, at: new Date().toISOString() }, MAX_ACTIONS);
  refreshPreview();
}

function onDocumentEvent(type) {
  return (event) => {
    if (insideReportUi(event.target)) return;
    recordAction(type, targetLabel(event.target));
  };
}

function onKeyDown(event) {
  if (insideReportUi(event.target)) return;
  if (typeof event.key !== 'string' || event.key.length !== 1) return;
  if (!event.ctrlKey && !event.metaKey && !event.altKey) return;
  const prefix = `${event.ctrlKey ? 'Ctrl+' : ''}${event.metaKey ? 'Meta+' : ''}${event.altKey ? 'Alt+' : ''}`;
  recordAction('raccourci', prefix + event.key);
}

function clip(text, max) {
  return typeof text === 'string' ? text.slice(0, max) : null;
}

export function recordError(entry) {
  const message = String(entry.message ?? '').slice(0, MAX_ERROR_MESSAGE) || 'erreur sans message';
  pushCapped(errors, { ...entry, message, at: new Date().toISOString() }, MAX_ERRORS);
}

function onWindowError(event) {
  const target = event.target;
  if (target && target !== window && target.tagName) {
    recordError({
      type: 'ressource',
      message: `${target.tagName.toLowerCase()} non chargé`,
      source: target.src || target.href || null,
    });
    return;
  }
  const source = event.filename ? [event.filename, event.lineno, event.colno].join(':') : null;
  recordError({ type: 'erreur', message: event.message, source, stack: clip(event.error?.stack, MAX_STACK) });
}

function onRejection(event) {
  const reason = event.reason;
  const message = reason instanceof Error ? reason.message : (typeof reason === 'string' ? reason : String(reason ?? ''));
  recordError({ type: 'promesse', message, source: null, stack: clip(reason?.stack, MAX_STACK) });
}

// Écoutes posées dès le chargement du module : le journal couvre le démarrage.
if (typeof window !== 'undefined' && typeof document !== 'undefined') {
  window.addEventListener('error', onWindowError, true);
  window.addEventListener('unhandledrejection', onRejection);
  document.addEventListener('click', onDocumentEvent('click'), true);
  document.addEventListener('change', onDocumentEvent('changement'), true);
  document.addEventListener('keydown', onKeyDown, true);
}

// --- contexte ------------------------------------------------------------------------------------

const round6 = (value) => (Number.isFinite(value) ? Math.round(value * 1e6) / 1e6 : null);

function safely(compute, fallback = null) {
  try {
    return compute();
  } catch {
    return fallback;
  }
}

function appVersion() {
  const meta = document.querySelector('meta[name="ventrel-version"]');
  return meta?.getAttribute('content')?.trim() || 'inconnue';
}

function memoryFigures() {
  const memory = globalThis.performance?.memory;
  if (!memory || !Number.isFinite(memory.usedJSHeapSize)) return null;
  return { usedMb: Math.round(memory.usedJSHeapSize / 1048576), limitMb: Math.round(memory.jsHeapSizeLimit / 1048576) };
}

function currentMode() {
  if (state.drawingMode) return 'trace_route';
  if (document.getElementById(PRINT_TOOLBAR_ID)) return 'impression';
  if (state.weather?.enabled) return 'meteo_ecmwf';
  return 'navigation';
}

// Seulement des drapeaux : l'adresse et les jetons du compte n'entrent jamais dans le rapport.
function accountContext() {
  const status = safely(getAccountStatus);
  if (!status || typeof status !== 'object') return { known: false };
  const lastOnline = Number.isFinite(status.lastOnlineMs) ? new Date(status.lastOnlineMs).toISOString() : null;
  return { known: true, signedIn: Boolean(status.signedIn), configured: Boolean(status.configured), lastOnline };
}

function mapView() {
  const map = state.map;
  if (!map) return null;
  return safely(() => {
    const center = map.getCenter();
    const bounds = safely(() => map.getBounds()?.toBBoxString?.() ?? null);
    return { center: { lat: round6(center.lat), lng: round6(center.lng) }, zoom: map.getZoom(), bounds };
  });
}

function checkedOverlays() {
  return [...document.querySelectorAll('#overlayPanel input[type="checkbox"][data-overlay]:checked')]
    .map((input) => input.getAttribute('data-overlay'));
}

export function buildContext() {
  const prefs = safely(loadPrefs, {}) ?? {};
  const points = Array.isArray(state.routePoints) ? state.routePoints : [];
  const weather = state.weather ?? {};
  return {
    app: {
      version: appVersion(),
      href: location.href,
      userAgent: navigator.userAgent,
      language: navigator.language,
      time: new Date().toISOString(),
      uptimeSec: Math.round((Date.now() - moduleStart) / 1000),
      online: navigator.onLine,
      memory: memoryFigures(),
    },
    mode: currentMode(),
    account: accountContext(),
    lastAction: { ...actions[actions.length - 1] },
    recentActions: actions.map((entry) => ({ ...entry })),
    errors: errors.map((entry) => ({ ...entry })),
    map: {
      source: state.mapSource ?? null,
      view: mapView(),
      overlays: checkedOverlays(),
      openPanels: [...document.querySelectorAll('.panel.open')].map((panel) => panel.id).filter(Boolean),
    },
    route: {
      pointCount: points.length,
      drawingMode: Boolean(state.drawingMode),
      routeSnapEnabled: Boolean(state.routeSnapEnabled),
      drawingsVisible: Boolean(state.drawingsVisible),
      routeVisible: Boolean(state.routeVisible),
      tickInterval: state.tickInterval ?? null,
      headingMode: state.routeHeadingMode ?? null,
      points: points.map((point, index) => ({ index, lat: round6(point?.lat), lng: round6(point?.lng) })),
    },
    weather: {
      gridVisible: Boolean(weather.enabled),
      gridPointCount: Array.isArray(weather.gridPoints) ? weather.gridPoints.length : 0,
      activeLayers: Array.isArray(weather.activeLayers) ? [...weather.activeLayers] : [],
      forecastHour: weather.forecastHour ?? null,
      forecastTimestamp: weather.forecastTimestamp ?? null,
      viewActive: Boolean(weather.viewActive),
      metarTafEnabled: Boolean(weather.metarTafEnabled),
    },
    data: { airacCycle: safely(() => airacCycleId()) },
    storage: {
      backend: safely(hasNativeDb, false) ? 'sqlite' : 'localStorage',
      lastNavName: prefs.lastNavName ?? null,
      lastNavDate: prefs.lastNavDate ?? null,
      currentNavId: state.currentNavId ?? null,
    },
    viewport: {
      width: window.innerWidth,
      height: window.innerHeight,
      devicePixelRatio: window.devicePixelRatio,
      screenWidth: window.screen?.width ?? null,
      screenHeight: window.screen?.height ?? null,
    },
  };
}

// --- panneau -------------------------------------------------------------------------------------

function isOpen() {
  return Boolean(panelElements().panel?.classList.contains('open'));
}

export function previewLines(context) {
  const zoom = context.map.view ? context.map.view.zoom : '--';
  const last = context.lastAction;
  return [
    `Mode: ${context.mode}`,
    `Carte: ${context.map.source} / z ${zoom}`,
    `Route: ${context.route.pointCount} point(s), snap ${context.route.routeSnapEnabled ? 'ON' : 'OFF'}`,
    `Dernière action: ${last.type} - ${last.target}`,
    `Compte: inconnu / ${context.storage.backend}`,
    `Erreurs relevées: ${context.errors.length}`,
    `Version: ${context.app.version}`,
  ];
}

function refreshPreview() {
  const { preview } = panelElements();
  if (!preview || !isOpen()) return;
  preview.textContent = previewLines(buildContext()).join('\n');
}

function showMessage(text, tone) {
  const { message } = panelElements();
  if (!message) return;
  message.textContent = text;
  message.className = `issue-report-msg ${tone}`;
}

function resetSendButton() {
  const { send } = panelElements();
  if (!send) return;
  send.textContent = t('issue.send');
  send.dataset.mode = 'send';
  send.disabled = false;
}

async function refreshStatus() {
  const invoke = getInvoke();
  if (!invoke) {
    showMessage(t('issue.status.local'), 'bad');
    return;
  }
  try {
    await invoke('github_issue_report_status');
    showMessage(t('issue.status.relay'), 'ok');
  } catch (error) {
    showMessage(`Statut GitHub impossible: ${errorText(error)}`, 'bad');
  }
}

function errorText(error) {
  if (typeof error === 'string') return error;
  return String(error?.message ?? error ?? '');
}

// Seule une adresse https est ouverte : le relais pourrait répondre n'importe quoi.
export function isOpenableIssueUrl(url) {
  try {
    return new URL(url).protocol === 'https:';
  } catch {
    return false;
  }
}

function closeReportPanel() {
  const elements = panelElements();
  elements.panel?.classList.remove('open');
  elements.opener?.classList.remove('active');
  if (elements.title) elements.title.value = '';
  if (elements.description) elements.description.value = '';
  if (elements.kind) elements.kind.value = 'bug';
  if (elements.screenshot) elements.screenshot.checked = false;
  resetSendButton();
  refreshPreview();
  refreshStatus();
}

const CAPTURE_SETTLE_MS = 250;

async function callHidden(panel, run) {
  const previous = panel.style.visibility;
  panel.style.visibility = 'hidden';
  try {
    // Deux images, puis le temps que le compositeur les pose à l'écran : la capture lit les pixels
    // de l'écran, et sur une machine chargée deux images ne suffisent pas (le panneau y restait).
    await new Promise((resolve) => { requestFrame(resolve); });
    await new Promise((resolve) => { requestFrame(resolve); });
    await new Promise((resolve) => { setTimeout(resolve, CAPTURE_SETTLE_MS); });
    await new Promise((resolve) => { requestFrame(resolve); });
    return await run();
  } finally {
    panel.style.visibility = previous;
  }
}

export async function sendReport() {
  const elements = panelElements();
  const { send, panel } = elements;
  if (send?.dataset.mode === 'close') {
    closeReportPanel();
    return;
  }
  const invoke = getInvoke();
  if (!invoke) {
    showMessage(t('issue.status.local'), 'bad');
    return;
  }
  const kind = elements.kind?.value || 'bug';
  const title = String(elements.title?.value ?? '').trim();
  const description = String(elements.description?.value ?? '').trim();
  const includeScreenshot = Boolean(elements.screenshot?.checked);
  if (description.length < MIN_DESCRIPTION) {
    showMessage('Ajoute une description exploitable avant envoi.', 'warn');
    elements.description?.focus();
    return;
  }
  if (send) send.disabled = true;
  showMessage(includeScreenshot ? 'Capture puis envoi GitHub...' : 'Envoi GitHub...', 'warn');
  const report = { kind, title, description, include_screenshot: includeScreenshot, context: buildContext() };
  const submit = () => invoke('submit_issue_report', { report });
  try {
    const reply = includeScreenshot && panel ? await callHidden(panel, submit) : await submit();
    if (reply?.screenshot_error) {
      showMessage(`Issue créée sans screenshot: ${reply.screenshot_error}`, 'warn');
    } else {
      showMessage(`Issue créée: ${reply?.issue_url ?? ''}`, 'ok');
    }
    if (send) {
      send.textContent = 'FERMER';
      send.dataset.mode = 'close';
      send.disabled = false;
    }
    if (reply?.issue_url && isOpenableIssueUrl(reply.issue_url)) window.open(reply.issue_url, '_blank', 'noopener');
  } catch (error) {
    showMessage(errorText(error), 'bad');
    resetSendButton();
  }
}

// Placement borné à la fenêtre, avec une marge de 8 pixels.
export function placePanel(panel, left, top) {
  const box = panel.getBoundingClientRect();
  const maxLeft = Math.max(PANEL_MARGIN_PX, window.innerWidth - box.width - PANEL_MARGIN_PX);
  const maxTop = Math.max(PANEL_MARGIN_PX, window.innerHeight - box.height - PANEL_MARGIN_PX);
  panel.style.left = `${Math.min(Math.max(left, PANEL_MARGIN_PX), maxLeft)}px`;
  panel.style.top = `${Math.min(Math.max(top, PANEL_MARGIN_PX), maxTop)}px`;
  panel.style.right = 'auto';
  panel.style.transform = 'none';
}

function bindDrag(panel, handle) {
  let grab = null;
  handle.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    const box = panel.getBoundingClientRect();
    grab = { x: event.clientX - box.left, y: event.clientY - box.top, pointer: event.pointerId };
    panel.classList.add('dragging');
    handle.setPointerCapture?.(event.pointerId);
    event.preventDefault();
  });
  handle.addEventListener('pointermove', (event) => {
    if (grab) placePanel(panel, event.clientX - grab.x, event.clientY - grab.y);
  });
  const end = (event) => {
    if (!grab) return;
    grab = null;
    panel.classList.remove('dragging');
    if (handle.hasPointerCapture?.(event.pointerId)) handle.releasePointerCapture(event.pointerId);
  };
  handle.addEventListener('pointerup', end);
  handle.addEventListener('pointercancel', end);
  window.addEventListener('resize', () => {
    if (!isOpen() || !panel.style.left) return;
    placePanel(panel, parseFloat(panel.style.left), parseFloat(panel.style.top));
  });
}

let mapBound = null;
function bindMapMoves() {
  const map = state.map;
  if (!map || mapBound === map || typeof map.on !== 'function') return;
  mapBound = map;
  map.on('moveend', () => recordAction('carte', 'deplacement ou zoom'));
}

export function initIssueReporter() {
  if (bound) return;
  bound = true;
  const elements = panelElements();
  bindMapMoves();
  elements.opener?.addEventListener('click', () => requestFrame(refreshPreview));
  elements.refresh?.addEventListener('click', refreshPreview);
  elements.kind?.addEventListener('change', refreshPreview);
  elements.screenshot?.addEventListener('change', refreshPreview);
  elements.title?.addEventListener('input', resetSendButton);
  elements.description?.addEventListener('input', resetSendButton);
  elements.send?.addEventListener('click', () => { sendReport(); });
  if (elements.panel && elements.handle) bindDrag(elements.panel, elements.handle);
  // Les textes fixes réécrits au changement de langue remettent la ligne de message à son texte
  // d'attente : le statut est redemandé.
  document.addEventListener(LANGUAGE_CHANGED_EVENT, () => { refreshStatus(); });
  refreshStatus();
}

// Essais seulement : journaux remis à leur état de chargement.
export function resetJournalsForTests() {
  actions.splice(1);
  errors.length = 0;
  bound = false;
  mapBound = null;
}

export function journalsForTests() {
  return { actions: actions.map((entry) => ({ ...entry })), errors: errors.map((entry) => ({ ...entry })) };
}
