// Pictogrammes de la carte : chaque dessin SVG de frontend/data/icones/svg/ est tramé en PNG à
// la même place sous frontend/data/icones/ (rsvg-convert, paquet Debian librsvg2-bin), puis la
// table des icônes d'aérodrome est réécrite depuis ses treize PNG. Les plaques et pictogrammes du
// menu circulaire (frontend/src/img/svg/) le sont de même sous frontend/src/img/. Les PNG et la
// table sont gardés dans le dépôt : la construction n'a pas besoin de rsvg-convert.
//   node tools/make-icons.mjs

import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = join(dirname(fileURLToPath(import.meta.url)), '..');
const icons = join(repo, 'frontend/data/icones');
const pageImages = join(repo, 'frontend/src/img');
// Dossier des dessins et dossier de leurs PNG.
const DRAWING_FOLDERS = [[join(icons, 'svg'), icons], [join(pageImages, 'svg'), pageImages]];
const table = join(repo, 'frontend/src/js/generated/aptIconData.js');

// Clé de la table et fichier source, dans l'ordre de la table.
export const APT_ICON_FILES = [
  ['aptPavedCivil', 'piste-dur-civil.png'],
  ['aptPavedMilitary', 'piste-dur-militaire.png'],
  ['aptPavedMixed', 'piste-dur-civile-militaire.png'],
  ['aptUnpavedCivil', 'bande-civile.png'],
  ['aptUnpavedMilitary', 'bande-militaire.png'],
  ['aptUnpavedMixed', 'bande-civile-militaire.png'],
  ['aptHeliportCivil', 'heliport-civil.png'],
  ['aptHeliportMilitary', 'heliport-militaire.png'],
  ['aptHeliportMixed', 'heliport-civil-militaire.png'],
  ['aptSeaplaneCivil', 'hydro-aerodrome-civil.png'],
  ['aptSeaplaneMilitary', 'hydro-aerodrome-militaire.png'],
  ['aptSeaplaneMixed', 'hydro-aerodrome-civil-militaire.png'],
  ['aptPrivate', 'prive.png'],
];

function svgFiles(folder) {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return svgFiles(path);
    return entry.name.endsWith('.svg') ? [path] : [];
  });
}

function rasterise() {
  for (const [drawings, output] of DRAWING_FOLDERS) {
    for (const svg of svgFiles(drawings)) {
      const png = join(output, relative(drawings, svg)).replace(/\.svg$/, '.png');
      mkdirSync(dirname(png), { recursive: true });
      execFileSync('rsvg-convert', ['--format=png', '--output', png, svg]);
    }
  }
}

function writeTable() {
  const lines = APT_ICON_FILES.map(([key, file]) => {
    const data = readFileSync(join(icons, file)).toString('base64');
    return `  ${key}: 'data:image/png;base64,${data}',`;
  });
  mkdirSync(dirname(table), { recursive: true });
  const header = '// Fichier produit par tools/make-icons.mjs depuis frontend/data/icones/ : ne pas modifier.';
  writeFileSync(table, `${header}\n\nexport const APT_ICON_DATA = Object.freeze({\n${lines.join('\n')}\n});\n`);
}

rasterise();
writeTable();
