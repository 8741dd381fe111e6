// Mises à jour de l'application : vérification discrète au démarrage puis toutes les 6 h,
// bouton « Mettre à jour — {version} », panneau des versions, des notes et de la progression,
// et, au démarrage suivant, le panneau qui dit si l'installation a pris. Rien ne s'installe ni
// ne redémarre pendant le mode vol ; la navigation en cours est écrite avant l'installation.

import { LANGUAGE_CHANGED_EVENT, getDateLocale, t } from '../i18n.js';
import { refreshSettingsSummaries } from '../settings/SettingsMenu.js';
import { loadPrefs, savePrefs } from '../storage/PrefsManager.js';
import { closePanel } from '../ui/PanelManager.js';
import { getInvoke, hasBridge, listen as listenToBackEnd } from '../utils/bridge.js';

export const APP_UPDATE_STATUS = Object.freeze({
  IDLE: 'idle',
  AVAILABLE: 'available',
  DOWNLOADING: 'downloading',
  READY: 'ready',
  INSTALLING: 'installing',
  ERROR: 'error',
});
export const APP_UPDATE_PROGRESS_EVENT = 'app-update://progress';
export const APP_UPDATE_START_DELAY_MS = 8000;
export const APP_UPDATE_INTERVAL_MS = 21_600_000;
export const APP_UPDATE_OUTCOME_DELAY_MS = 1500;
export const APP_UPDATE_INSTALL_PREF = 'appUpdateInstall';
const FLIGHT_MODE_CHANGED_EVENT = 'ventrel:flight-mode-changed';
const RESTART_COMMAND = 'plugin:process|restart';
const BYTES_PER_MEGABYTE = 1_048_576;

const { IDLE, AVAILABLE, DOWNLOADING, READY, INSTALLING, ERROR } = APP_UPDATE_STATUS;

function errorText(error) {
  if (typeof error === 'string') return error;
  if (typeof error?.message === 'string') return error.message;
  return String(error);
}

// Message français d'un échec, d'après le texte (anglais) du programme de mise à jour.
export function describeUpdateError(phase, error) {
  const reason = errorText(error);
  if (/signature|minisign|public key|pubkey/i.test(reason)) return t('appUpdate.error.signature');
  if (/sha-?256/i.test(reason)) return t('appUpdate.error.integrity');
  if (/sending request|dns|connect|timed out|timeout|time out|network|offline|valid release JSON|status code/i.test(reason)) {
    return t('appUpdate.error.network');
  }
  switch (phase) {
    case 'save': return t('appUpdate.error.save');
    case 'restart': return t('appUpdate.error.restart');
    case 'install': return t('appUpdate.error.install', { reason });
    case 'check': return t('appUpdate.error.check', { reason });
    default: return t('appUpdate.error.download', { reason });
  }
}

