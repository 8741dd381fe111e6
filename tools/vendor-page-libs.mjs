// Copie les bibliothèques de la page (npm, figées par package-lock.json) dans frontend/ :
// le moteur de carte et son fil de travail, PMTiles, Turf, le modèle magnétique (mis en script
// classique par esbuild), jsPDF, pdf.js avec son fil de travail et ses polices standard, la
// feuille de style du moteur et les polices. N'écrit un fichier que
// si son contenu change, pour ne pas refaire la mise en table de la page à chaque construction.
import { build } from 'esbuild';
import { mkdir, readFile, readdir, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const modules = join(root, 'node_modules');
const page = join(root, 'frontend', 'src');

const FONT_FILES = [
  ['share-tech-mono', 'share-tech-mono-latin-400-normal.woff2'],
  ['barlow-condensed', 'barlow-condensed-latin-400-normal.woff2'],
  ['barlow-condensed', 'barlow-condensed-latin-600-normal.woff2'],
  ['barlow-semi-condensed', 'barlow-semi-condensed-latin-400-normal.woff2'],
  ['barlow-semi-condensed', 'barlow-semi-condensed-latin-600-normal.woff2'],
  ['jetbrains-mono', 'jetbrains-mono-latin-400-normal.woff2'],
  ['jetbrains-mono', 'jetbrains-mono-latin-700-normal.woff2'],
  ['noto-sans', 'noto-sans-latin-400-normal.woff2'],
  ['noto-sans', 'noto-sans-latin-700-normal.woff2'],
];

const COPIES = [
  ['maplibre-gl/dist/maplibre-gl.mjs', 'js/lib/maplibre-gl.mjs'],
  ['maplibre-gl/dist/maplibre-gl-worker.mjs', 'js/lib/maplibre-gl-worker.mjs'],
  ['maplibre-gl/dist/maplibre-gl.css', 'css/vendor/maplibre-gl.css'],
  ['pmtiles/dist/pmtiles.js', 'js/lib/pmtiles.js'],
  ['@turf/turf/turf.min.js', 'js/lib/turf.min.js'],
  // Script classique (global « jspdf ») chargé à la première création d'un PDF.
  ['jspdf/dist/jspdf.umd.min.js', 'js/lib/jspdf.umd.min.js'],
  // Visionneuse sur canevas : construction « legacy », car la moderne exige des fonctions du
  // langage trop récentes pour les vues web mobiles ; le fil de travail reste à côté du module.
  ['pdfjs-dist/legacy/build/pdf.min.mjs', 'js/lib/pdfjs/pdf.min.mjs'],
  ['pdfjs-dist/legacy/build/pdf.worker.min.mjs', 'js/lib/pdfjs/pdf.worker.min.mjs'],
  ...FONT_FILES.map(([family, file]) => [`@fontsource/${family}/files/${file}`, `fonts/${file}`]),
];

async function writeIfChanged(target, content) {
  const previous = await readFile(target).catch(() => null);
  if (previous && Buffer.compare(previous, content) === 0) return false;
  await mkdir(dirname(target), { recursive: true });
  await writeFile(target, content);
  return true;
}

// Le modèle magnétique est un module CommonJS : la page le lit comme global « geomagnetism ».
async function geomagnetismScript() {
  const result = await build({
    entryPoints: [join(modules, 'geomagnetism', 'index.js')],
    bundle: true,
    format: 'iife',
    globalName: 'geomagnetism',
    platform: 'browser',
    minify: true,
    legalComments: 'inline',
    write: false,
    logLevel: 'error',
  });
  return Buffer.from(result.outputFiles[0].contents);
}

// Polices standard de pdf.js (les 14 polices de base non incluses dans un PDF), dossier entier.
async function pdfStandardFontCopies() {
  const folder = 'pdfjs-dist/standard_fonts';
  const names = (await readdir(join(modules, folder))).sort();
  return names.map((name) => [`${folder}/${name}`, `js/lib/pdfjs/standard_fonts/${name}`]);
}

async function main() {
  let written = 0;
  for (const [source, target] of [...COPIES, ...(await pdfStandardFontCopies())]) {
    if (await writeIfChanged(join(page, target), await readFile(join(modules, source)))) written += 1;
  }
  if (await writeIfChanged(join(page, 'js/lib/geomagnetism.js'), await geomagnetismScript())) written += 1;
  if (written > 0) console.log(`[vendor] ${written} fichier(s) de bibliothèque mis à jour`);
}

main().catch((error) => {
  console.error('[vendor] copie des bibliothèques impossible :', error.message);
  process.exit(1);
});
