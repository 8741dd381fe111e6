// Construit la distribution de démonstration : le paquet mondial, le paquet France et les
// polices de la carte OACI avec leur « oaci-manifest.json » (tailles et SHA-256), les données
// aéronautiques avec leur « aero-manifest.json », et les exports openAIP de la France.
// Données de démonstration — pas pour la navigation.
//
//   node tools/demo-distribution/make-demo-distribution.mjs OUTILS ETOPO5 SORTIE
//
// OUTILS : dossier des programmes construits (make-relief, make-terrain-archives,
// make-glyph-ranges) ; ETOPO5 : la grille de ferret-datasets ; SORTIE : dossier écrit à neuf.

import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, mkdirSync, readdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { writeDemoVectors } from '../demo-chart-data/vectors.mjs';

export const DEMONSTRATION = 'données de démonstration — pas pour la navigation';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

// Boîte de la France (Corse comprise) : tuiles du pays et relief précalculé.
export const FRANCE_BOX = [-5.5, 41, 10, 51.5];
const WORLD_BOX = [-180, -85.0511, 180, 85.0511];
// Relief précalculé du pays : niveaux 6 à 9 seulement (6 à 11 pèserait environ 600 Mo) ; au-delà
// la carte agrandit les tuiles du niveau 9.
const COUNTRY_RELIEF_ZOOMS = [6, 9];
const GLYPH_FONTS = ['Noto Sans Regular', 'Noto Sans Bold', 'Noto Sans Italic'];
const GLYPH_RANGES = ['0-255', '256-511', '512-767', '768-1023', '8192-8447'];
const OPENAIP_LAYERS = ['asp', 'apt', 'nav', 'rpp', 'obs', 'hot'];

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

const execFileAsync = promisify(execFile);

async function run(tool, args) {
  try {
    await execFileAsync(tool, args, { maxBuffer: 16 * 1024 * 1024 });
  } catch (error) {
    throw new Error(`${basename(tool)} : ${error.stderr?.trim() || error.message}`);
  }
}

// Copie `source` sous la clé `key` de la distribution et rend l'entrée du manifeste.
function publish(base, source, key, file = basename(source)) {
  const target = join(base, ...key.split('/'));
  mkdirSync(dirname(target), { recursive: true });
  if (resolve(source) !== resolve(target)) copyFileSync(source, target);
  const bytes = readFileSync(target);
  return { file, key, size: bytes.length, sha256: sha256(bytes) };
}

// Version d'un paquet : empreinte de ses fichiers, pour qu'un changement de données soit vu
// comme une nouvelle version par une installation existante.
const packageVersion = (artifacts) =>
  `demo-${sha256(artifacts.map((a) => `${a.key}:${a.sha256}`).join('\n')).slice(0, 12)}`;

