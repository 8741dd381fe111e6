// Regroupe le chemin de démarrage de la page (le module `boot` et tout ce qu'il importe
// statiquement) en un seul fichier, pour que l'avertissement n'attende plus la soixantaine de
// requêtes en cascade des modules. Les sources restent telles quelles : la construction écrit une
// surcouche que embed-assets met à la place des fichiers de même clé.
//   src/js/boot.js   le paquet ; chaque module y garde son `import.meta.url` d'origine ;
//   src/js/…/X.js    pour chaque autre module du paquet, un relais de ses exports.
// Les relais gardent une seule instance par module : `app`, ses modules et les essais qui
// importent `./src/js/state.js` ou `./src/js/i18n.js` retrouvent l'instance du démarrage. Ils
// visent le paquet par l'adresse exacte que « index.html » lui donne (requête comprise), sans
// quoi le navigateur en ferait une seconde instance.
// Les imports dynamiques (`app`, le moteur de carte) restent des modules chargés pendant la
// lecture de l'avertissement. Usage : node tools/bundle-boot-path.mjs DOSSIER_PAGE SURCOUCHE
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { build } from 'esbuild';

const ENTRY = 'src/js/boot.js';

const [pageDir, overlayDir] = process.argv.slice(2).map((dir) => dir && path.resolve(dir));
if (!pageDir || !overlayDir) {
  console.error('usage : node tools/bundle-boot-path.mjs DOSSIER_PAGE SURCOUCHE');
  process.exit(2);
}

const bundleDir = path.dirname(path.join(pageDir, ENTRY));
// L'adresse du module d'entrée dans le document, avec sa requête (« ?v=… ») s'il en a une.
const documentEntry = readFileSync(path.join(pageDir, 'index.html'), 'utf8')
  .match(new RegExp(`<script type="module" src="${ENTRY.replaceAll('.', '\\.')}(\\?[^"]*)?"`));
if (!documentEntry) {
  console.error(`index.html ne charge pas ${ENTRY}`);
  process.exit(1);
}
const entryQuery = documentEntry[1] ?? '';
const relativeImport = (fromDir, file) => {
  const relative = path.relative(fromDir, file).split(path.sep).join('/');
  return relative.startsWith('.') ? relative : `./${relative}`;
};

// Les imports dynamiques ne font pas partie du démarrage : ils restent des modules à part,
// visés depuis l'emplacement du paquet.
const keepDynamicImports = {
  name: 'imports-dynamiques',
  setup(builder) {
    builder.onResolve({ filter: /.*/ }, (args) => {
      if (args.kind !== 'dynamic-import') return undefined;
      return { path: relativeImport(bundleDir, path.resolve(args.resolveDir, args.path)), external: true };
    });
  },
};

// Dans le paquet, `import.meta.url` serait l'adresse du paquet : chaque module garde la sienne.
const ownModuleUrl = {
  name: 'adresse-du-module',
  setup(builder) {
    builder.onLoad({ filter: /\.js$/ }, (args) => {
      const source = readFileSync(args.path, 'utf8');
      if (!source.includes('import.meta.url')) return undefined;
      const own = JSON.stringify(relativeImport(bundleDir, args.path));
      return { contents: source.replaceAll('import.meta.url', `new URL(${own}, import.meta.url).href`), loader: 'js' };
    });
  },
};

const common = { absWorkingDir: pageDir, bundle: true, format: 'esm', charset: 'utf8', logLevel: 'error', write: false };

// Le graphe statique du démarrage, puis les noms exportés par chacun de ses modules.
const graph = await build({ ...common, entryPoints: [ENTRY], metafile: true, plugins: [keepDynamicImports] });
const modules = Object.keys(graph.metafile.inputs).map((input) => path.resolve(pageDir, input));
const surveyed = await build({
  ...common,
  entryPoints: modules,
  outdir: path.join(pageDir, '.exports'),
  outbase: pageDir,
  metafile: true,
  plugins: [keepDynamicImports],
});
const exportsOf = new Map(
  Object.values(surveyed.metafile.outputs)
    .filter((output) => output.entryPoint)
    .map((output) => [path.resolve(pageDir, output.entryPoint), output.exports]),
);

// Chaque module exporte depuis le paquet sous un nom propre : « m<numéro>$<nom> ». `boot` vient
// en tête : les modules s'évaluent alors dans l'ordre de ses imports, comme sans paquet.
const entry = path.resolve(pageDir, ENTRY);
const ordered = [entry, ...modules.filter((file) => file !== entry).sort()];
// Le paquet tient la place de `boot` : ses exports gardent leur nom.
const alias = (index, name) => (index === 0 ? name : `m${index}$${name}`);
const entryLines = ordered.map((file, index) => {
  const names = exportsOf.get(file) ?? [];
  const specifier = JSON.stringify(relativeImport(pageDir, file));
  if (names.length === 0) return `import ${specifier};`;
  return `export { ${names.map((name) => `${name} as ${alias(index, name)}`).join(', ')} } from ${specifier};`;
});

const bundled = await build({
  ...common,
  stdin: { contents: entryLines.join('\n'), resolveDir: pageDir, sourcefile: 'chemin-de-demarrage.js', loader: 'js' },
  outfile: path.join(pageDir, ENTRY),
  plugins: [keepDynamicImports, ownModuleUrl],
});

rmSync(overlayDir, { recursive: true, force: true });
const write = (key, text) => {
  const target = path.join(overlayDir, key);
  mkdirSync(path.dirname(target), { recursive: true });
  writeFileSync(target, text);
};
write(ENTRY, `// Produit par tools/bundle-boot-path.mjs : ne pas modifier.\n${bundled.outputFiles[0].text}`);
ordered.forEach((file, index) => {
  if (index === 0) return;
  const key = path.relative(pageDir, file).split(path.sep).join('/');
  const names = exportsOf.get(file) ?? [];
  const from = JSON.stringify(relativeImport(path.dirname(file), path.join(pageDir, ENTRY)) + entryQuery);
  const body = names.length === 0
    ? `import ${from};`
    : `export { ${names.map((name) => `${alias(index, name)} as ${name}`).join(', ')} } from ${from};`;
  write(key, `// Relais produit par tools/bundle-boot-path.mjs : le module vit dans le paquet du démarrage.\n${body}\n`);
});
console.log(`[paquet] ${ordered.length} modules du démarrage en ${ENTRY}`);
