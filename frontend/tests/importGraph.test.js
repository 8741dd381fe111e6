import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { build } from 'esbuild';

// Graphe des imports statiques de la page (`import … from`, `export … from`, specifiers
// relatifs), lu par l'analyseur d'esbuild : ni commentaire ni texte ne comptent. Les imports
// dynamiques n'en sont pas (ils ne s'évaluent qu'à l'appel) ; `lib/` est produit par la construction.
const PAGE_JS = fileURLToPath(new URL('../src/js/', import.meta.url));
const GENERATED = path.join(PAGE_JS, 'lib');

function pageModules(dir = PAGE_JS) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return full === GENERATED ? [] : pageModules(full);
    return /\.m?js$/.test(entry.name) ? [full] : [];
  });
}

async function staticImportGraph(files) {
  const edges = new Map(files.map((file) => [file, new Set()]));
  const recordImports = {
    name: 'graphe-des-imports',
    setup(builder) {
      builder.onResolve({ filter: /.*/ }, (args) => {
        if (args.kind === 'entry-point') return undefined;
        if (args.kind === 'import-statement' && /^\.\.?\//.test(args.path)) {
          edges.get(args.importer)?.add(path.resolve(args.resolveDir, args.path.replace(/[?#].*$/, '')));
        }
        return { path: args.path, external: true };
      });
    },
  };
  await build({ entryPoints: files, bundle: true, write: false, outdir: 'graphe', format: 'esm', logLevel: 'silent', plugins: [recordImports] });
  return edges;
}

// Un cercle par composante fortement connexe (Tarjan), lu en suivant ses arêtes : « a → b → a ».
export function importCycles(edges) {
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const components = [];
  let next = 0;
  const visit = (node) => {
    index.set(node, next);
    low.set(node, next);
    next += 1;
    stack.push(node);
    onStack.add(node);
    for (const target of edges.get(node) ?? []) {
      if (!edges.has(target)) continue;
      if (!index.has(target)) {
        visit(target);
        low.set(node, Math.min(low.get(node), low.get(target)));
      } else if (onStack.has(target)) {
        low.set(node, Math.min(low.get(node), index.get(target)));
      }
    }
    if (low.get(node) !== index.get(node)) return;
    const component = new Set();
    let member;
    do {
      member = stack.pop();
      onStack.delete(member);
      component.add(member);
    } while (member !== node);
    if (component.size > 1 || edges.get(node).has(node)) components.push(component);
  };
  for (const node of [...edges.keys()].sort()) if (!index.has(node)) visit(node);
  return components.map((component) => {
    // Du plus petit nom, chemin le plus court qui y revient, dans la composante.
    const start = [...component].sort()[0];
    const previous = new Map([[start, null]]);
    const queue = [start];
    let closing = null;
    while (queue.length > 0 && closing === null) {
      const node = queue.shift();
      for (const target of [...edges.get(node)].sort()) {
        if (target === start) {
          closing = node;
          break;
        }
        if (component.has(target) && !previous.has(target)) {
          previous.set(target, node);
          queue.push(target);
        }
      }
    }
    const cycle = [start];
    for (let node = closing; node !== start; node = previous.get(node)) cycle.splice(1, 0, node);
    return [...cycle, start];
  });
}

test('le relevé des cercles : un par composante, nommé dans l’ordre des imports', () => {
  const graph = (pairs) => {
    const edges = new Map();
    for (const [from, to] of pairs) {
      if (!edges.has(from)) edges.set(from, new Set());
      if (!edges.has(to)) edges.set(to, new Set());
      edges.get(from).add(to);
    }
    return edges;
  };
  const cases = [
    { label: 'chaîne sans retour', pairs: [['a', 'b'], ['b', 'c']], cycles: [] },
    { label: 'losange', pairs: [['a', 'b'], ['a', 'c'], ['b', 'd'], ['c', 'd']], cycles: [] },
    { label: 'deux modules', pairs: [['a', 'b'], ['b', 'a']], cycles: [['a', 'b', 'a']] },
    { label: 'soi-même', pairs: [['a', 'a']], cycles: [['a', 'a']] },
    {
      label: 'deux cercles séparés, le plus court nommé',
      pairs: [['a', 'b'], ['b', 'c'], ['c', 'a'], ['b', 'a'], ['x', 'y'], ['y', 'z'], ['z', 'x']],
      cycles: [['a', 'b', 'a'], ['x', 'y', 'z', 'x']],
    },
  ];
  for (const { label, pairs, cycles } of cases) {
    const found = importCycles(graph(pairs)).sort((p, q) => p[0].localeCompare(q[0]));
    assert.deepEqual(found, cycles, label);
  }
});

test('aucun cercle d’imports statiques entre les modules de la page', async () => {
  const files = pageModules();
  const edges = await staticImportGraph(files);
  const imports = [...edges.values()].reduce((sum, targets) => sum + targets.size, 0);
  assert.ok(files.length > 150 && imports > 500, `graphe lu : ${files.length} modules, ${imports} imports`);
  const shown = importCycles(edges).map((cycle) => cycle.map((file) => path.relative(PAGE_JS, file)).join(' → '));
  assert.deepEqual(shown, [], `cercles :\n${shown.join('\n')}`);
});
