// Répartition de la mémoire d'un processus lue dans /proc/<pid>/smaps : bibliothèques par nom,
// tas du C ([heap]), mémoire anonyme (arènes de malloc, tas de JavaScriptCore, tampons du GL
// logiciel), mémoire partagée (memfd, /dev/shm : images du compositeur partagées avec
// l'application), piles. RSS et PSS en Mo.
import { readFileSync } from 'node:fs';
import path from 'node:path';

import { processesOf } from './appProcesses.mjs';

// Bibliothèques nommées à part : le reste des fichiers projetés va dans « autres fichiers ».
const LIBRARIES = [
  ['WebKit', /libwebkit2gtk/], ['JavaScriptCore', /libjavascriptcoregtk/], ['LLVM', /libLLVM/],
  ['Mesa (pilote GL)', /dri\/|libgallium|swrast|libGLX_mesa|libEGL_mesa|libglapi/],
  ['ICU', /libicu/], ['GTK/GDK', /libgtk-3|libgdk-3/], ['ventrel', /\/ventrel$/],
];

function groupOf(name) {
  if (name === '[heap]') return 'tas C ([heap])';
  if (name.startsWith('[stack')) return 'piles';
  if (name === '' || name === '[anon]' || name.startsWith('[anon:')) return 'anonyme';
  if (name.startsWith('/memfd:') || name.startsWith('/dev/shm') || name.startsWith('/SYSV')) return 'partagée (memfd, shm)';
  if (name.startsWith('/dev/')) return `périphérique ${path.basename(name)}`;
  if (name.startsWith('[')) return name;
  for (const [label, pattern] of LIBRARIES) if (pattern.test(name)) return label;
  return 'autres fichiers';
}

export function memorySplit(pid) {
  let text;
  try {
    text = readFileSync(`/proc/${pid}/smaps`, 'utf8');
  } catch {
    return {};
  }
  const groups = {};
  let current = null;
  for (const line of text.split('\n')) {
    const header = /^[0-9a-f]+-[0-9a-f]+\s\S+\s\S+\s\S+\s\S+\s*(.*)$/.exec(line);
    if (header) {
      const name = groupOf(header[1].replace(/ \(deleted\)$/, ''));
      current = groups[name] ??= { rss: 0, pss: 0 };
      continue;
    }
    const field = /^(Rss|Pss):\s+(\d+) kB/.exec(line);
    if (field && current) current[field[1].toLowerCase()] += Number(field[2]) / 1024;
  }
  return groups;
}

// Une ligne par groupe de plus de 1 Mo, du plus gros au plus petit (PSS).
export function formatSplit(groups) {
  return Object.entries(groups).filter(([, g]) => g.rss >= 1).sort((a, b) => b[1].pss - a[1].pss)
    .map(([name, g]) => `${name} ${g.rss.toFixed(0)}/${g.pss.toFixed(0)}`).join(', ');
}

// RSS et PSS d'un processus lus dans /proc/<pid>/smaps_rollup, en Mo.
function rollup(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const kb = (field) => Number(new RegExp(`^${field}:\\s+(\\d+)`, 'm').exec(text)?.[1] ?? 0);
    return { rss: kb('Rss') / 1024, pss: kb('Pss') / 1024 };
  } catch {
    return { rss: 0, pss: 0 };
  }
}

export function sample(appPid) {
  const groups = processesOf(appPid);
  const out = {};
  let rss = 0;
  let pss = 0;
  for (const group of ['application', 'web', 'network']) {
    const figures = groups[group].map(rollup);
    out[group] = {
      rss: figures.reduce((s, f) => s + f.rss, 0), pss: figures.reduce((s, f) => s + f.pss, 0), count: figures.length,
    };
    rss += out[group].rss;
    pss += out[group].pss;
  }
  return { ...out, rss, pss };
}

export const showTotals = (label, s) => console.log(`${label} : application ${s.application.rss.toFixed(0)} Mo RSS / ${s.application.pss.toFixed(0)} PSS, `
  + `web ${s.web.rss.toFixed(0)} / ${s.web.pss.toFixed(0)} (${s.web.count}), réseau ${s.network.rss.toFixed(0)} / ${s.network.pss.toFixed(0)}, `
  + `total ${s.rss.toFixed(0)} Mo RSS, ${s.pss.toFixed(0)} Mo PSS`);


// Relevé suivi de la répartition de chaque processus (RSS/PSS par groupe de projections).
export function showWithSplit(label, figures, appPid) {
  showTotals(label, figures);
  const groups = processesOf(appPid);
  for (const group of ['application', 'web', 'network']) {
    for (const pid of groups[group]) console.log(`  ${group} ${pid} : ${formatSplit(memorySplit(pid))}`);
  }
  if (groups.other.length) console.log(`  autres processus : ${groups.other.join(' ')}`);
}
