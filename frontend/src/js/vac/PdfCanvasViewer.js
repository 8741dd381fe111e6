// Visionneuse de PDF dessinée par la page avec pdf.js, pour les vues web qui n'affichent pas un
// PDF dans un cadre. Les pages sont rendues paresseusement près de l'écran, à la résolution du
// zoom courant, et plafonnées en pixels : les vues web mobiles anciennes rendent noire une toile
// trop grande.

const PDFJS_MODULE_URL = new URL('../lib/pdfjs/pdf.min.mjs', import.meta.url).href;
const PDFJS_WORKER_URL = new URL('../lib/pdfjs/pdf.worker.min.mjs', import.meta.url).href;
const PDFJS_STANDARD_FONTS_URL = new URL('../lib/pdfjs/standard_fonts/', import.meta.url).href;

export const PAGE_GAP_PX = 8;
export const MIN_ZOOM = 1;
export const MAX_ZOOM = 6;
export const MAX_CANVAS_PIXELS = 16_000_000;
const MIN_BASE_WIDTH_PX = 100;
const RERENDER_DELAY_MS = 150;
const DOUBLE_TAP_MS = 300;
const ZOOM_STEP = 1.5;
const DOUBLE_TAP_ZOOM = 2.5;
const ZOOM_EPSILON = 0.001;

let importPdfJs = () => import(PDFJS_MODULE_URL);
let pdfJsLoading = null;

// Les essais remplacent l'import : happy-dom n'exécute pas pdf.js.
export function setPdfJsImporter(importer) {
  importPdfJs = importer;
  pdfJsLoading = null;
}

// Une fois par vie de la page ; un échec est oublié pour que la visionneuse suivante réessaie.
export function loadPdfJs() {
  if (!pdfJsLoading) {
    const loading = Promise.resolve()
      .then(() => importPdfJs())
      .then((lib) => {
        lib.GlobalWorkerOptions.workerSrc = PDFJS_WORKER_URL;
        return lib;
      });
    pdfJsLoading = loading;
    loading.catch(() => {
      if (pdfJsLoading === loading) pdfJsLoading = null;
    });
  }
  return pdfJsLoading;
}

// Largeur en pixels de la toile d'une page : celle de l'écran, bornée à 16 mégapixels.
export function pagePixelWidth(cssWidthPx, pixelRatio, heightToWidth) {
  const wanted = Math.round(cssWidthPx * pixelRatio);
  return Math.min(wanted, Math.floor(Math.sqrt(MAX_CANVAS_PIXELS / heightToWidth)));
}

export function clampZoom(value) {
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, value));
}

// Les routes du SIA répondent {"error": …} : le message français passe avant le statut.
async function fetchPdfBytes(url) {
  const response = await fetch(url);
  if (!response.ok) {
    const body = await response.text().catch(() => '');
    let message = null;
    try {
      const error = JSON.parse(body)?.error;
      if (typeof error === 'string' && error.trim()) message = error;
    } catch {
      // corps qui n'est pas du JSON : le statut seul
    }
    throw new Error(message ?? `HTTP ${response.status}`);
  }
  return new Uint8Array(await response.arrayBuffer());
}

const isCancellation = (error) => error?.name === 'RenderingCancelledException';

