// Lecture des feuilles de style par un vrai analyseur CSS et vérification des règles de
// lisibilité du poste : plancher des tailles de texte, couleur des boutons au repos, contraste
// du gris discret. Les fonctions prennent des feuilles { file, text } : les vraies comme des
// feuilles d'essai passent par le même chemin.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import * as csstree from 'css-tree';

export const ROOT_FONT_PX = 16;
export const FONT_FLOOR_PX = 12;
export const MIN_MUTED_CONTRAST = 4.5;
// Fond effectif d'un panneau flottant.
export const PANEL_BACKGROUND = [11, 15, 24];
// Feuilles qui ont leurs propres règles et ne suivent pas l'échelle de l'interface.
export const OWN_RULE_SHEETS = new Set(['mobile.css', 'kneeboard.css']);
// Feuilles de la carte (et du graphique du profil qui en est sorti) : tailles en pixels permises
// seulement aux graphiques dessinés, dont la géométrie est en pixels.
const CHART_SHEETS = new Set(['map.css']);
const CHART_PREFIXES = ['.vp-', '.route-vp-', '.mg-', '.airspace-cursor-profile', '.ventrel-', '.profile-chart'];

const UNIT_PX = { px: 1, rem: ROOT_FONT_PX, em: ROOT_FONT_PX, '%': ROOT_FONT_PX / 100, pt: 4 / 3 };
const SIZE_KEYWORDS_PX = {
  'xx-small': 9, 'x-small': 10, small: 13, medium: 16, large: 18, 'x-large': 24, 'xx-large': 32, 'xxx-large': 48,
};
// Mots qui ne fixent pas de taille nouvelle (ou l'agrandissent) : rien à vérifier.
const NEUTRAL_SIZE_WORDS = new Set(['inherit', 'initial', 'unset', 'revert', 'revert-layer', 'larger']);
const SYSTEM_FONTS = new Set(['caption', 'icon', 'menu', 'message-box', 'small-caption', 'status-bar']);

// Feuilles du dossier, dans l'ordre où le document les charge (celui de la cascade) ; celles
// que le document ne cite pas viennent après.
export function readStyleSheets(dir, documentPath) {
  const html = documentPath ? readFileSync(documentPath, 'utf8') : '';
  const loaded = [...html.matchAll(/href="src\/css\/([^"/?]+\.css)/g)].map((m) => m[1]);
  const rank = (name) => (loaded.includes(name) ? loaded.indexOf(name) : loaded.length);
  return readdirSync(dir)
    .filter((name) => name.endsWith('.css'))
    .sort((a, b) => rank(a) - rank(b) || a.localeCompare(b))
    .map((file) => ({ file, text: readFileSync(join(dir, file), 'utf8') }));
}

// Règles ordinaires de chaque feuille (les images clés et les polices n'en sont pas).
export function collectRules(sheets) {
  const rules = [];
  for (const { file, text } of sheets) {
    const ast = csstree.parse(text, { filename: file });
    csstree.walk(ast, {
      visit: 'Rule',
      enter(node) {
        if (this.atrule && /keyframes$/.test(this.atrule.name)) return;
        const selectors = csstree.generate(node.prelude).split(',').map((s) => s.trim());
        const declarations = [];
        node.block.children.forEach((d) => {
          if (d.type === 'Declaration') {
            declarations.push({ property: d.property.toLowerCase(), value: csstree.generate(d.value).trim() });
          }
        });
        rules.push({ file, prelude: node.prelude, selectors, declarations });
      },
    });
  }
  return rules;
}

// Toutes les valeurs déclarées de chaque propriété personnalisée, toutes feuilles confondues.
export function customProperties(rules) {
  const props = new Map();
  for (const rule of rules) {
    for (const { property, value } of rule.declarations) {
      if (!property.startsWith('--')) continue;
      if (!props.has(property)) props.set(property, []);
      if (!props.get(property).includes(value)) props.get(property).push(value);
    }
  }
  return props;
}

// Index de la parenthèse fermante qui répond à celle ouverte en `open`.
function closingParen(text, open) {
  let depth = 0;
  for (let i = open; i < text.length; i += 1) {
    if (text[i] === '(') depth += 1;
    else if (text[i] === ')' && --depth === 0) return i;
  }
  return -1;
}

