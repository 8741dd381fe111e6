// Impression de la carte : mode placement (rectangles de page posés et glissés sur la carte, barre
// du bas), génération du PDF à 300 DPI page par page, et les pages de carte de la planchette.

import { stopMapEvent } from '../map/MapEvents.js';
import { createMarker, createRectangle } from '../map/MapOverlays.js';
import { t } from '../i18n.js';
import { state } from '../state.js';
import { showAppAlert } from '../ui/AppAlert.js';
import { hasBridge } from '../utils/bridge.js';
import { offerDownload } from '../utils/download.js';
import { loadJsPdf } from './JsPdfLoader.js';
import { provideKneeboardService } from './KneeboardManager.js';
import { savePdfNative } from './PdfSave.js';
import { addFlateImage, rgbFlateStream } from './PdfPageImage.js';
import { PRINT_FORMATS, pageBoundsAround, usableSizeMm } from './PrintPages.js';
import { ensurePrintAssetsLoaded } from './PrintOverlayLayer.js';
import { readPagePixels, releaseCanvas, renderPrintPage } from './PrintPageRenderer.js';

export { openKneeboardDialog } from './KneeboardManager.js';
export { ensurePrintAssetsLoaded };

export const TOOLBAR_ID = 'printToolbar';
const RECT_STYLE = Object.freeze({ color: '#ffcc00', weight: 3, fillColor: '#ffcc00', fillOpacity: 0.18, interactive: true, className: 'pp-rect' });
const LABEL_Z_OFFSET = 500;

export const printConfig = { scale: 250000, format: 'a4-landscape' };

const placement = { pages: [], nextId: 1, toolbar: null, active: false, drag: null };
let lastTimings = [];

const DEFAULT_SERVICES = Object.freeze({
  loadJsPdf, savePdfNative, hasBridge, offerDownload, alert: showAppAlert,
  ensureAssets: ensurePrintAssetsLoaded, renderPage: (request) => renderPrintPage(request), now: () => performance.now(),
});
let services = DEFAULT_SERVICES;

// Essais : remplace des services, `null` rend ceux d'origine.
export function setPrintServices(overrides) {
  services = overrides ? { ...DEFAULT_SERVICES, ...overrides } : DEFAULT_SERVICES;
}

// Durées par page de la dernière impression (ms) : fond, composition, PNG, ajout au PDF.
export function lastPrintTimings() {
  return lastTimings;
}

export function printPaper(format = printConfig.format) {
  return PRINT_FORMATS[format] ?? PRINT_FORMATS['a4-landscape'];
}

// « LFPN → LFRG » : « LFPN___LFRG.pdf » ; sans nom, « ventrel.pdf ».
export function printFileName(navName) {
  return `${String(navName ?? '').trim().replace(/[^A-Za-z0-9_-]/g, '_') || 'ventrel'}.pdf`;
}

// La toile d'une page ; la planchette l'appelle avec ses pages A5 portrait.
export function renderRoutePageCanvas(bounds, scale, widthMm, heightMm, label, _pageCount) {
  return services.renderPage({ bounds, scale, widthMm, heightMm, label });
}

// --- Placement ----------------------------------------------------------------------------------

export function printPlacementPages() {
  return placement.pages.map(({ id, centre, bounds }) => ({ id, centre: { ...centre }, bounds: { ...bounds } }));
}

const cornerPairs = (bounds) => [[bounds.south, bounds.west], [bounds.north, bounds.east]];

function labelIcon(id) {
  return {
    className: 'pp-label',
    html: `<span style="display:inline-block;padding:1px 5px;background:rgba(9,13,20,0.85);color:#ffcc00;font-weight:700;white-space:nowrap">P${id}</span>`,
    iconSize: [0, 0],
    iconAnchor: [0, 0],
  };
}

function pageBounds(centre) {
  return pageBoundsAround(centre, printConfig.scale, usableSizeMm(printPaper())).bounds;
}

function followDrag(page, startEvent) {
  const map = state.map;
  const original = startEvent.originalEvent ?? {};
  if (original.button !== undefined && original.button !== 0) return;
  if (!startEvent.latlng || placement.drag) return;
  stopMapEvent(startEvent);
  map.dragging?.disable?.();
  const start = startEvent.latlng;
  const origin = { ...page.centre };
  const move = (event) => {
    if (!event.latlng) return;
    movePrintPage(page.id, { lat: origin.lat + (event.latlng.lat - start.lat), lng: origin.lng + (event.latlng.lng - start.lng) });
  };
  const end = () => {
    map.off('mousemove', move);
    globalThis.window.removeEventListener('mouseup', end, true);
    placement.drag = null;
    map.dragging?.enable?.();
  };
  placement.drag = { end };
  map.on('mousemove', move);
  globalThis.window.addEventListener('mouseup', end, true);
}

