// Remplissage de la piste d'un curseur, à gauche du bouton, tenu au pas de sa valeur par la
// propriété `--range-fill`. Une valeur, un minimum ou un maximum changés par le code ne lèvent
// pas d'événement « input » : l'appelant repeint alors lui-même.

const boundNumber = (text) => {
  const value = Number(text);
  return Number.isNaN(value) ? 0 : value;
};

export function paintRangeFill(input) {
  const min = boundNumber(input.min);
  const max = boundNumber(input.max);
  const pct = max > min ? ((Number(input.value) - min) / (max - min)) * 100 : 0;
  input.style.setProperty('--range-fill', `${Math.min(100, Math.max(0, pct))}%`);
}

export function bindRangeFill(input) {
  input.classList.add('range-fill');
  input.addEventListener('input', () => paintRangeFill(input));
  paintRangeFill(input);
  return input;
}
