import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { jsPDF } from 'jspdf';

import { addFlateImage, rgbFlateStream } from '../../src/js/print/PdfPageImage.js';

// Pixels RGBA : moitié gauche `left`, moitié droite `right`, alpha quelconque (ignoré : page opaque).
function pixels(width, height, left, right) {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) data.set([...(x < width / 2 ? left : right), 17], (y * width + x) * 4);
  }
  return { data, width, height };
}

test('la page versée en flux Flate se relit aux bonnes couleurs par pdftoppm', async () => {
  const work = mkdtempSync(path.join(tmpdir(), 'ventrel-flate-'));
  try {
    const pdf = new jsPDF({ orientation: 'landscape', unit: 'mm', format: 'a4' });
    addFlateImage(pdf, jsPDF, await rgbFlateStream(pixels(200, 100, [200, 30, 60], [10, 120, 220])), 0, 0, 297, 210);
    pdf.addPage();
    addFlateImage(pdf, jsPDF, await rgbFlateStream(pixels(30, 20, [0, 0, 0], [255, 255, 255])), 0, 0, 297, 210);
    const file = path.join(work, 'page.pdf');
    writeFileSync(file, Buffer.from(pdf.output('arraybuffer')));
    assert.match(readFileSync(file, 'latin1'), /\/Predictor 15 \/Colors 3 \/BitsPerComponent 8 \/Columns 200/);
    for (const [page, left, right] of [[1, [200, 30, 60], [10, 120, 220]], [2, [0, 0, 0], [255, 255, 255]]]) {
      execFileSync('pdftoppm', ['-r', '20', '-f', String(page), '-l', String(page), '-singlefile', file, path.join(work, `p${page}`)]);
      const ppm = readFileSync(path.join(work, `p${page}.ppm`));
      const [, widthText, heightText] = ppm.subarray(0, 20).toString('latin1').split(/\s+/);
      const width = Number(widthText);
      const offset = ppm.length - width * Number(heightText) * 3;
      const pixel = (x, y) => [...ppm.subarray(offset + (y * width + x) * 3, offset + (y * width + x) * 3 + 3)];
      const middle = Math.floor(Number(heightText) / 2);
      assert.deepEqual(pixel(Math.floor(width / 4), middle), left, `page ${page} gauche`);
      assert.deepEqual(pixel(Math.floor((3 * width) / 4), middle), right, `page ${page} droite`);
    }
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});