// Déplace une page vers un nouveau centre ; sa taille suit la latitude.
export function movePrintPage(id, centre) {
  const page = placement.pages.find((candidate) => candidate.id === id);
  if (!page) return;
  page.centre = { lat: centre.lat, lng: centre.lng };
  page.bounds = pageBounds(page.centre);
  page.rectangle.setBounds(cornerPairs(page.bounds));
  page.label.setLatLng([page.bounds.north, page.bounds.west]);
}

export function addPrintPage(centre = state.map?.getCenter?.()) {
  if (!placement.active || !state.map || !centre) return null;
  const id = placement.nextId;
  placement.nextId += 1;
  const plain = { lat: centre.lat, lng: centre.lng };
  const bounds = pageBounds(plain);
  const rectangle = createRectangle(cornerPairs(bounds), RECT_STYLE).addTo(state.map);
  const label = createMarker([bounds.north, bounds.west], { icon: labelIcon(id), interactive: false, zIndexOffset: LABEL_Z_OFFSET }).addTo(state.map);
  const page = { id, centre: plain, bounds, rectangle, label };
  rectangle.on('mousedown', (event) => followDrag(page, event));
  state.map.registerHitLayer?.(`${rectangle.id}-fill`, rectangle);
  placement.pages.push(page);
  buildToolbar();
  return id;
}

function removePrintPage(id) {
  const index = placement.pages.findIndex((page) => page.id === id);
  if (index < 0) return;
  const [page] = placement.pages.splice(index, 1);
  state.map?.unregisterHitLayer?.(`${page.rectangle.id}-fill`);
  page.rectangle.remove();
  page.label.remove();
  buildToolbar();
}

function button(text, className, onClick) {
  const element = globalThis.document.createElement('button');
  element.type = 'button';
  element.className = className;
  Object.assign(element.style, {
    font: 'inherit', color: 'inherit', background: 'rgba(255,255,255,0.08)', border: '1px solid rgba(255,255,255,0.18)',
    borderRadius: '5px', padding: '3px 8px', cursor: 'pointer',
  });
  element.textContent = text;
  element.addEventListener('click', onClick);
  return element;
}

function buildToolbar() {
  const toolbar = placement.toolbar;
  if (!toolbar) return;
  toolbar.replaceChildren();
  const title = globalThis.document.createElement('span');
  title.className = 'pp-title';
  title.textContent = t('print.pages');
  toolbar.append(title);
  if (placement.pages.length === 0) {
    const none = globalThis.document.createElement('span');
    none.className = 'pp-none';
    none.textContent = '—';
    toolbar.append(none);
  }
  for (const page of placement.pages) {
    const chip = globalThis.document.createElement('span');
    chip.className = 'pp-chip';
    Object.assign(chip.style, { display: 'inline-flex', alignItems: 'center', gap: '4px', color: '#ffcc00' });
    chip.dataset.ppPage = String(page.id);
    chip.append(`P${page.id}`, button('✕', 'pp-chip-remove', () => removePrintPage(page.id)));
    toolbar.append(chip);
  }
  const add = button(t('print.add'), 'pp-add', () => addPrintPage());
  const generate = button(t('print.generate'), 'pp-generate', () => generatePrintPdf(generate));
  generate.dataset.ppGenerate = '';
  toolbar.append(add, generate, button('✕', 'pp-exit', () => exitPrintPlacementMode()));
}

const onLanguageChanged = () => buildToolbar();

export function enterPrintPlacementMode() {
  if (!state.map || !globalThis.document) return;
  if (placement.active) exitPrintPlacementMode();
  placement.active = true;
  const toolbar = globalThis.document.createElement('div');
  toolbar.id = TOOLBAR_ID;
  toolbar.className = 'ventrel-print-toolbar';
  Object.assign(toolbar.style, {
    position: 'fixed', left: '50%', bottom: '18px', transform: 'translateX(-50%)', zIndex: '8000',
    display: 'flex', alignItems: 'center', gap: '8px', padding: '6px 10px', borderRadius: '8px',
    background: 'rgba(9,13,20,0.92)', color: '#e8edf5', font: '600 13px var(--font-ui, sans-serif)',
    boxShadow: '0 4px 18px rgba(0,0,0,0.45)', border: '1px solid rgba(255,204,0,0.45)',
  });
  globalThis.document.body.append(toolbar);
  placement.toolbar = toolbar;
  globalThis.document.addEventListener('ventrel:language-changed', onLanguageChanged);
  buildToolbar();
  addPrintPage();
}

