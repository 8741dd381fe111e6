// Dessine le fond de l'écran de démarrage : une carte de la France assombrie, au couchant,
// tirée des tables Natural Earth (domaine public) de ../shared/data, puis mise en JPEG par
// ImageMagick (dégradés compris). Les voiles et les filtres de l'écran y sont cuits d'avance, pour
// que la première image après l'ouverture de la fenêtre n'ait rien à calculer : le fond plein
// écran voilé et désaturé, une petite copie floutée et teintée pour le pavé de l'avertissement, et
// l'ombre du pavé en neuf morceaux (border-image).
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
const shadowFile = join(outputDir, 'startup-disclaimer-shadow.png');

const WIDTH = 1920;
const HEIGHT = 1200;
// Ce que l'écran calculait à chaque image : sur la carte, deux voiles puis saturate(0.72) ; sous
// le pavé, blur(18px) saturate(1.15) de ce fond, puis la teinte du pavé. Tout est cuit ici pour
// la fenêtre par défaut ; à une autre taille, le fond « cover » garde ses voiles à quelques
// pour cent près.
const VEIL_SATURATION = 0.72;
const CARD_SATURATION = VEIL_SATURATION * 1.15;
const CARD_BLUR_CSS_PX = 18;
// Fenêtre par défaut (1400 × 900) : le fond y est réduit à 0,75 (« cover »), le flou de 18 px
// y vaut 24 px de l'image. La copie floutée est six fois plus petite : agrandie, elle ne montre
// plus ses pixels, le flou dépassant largement leur taille.
const DEFAULT_WINDOW = { width: 1400, height: 900 };
const DEFAULT_COVER_SCALE = Math.max(DEFAULT_WINDOW.width / WIDTH, DEFAULT_WINDOW.height / HEIGHT);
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

// Matrice du filtre CSS saturate(s) (poids de luminance de la spécification des filtres) ; la
// vue web l'applique aux valeurs sRGB, comme ici.
function saturate([red, green, blue], amount) {
  const luma = 0.213 * red + 0.715 * green + 0.072 * blue;
  return [luma + (red - luma) * amount, luma + (green - luma) * amount, luma + (blue - luma) * amount];
}

// Couleur droite sur couleur droite (alpha de la couche du dessus) ; mélanges dans le sRGB.
const over = (top, alpha, below) => below.map((value, index) => top[index] * alpha + value * (1 - alpha));

// Les voiles de l'écran, dans la fenêtre par défaut : un dégradé vertical et un vignetage
// circulaire jusqu'au coin le plus lointain, arrêté à 80 %. Dégradé interpolé prémultiplié.
const VEIL_COLOUR = [4, 7, 12];
const VIGNETTE_CENTRE_COLOUR = [5, 8, 14];
function veiled(pixel, viewX, viewY) {
  const radius = Math.hypot(DEFAULT_WINDOW.width / 2, DEFAULT_WINDOW.height / 2);
  const reach = Math.min(1, Math.hypot(viewX - DEFAULT_WINDOW.width / 2, viewY - DEFAULT_WINDOW.height / 2) / radius / 0.8);
  const alpha = 0.10 + (0.74 - 0.10) * reach;
  const vignette = VIGNETTE_CENTRE_COLOUR.map((value, index) =>
    (value * 0.10 * (1 - reach) + VEIL_COLOUR[index] * 0.74 * reach) / alpha);
  const shaded = over(vignette, alpha, pixel);
  return over(VEIL_COLOUR, 0.30 + (0.52 - 0.30) * (viewY / DEFAULT_WINDOW.height), shaded);
}

// Le pavé : sa teinte sur le fond resaturé, celui-ci flouté ensuite (le flou laisse une teinte
// uniforme et une matrice de couleur inchangées : l'ordre ne compte pas).
const CARD_TINT = [7, 11, 18];
const CARD_TINT_ALPHA = 0.56;

const work = mkdtempSync(join(tmpdir(), 'ventrel-background-'));
const drawnFile = drawnSource ?? join(work, 'background.png');
if (!drawnSource) drawBackground(drawnFile, work);
const drawn = execFileSync('convert', [drawnFile, '-resize', `${WIDTH}x${HEIGHT}!`, '-depth', '8', 'rgb:-'],
  { maxBuffer: WIDTH * HEIGHT * 3 + 1024 });
