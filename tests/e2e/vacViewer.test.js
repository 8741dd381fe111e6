import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { acceptDisclaimer, saveScreenshot, startApplication, waitForPage } from './harness.js';
import { startSiaPeer } from './siaPeer.js';

const VIEWER_OPEN = "document.getElementById('vacViewerOverlay') !== null";
const VIEWER_CLOSED = "document.getElementById('vacViewerOverlay') === null";
const SUP_123 = { seq: 123, year: 2025, number: '123/25', title: 'Zone réglementée temporaire ZRT LF-R 123 — exercice militaire' };

// Ouvre une visionneuse par le module de la page (la fiche d'aérodrome qui l'appellera n'est pas
// encore là).
async function openViewer(driver, opener, ...args) {
  const failure = await driver.executeAsyncScript(`
    const [opener, args, done] = arguments;
    import('./src/js/vac/VacViewer.js').then((viewer) => { viewer[opener](...args); done(null); }, (e) => done(String(e)));`,
  opener, args);
  assert.equal(failure, null);
  await waitForPage(driver, VIEWER_OPEN, 5_000);
}

const closeViewer = async (driver) => {
  await driver.findElement({ css: '#vacViewerOverlay .vac-viewer-close' }).click();
  await waitForPage(driver, VIEWER_CLOSED, 5_000);
};

const shownViewer = (driver) => driver.executeScript(`
  const overlay = document.getElementById('vacViewerOverlay');
  const text = (selector) => overlay.querySelector(selector)?.textContent ?? null;
  const frame = overlay.querySelector('iframe');
  return {
    label: overlay.querySelector('[role="dialog"]').getAttribute('aria-label'),
    title: text('.vac-viewer-title'), subtitle: text('.vac-viewer-subtitle'), source: text('.vac-viewer-source'),
    foot: text('.vac-viewer-foot'), download: text('.vac-viewer-download'),
    frame: frame ? { src: frame.getAttribute('src'), width: frame.clientWidth, height: frame.clientHeight } : null,
  };`);

// Les octets que sert le pair lui-même (HTTPS, autorité des tests).
function peerBytes(url, caBundle) {
  return new Promise((resolve, reject) => {
    https.get(url, { ca: readFileSync(caBundle) }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => (response.statusCode === 200
        ? resolve(Buffer.concat(chunks))
        : reject(new Error(`${url} : HTTP ${response.statusCode}`))));
    }).on('error', reject);
  });
}

// Le bouton Télécharger, jusqu'au fichier écrit par « save_pdf » ; rend les demandes faites au
// dialogue d'enregistrement (seam d'essai : chemin répondu lu dans un fichier, demandes notées).
async function downloadThroughSavePdf(driver, dialog) {
  rmSync(dialog.savedFile, { force: true });
  rmSync(dialog.requests, { force: true });
  await driver.findElement({ css: '#vacViewerOverlay .vac-viewer-download' }).click();
  await driver.wait(async () => existsSync(dialog.savedFile) && await driver.executeScript(`
    const button = document.querySelector('#vacViewerOverlay .vac-viewer-download');
    return !button.disabled && button.textContent === 'Télécharger';`), 15_000, 'téléchargement fini');
  return readFileSync(dialog.requests, 'utf8').trim().split('\n').map((line) => JSON.parse(line));
}

