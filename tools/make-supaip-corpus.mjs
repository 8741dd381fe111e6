// Corpus de textes de SUP AIP fictifs, tels que l'extracteur de PDF les rend (ordre du flux,
// lignes coupées n'importe où, habillage de page répété) : tableaux de limites sur plusieurs
// pages, fiches par zone, arcs, cercles, frontières, exclusions, longues listes de sommets et
// dispositions complémentaires. Déterministe : même graine, mêmes textes. Données inventées,
// pas pour la navigation.
//
//   node tools/make-supaip-corpus.mjs [dossier] [graine]   (écrit un fichier .txt par texte)
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const CORPUS_TEXTS = 260;
const LINE_WIDTH = 92;

// mulberry32 : petit générateur à graine, suffisant pour varier des textes (repris par les essais).
export function seededRandom(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6D2B79F5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const PLACES = ['GARDON', 'CAMARGUE', 'VERCORS', 'CROZON', 'IROISE', 'LANDES', 'CAZAUX', 'ALBION', 'LARZAC', 'CAUSSES',
  'MORVAN', 'VOSGES', 'JURA', 'LEMAN', 'BEAUCE', 'SOLOGNE', 'ARGONNE', 'MEDOC', 'QUERCY', 'LUBERON', 'VALENSOLE', 'OISANS'];
const PREFIXES = ['ZRT', 'ZDT', 'TSA', 'CBA', 'RMZ', 'TMZ', 'Secteur', 'Zone', 'LF R', 'PHASE'];
const SUFFIXES = ['1', '2', '3', '4', 'NORD', 'SUD', 'EST', 'OUEST', 'HAUTE', 'BASSE', 'ALPHA', 'BRAVO', 'CHARLIE'];
const LEVELS = ['SFC', 'GND', '1000 ft ASFC', '1500 ft AGL', '2500 ft AMSL', '3500 ft AMSL', '4500 ft AMSL', '900 m AMSL',
  'FL 065', 'FL065', 'FL 085', 'FL 115', 'FL 145', 'FL 195', 'FL 245', 'UNL'];
const SEPARATORS = [' / ', '/', ' – ', ' - ', ' — '];
const SENTENCES = [
  'Dans le cadre de l’exercice, des zones réglementées temporaires sont créées au-dessus de la région.',
  'La pénétration est interdite pendant les heures d’activité, sauf autorisation préalable du gestionnaire.',
  'Les usagers sont invités à contacter le centre d’information de vol avant tout transit.',
  'Les zones sont actives de 0600 à 1830 UTC, du lundi au vendredi, sauf jours fériés.',
  'L’activation effective est portée à la connaissance des usagers par NOTAM au moins 24 heures à l’avance.',
  'Information de vol : MARSEILLE INFO 124.350 MHz ; contrôle de l’activité : 122.100 MHz.',
  'Des largages de parachutistes ont lieu de la surface au FL 115 dans un rayon de 2 NM autour du terrain.',
  'La limite nord suit le parallèle de la pointe, puis le long de la limite sud de la TMA.',
  'Les essais de drones se déroulent à basse hauteur, en dessous de 500 ft ASFC.',
  'Les aéronefs d’État ne sont pas soumis aux dispositions du présent supplément.',
  'Un arc de cercle de 5 NM de rayon raccorde les deux secteurs pendant la phase de tir.',
  'Les tirs de mortier sont annoncés sur la fréquence de la zone dix minutes à l’avance.',
];

function generator(random) {
  const pick = (list) => list[Math.floor(random() * list.length)];
  const between = (lo, hi) => lo + random() * (hi - lo);
  const int = (lo, hi) => Math.floor(between(lo, hi + 1));
  const two = (n) => String(n).padStart(2, '0');

  const dmsText = (value, positive, negative, width, style) => {
    const hemisphere = value < 0 ? negative : positive;
    let seconds = Math.round(Math.abs(value) * 3600);
    const degrees = Math.floor(seconds / 3600);
    seconds -= degrees * 3600;
    const minutes = Math.floor(seconds / 60);
    seconds -= minutes * 60;
    const d = String(degrees).padStart(width, '0');
    if (style === 'compact') return `${d}${two(minutes)}${two(seconds)}${hemisphere}`;
    if (style === 'curly') return `${d}°${two(minutes)}’${two(seconds)}’’${hemisphere}`;
    if (style === 'quote') return `${d}°${two(minutes)}'${two(seconds)}" ${hemisphere}`;
    return `${d}°${two(minutes)}'${two(seconds)}'' ${hemisphere}`;
  };
  const point = (lat, lng, style) => `${dmsText(lat, 'N', 'S', 2, style)} ${dmsText(lng, 'E', 'W', 3, style)}`;
  const prose = (count) => Array.from({ length: count }, () => pick(SENTENCES)).join(' ');

  // Sommets autour d'un centre : polygone, arc horaire ou anti-horaire, cercle, frontière.
  function lateral(style) {
    const lat = between(42.5, 50.8);
    const lng = between(-4.5, 7.8);
    const kind = random();
    if (kind < 0.15) {
      const unit = pick(['NM', 'NM', 'km', 'm']);
      const radius = unit === 'm' ? int(300, 3000) : between(0.5, 12).toFixed(1);
      const centre = random() < 0.3 ? `PSN ${point(lat, lng, 'compact')}` : point(lat, lng, style);
      return `Cercle de ${radius} ${unit} de rayon centré sur ${centre}.`;
    }
    if (kind < 0.2) return 'Voir carte en annexe.';
    const count = kind > 0.95 ? int(80, 240) : int(3, 14);
    const parts = [];
    for (let i = 0; i < count; i += 1) {
      const angle = (2 * Math.PI * i) / count;
      const r = between(0.08, 0.3);
      parts.push(point(lat + r * Math.cos(angle), lng + (r * Math.sin(angle)) / Math.cos((lat * Math.PI) / 180), style));
      if (random() < 0.12 && i < count - 1) {
        const direction = pick(['horaire', 'anti-horaire', 'anti horaire']);
        parts.push(`puis arc de cercle ${direction} de ${between(1, 8).toFixed(1)} NM de rayon centré sur ${point(lat, lng, style)} jusqu’au point`);
      } else if (random() < 0.05) {
        parts.push('puis la frontière franco-suisse jusqu’à');
      } else {
        parts.push('-');
      }
    }
    parts.pop();
    let text = `${parts.join(' ')}, puis retour au point de départ`;
    if (random() < 0.15) text += `, à l’exclusion de la ${pick(['LF R', 'LF D', 'RMZ', 'CTR'])} ${int(10, 300)} ${pick(PLACES)}`;
    return `${text}.`;
  }

  const levels = () => `${pick(LEVELS)}${pick(SEPARATORS)}${pick(LEVELS)}`;
  const zoneName = () => `${pick(PREFIXES)} ${pick(PLACES)} ${pick(SUFFIXES)}`;

  // Lignes coupées comme le fait l'extracteur : à largeur fixe, parfois au milieu d'une coordonnée.
  const wrap = (text) => {
    const lines = [];
    let rest = text;
    while (rest.length > LINE_WIDTH) {
      const cut = random() < 0.2 ? int(10, LINE_WIDTH) : rest.lastIndexOf(' ', LINE_WIDTH);
      const at = cut > 0 ? cut : LINE_WIDTH;
      lines.push(rest.slice(0, at));
      rest = rest.slice(at).trimStart();
    }
    lines.push(rest);
    return lines.join('\n');
  };

  return function supAip(number, year, targetChars) {
    const pages = [];
    const furniture = (page) => `SUP AIP ${number}/${year}\nPage ${page}/{PAGES} FR\nDate de publication : ${two(int(1, 28))} ${pick(['JAN', 'FEB', 'MARS', 'AVR', 'DEC'])} 20${year - 1}\nInternet : www.sia.aviation-civile.gouv.fr\n© SIA`;
    const style = pick(['ascii', 'curly', 'quote', 'compact']);
    const sheets = random() < 0.3;
    let body = `RÉPUBLIQUE FRANÇAISE\nDirection Générale de l’Aviation Civile\n${furniture(1)}\n`
      + `Objet : ${wrap(prose(1))}\n1 - INTRODUCTION\n${wrap(prose(int(2, 8)))}\n`;
    let page = 1;
    while (body.length < targetChars) {
      if (sheets) {
        body += `${zoneName()}\nLimites latérales :\n${wrap(lateral(style))}\nLimites verticales :\n${levels()}\n${wrap(prose(int(1, 3)))}\n`;
      } else {
        const columns = int(1, 4);
        const names = Array.from({ length: columns }, zoneName);
        body += `LIMITES LATÉRALES ET VERTICALES${page > 1 ? ' (suite)' : ''}\n${names.join('\n')}\n`;
        for (let i = 0; i < columns; i += 1) body += `LIMITES LATÉRALES\n${wrap(lateral(style))}\n`;
        for (let i = 0; i < columns; i += 1) body += `LIMITES VERTICALES\n${levels()}\n`;
      }
      if (random() < 0.4) body += `${wrap(prose(int(3, 12)))}\n`;
      page += 1;
      pages.push(page);
      body += `${furniture(page)}\n`;
    }
    body += `DISPOSITIONS COMPLÉMENTAIRES\n${wrap(`Largages dans un cercle de 1 NM de rayon centré sur ${point(between(43, 49), between(-1, 6), style)}. ${prose(int(2, 6))}`)}\n`;
    return body.replaceAll('{PAGES}', String(page));
  };
}

// Textes de tailles variées : la plupart de 2 à 10 ko, quelques longs suppléments de 40 pages.
export function supAipCorpus(seed = 20260112) {
  const random = seededRandom(seed);
  const make = generator(random);
  return Array.from({ length: CORPUS_TEXTS }, (_, i) => {
    const target = random() < 0.04 ? 30000 + random() * 40000 : 2000 + random() * 6000;
    const number = String(i + 1).padStart(3, '0');
    return { name: `sup-${number}-26`, text: make(number, 26, target) };
  });
}

if (process.argv[1] && fileURLToPath(import.meta.url) === path.resolve(process.argv[1])) {
  const folder = process.argv[2] ?? 'build/supaip-corpus';
  const corpus = supAipCorpus(Number(process.argv[3]) || undefined);
  mkdirSync(folder, { recursive: true });
  for (const { name, text } of corpus) writeFileSync(path.join(folder, `${name}.txt`), text);
  const bytes = corpus.reduce((sum, { text }) => sum + Buffer.byteLength(text), 0);
  console.log(`${corpus.length} textes, ${(bytes / 1e6).toFixed(2)} Mo, dans ${folder}`);
}
