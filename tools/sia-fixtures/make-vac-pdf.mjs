// Petite carte VAC d'essai : un PDF d'une page A5 avec une couche de texte en français
// (police Helvetica, codage WinAnsi). Usage : node make-vac-pdf.mjs sortie.pdf [OACI]
import { writeFileSync } from 'node:fs';

const [output, icao = 'LFBO'] = process.argv.slice(2);
if (!output) {
  console.error('usage : node make-vac-pdf.mjs sortie.pdf [OACI]');
  process.exit(1);
}

// Texte PDF entre parenthèses : barres obliques inverses et parenthèses échappées.
const pdfString = (text) => `(${text.replace(/[\\()]/g, (c) => `\\${c}`)})`;

const lines = [
  `AD 2 ${icao} - CARTE D'APPROCHE À VUE`,
  'Données de démonstration — pas pour la navigation',
  'Altitude de l\'aérodrome : 499 ft - Fréquence : 118,100',
];
const content = ['BT', '/F1 14 Tf', '40 360 Td', '18 TL']
  .concat(lines.map((line) => `${pdfString(line)} '`))
  .concat(['ET'])
  .join('\n');
// WinAnsi : les lettres accentuées de ces lignes sont dans Latin-1, le tiret cadratin en 0x97.
const contentBytes = Buffer.from(content.replace(/—/g, '\x97'), 'latin1');

const objects = [
  '<< /Type /Catalog /Pages 2 0 R >>',
  '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
  '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 420 595] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>',
  '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
  null,
];

const chunks = [Buffer.from('%PDF-1.4\n%\xE2\xE3\xCF\xD3\n', 'latin1')];
let length = chunks[0].length;
const offsets = [];
objects.forEach((body, index) => {
  offsets.push(length);
  const head = Buffer.from(`${index + 1} 0 obj\n`, 'latin1');
  const inner = body === null
    ? Buffer.concat([Buffer.from(`<< /Length ${contentBytes.length} >>\nstream\n`, 'latin1'), contentBytes,
      Buffer.from('\nendstream', 'latin1')])
    : Buffer.from(body, 'latin1');
  const piece = Buffer.concat([head, inner, Buffer.from('\nendobj\n', 'latin1')]);
  chunks.push(piece);
  length += piece.length;
});
const xref = [`xref\n0 ${objects.length + 1}\n`, '0000000000 65535 f \n']
  .concat(offsets.map((offset) => `${String(offset).padStart(10, '0')} 00000 n \n`))
  .join('');
chunks.push(Buffer.from(`${xref}trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${length}\n%%EOF\n`,
  'latin1'));
writeFileSync(output, Buffer.concat(chunks));
