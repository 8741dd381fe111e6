// Dessine le fond de l'écran de démarrage : une carte de la France assombrie, au couchant,
// tirée des tables Natural Earth (domaine public) de ../shared/data, puis mise en JPEG par
// ImageMagick (dégradés compris). Les filtres de l'écran y sont cuits d'avance, pour que la
// première image après l'ouverture de la fenêtre n'ait aucun filtre à calculer : le fond plein
// écran désaturé, et une petite copie floutée pour le pavé de l'avertissement.
// Usage : node tools/make-startup-background.mjs [--from IMAGE] [dossier] ; avec --from, les
// filtres sont cuits sur une image déjà dessinée (celle d'avant, par exemple), sans redessiner.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const dataDir = join(root, '..', 'shared', 'data');
const args = process.argv.slice(2);
const fromIndex = args.indexOf('--from');
const drawnSource = fromIndex >= 0 ? args.splice(fromIndex, 2)[1] : null;
const outputDir = args[0] ?? join(root, 'frontend', 'src', 'img');
const backgroundFile = join(outputDir, 'startup-disclaimer-background.jpg');
const backdropFile = join(outputDir, 'startup-disclaimer-backdrop.jpg');

const WIDTH = 1920;
const HEIGHT = 1200;
// Ce que l'écran appliquait à chaque image : saturate(0.72) sur le fond, et sous le pavé
// blur(18px) saturate(1.15) de ce fond déjà désaturé.
const VEIL_SATURATION = 0.72;
const CARD_SATURATION = VEIL_SATURATION * 1.15;
const CARD_BLUR_CSS_PX = 18;
// Fenêtre par défaut (1400 × 900) : le fond y est réduit à 0,75 (« cover »), le flou de 18 px
// y vaut 24 px de l'image. La copie floutée est six fois plus petite : agrandie, elle ne montre
// plus ses pixels, le flou dépassant largement leur taille.
const DEFAULT_COVER_SCALE = Math.max(1400 / WIDTH, 900 / HEIGHT);
const BACKDROP_REDUCTION = 6;
const BACKDROP_BLUR_PX = CARD_BLUR_CSS_PX / DEFAULT_COVER_SCALE / BACKDROP_REDUCTION;
const BOUNDS = { west: -7.5, east: 12.5, south: 40.2, north: 52.4 };

const mercatorY = (lat) => Math.log(Math.tan(Math.PI / 4 + (lat * Math.PI) / 360));
const top = mercatorY(BOUNDS.north);
const bottom = mercatorY(BOUNDS.south);

function project([lon, lat]) {
  const x = ((lon - BOUNDS.west) / (BOUNDS.east - BOUNDS.west)) * WIDTH;
  const y = ((top - mercatorY(lat)) / (top - bottom)) * HEIGHT;
  return `${x.toFixed(1)},${y.toFixed(1)}`;
}