export function exitPrintPlacementMode() {
  placement.drag?.end();
  for (const page of placement.pages) {
    state.map?.unregisterHitLayer?.(`${page.rectangle.id}-fill`);
    page.rectangle.remove();
    page.label.remove();
  }
  placement.pages = [];
  placement.nextId = 1;
  placement.toolbar?.remove();
  placement.toolbar = null;
  placement.active = false;
  globalThis.document?.removeEventListener('ventrel:language-changed', onLanguageChanged);
}

// Depuis la carte « impression séparée » de la planchette.
export function startMapPlacement(scale, format) {
  const value = Number(scale);
  if (Number.isFinite(value) && value > 0) printConfig.scale = value;
  if (typeof format === 'string' && format && PRINT_FORMATS[format]) printConfig.format = format;
  enterPrintPlacementMode();
}

// --- Génération ---------------------------------------------------------------------------------

const errorText = (error) => (error instanceof Error ? error.message : String(error));

// Les octets du PDF, ou null quand aucune page n'a pu être rendue : un document vide n'est jamais
// enregistré comme une réussite.
export async function buildPrintPdf(pages, progress = () => {}) {
  const paper = printPaper();
  const JsPdf = await services.loadJsPdf();
  const pdf = new JsPdf({ orientation: paper.orientation, unit: 'mm', format: paper.paper });
  await services.ensureAssets();
  const timings = [];
  let added = 0;
  for (const [index, page] of pages.entries()) {
    progress(t('print.generating', { current: index + 1, total: pages.length }));
    const startedAt = Date.now();
    try {
      const canvas = await services.renderPage({
        bounds: page.bounds, scale: printConfig.scale, widthMm: paper.width, heightMm: paper.height, label: `${page.id}/${pages.length}`,
      });
      const encoding = services.now();
      let image;
      try {
        const pixels = readPagePixels(canvas);
        releaseCanvas(canvas);
        image = await rgbFlateStream(pixels);
      } finally {
        releaseCanvas(canvas);
      }
      const adding = services.now();
      const encodedAt = Date.now();
      if (added > 0) pdf.addPage([paper.width, paper.height], paper.orientation);
      addFlateImage(pdf, JsPdf, image, 0, 0, paper.width, paper.height);
      added += 1;
      // Un tour de boucle entre deux pages : les tampons de la page finie peuvent être rendus.
      await new Promise((resolve) => { setTimeout(resolve, 0); });
      timings.push({ id: page.id, ...(canvas.__printTimings ?? {}), encodeMs: adding - encoding, pdfMs: services.now() - adding, imageBytes: image.data.byteLength, startedAt, encodedAt, doneAt: Date.now() });
    } catch (error) {
      console.error(`Page ${page.id}:`, error);
      services.alert(t('print.pageError', { id: page.id, error: errorText(error) }));
    }
  }
  lastTimings = timings;
  if (added === 0) return null;
  const bytes = pdf.output('arraybuffer');
  timings.outputAt = Date.now();
  return bytes;
}

export async function generatePrintPdf(generateButton) {
  if (placement.pages.length === 0) {
    services.alert(t('print.needPage'));
    return;
  }
  const label = t('print.generate');
  if (generateButton) generateButton.disabled = true;
  try {
    const bytes = await buildPrintPdf(placement.pages, (text) => { if (generateButton) generateButton.textContent = text; });
    if (!bytes) return;
    if (generateButton) generateButton.textContent = t('print.saving');
    const fileName = printFileName(state.currentNavName);
    if (!services.hasBridge()) {
      services.offerDownload(bytes, fileName, 'application/pdf');
      exitPrintPlacementMode();
      return;
    }
    let path;
    try {
      path = await services.savePdfNative(bytes, fileName);
    } catch (error) {
      services.alert(t('print.saveError', { error: errorText(error) }));
      return;
    }
    if (path) exitPrintPlacementMode();
  } catch (error) {
    console.error('[Print] PDF:', error);
    services.alert(t('print.saveError', { error: errorText(error) }));
  } finally {
    if (generateButton) {
      generateButton.disabled = false;
      generateButton.textContent = label;
    }
  }
}

// Anciens points d'entrée du menu : l'impression se lance depuis la planchette.
export function openPrintDialog() {}
export function closePrintDialog() {}

provideKneeboardService('renderRoutePageCanvas', renderRoutePageCanvas);
provideKneeboardService('startMapPlacement', startMapPlacement);
provideKneeboardService('ensurePrintAssetsLoaded', ensurePrintAssetsLoaded);