// Notes de version en blocs de texte brut : titres, points de liste, paragraphes.
export function parseReleaseNotes(text) {
  const blocks = [];
  let current = null;
  for (const raw of String(text ?? '').split(/\r?\n/)) {
    const line = raw.trim();
    if (!line) {
      current = null;
      continue;
    }
    const heading = /^#{1,6}\s+(.*)$/.exec(line);
    const item = heading ? null : /^[-*]\s+(.*)$/.exec(line);
    if (heading || item) {
      current = { type: heading ? 'heading' : 'item', text: (heading ?? item)[1] };
      blocks.push(current);
    } else if (current) {
      current.text += ` ${line}`;
    } else {
      current = { type: 'paragraph', text: line };
      blocks.push(current);
    }
  }
  for (const block of blocks) block.text = block.text.replace(/\*\*/g, '').replace(/`/g, '');
  return blocks;
}

// Issue d'une installation d'après l'enregistrement écrit juste avant et la version en cours.
export function resolveInstallOutcome(record, currentVersion) {
  if (!record?.to || !currentVersion) return null;
  if (record.to === currentVersion) return { ...record, status: 'success' };
  if (record.from === currentVersion && !record.handoff) return { ...record, status: 'failed' };
  return null;
}

// « desktop » (coquille avec son pont), « android », ou null : pas de mise à jour par la page.
export function selfUpdatePlatform(doc = globalThis.document) {
  const root = doc?.documentElement;
  if (!root || !hasBridge()) return null;
  if (!root.classList.contains('is-mobile')) return 'desktop';
  return root.classList.contains('platform-android') ? 'android' : null;
}

export function createAppUpdateController({
  invoke,
  listen,
  isFlightActive = () => false,
  flushNavigation,
  restart,
  handoff = false,
  rememberInstall,
  onChange,
  currentVersion = null,
} = {}) {
  const restartApplication = restart ?? (() => invoke(RESTART_COMMAND));
  const state = {
    status: IDLE,
    currentVersion,
    version: null,
    notes: '',
    date: null,
    progress: { downloaded: 0, total: null },
    error: null,
    checking: false,
    checkResult: null,
    checkError: null,
    hasPackage: false,
    installed: false,
    handoff: Boolean(handoff),
    handedOff: false,
  };
  const inFlight = () => Boolean(isFlightActive());

  function getState() {
    return {
      ...state,
      progress: { ...state.progress },
      error: state.error ? { ...state.error } : null,
      flightLocked: inFlight(),
    };
  }

  function emit() {
    const snapshot = getState();
    onChange?.(snapshot);
    return snapshot;
  }

  function failIn(phase, error) {
    console.warn(`[mise à jour] ${phase}:`, error);
    state.status = ERROR;
    state.error = { phase, message: describeUpdateError(phase, error) };
    emit();
    return false;
  }

  async function check({ manual = false } = {}) {
    if (state.checking || state.status === DOWNLOADING || state.status === INSTALLING) return getState();
    state.checking = true;
    if (manual) {
      state.checkResult = null;
      state.checkError = null;
    }
    emit();
    try {
      const info = await invoke('app_update_check');
      if (info?.currentVersion) state.currentVersion = info.currentVersion;
      if (info?.available) {
        const sameVersion = info.version === state.version;
        state.version = info.version ?? null;
        state.notes = info.notes ?? '';
        state.date = info.date ?? null;
        // Une archive déjà reçue pour cette version reste prête.
        if (!(sameVersion && state.status === READY)) {
          state.status = AVAILABLE;
          state.error = null;
          if (!sameVersion) {
            state.hasPackage = false;
            state.installed = false;
            state.handedOff = false;
          }
        }
        if (manual) state.checkResult = 'available';
      } else {
        Object.assign(state, {
          status: IDLE, version: null, notes: '', date: null, error: null, hasPackage: false, installed: false, handedOff: false,
        });
        if (manual) state.checkResult = 'upToDate';
      }
    } catch (error) {
      // Vérification automatique : rien à l'écran ; une version déjà proposée le reste.
      console.warn('[mise à jour] vérification :', error);
      if (manual) {
        state.checkResult = 'failed';
        state.checkError = describeUpdateError('check', error);
      }
    }
    state.checking = false;
    return emit();
  }

  async function download() {
    state.status = DOWNLOADING;
    state.progress = { downloaded: 0, total: null };
    state.error = null;
    emit();
    let unlisten = null;
    try {
      unlisten = await listen?.(APP_UPDATE_PROGRESS_EVENT, (event) => {
        const payload = event?.payload ?? {};
        state.progress = { downloaded: payload.downloaded ?? 0, total: payload.total ?? null };
        emit();
      });
    } catch (error) {
      // La progression n'est qu'un confort : le téléchargement part sans elle.
      console.warn('[mise à jour] progression non suivie :', error);
    }
    try {
      await invoke('app_update_download');
    } catch (error) {
      return failIn('download', error);
    } finally {
      try {
        unlisten?.();
      } catch {
        // auditeur déjà parti
      }
    }
    state.hasPackage = true;
    state.status = READY;
    emit();
    return true;
  }

  async function install() {
    if (inFlight()) {
      emit();
      return false;
    }
    state.status = INSTALLING;
    state.error = null;
    emit();
    if (!state.installed) {
      try {
        await flushNavigation?.();
      } catch (error) {
        return failIn('save', error);
      }
      if (inFlight()) {
        state.status = READY;
        emit();
        return false;
      }
      try {
        await rememberInstall?.({
          from: state.currentVersion, to: state.version, notes: state.notes, date: state.date, handoff: state.handoff,
        });
      } catch (error) {
        console.warn('[mise à jour] enregistrement de l’installation :', error);
      }
      try {
        await invoke('app_update_install');
      } catch (error) {
        return failIn('install', error);
      }
      if (state.handoff) {
        state.handedOff = true;
        state.status = READY;
        emit();
        return true;
      }
      state.installed = true;
    }
    // Le vol a commencé pendant l'installation : le prochain appui ne fera que redémarrer.
    if (inFlight()) {
      state.status = READY;
      emit();
      return false;
    }
    try {
      await restartApplication();
    } catch (error) {
      return failIn('restart', error);
    }
    return true;
  }

  async function update() {
    if (inFlight()) {
      emit();
      return false;
    }
    if (![AVAILABLE, READY, ERROR].includes(state.status) || !state.version) return false;
    if (!state.hasPackage && !(await download())) return false;
    return install();
  }

  return { check, update, getState, refresh: emit };
}

// ───── Rendu ─────

const byId = (doc, id) => doc?.getElementById(id) ?? null;

function setText(node, text) {
  if (node) node.textContent = text ?? '';
}

function megabytes(bytes) {
  return t('appUpdate.megabytes', { value: (Number(bytes || 0) / BYTES_PER_MEGABYTE).toFixed(1) });
}

function longDate(value) {
  if (!value) return '';
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return '';
  return date.toLocaleDateString(getDateLocale(), { day: 'numeric', month: 'long', year: 'numeric' });
}

function renderNotes(container, notes) {
  if (!container) return;
  const doc = container.ownerDocument;
  container.replaceChildren();
  const blocks = parseReleaseNotes(notes);
  if (blocks.length === 0) {
    const empty = doc.createElement('p');
    empty.className = 'app-update-notes-empty';
    empty.textContent = t('appUpdate.panel.noNotes');
    container.append(empty);
    return;
  }
  let list = null;
  for (const block of blocks) {
    if (block.type === 'item') {
      if (!list) {
        list = doc.createElement('ul');
        container.append(list);
      }
      const item = doc.createElement('li');
      item.textContent = block.text;
      list.append(item);
      continue;
    }
    list = null;
    const node = doc.createElement(block.type === 'heading' ? 'h4' : 'p');
    node.textContent = block.text;
    container.append(node);
  }
}

function versionRow(doc, labelId, valueId) {
  const row = doc.createElement('div');
  row.className = 'app-update-version-row';
  const label = doc.createElement('span');
  label.id = labelId;
  label.className = 'app-update-version-label';
  const value = doc.createElement('span');
  value.id = valueId;
  value.className = 'app-update-version-value';
  row.append(label, value);
  return row;
}

function element(doc, tag, id, className) {
  const node = doc.createElement(tag);
  if (id) node.id = id;
  if (className) node.className = className;
  return node;
}

// Le contenu du panneau, construit une fois.
function ensureUpdatePanel(doc) {
  const panel = byId(doc, 'appUpdatePanel');
  if (!panel || byId(doc, 'appUpdateActionBtn')) return panel;
  const progress = element(doc, 'div', 'appUpdateProgress', 'app-update-progress');
  progress.setAttribute('role', 'progressbar');
  progress.setAttribute('aria-valuemin', '0');
  progress.setAttribute('aria-valuemax', '100');
  progress.append(element(doc, 'div', 'appUpdateProgressFill', 'app-update-progress-fill'));
  const message = element(doc, 'div', 'appUpdateMessage', 'app-update-message');
  message.setAttribute('role', 'status');
  const actions = element(doc, 'div', null, 'app-update-actions');
  const later = element(doc, 'button', 'appUpdateLaterBtn', 'btn');
  const action = element(doc, 'button', 'appUpdateActionBtn', 'btn is-primary');
  later.type = 'button';
  action.type = 'button';
  actions.append(later, action);
  const versions = element(doc, 'div', null, 'app-update-versions');
  versions.append(versionRow(doc, 'appUpdateCurrentLabel', 'appUpdateCurrentVersion'),
    versionRow(doc, 'appUpdateNewLabel', 'appUpdateNewVersion'));
  panel.replaceChildren(element(doc, 'div', 'appUpdateTitle', 'panel-title'), versions,
    element(doc, 'div', 'appUpdateDate', 'app-update-date'),
    element(doc, 'div', 'appUpdateNotesTitle', 'app-update-notes-title'),
    element(doc, 'div', 'appUpdateNotes', 'app-update-notes'), progress,
    element(doc, 'div', 'appUpdateProgressDetail', 'app-update-progress-detail'), message, actions);
  return panel;
}

function actionLabel(state) {
  switch (state.status) {
    case DOWNLOADING: return t('appUpdate.panel.downloading');
    case INSTALLING: return t('appUpdate.panel.installing');
    case ERROR: return t('appUpdate.panel.retry');
    case READY: return t(state.handoff ? 'appUpdate.panel.install' : 'appUpdate.panel.restart');
    default: return t('appUpdate.panel.update');
  }
}

function panelMessage(state, available) {
  if (state.status === ERROR && state.error) return { text: state.error.message, kind: 'is-error' };
  if (state.flightLocked && available) return { text: t('appUpdate.panel.flightLocked'), kind: 'is-warning' };
  if (state.status === AVAILABLE || state.status === READY) {
    if (!state.handoff) return { text: t('appUpdate.panel.restartNotice'), kind: '' };
    return { text: t(state.handedOff ? 'appUpdate.panel.handoffNotice' : 'appUpdate.panel.installNotice'), kind: '' };
  }
  return { text: '', kind: '' };
}

export function renderAppUpdate(state, doc = globalThis.document) {
  if (!doc) return;
  const available = [AVAILABLE, DOWNLOADING, READY, INSTALLING].includes(state.status)
    || (state.status === ERROR && Boolean(state.version));
  const busy = state.status === DOWNLOADING || state.status === INSTALLING;
  const metaVersion = doc.querySelector('meta[name="ventrel-version"]')?.getAttribute('content') ?? '';
  const current = state.currentVersion || metaVersion;

  doc.documentElement.classList.toggle('has-app-update', available);
  const gear = byId(doc, 'settingsBtn');
  if (gear) {
    gear.classList.toggle('has-app-update', available);
    const label = available ? `${t('settings.button.aria')} — ${t('appUpdate.button.title')}` : t('settings.button.aria');
    gear.setAttribute('aria-label', label);
  }
  const dot = byId(doc, 'settingsUpdateDot');
  if (dot) dot.hidden = !available;
  const row = byId(doc, 'settingsUpdateRow');
  if (row) row.hidden = !available;
  const button = byId(doc, 'appUpdateBtn');
  if (button) {
    button.textContent = t('appUpdate.button', { version: state.version ?? '' });
    button.title = t('appUpdate.button.title');
  }

  // Ligne « Application » des paramètres.
  setText(byId(doc, 'settingsAppLabel'), t('appUpdate.settings.label'));
  setText(byId(doc, 'settingsAppVersion'), t('appUpdate.settings.version', { version: current }));
  const checkButton = byId(doc, 'appUpdateCheckBtn');
  if (checkButton) {
    checkButton.textContent = t(state.checking ? 'appUpdate.settings.checking' : 'appUpdate.settings.check');
    checkButton.disabled = state.checking || busy;
  }
  const note = byId(doc, 'settingsAppUpdateNote');
  if (note) {
    let text = '';
    if (state.checkResult === 'upToDate') text = t('appUpdate.settings.upToDate');
    else if (state.checkResult === 'available') text = t('appUpdate.settings.available', { version: state.version ?? '' });
    else if (state.checkResult === 'failed') text = state.checkError ?? '';
    note.textContent = text;
    note.classList.toggle('is-warning', state.checkResult === 'failed');
    note.hidden = !text;
  }

  const panel = ensureUpdatePanel(doc);
  if (panel) {
    setText(byId(doc, 'appUpdateTitle'), t('appUpdate.panel.title'));
    setText(byId(doc, 'appUpdateCurrentLabel'), t('appUpdate.panel.current'));
    setText(byId(doc, 'appUpdateNewLabel'), t('appUpdate.panel.new'));
    setText(byId(doc, 'appUpdateCurrentVersion'), current || '—');
    setText(byId(doc, 'appUpdateNewVersion'), state.version || '—');
    const date = longDate(state.date);
    const dateLine = byId(doc, 'appUpdateDate');
    setText(dateLine, date ? t('appUpdate.panel.date', { date }) : '');
    if (dateLine) dateLine.hidden = !date;
    setText(byId(doc, 'appUpdateNotesTitle'), t('appUpdate.panel.notes'));
    renderNotes(byId(doc, 'appUpdateNotes'), state.notes);

    const progress = byId(doc, 'appUpdateProgress');
    const { downloaded, total } = state.progress ?? { downloaded: 0, total: null };
    const percent = total ? Math.round(Math.min(1, downloaded / total) * 100) : 0;
    if (progress) {
      progress.hidden = state.status !== DOWNLOADING;
      progress.setAttribute('aria-valuenow', String(percent));
    }
    const fill = byId(doc, 'appUpdateProgressFill');
    if (fill) fill.style.width = `${percent}%`;
    const detail = byId(doc, 'appUpdateProgressDetail');
    if (detail) {
      let text = '';
      if (state.status === DOWNLOADING) {
        text = total
          ? t('appUpdate.panel.progress', { downloaded: megabytes(downloaded), total: megabytes(total) })
          : t('appUpdate.panel.progressUnknown', { downloaded: megabytes(downloaded) });
      } else if (state.status === INSTALLING) {
        text = t('appUpdate.panel.installing');
      }
      detail.textContent = text;
      detail.hidden = !text;
    }
    const message = byId(doc, 'appUpdateMessage');
    if (message) {
      const { text, kind } = panelMessage(state, available);
      message.textContent = text;
      message.classList.toggle('is-error', kind === 'is-error');
      message.classList.toggle('is-warning', kind === 'is-warning');
      message.hidden = !text;
    }
    const action = byId(doc, 'appUpdateActionBtn');
    if (action) {
      action.textContent = actionLabel(state);
      action.disabled = busy || state.flightLocked || !available;
      action.classList.toggle('is-flight-locked', state.flightLocked);
    }
    setText(byId(doc, 'appUpdateLaterBtn'), t('appUpdate.panel.later'));
    panel.toggleAttribute('data-busy', busy);
  }
  try {
    refreshSettingsSummaries();
  } catch (error) {
    console.warn('[mise à jour] résumé des paramètres :', error);
  }
}

export function renderInstallOutcome(outcome, doc = globalThis.document) {
  const panel = byId(doc, 'appUpdateDonePanel');
  if (!panel || !outcome) return;
  const success = outcome.status === 'success';
  if (!byId(doc, 'appUpdateDoneOkBtn')) {
    const versions = element(doc, 'div', null, 'app-update-versions');
    versions.append(versionRow(doc, 'appUpdateDonePreviousLabel', 'appUpdateDonePrevious'),
      versionRow(doc, 'appUpdateDoneInstalledLabel', 'appUpdateDoneInstalled'));
    const actions = element(doc, 'div', null, 'app-update-actions');
    const ok = element(doc, 'button', 'appUpdateDoneOkBtn', 'btn is-primary');
    ok.type = 'button';
    actions.append(ok);
    panel.replaceChildren(element(doc, 'div', 'appUpdateDoneTitle', 'panel-title'), versions,
      element(doc, 'div', 'appUpdateDoneDate', 'app-update-date'),
      element(doc, 'div', 'appUpdateDoneNotes', 'app-update-notes'),
      element(doc, 'div', 'appUpdateDoneMessage', 'app-update-message'), actions);
  }
  setText(byId(doc, 'appUpdateDoneTitle'), t(success ? 'appUpdate.done.title' : 'appUpdate.done.failedTitle'));
  setText(byId(doc, 'appUpdateDonePreviousLabel'), t('appUpdate.done.previous'));
  setText(byId(doc, 'appUpdateDonePrevious'), outcome.from || '—');
  setText(byId(doc, 'appUpdateDoneInstalledLabel'), t('appUpdate.panel.current'));
  setText(byId(doc, 'appUpdateDoneInstalled'), (success ? outcome.to : outcome.from) || '—');
  const date = success ? longDate(outcome.date) : '';
  const dateLine = byId(doc, 'appUpdateDoneDate');
  setText(dateLine, date ? t('appUpdate.panel.date', { date }) : '');
  if (dateLine) dateLine.hidden = !date;
  const notes = byId(doc, 'appUpdateDoneNotes');
  if (notes) {
    notes.hidden = !success;
    if (success) renderNotes(notes, outcome.notes);
  }
  const message = byId(doc, 'appUpdateDoneMessage');
  if (message) {
    message.textContent = success
      ? t('appUpdate.done.message', { version: outcome.to })
      : t('appUpdate.done.failed', { version: outcome.to, current: outcome.from });
    message.classList.toggle('is-error', !success);
    message.hidden = false;
  }
  setText(byId(doc, 'appUpdateDoneOkBtn'), t('appUpdate.done.ok'));
}

// ───── Démarrage ─────

function showInstallOutcome(doc, outcome, { isFlightActive, outcomeDelayMs }) {
  const panel = byId(doc, 'appUpdateDonePanel');
  if (!outcome || !panel) return;
  let due = false;
  let shown = false;
  const open = () => {
    if (!due || shown || isFlightActive()) return;
    shown = true;
    renderInstallOutcome(outcome, doc);
    for (const other of doc.querySelectorAll('.panel.open')) other.classList.remove('open');
    panel.classList.add('open');
  };
  setTimeout(() => {
    due = true;
    open();
  }, outcomeDelayMs);
  doc.addEventListener(FLIGHT_MODE_CHANGED_EVENT, open);
  doc.addEventListener(LANGUAGE_CHANGED_EVENT, () => {
    if (shown && panel.classList.contains('open')) renderInstallOutcome(outcome, doc);
  });
  panel.addEventListener('click', (event) => {
    if (event.target?.closest?.('#appUpdateDoneOkBtn')) panel.classList.remove('open');
  });
}

export function initAppUpdates({
  flushNavigation,
  startDelayMs = APP_UPDATE_START_DELAY_MS,
  intervalMs = APP_UPDATE_INTERVAL_MS,
  outcomeDelayMs = APP_UPDATE_OUTCOME_DELAY_MS,
} = {}) {
  const doc = globalThis.document;
  const platform = selfUpdatePlatform(doc);
  if (!platform) return null;
  const root = doc.documentElement;
  const isFlightActive = () => root.classList.contains('mobile-flight-active');
  const runningVersion = doc.querySelector('meta[name="ventrel-version"]')?.getAttribute('content') || null;

  const record = loadPrefs()?.[APP_UPDATE_INSTALL_PREF];
  if (record) {
    Promise.resolve()
      .then(() => savePrefs({ [APP_UPDATE_INSTALL_PREF]: null }))
      .catch((error) => console.warn('[mise à jour] issue de l’installation non effacée :', error));
    showInstallOutcome(doc, resolveInstallOutcome(record, runningVersion), { isFlightActive, outcomeDelayMs });
  }

  const invoke = getInvoke();
  const controller = createAppUpdateController({
    invoke,
    listen: listenToBackEnd,
    isFlightActive,
    flushNavigation,
    handoff: platform === 'android',
    currentVersion: runningVersion,
    rememberInstall: (install) => savePrefs({
      [APP_UPDATE_INSTALL_PREF]: { ...install, from: install.from ?? runningVersion, at: new Date().toISOString() },
    }),
    onChange: (snapshot) => renderAppUpdate(snapshot, doc),
  });

  const appRow = byId(doc, 'settingsAppRow');
  if (appRow) appRow.hidden = false;
  byId(doc, 'appUpdateCheckBtn')?.addEventListener('click', async () => {
    const snapshot = await controller.check({ manual: true });
    if (snapshot.checkResult === 'available' && !byId(doc, 'appUpdatePanel')?.classList.contains('open')) {
      byId(doc, 'appUpdateBtn')?.click();
    }
  });
  const panel = byId(doc, 'appUpdatePanel');
  controller.refresh();
  panel?.addEventListener('click', (event) => {
    if (event.target?.closest?.('#appUpdateActionBtn')) controller.update();
    else if (event.target?.closest?.('#appUpdateLaterBtn')) closePanel('appUpdatePanel');
  });
  doc.addEventListener(FLIGHT_MODE_CHANGED_EVENT, () => controller.refresh());
  doc.addEventListener(LANGUAGE_CHANGED_EVENT, () => controller.refresh());

  setTimeout(() => {
    controller.check();
    setInterval(() => controller.check(), intervalMs);
  }, startDelayMs);
  return controller;
}