export function mountPdfCanvasViewer(container, sourceUrl, { loadingText = '', errorText = '' } = {}) {
  const doc = container.ownerDocument;
  const scroller = doc.createElement('div');
  scroller.className = 'pdf-canvas-scroller';
  const pagesBox = doc.createElement('div');
  pagesBox.className = 'pdf-canvas-pages';
  const status = doc.createElement('div');
  status.className = 'pdf-canvas-status';
  status.textContent = loadingText;
  scroller.append(pagesBox, status);
  container.append(scroller);

  let destroyed = false;
  let zoom = 1;
  let loadingTask = null;
  let renderTimer = null;
  let visibility = null;
  let resizing = null;
  let lastTapAt = -Infinity;
  let pinch = null;
  const pages = [];

  const baseWidth = () => Math.max(MIN_BASE_WIDTH_PX, scroller.clientWidth - 2 * PAGE_GAP_PX);
  const pageWidth = () => Math.round(baseWidth() * zoom);

  function layout() {
    const width = pageWidth();
    pagesBox.style.width = `${width + 2 * PAGE_GAP_PX}px`;
    for (const page of pages) {
      page.element.style.width = `${width}px`;
      page.element.style.height = `${width * page.ratio}px`;
    }
    scheduleRender();
  }

  function scheduleRender() {
    clearTimeout(renderTimer);
    renderTimer = setTimeout(() => {
      renderTimer = null;
      for (const page of pages) if (page.visible) renderPage(page);
    }, RERENDER_DELAY_MS);
  }

  function renderPage(page) {
    if (destroyed) return;
    const pixelWidth = pagePixelWidth(pageWidth(), globalThis.devicePixelRatio || 1, page.ratio);
    if (pixelWidth === page.renderedWidth || pixelWidth === page.pendingWidth) return;
    page.renderTask?.cancel();
    const viewport = page.pdfPage.getViewport({ scale: pixelWidth / page.pointWidth });
    const canvas = doc.createElement('canvas');
    canvas.className = 'pdf-canvas-sheet';
    canvas.width = pixelWidth;
    canvas.height = Math.round(viewport.height);
    const task = page.pdfPage.render({ canvas, viewport });
    page.renderTask = task;
    page.pendingWidth = pixelWidth;
    task.promise.then(
      () => {
        if (destroyed || page.renderTask !== task) return;
        page.renderTask = null;
        page.pendingWidth = 0;
        page.renderedWidth = pixelWidth;
        // L'ancienne toile, étirée, reste jusqu'ici : pas de page blanche pendant le rendu.
        if (page.canvas) page.canvas.replaceWith(canvas);
        else page.element.append(canvas);
        page.canvas = canvas;
      },
      (error) => {
        if (page.renderTask === task) {
          page.renderTask = null;
          page.pendingWidth = 0;
        }
        if (destroyed || isCancellation(error)) return;
        console.warn(`[pdf] rendu de la page ${page.index} impossible :`, error);
      },
    );
  }

  function setZoom(value, focus) {
    const next = clampZoom(value);
    if (Math.abs(next - zoom) < ZOOM_EPSILON) return;
    const focusX = focus?.x ?? scroller.clientWidth / 2;
    const focusY = focus?.y ?? scroller.clientHeight / 2;
    const factor = next / zoom;
    const left = scroller.scrollLeft;
    const top = scroller.scrollTop;
    zoom = next;
    layout();
    // Le point du contenu sous le foyer reste sous le foyer.
    scroller.scrollLeft = (left + focusX) * factor - focusX;
    scroller.scrollTop = (top + focusY) * factor - focusY;
  }

  function pointInScroller(clientX, clientY) {
    const box = scroller.getBoundingClientRect();
    return { x: clientX - box.left, y: clientY - box.top };
  }

  const touchDistance = (a, b) => Math.hypot(a.clientX - b.clientX, a.clientY - b.clientY);

  function onTouchStart(event) {
    if (event.touches.length !== 2) return;
    const [a, b] = event.touches;
    pinch = { distance: touchDistance(a, b) || 1, zoom };
  }

  function onTouchMove(event) {
    if (!pinch || event.touches.length < 2) return;
    event.preventDefault();
    const [a, b] = event.touches;
    setZoom(pinch.zoom * (touchDistance(a, b) / pinch.distance),
      pointInScroller((a.clientX + b.clientX) / 2, (a.clientY + b.clientY) / 2));
  }

  function onTouchEnd(event) {
    if (event.touches.length < 2) pinch = null;
  }

  function onClick(event) {
    const now = Date.now();
    if (now - lastTapAt > DOUBLE_TAP_MS) {
      lastTapAt = now;
      return;
    }
    lastTapAt = -Infinity;
    setZoom(zoom > MIN_ZOOM + ZOOM_EPSILON ? MIN_ZOOM : DOUBLE_TAP_ZOOM, pointInScroller(event.clientX, event.clientY));
  }

  scroller.addEventListener('touchstart', onTouchStart, { passive: true });
  scroller.addEventListener('touchmove', onTouchMove, { passive: false });
  scroller.addEventListener('touchend', onTouchEnd);
  scroller.addEventListener('touchcancel', onTouchEnd);
  scroller.addEventListener('click', onClick);

  function observePages() {
    if (typeof globalThis.IntersectionObserver !== 'function') {
      // Sans observateur, toutes les pages comptent comme visibles.
      for (const page of pages) page.visible = true;
      return;
    }
    const margin = `${Math.round(scroller.clientHeight)}px 0px`;
    visibility = new IntersectionObserver((entries) => {
      for (const entry of entries) {
        const page = pages.find((candidate) => candidate.element === entry.target);
        if (!page) continue;
        page.visible = entry.isIntersecting;
        if (page.visible) renderPage(page);
      }
    }, { root: scroller, rootMargin: margin });
    for (const page of pages) visibility.observe(page.element);
  }

  function showFailure(error) {
    const message = error?.message ?? String(error ?? '');
    status.textContent = errorText && message ? `${errorText} (${message})` : errorText || message;
    status.classList.add('is-error');
  }

  async function open() {
    const [lib, data] = await Promise.all([loadPdfJs(), fetchPdfBytes(sourceUrl)]);
    if (destroyed) return;
    // pdf.js 6 n'évalue plus de code ; l'option reste posée pour toute version qui le ferait.
    loadingTask = lib.getDocument({
      data,
      standardFontDataUrl: PDFJS_STANDARD_FONTS_URL,
      isEvalSupported: false,
      // La politique de sécurité de la page n'admet pas la compilation de WebAssembly.
      useWasm: false,
    });
    const pdf = await loadingTask.promise;
    for (let index = 1; index <= pdf.numPages; index += 1) {
      const pdfPage = await pdf.getPage(index);
      if (destroyed) return;
      const { width, height } = pdfPage.getViewport({ scale: 1 });
      const element = doc.createElement('div');
      element.className = 'pdf-canvas-page';
      pagesBox.append(element);
      pages.push({
        element, index, ratio: height / width, pointWidth: width, pdfPage,
        canvas: null, renderedWidth: 0, pendingWidth: 0, renderTask: null, visible: false,
      });
    }
    if (destroyed) return;
    status.remove();
    layout();
    observePages();
    if (typeof globalThis.ResizeObserver === 'function') {
      resizing = new ResizeObserver(() => layout());
      resizing.observe(scroller);
    }
  }

  open().catch((error) => {
    if (destroyed) return;
    console.warn('[pdf] document illisible :', error);
    showFailure(error);
  });

  return {
    zoomIn: () => setZoom(zoom * ZOOM_STEP),
    zoomOut: () => setZoom(zoom / ZOOM_STEP),
    zoomFit: () => setZoom(MIN_ZOOM),
    destroy() {
      if (destroyed) return;
      destroyed = true;
      clearTimeout(renderTimer);
      visibility?.disconnect();
      resizing?.disconnect();
      scroller.remove();
      for (const page of pages) page.renderTask?.cancel();
      const task = loadingTask;
      loadingTask = null;
      if (task) Promise.resolve().then(() => task.destroy()).catch(() => {});
    },
  };
}