function drawBackground(drawnFile, work) {
  const readGeojson = (name) => JSON.parse(readFileSync(join(dataDir, name), 'utf8')).features;
  const ringPath = (ring) => `M${ring.map(project).join('L')}Z`;
  const linePath = (line) => `M${line.map(project).join('L')}`;

  function polygons(geometry) {
    if (geometry.type === 'Polygon') return [geometry.coordinates];
    if (geometry.type === 'MultiPolygon') return geometry.coordinates;
    return [];
  }

  function lines(geometry) {
    if (geometry.type === 'LineString') return [geometry.coordinates];
    if (geometry.type === 'MultiLineString') return geometry.coordinates;
    return [];
  }

  function geometryBounds(geometry) {
    const points = JSON.stringify(geometry.coordinates).match(/-?\d+(\.\d+)?(e-?\d+)?,-?\d+(\.\d+)?(e-?\d+)?/g) ?? [];
    const pairs = points.map((pair) => pair.split(',').map(Number));
    const lons = pairs.map(([lon]) => lon);
    const lats = pairs.map(([, lat]) => lat);
    return [Math.min(...lons), Math.min(...lats), Math.max(...lons), Math.max(...lats)];
  }

  function nearFrance(feature) {
    const [west, south, east, north] = feature.bbox ?? geometryBounds(feature.geometry);
    return east > BOUNDS.west - 5 && west < BOUNDS.east + 5 && north > BOUNDS.south - 5 && south < BOUNDS.north + 5;
  }

  const countries = readGeojson('ne_50m_admin_0_map_units.geojson').filter((f) => nearFrance(f));
  const land = countries.flatMap((f) => polygons(f.geometry)).map((p) => p.map(ringPath).join('')).join('');
  const france = countries.filter((f) => f.properties.ADM0_A3 === 'FRA')
    .flatMap((f) => polygons(f.geometry)).map((p) => p.map(ringPath).join('')).join('');
  const lakes = readGeojson('ne_50m_lakes.geojson').filter((f) => nearFrance(f))
    .flatMap((f) => polygons(f.geometry)).map((p) => p.map(ringPath).join('')).join('');
  const rivers = readGeojson('ne_50m_rivers_lake_centerlines.geojson').filter((f) => nearFrance(f))
    .flatMap((f) => lines(f.geometry)).map(linePath).join('');
  const towns = readGeojson('ne_50m_populated_places_simple.geojson')
    .map((f) => f.geometry.coordinates)
    .filter(([lon, lat]) => lon > BOUNDS.west && lon < BOUNDS.east && lat > BOUNDS.south && lat < BOUNDS.north)
    .map((point) => project(point).split(',').map(Number));

  const graticule = [];
  for (let lon = -6; lon <= 12; lon += 2) graticule.push(linePath([[lon, BOUNDS.south], [lon, BOUNDS.north]]));
  for (let lat = 41; lat <= 52; lat += 1) graticule.push(linePath([[BOUNDS.west, lat], [BOUNDS.east, lat]]));

  // Une navigation de démonstration : Marseille, Montélimar, Lyon, Dijon, Paris.
  const route = linePath([[5.22, 43.44], [4.74, 44.56], [4.94, 45.73], [5.09, 47.27], [2.38, 48.72]]);

  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="${WIDTH}" height="${HEIGHT}">
  <path d="${land}" fill="#24303c" fill-opacity="0.85" stroke="#5d6b78" stroke-width="1.2" fill-rule="evenodd"/>
  <path d="${france}" fill="#2e3a44" stroke="#8794a0" stroke-width="1.6" fill-rule="evenodd"/>
  <path d="${lakes}" fill="#1a2a40" stroke="#3f5a78" stroke-width="0.8"/>
  <path d="${rivers}" fill="none" stroke="#3f6488" stroke-width="1.3" stroke-opacity="0.8"/>
  <path d="${graticule.join('')}" fill="none" stroke="#9fb4c8" stroke-width="0.7" stroke-opacity="0.18"/>
  ${towns.map(([x, y]) => `<circle cx="${x}" cy="${y}" r="3.2" fill="#d8c7a0" fill-opacity="0.55"/>`).join('')}
  <path d="${route}" fill="none" stroke="#ff00ff" stroke-width="4" stroke-opacity="0.55" stroke-linejoin="round"/>
  </svg>`;

  const svgFile = join(work, 'background.svg');
  writeFileSync(svgFile, svg);
  // Les dégradés sont faits par ImageMagick : son moteur SVG ne les dessine pas.
  execFileSync('convert', [
    '-size', `${WIDTH}x${HEIGHT}`, 'gradient:#0b1526-#6e3c30',
    '-background', 'none', svgFile, '-composite',
    // Lueur du couchant : un disque flou, dessiné petit puis agrandi.
    '(', '-size', `${WIDTH / 8}x${HEIGHT / 8}`, 'xc:none', '-fill', 'rgba(240,138,60,0.6)',
    '-draw', `circle ${WIDTH * 0.78 / 8},${HEIGHT * 1.05 / 8} ${WIDTH * 0.78 / 8 + 70},${HEIGHT * 1.05 / 8}`,
    '-blur', '0x28', '-resize', `${WIDTH}x${HEIGHT}!`, ')',
    '-compose', 'screen', '-composite', drawnFile,
  ]);
}

// Matrice du filtre CSS saturate(s) (poids de luminance de la spécification des filtres),
// appliquée aux valeurs sRGB comme le fait la vue web.
function saturateMatrix(amount) {
  const luma = [0.213, 0.715, 0.072];
  return [0, 1, 2].flatMap((row) => luma.map((weight, column) =>
    (weight + (row === column ? 1 - weight : -weight) * amount).toFixed(5))).join(' ');
}

const work = mkdtempSync(join(tmpdir(), 'ventrel-background-'));
const drawnFile = drawnSource ?? join(work, 'background.png');
if (!drawnSource) drawBackground(drawnFile, work);
execFileSync('convert', [
  drawnFile, '-color-matrix', saturateMatrix(VEIL_SATURATION),
  '-strip', '-interlace', 'Plane', '-quality', '72', backgroundFile,
]);
execFileSync('convert', [
  drawnFile, '-color-matrix', saturateMatrix(CARD_SATURATION),
  '-resize', `${WIDTH / BACKDROP_REDUCTION}x${HEIGHT / BACKDROP_REDUCTION}!`, '-blur', `0x${BACKDROP_BLUR_PX}`,
  '-strip', '-quality', '85', backdropFile,
]);
console.log(`fonds écrits : ${backgroundFile}, ${backdropFile}`);