// Remplace chaque var() par chacune des valeurs possibles ; null si une variable n'a ni
// déclaration ni valeur de repli.
export function expandVars(text, props, depth = 0) {
  const at = text.indexOf('var(');
  if (at < 0) return [text];
  if (depth > 20) return null;
  const end = closingParen(text, at + 3);
  if (end < 0) return null;
  const inner = text.slice(at + 4, end);
  const comma = inner.indexOf(',');
  const name = (comma < 0 ? inner : inner.slice(0, comma)).trim();
  const fallback = comma < 0 ? null : inner.slice(comma + 1).trim();
  const choices = [...(props.get(name) ?? [])];
  if (choices.length === 0 && fallback !== null) choices.push(fallback);
  if (choices.length === 0) return null;
  const out = [];
  for (const choice of choices) {
    const expanded = expandVars(text.slice(0, at) + choice.trim() + text.slice(end + 1), props, depth + 1);
    if (expanded === null) return null;
    out.push(...expanded);
  }
  return out;
}

function tokenize(text) {
  const tokens = [];
  const re = /\s*(?:(\d*\.?\d+(?:e[+-]?\d+)?)([a-z%]*)|([a-z][a-z-]*)\(|([a-z][a-z-]*)|([()+\-*/,]))\s*/giy;
  while (re.lastIndex < text.length) {
    const match = re.exec(text);
    if (!match) return null;
    if (match[1] !== undefined) tokens.push({ kind: 'number', value: Number(match[1]), unit: match[2].toLowerCase() });
    else if (match[3] !== undefined) tokens.push({ kind: 'function', name: match[3].toLowerCase() });
    else if (match[4] !== undefined) tokens.push({ kind: 'word', name: match[4].toLowerCase() });
    else tokens.push({ kind: 'op', value: match[5] });
  }
  return tokens;
}

// Borne basse, en pixels, d'une expression de longueur (calc, min, max, clamp) ; null si elle
// dépend de ce qu'on ne connaît pas ici (largeur de fenêtre, police).
export function lowerBoundPx(text) {
  const tokens = tokenize(text);
  if (!tokens) return null;
  let i = 0;
  const peek = () => tokens[i];
  const known = (v) => v !== null && v !== undefined;

  function primary() {
    const token = tokens[i++];
    if (!token) return null;
    if (token.kind === 'op' && token.value === '-') {
      const v = primary();
      return known(v) ? { ...v, n: -v.n } : null;
    }
    if (token.kind === 'op' && token.value === '(') {
      const v = sum();
      i += 1;
      return v;
    }
    if (token.kind === 'number') {
      if (token.unit === '') return { n: token.value, length: false };
      const factor = UNIT_PX[token.unit];
      return factor === undefined ? null : { n: token.value * factor, length: true };
    }
    if (token.kind === 'word') {
      const px = SIZE_KEYWORDS_PX[token.name];
      return px === undefined ? null : { n: px, length: true };
    }
    if (token.kind === 'function') {
      const args = [sum()];
      while (peek() && peek().value === ',') {
        i += 1;
        args.push(sum());
      }
      i += 1;
      if (token.name === 'calc') return args[0];
      if (token.name === 'min') return args.every(known) ? args.reduce((a, b) => (a.n <= b.n ? a : b)) : null;
      if (token.name === 'max') {
        const some = args.filter(known);
        return some.length ? some.reduce((a, b) => (a.n >= b.n ? a : b)) : null;
      }
      if (token.name === 'clamp') return known(args[0]) ? args[0] : null;
      return null;
    }
    return null;
  }

  function product() {
    let left = primary();
    while (peek() && peek().kind === 'op' && (peek().value === '*' || peek().value === '/')) {
      const op = tokens[i++].value;
      const right = primary();
      if (!known(left) || !known(right)) left = null;
      else if (op === '*') left = { n: left.n * right.n, length: left.length || right.length };
      else left = right.n === 0 ? null : { n: left.n / right.n, length: left.length };
    }
    return left;
  }

  function sum() {
    let left = product();
    while (peek() && peek().kind === 'op' && (peek().value === '+' || peek().value === '-')) {
      const op = tokens[i++].value;
      const right = product();
      left = known(left) && known(right) ? { n: op === '+' ? left.n + right.n : left.n - right.n, length: left.length } : null;
    }
    return left;
  }

  const value = sum();
  if (i < tokens.length || !known(value)) return null;
  return value.length || value.n === 0 ? value.n : null;
}

// Morceaux d'une valeur séparés par les espaces de premier niveau.
function topLevelParts(text) {
  const parts = [];
  let depth = 0;
  let quote = null;
  let current = '';
  for (const ch of text) {
    if (quote) {
      current += ch;
      if (ch === quote) quote = null;
    } else if (ch === '"' || ch === "'") {
      quote = ch;
      current += ch;
    } else if (ch === '(') {
      depth += 1;
      current += ch;
    } else if (ch === ')') {
      depth -= 1;
      current += ch;
    } else if (/\s/.test(ch) && depth === 0) {
      if (current) parts.push(current);
      current = '';
    } else current += ch;
  }
  if (current) parts.push(current);
  return parts;
}

// Taille de texte portée par une déclaration (font-size, ou le raccourci font) ; undefined si
// la déclaration n'en fixe pas.
function sizeText(property, value) {
  if (property === 'font-size') return value;
  if (property !== 'font') return undefined;
  const parts = topLevelParts(value);
  if (parts.length === 1 && (SYSTEM_FONTS.has(parts[0]) || NEUTRAL_SIZE_WORDS.has(parts[0]))) return undefined;
  for (const part of parts) {
    if (/^["']/.test(part)) break;
    const size = part.split('/')[0];
    // Un nombre sans unité est une graisse.
    if (/^[\d.]+[a-z%]+$/i.test(size) || /^(calc|min|max|clamp)\(/.test(size) || size in SIZE_KEYWORDS_PX
      || size === 'smaller' || size === 'larger') return size;
  }
  return null;
}

const isChartSelector = (selector) => CHART_PREFIXES.some((prefix) => selector.startsWith(prefix));

// Tailles de texte trop petites, ou en pixels hors des graphiques de la carte.
export function fontSizeFaults(sheets, props = customProperties(collectRules(sheets))) {
  const faults = [];
  for (const rule of collectRules(sheets)) {
    if (OWN_RULE_SHEETS.has(rule.file)) continue;
    const chart = CHART_SHEETS.has(rule.file) && rule.selectors.every(isChartSelector);
    if (chart) continue;
    for (const { property, value } of rule.declarations) {
      if (property !== 'font-size' && property !== 'font') continue;
      const where = `${rule.file} ${rule.selectors.join(', ')} { ${property}: ${value} }`;
      // Le raccourci font se lit après remplacement des variables : la taille peut en venir.
      const alternatives = expandVars(value, props);
      if (!alternatives) {
        faults.push(`${where} : variable inconnue`);
        continue;
      }
      for (const alternative of alternatives) {
        const size = sizeText(property, alternative);
        if (size === undefined || NEUTRAL_SIZE_WORDS.has(size)) continue;
        const px = size === null ? null : lowerBoundPx(size);
        if (px === null) faults.push(`${where} : taille indéterminée (${alternative})`);
        else if (px < FONT_FLOOR_PX - 1e-9) faults.push(`${where} : ${+px.toFixed(2)} px < ${FONT_FLOOR_PX} px`);
        else if (CHART_SHEETS.has(rule.file) && /\dpx\b/.test(size)) faults.push(`${where} : pixels hors des graphiques dessinés`);
      }
    }
  }
  return faults;
}

// Couleurs : [r, g, b, a] ou null.
export function parseColor(text) {
  const value = text.trim().toLowerCase();
  if (value === 'transparent') return [0, 0, 0, 0];
  if (value === 'white') return [255, 255, 255, 1];
  if (value === 'black') return [0, 0, 0, 1];
  let m = /^#([0-9a-f]{3,8})$/.exec(value);
  if (m) {
    let hex = m[1];
    if (hex.length === 3 || hex.length === 4) hex = [...hex].map((c) => c + c).join('');
    if (hex.length !== 6 && hex.length !== 8) return null;
    const n = (k) => parseInt(hex.slice(k, k + 2), 16);
    return [n(0), n(2), n(4), hex.length === 8 ? n(6) / 255 : 1];
  }
  m = /^rgba?\(([^)]*)\)$/.exec(value);
  if (m) {
    const parts = m[1].split(/[\s,/]+/).filter(Boolean).map((p) => (p.endsWith('%') ? Number(p.slice(0, -1)) / 100 : Number(p)));
    if (parts.length < 3 || parts.some(Number.isNaN)) return null;
    return [parts[0], parts[1], parts[2], parts[3] ?? 1];
  }
  return null;
}

// Toutes les couleurs citées dans une valeur (fond uni ou dégradé).
export function colorsIn(text) {
  return (text.match(/#[0-9a-f]{3,8}\b|rgba?\([^)]*\)|\btransparent\b|\bwhite\b|\bblack\b/gi) ?? [])
    .map(parseColor).filter(Boolean);
}

// Couleur semi-transparente posée sur un fond opaque.
export function composite([r, g, b, a], base) {
  return [r * a + base[0] * (1 - a), g * a + base[1] * (1 - a), b * a + base[2] * (1 - a)];
}

// Luminance relative et rapport de contraste selon la formule WCAG 2.
export function relativeLuminance([r, g, b]) {
  const channel = (c) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

export function contrastRatio(foreground, background) {
  const [l1, l2] = [relativeLuminance(foreground), relativeLuminance(background)].sort((a, b) => b - a);
  return (l1 + 0.05) / (l2 + 0.05);
}

const sameColor = (a, b) => a && b && a.slice(0, 3).every((c, k) => Math.abs(c - b[k]) < 0.5) && (a[3] ?? 1) === (b[3] ?? 1);

function resolvedColors(value, props) {
  return (expandVars(value, props) ?? []).map(parseColor).filter(Boolean);
}

export function tokenColor(props, name) {
  const values = props.get(name);
  return values ? parseColor(values[0]) : null;
}

// Sujet d'un sélecteur : ses noms de classes, et s'il désigne un état désactivé ou un
// pseudo-élément.
function subjects(prelude) {
  const out = [];
  prelude.children.forEach((selector) => {
    const nodes = selector.children.toArray();
    let start = nodes.length;
    while (start > 0 && nodes[start - 1].type !== 'Combinator') start -= 1;
    const compound = nodes.slice(start);
    out.push({
      text: csstree.generate(selector),
      classes: compound.filter((n) => n.type === 'ClassSelector').map((n) => n.name),
      disabled: compound.some((n) => (n.type === 'PseudoClassSelector' && n.name === 'disabled')
        || (n.type === 'AttributeSelector' && /^(aria-)?disabled$/.test(n.name.name))
        || (n.type === 'ClassSelector' && /^(is-)?disabled$/.test(n.name))),
      pseudoElement: compound.some((n) => n.type === 'PseudoElementSelector'),
    });
  });
  return out;
}

const BUTTON_CLASSES = ['btn', 'icon-btn'];

// Boutons : blancs au repos, jamais du gris discret (qui se lirait comme désactivé).
export function buttonColorFaults(sheets) {
  const rules = collectRules(sheets).filter((rule) => !OWN_RULE_SHEETS.has(rule.file));
  const props = customProperties(collectRules(sheets));
  const white = tokenColor(props, '--c-white');
  const muted = tokenColor(props, '--c-muted');
  const faults = [];
  for (const name of BUTTON_CLASSES) {
    const base = rules.filter((rule) => rule.selectors.includes(`.${name}`));
    const colors = base.flatMap((rule) => rule.declarations.filter((d) => d.property === 'color').map((d) => d.value));
    if (colors.length === 0) faults.push(`.${name} : aucune couleur au repos`);
    else if (!resolvedColors(colors.at(-1), props).every((c) => sameColor(c, white))
      || resolvedColors(colors.at(-1), props).length === 0) {
      faults.push(`.${name} : couleur au repos ${colors.at(-1)} au lieu du blanc`);
    }
  }
  for (const rule of rules) {
    const colors = rule.declarations.filter((d) => d.property === 'color');
    if (colors.length === 0) continue;
    for (const subject of subjects(rule.prelude)) {
      if (subject.disabled || subject.pseudoElement) continue;
      if (!subject.classes.some((c) => BUTTON_CLASSES.includes(c))) continue;
      for (const { value } of colors) {
        if (resolvedColors(value, props).some((c) => sameColor(c, muted))) {
          faults.push(`${rule.file} ${subject.text} { color: ${value} } : gris discret sur un bouton actif`);
        }
      }
    }
  }
  return faults;
}

// Gris discret contre chaque fond que lui donnent les règles qui l'emploient ; sans fond
// déclaré, celui du panneau flottant.
export function mutedContrastFaults(sheets) {
  const rules = collectRules(sheets).filter((rule) => !OWN_RULE_SHEETS.has(rule.file));
  const props = customProperties(collectRules(sheets));
  const muted = tokenColor(props, '--c-muted');
  const bySelector = new Map();
  for (const rule of rules) {
    for (const selector of rule.selectors) {
      if (!bySelector.has(selector)) bySelector.set(selector, { file: rule.file, color: [], background: [] });
      const entry = bySelector.get(selector);
      for (const { property, value } of rule.declarations) {
        if (property === 'color') entry.color.push(value);
        if (property === 'background' || property === 'background-color') entry.background.push(value);
      }
    }
  }
  const faults = [];
  for (const [selector, entry] of bySelector) {
    if (!entry.color.some((value) => resolvedColors(value, props).some((c) => sameColor(c, muted)))) continue;
    const backgrounds = entry.background.flatMap((value) => (expandVars(value, props) ?? []).flatMap(colorsIn));
    for (const background of backgrounds.length ? backgrounds : [[...PANEL_BACKGROUND, 1]]) {
      const ratio = contrastRatio(muted, composite(background, PANEL_BACKGROUND));
      if (ratio < MIN_MUTED_CONTRAST) {
        faults.push(`${entry.file} ${selector} : contraste ${ratio.toFixed(2)} sur rgb(${composite(background, PANEL_BACKGROUND).map(Math.round)})`);
      }
    }
  }
  return faults;
}