const background = Buffer.alloc(drawn.length);
const backdrop = Buffer.alloc(drawn.length);
const cropX = (WIDTH - DEFAULT_WINDOW.width / DEFAULT_COVER_SCALE) / 2;
for (let y = 0; y < HEIGHT; y += 1) {
  const viewY = (y + 0.5) * DEFAULT_COVER_SCALE;
  for (let x = 0; x < WIDTH; x += 1) {
    const offset = (y * WIDTH + x) * 3;
    const pixel = veiled([drawn[offset], drawn[offset + 1], drawn[offset + 2]], (x + 0.5 - cropX) * DEFAULT_COVER_SCALE, viewY);
    const screen = saturate(pixel, VEIL_SATURATION);
    const card = over(CARD_TINT, CARD_TINT_ALPHA, saturate(pixel, CARD_SATURATION));
    for (let channel = 0; channel < 3; channel += 1) {
      background[offset + channel] = Math.round(Math.min(255, Math.max(0, screen[channel])));
      backdrop[offset + channel] = Math.round(Math.min(255, Math.max(0, card[channel])));
    }
  }
}
const raw = ['-size', `${WIDTH}x${HEIGHT}`, '-depth', '8', 'rgb:-'];
execFileSync('convert', [...raw, '-strip', '-interlace', 'Plane', '-quality', '80', backgroundFile], { input: background });
execFileSync('convert', [
  ...raw, '-resize', `${WIDTH / BACKDROP_REDUCTION}x${HEIGHT / BACKDROP_REDUCTION}!`, '-blur', `0x${BACKDROP_BLUR_PX}`,
  '-strip', '-quality', '85', backdropFile,
], { input: backdrop });

// L'ombre du pavé (box-shadow: 0 24px 70px rgba(0, 0, 0, 0.5), coins de 10 px) : un rectangle à
// MARGIN_PX du bord de l'image, l'ombre d'un flou gaussien d'écart type 35 px, découpée au
// rectangle comme box-shadow. Les coins de la découpe couvrent tout ce que les coins de l'ombre
// changent (3 écarts types) ; le milieu d'un bord, partout pareil, s'étire sans erreur.
const SHADOW = { offsetYPx: 24, sigmaPx: 35, alpha: 0.5, radiusPx: 10, marginPx: 140 };
const reach = 3 * SHADOW.sigmaPx + SHADOW.radiusPx;
const slices = {
  top: SHADOW.marginPx + SHADOW.offsetYPx + reach,
  side: SHADOW.marginPx + reach,
  bottom: SHADOW.marginPx - SHADOW.offsetYPx + reach,
};
const shadowWidth = 2 * slices.side + 2;
const shadowHeight = slices.top + slices.bottom + 2;
const rectangle = (dy) => `roundrectangle ${SHADOW.marginPx},${SHADOW.marginPx + dy} ` +
  `${shadowWidth - SHADOW.marginPx - 1},${shadowHeight - SHADOW.marginPx - 1 + dy} ${SHADOW.radiusPx},${SHADOW.radiusPx}`;
const shadowAlpha = join(work, 'shadow-alpha.png');
execFileSync('convert', [
  '-size', `${shadowWidth}x${shadowHeight}`, 'xc:black', '-fill', 'white', '-draw', rectangle(SHADOW.offsetYPx),
  '-blur', `0x${SHADOW.sigmaPx}`, '-evaluate', 'multiply', String(SHADOW.alpha),
  '(', '-size', `${shadowWidth}x${shadowHeight}`, 'xc:white', '-fill', 'black', '-draw', rectangle(0), ')',
  '-compose', 'multiply', '-composite', shadowAlpha,
]);
execFileSync('convert', [
  '-size', `${shadowWidth}x${shadowHeight}`, 'xc:black', shadowAlpha, '-alpha', 'off', '-compose', 'copy_opacity',
  '-composite', '-strip', '-define', 'png:color-type=6', shadowFile,
]);
console.log(`fonds écrits : ${backgroundFile}, ${backdropFile}, ${shadowFile}`);
console.log(`ombre : inset -${SHADOW.marginPx + 1}px (bord de 1 px compris), border-image ${slices.top} ${slices.side} ` +
  `${slices.bottom} ${slices.side} / ${slices.top}px ${slices.side}px ${slices.bottom}px ${slices.side}px`);
