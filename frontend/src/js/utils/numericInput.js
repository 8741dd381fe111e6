// Lecture d'un nombre saisi : la virgule décimale vaut le point, un texte vide ou qui n'est pas
// un nombre fini ne vaut rien (null), jamais zéro.

const DECIMAL_PATTERN = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

const textOf = (value) => (value === null || value === undefined ? '' : String(value));

// Le nombre lu dans le texte (virgule ou point décimal), ou null.
export function parseNumericInput(raw) {
  const text = textOf(raw).trim().replace(',', '.');
  if (text === '' || !DECIMAL_PATTERN.test(text)) return null;
  const number = Number(text);
  return Number.isFinite(number) ? number : null;
}