describe('visionneuse des documents du SIA dans la vraie fenêtre', () => {
  let peer;
  let app;
  let saveDir;
  let dialog;

  before(async () => {
    peer = await startSiaPeer();
    saveDir = mkdtempSync(path.join(tmpdir(), 'ventrel-vac-'));
    const answer = path.join(saveDir, 'reponse-du-dialogue');
    dialog = { savedFile: path.join(saveDir, 'enregistre.pdf'), requests: `${answer}.requests` };
    writeFileSync(answer, `${dialog.savedFile}\n`);
    app = await startApplication({ env: { ...peer.env, VENTREL_TEST_SAVE_DIALOG_ANSWER_FILE: answer } });
    await acceptDisclaimer(app.driver);
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
  });

  after(async () => {
    await app?.stop();
    await peer?.stop();
    if (saveDir) rmSync(saveDir, { recursive: true, force: true });
  });

  test('VAC de LFBO : la carte du pair dans le cadre, cycle du jour, téléchargement par dépôt et save_pdf', async () => {
    const { driver } = app;
    await openViewer(driver, 'openVacViewer', ' lfbo ', 'TOULOUSE BLAGNAC');
    await waitForPage(driver, "document.querySelector('#vacViewerOverlay .vac-viewer-source').textContent.includes('eAIP')", 15_000);
    const shown = await shownViewer(driver);
    assert.equal(shown.label, 'Carte VAC de l’aérodrome');
    assert.equal(shown.title, 'VAC LFBO');
    assert.equal(shown.subtitle, 'TOULOUSE BLAGNAC');
    assert.equal(shown.source, 'SIA — Atlas VAC France · eAIP 19 MAR 2026');
    assert.equal(shown.foot, 'Document officiel du SIA affiché tel quel : vérifiez sa validité avant le vol.');
    // Le lecteur de PDF de la vue web montre les pages dans le cadre (vu sur la capture).
    assert.equal(shown.frame.src, 'http://127.0.0.1:14300/sia/vac/LFBO');
    assert.ok(shown.frame.width > 900 && shown.frame.height > 500, JSON.stringify(shown.frame));
    await driver.sleep(3_000);
    await saveScreenshot(driver, 'vac-viewer-lfbo');

    const link = await driver.executeAsyncScript(`
      const done = arguments[0];
      fetch('http://127.0.0.1:14300/sia/vac-link').then((r) => r.json()).then(done, (e) => done({ error: String(e) }));`);
    const served = await peerBytes(link.pdfTemplate.replace('{icao}', 'LFBO'), peer.caBundle);
    assert.ok(served.subarray(0, 5).equals(Buffer.from('%PDF-')));

    const requests = await downloadThroughSavePdf(driver, dialog);
    assert.deepEqual(requests, [{ suggestedName: 'VAC-LFBO.pdf', filterName: 'PDF', extension: 'pdf' }]);
    assert.ok(readFileSync(dialog.savedFile).equals(served), 'le fichier écrit est la carte servie par le pair');
    await closeViewer(driver);
  });

  test('SUP AIP 123/25 : le supplément du pair, enregistré sous SUP-AIP-123-25.pdf', async () => {
    const { driver } = app;
    await openViewer(driver, 'openSupAipViewer', SUP_123);
    const shown = await shownViewer(driver);
    assert.equal(shown.label, 'Supplément AIP');
    assert.equal(shown.title, 'SUP AIP 123/25');
    assert.equal(shown.subtitle, SUP_123.title);
    assert.equal(shown.source, 'SIA — SUP AIP en vigueur');
    assert.equal(shown.frame.src, 'http://127.0.0.1:14300/sia/supaip-pdf/2025/123');
    await driver.sleep(3_000);
    await saveScreenshot(driver, 'vac-viewer-supaip-123-25');

    const served = await peerBytes(`${peer.supaipBaseUrl}/media/supaip/123-25.pdf`, peer.caBundle);
    const requests = await downloadThroughSavePdf(driver, dialog);
    assert.deepEqual(requests.map((request) => request.suggestedName), ['SUP-AIP-123-25.pdf']);
    assert.ok(readFileSync(dialog.savedFile).equals(served), 'le fichier écrit est le supplément servi par le pair');
    // Échap ferme.
    await driver.executeScript("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))");
    await waitForPage(driver, VIEWER_CLOSED, 5_000);
  });

  test('jsPDF chargé une fois sous la politique de la page ; son PDF enregistré par dépôt et save_pdf', async () => {
    const { driver } = app;
    rmSync(dialog.savedFile, { force: true });
    rmSync(dialog.requests, { force: true });
    const made = await driver.executeAsyncScript(`
      const done = arguments[0];
      Promise.all([import('./src/js/print/JsPdfLoader.js'), import('./src/js/print/PdfSave.js')])
        .then(async ([{ loadJsPdf }, { savePdfNative }]) => {
          const jsPDF = await loadJsPdf();
          const again = await loadJsPdf();
          const pdf = new jsPDF({ unit: 'mm', format: 'a5' });
          pdf.setFont('courier');
          pdf.text('Planchette d’essai', 10, 20);
          const bytes = pdf.output('arraybuffer');
          const path = await savePdfNative(bytes, 'nav_kneeboard.pdf');
          const scripts = [...document.querySelectorAll('script')].filter((s) => s.src.endsWith('/lib/jspdf.umd.min.js')).length;
          done({ path, size: bytes.byteLength, same: jsPDF === again, scripts });
        })
        .catch((error) => done({ error: String(error) }));`);
    assert.equal(made.error, undefined, made.error);
    assert.equal(made.path, dialog.savedFile);
    assert.equal(made.same, true);
    assert.equal(made.scripts, 1);
    const written = readFileSync(dialog.savedFile);
    assert.equal(written.length, made.size);
    assert.equal(written.subarray(0, 5).toString('latin1'), '%PDF-');
    assert.deepEqual(readFileSync(dialog.requests, 'utf8').trim().split('\n').map((line) => JSON.parse(line).suggestedName),
      ['nav_kneeboard.pdf']);
  });

  test('disposition mobile : pdf.js dessine les pages près de l’écran, sous la politique de sécurité de la page', async () => {
    const { driver } = app;
    await driver.executeScript("document.documentElement.classList.add('is-mobile')");
    try {
      await openViewer(driver, 'openVacViewer', 'LFBO', 'TOULOUSE BLAGNAC');
      // Pages rendues près de l'écran seulement : la seconde l'est une fois le défilement venu.
      const canvases = "document.querySelectorAll('#vacViewerOverlay .pdf-canvas-page canvas').length";
      await waitForPage(driver, `${canvases} === 1`, 30_000);
      await driver.sleep(500);
      assert.equal(await driver.executeScript(`return ${canvases};`), 1, 'seconde page hors de vue non rendue');
      await driver.executeScript("const s = document.querySelector('#vacViewerOverlay .pdf-canvas-scroller'); s.scrollTop = s.scrollHeight;");
      await waitForPage(driver, `${canvases} === 2`, 10_000);
      await driver.executeScript("document.querySelector('#vacViewerOverlay .pdf-canvas-scroller').scrollTop = 0;");
      const drawn = await driver.executeScript(`
        const overlay = document.getElementById('vacViewerOverlay');
        // Pixels foncés de la première page : le texte de la carte est bien dessiné.
        const canvas = overlay.querySelector('.pdf-canvas-page canvas');
        const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
        let dark = 0;
        for (let i = 0; i < data.length; i += 4) if (data[i] < 96 && data[i + 3] > 0) dark += 1;
        return {
          frame: overlay.querySelector('iframe') !== null,
          zoom: [...overlay.querySelectorAll('[data-zoom]')].map((button) => button.textContent),
          width: canvas.width, dark,
          status: overlay.querySelector('.pdf-canvas-status')?.textContent ?? null,
        };`);
      assert.equal(drawn.frame, false);
      assert.deepEqual(drawn.zoom, ['−', '↔', '+']);
      assert.equal(drawn.status, null);
      assert.ok(drawn.width > 500, JSON.stringify(drawn));
      assert.ok(drawn.dark > 200, JSON.stringify(drawn));
      const before = await driver.executeScript("return document.querySelector('#vacViewerOverlay .pdf-canvas-page').clientWidth");
      await driver.findElement({ css: '#vacViewerOverlay [data-zoom="in"]' }).click();
      const after = await driver.executeScript("return document.querySelector('#vacViewerOverlay .pdf-canvas-page').clientWidth");
      assert.equal(after, Math.round(before * 1.5));
      await driver.sleep(1_000);
      await saveScreenshot(driver, 'vac-viewer-canvas');
      await closeViewer(driver);
    } finally {
      await driver.executeScript("document.documentElement.classList.remove('is-mobile')");
    }
  });
});
