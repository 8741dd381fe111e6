// Processus de l'application lus dans /proc, pour les outils de mesure.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';

function parentOf(pid) {
  try {
    return Number(/^PPid:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
  } catch {
    return 0;
  }
}

// Descendants de l'application rangés par nom de l'exécutable.
export function processesOf(appPid) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) if (/^\d+$/.test(entry)) parents.set(Number(entry), parentOf(entry));
  const found = { application: [appPid], web: [], network: [], other: [] };
  const descends = (pid) => {
    for (let at = parents.get(pid); at; at = parents.get(at)) if (at === appPid) return true;
    return false;
  };
  for (const pid of parents.keys()) {
    if (!descends(pid)) continue;
    let name = '';
    try {
      name = path.basename(readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0]);
    } catch {
      continue;
    }
    if (name === 'WebKitWebProcess') found.web.push(pid);
    else if (name === 'WebKitNetworkProcess') found.network.push(pid);
    else found.other.push(pid);
  }
  return found;
}
