import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { deflateSync } from 'node:zlib';

import { jsPDF } from 'jspdf';

import { addPngImage, pngStream } from '../../src/js/print/PngPassThrough.js';

const CRC = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  let c = 0xffffffff;
  for (const byte of body) c = CRC[(c ^ byte) & 0xff] ^ (c >>> 8);
  const head = Buffer.alloc(4);
  head.writeUInt32BE(data.length);
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE((c ^ 0xffffffff) >>> 0);
  return Buffer.concat([head, body, tail]);
}

// PNG de largeur × hauteur, moitié gauche `left`, moitié droite `right`, filtre Sub sur chaque ligne,
// IDAT coupé en deux morceaux (comme le font les encodeurs sur les grandes images).
function stripedPng(width, height, left, right, { colourType = 2 } = {}) {
  const channels = colourType === 6 ? 4 : 3;
  const rows = [];
  for (let y = 0; y < height; y += 1) {
    const row = Buffer.alloc(1 + width * channels);
    row[0] = 1;
    let previous = [0, 0, 0, 0];
    for (let x = 0; x < width; x += 1) {
      const colour = [...(x < width / 2 ? left : right), 255].slice(0, channels);
      colour.forEach((value, c) => { row[1 + x * channels + c] = (value - previous[c] + 256) & 0xff; });
      previous = colour;
    }
    rows.push(row);
  }
  const idat = deflateSync(Buffer.concat(rows));
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = colourType;
  const half = Math.floor(idat.length / 2);
  return new Uint8Array(Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
    chunk('IDAT', idat.subarray(0, half)), chunk('IDAT', idat.subarray(half)), chunk('IEND', Buffer.alloc(0)),
  ]));
}

describe('PNG versé tel quel dans le PDF', () => {
  test('lecture de l’en-tête et des IDAT ; ce qui ne se verse pas rend null', () => {
    const png = stripedPng(40, 10, [200, 30, 60], [10, 120, 220]);
    const stream = pngStream(png);
    assert.deepEqual([stream.width, stream.height, stream.colours], [40, 10, 3]);
    const cases = [
      ['alpha', stripedPng(4, 4, [1, 2, 3], [4, 5, 6], { colourType: 6 })],
      ['tronqué', png.subarray(0, png.length - 30)],
      ['pas un PNG', new Uint8Array(64)],
      ['entrelacé', (() => { const copy = png.slice(); copy[28] = 1; return copy; })()],
    ];
    for (const [label, bytes] of cases) assert.equal(pngStream(bytes), null, label);
  });

  test('pdftoppm relit les couleurs de l’image versée', () => {
    const work = mkdtempSync(path.join(tmpdir(), 'ventrel-png-'));
    try {
      const pdf = new jsPDF({ orientation: 'landscape', unit: 'mm', format: 'a4' });
      assert.equal(addPngImage(pdf, jsPDF, stripedPng(200, 100, [200, 30, 60], [10, 120, 220]), 0, 0, 297, 210, 'FAST'), true);
      pdf.addPage();
      assert.equal(addPngImage(pdf, jsPDF, stripedPng(20, 10, [1, 2, 3], [4, 5, 6], { colourType: 6 }), 0, 0, 297, 210, 'FAST'), false);
      const file = path.join(work, 'page.pdf');
      writeFileSync(file, Buffer.from(pdf.output('arraybuffer')));
      assert.match(readFileSync(file, 'latin1'), /\/Predictor 15 \/Colors 3 \/BitsPerComponent 8 \/Columns 200/);
      execFileSync('pdftoppm', ['-r', '20', '-f', '1', '-l', '1', '-singlefile', file, path.join(work, 'page')]);
      const ppm = readFileSync(path.join(work, 'page.ppm'));
      const [, widthText, heightText] = ppm.subarray(0, 20).toString('latin1').split(/\s+/);
      const width = Number(widthText);
      const offset = ppm.length - width * Number(heightText) * 3;
      const pixel = (x, y) => [...ppm.subarray(offset + (y * width + x) * 3, offset + (y * width + x) * 3 + 3)];
      const middle = Math.floor(Number(heightText) / 2);
      assert.deepEqual(pixel(Math.floor(width / 4), middle), [200, 30, 60]);
      assert.deepEqual(pixel(Math.floor((3 * width) / 4), middle), [10, 120, 220]);
    } finally {
      rmSync(work, { recursive: true, force: true });
    }
  });
});
