// Visionneuse des documents officiels du SIA (carte VAC, SUP AIP) en plein écran au-dessus de la
// carte. Les octets viennent des routes du serveur local : la visionneuse ne quitte jamais
// l'origine locale. Téléchargement par l'enregistrement natif des PDF.

import { t } from '../i18n.js';
import { pdfSavedWithoutPicker, savePdfNative } from '../print/PdfSave.js';
import { fetchVacInfo, supAipPdfProxyUrl, vacPdfProxyUrl } from '../sia/SiaFranceManager.js';
import { showAppAlert } from '../ui/AppAlert.js';
import { isMobileLayout } from '../ui/Layout.js';
import { hasBridge } from '../utils/bridge.js';
import { escapeHtml } from '../utils/html.js';
import { mountPdfCanvasViewer } from './PdfCanvasViewer.js';

export const VAC_VIEWER_ID = 'vacViewerOverlay';

const EAIP_DATE = /eAIP_(\d{2}_[A-Za-z]{3}_\d{4})/i;

let current = null;

// Les vues web mobiles n'affichent pas un PDF dans un cadre (rien sur Android, la première page
// sur iOS) : la page le dessine elle-même.
function usesCanvasViewer() {
  return isMobileLayout();
}

// Date du cycle lue dans la base de l'eAIP (« …/eAIP_19_MAR_2026/… » → « 19 MAR 2026 »).
export function eaipDateOf(base) {
  const match = EAIP_DATE.exec(String(base ?? ''));
  return match ? match[1].replaceAll('_', ' ') : null;
}

// Nom du fichier d'un SUP AIP : tout ce qui n'est ni lettre, ni chiffre, ni « _ » devient « - ».
export function supAipFileName(title) {
  return `${String(title ?? '').replace(/[^A-Za-z0-9_]+/g, '-')}.pdf`;
}

// Code OACI réduit aux caractères d'un nom de fichier.
const fileSafe = (text) => text.replace(/[^A-Za-z0-9_-]/g, '_');

function onKeyDown(event) {
  if (event.key === 'Escape') closeVacViewer();
}

export function closeVacViewer() {
  const viewer = current;
  current = null;
  if (!viewer) return;
  viewer.overlay.remove();
  viewer.overlay.ownerDocument.removeEventListener('keydown', onKeyDown);
  try {
    viewer.canvas?.destroy();
  } catch (error) {
    console.warn('[vac] fermeture de la visionneuse :', error);
  }
}

function zoomButtons() {
  const button = (action, label, key) =>
    `<button type="button" class="vac-viewer-btn" data-zoom="${action}" title="${escapeHtml(t(key))}" aria-label="${escapeHtml(t(key))}">${label}</button>`;
  return button('out', '−', 'sia.vac.zoomOut') + button('fit', '↔', 'sia.vac.zoomFit') + button('in', '+', 'sia.vac.zoomIn');
}