export async function makeDemoDistribution({ tools, etopo5, output }) {
  const out = resolve(output);
  const work = `${out}.work`;
  rmSync(work, { recursive: true, force: true });
  mkdirSync(work, { recursive: true });
  const base = join(work, 'oaci', 'v1');
  const scratch = join(work, 'scratch');
  mkdirSync(scratch, { recursive: true });

  // Cartes vectorielles, relief (monde aux niveaux 0 à 5 depuis le relief embarqué, France depuis
  // ses cellules) et polices, menés de front.
  const empty = join(scratch, 'sans-cellules');
  const cells = join(scratch, 'cellules');
  const glyphs = join(scratch, 'polices');
  mkdirSync(empty);
  const [vectors] = await Promise.all([
    writeDemoVectors(join(scratch, 'vectors')),
    run(join(tools, 'make-terrain-archives'), [empty, join(scratch, 'terrain_world_v1_terrarium.pmtiles'),
      join(scratch, 'terrain_world_v1_hypsometric.pmtiles'), '0', '5', ...WORLD_BOX.map(String)]),
    (async () => {
      await run(join(tools, 'make-relief'), ['cells', etopo5, join(root, 'tools', 'relief', 'srtm3'), cells,
        ...FRANCE_BOX.map(String)]);
      await run(join(tools, 'make-terrain-archives'), [cells, join(scratch, 'terrain_fr_v1_terrarium.pmtiles'),
        join(scratch, 'terrain_fr_v1_hypsometric.pmtiles'), ...COUNTRY_RELIEF_ZOOMS.map(String), ...FRANCE_BOX.map(String)]);
    })(),
    run(join(tools, 'make-glyph-ranges'), [glyphs, ...GLYPH_RANGES]),
  ]);
  const byRole = (role) => vectors.filter((v) => v.role === role).map((v) => join(scratch, 'vectors', v.file));

  const world = {
    pmtiles: publish(base, byRole('world')[0], 'world/world.pmtiles'),
    terrainRasters: {
      terrarium: publish(base, join(scratch, 'terrain_world_v1_terrarium.pmtiles'), 'world/terrain_world_v1_terrarium.pmtiles'),
      hypsometric: publish(base, join(scratch, 'terrain_world_v1_hypsometric.pmtiles'), 'world/terrain_world_v1_hypsometric.pmtiles'),
    },
  };
  const worldVersion = packageVersion([world.pmtiles, world.terrainRasters.terrarium, world.terrainRasters.hypsometric]);

  const country = (key) => `countries/FR/${key}`;
  const france = {
    pmtiles: publish(base, byRole('country')[0], country('fr.pmtiles')),
    terrain: readdirSync(cells).sort().map((name) => publish(base, join(cells, name), country(`terrain/${name}`))),
    terrainRasters: {
      terrarium: publish(base, join(scratch, 'terrain_fr_v1_terrarium.pmtiles'), country('terrain_fr_v1_terrarium.pmtiles')),
      hypsometric: publish(base, join(scratch, 'terrain_fr_v1_hypsometric.pmtiles'), country('terrain_fr_v1_hypsometric.pmtiles')),
    },
    agglomerations: [...byRole('agglomerations-medium'), ...byRole('agglomerations-large')]
      .map((path) => publish(base, path, country(basename(path)))),
    peak: publish(base, byRole('peaks')[0], country(basename(byRole('peaks')[0]))),
    railway: publish(base, byRole('railways')[0], country(basename(byRole('railways')[0]))),
  };
  const franceArtifacts = [france.pmtiles, ...france.terrain, france.terrainRasters.terrarium,
    france.terrainRasters.hypsometric, ...france.agglomerations, france.peak, france.railway];

  const fonts = GLYPH_FONTS.flatMap((font) => GLYPH_RANGES.map((range) => {
    const { key, size, sha256: digest } = publish(base, join(glyphs, font, `${range}.pbf`), `fonts/${font}/${range}.pbf`);
    return { font, range, key, size, sha256: digest };
  }));

  const manifest = {
    schemaVersion: 3,
    demonstration: DEMONSTRATION,
    world: {
      version: worldVersion,
      sourceBuild: `ventrel-demo ${worldVersion}`,
      minZoom: 0,
      maxZoom: 5,
      bounds: [-180, -85.05112878, 180, 85.05112878],
      ...world,
    },
    countries: { FR: { version: packageVersion(franceArtifacts), ...france } },
    fonts,
  };
  writeFileSync(join(base, 'oaci-manifest.json'), `${JSON.stringify(manifest, null, 2)}\n`);

  // Données aéronautiques : le manifeste de démonstration et ses fichiers, tels que la page les livre.
  const aeroManifestText = readFileSync(join(root, 'tools', 'demo-aero-data', 'aero-manifest.json'));
  writeFileSync(join(base, 'aero-manifest.json'), aeroManifestText);
  for (const pkg of Object.values(JSON.parse(aeroManifestText).countries ?? {})) {
    for (const entry of pkg.files ?? []) {
      const published = publish(base, join(root, 'frontend', 'data', basename(entry.path)), entry.path);
      if (published.sha256 !== entry.sha256) throw new Error(`aero-manifest.json : empreinte périmée pour ${entry.path}`);
    }
  }
  // Exports openAIP : les six calques que l'export public publie.
  for (const layer of OPENAIP_LAYERS) {
    publish(join(work, 'openaip-system-exports'), join(root, 'frontend', 'data', `fr_${layer}.geojson`), `fr_${layer}.geojson`);
  }

  rmSync(scratch, { recursive: true, force: true });
  rmSync(out, { recursive: true, force: true });
  renameSync(work, out);
  return { manifest };
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [tools, etopo5, output] = process.argv.slice(2);
  if (!output) {
    console.error('usage : node tools/demo-distribution/make-demo-distribution.mjs OUTILS ETOPO5 SORTIE');
    process.exit(2);
  }
  const started = Date.now();
  await makeDemoDistribution({ tools: resolve(tools), etopo5: resolve(etopo5), output });
  console.log(`[démonstration] distribution écrite : ${resolve(output)} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
}