function openViewer(options) {
  const canvasVariant = usesCanvasViewer();
  const overlay = document.createElement('div');
  overlay.id = VAC_VIEWER_ID;
  overlay.className = 'vac-viewer';
  const close = escapeHtml(t('airport.close'));
  overlay.innerHTML = `
    <div class="vac-viewer-box" role="dialog" aria-modal="true" aria-label="${escapeHtml(options.label)}">
      <div class="vac-viewer-head">
        <div class="vac-viewer-heading">
          <strong class="vac-viewer-title">${escapeHtml(options.title)}</strong>
          <span class="vac-viewer-subtitle">${escapeHtml(options.subtitle)}</span>
          <span class="vac-viewer-source">${escapeHtml(options.source)}</span>
        </div>
        <div class="vac-viewer-actions">
          ${canvasVariant ? zoomButtons() : ''}
          <button type="button" class="vac-viewer-btn vac-viewer-download">${escapeHtml(t('sia.vac.download'))}</button>
          <button type="button" class="vac-viewer-btn vac-viewer-close" title="${close}" aria-label="${close}">×</button>
        </div>
      </div>
      <div class="vac-viewer-body"></div>
      <div class="vac-viewer-foot">${escapeHtml(options.disclaimer)}</div>
    </div>`;
  document.body.append(overlay);

  const body = overlay.querySelector('.vac-viewer-body');
  const viewer = { overlay, canvas: null, source: overlay.querySelector('.vac-viewer-source') };
  current = viewer;
  if (canvasVariant) {
    viewer.canvas = mountPdfCanvasViewer(body, options.url, {
      loadingText: t('sia.vac.loading'),
      errorText: t('sia.vac.loadError'),
    });
    for (const zoom of overlay.querySelectorAll('[data-zoom]')) {
      const action = { in: 'zoomIn', out: 'zoomOut', fit: 'zoomFit' }[zoom.dataset.zoom];
      zoom.addEventListener('click', () => viewer.canvas?.[action]());
    }
  } else {
    const frame = document.createElement('iframe');
    frame.className = 'vac-viewer-frame';
    frame.title = options.title;
    frame.src = options.url;
    body.append(frame);
  }

  // Seul le fond ferme : une pression dans la boîte la laisse ouverte.
  overlay.addEventListener('pointerdown', (event) => {
    if (event.target === overlay) closeVacViewer();
  });
  overlay.querySelector('.vac-viewer-close').addEventListener('click', () => closeVacViewer());
  const download = overlay.querySelector('.vac-viewer-download');
  download.addEventListener('click', () => downloadDocument(download, options));
  document.addEventListener('keydown', onKeyDown);
  return viewer;
}

async function downloadDocument(button, { url, fileName }) {
  button.disabled = true;
  button.textContent = t('sia.vac.downloading');
  try {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    const bytes = await response.arrayBuffer();
    if (hasBridge()) {
      const path = await savePdfNative(bytes, fileName);
      if (path && pdfSavedWithoutPicker()) showAppAlert(t('sia.vac.savedTo', { path }));
    } else {
      downloadInBrowser(bytes, fileName);
    }
  } catch (error) {
    console.warn('[vac] téléchargement du document :', error);
    button.textContent = t('sia.vac.downloadError');
  } finally {
    button.disabled = false;
    if (button.textContent === t('sia.vac.downloading')) button.textContent = t('sia.vac.download');
  }
}

function downloadInBrowser(bytes, fileName) {
  const address = URL.createObjectURL(new Blob([bytes], { type: 'application/pdf' }));
  const link = document.createElement('a');
  link.href = address;
  link.download = fileName;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(address), 0);
}

export function openVacViewer(code, name) {
  closeVacViewer();
  const icao = String(code ?? '').trim().toUpperCase();
  if (!icao) return null;
  const viewer = openViewer({
    url: vacPdfProxyUrl(icao),
    title: `VAC ${icao}`,
    subtitle: String(name ?? ''),
    source: t('sia.vac.source'),
    label: t('sia.vac.aria'),
    disclaimer: t('sia.vac.disclaimer'),
    fileName: `VAC-${fileSafe(icao)}.pdf`,
  });
  // La date du cycle complète la ligne de source ; sans elle, la ligne reste telle quelle.
  fetchVacInfo()
    .then((info) => {
      const date = eaipDateOf(info?.eaipBase);
      if (date && current === viewer) viewer.source.textContent = `${t('sia.vac.source')} · eAIP ${date}`;
    })
    .catch(() => {});
  return viewer.overlay;
}

export function openSupAipViewer(reference) {
  closeVacViewer();
  if (!reference?.seq || !reference?.year) return null;
  const title = `${t('sia.notam.supAip')} ${reference.number ?? ''}`.trim();
  const viewer = openViewer({
    url: supAipPdfProxyUrl(reference),
    title,
    subtitle: String(reference.title ?? ''),
    source: t('sia.supaip.source'),
    label: t('sia.supaip.aria'),
    disclaimer: t('sia.supaip.disclaimer'),
    fileName: supAipFileName(title),
  });
  return viewer.overlay;
}
