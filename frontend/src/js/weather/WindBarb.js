// Décomposition d'une vitesse de vent en éléments de barbule OMM : fanions de 50 kt, barbes de
// 10 kt, demi-barbe de 5 kt.

export const WIND_BARB_FEATHER_ANGLE_DEG = 20;

export function windSpeedToBarbParts(kt) {
  const speed = Math.max(0, typeof kt === 'number' && Number.isFinite(kt) ? kt : 0);
  if (speed < 1) return { roundedKt: 0, flags: 0, full: 0, half: 0, calm: true, stemOnly: false };
  if (speed < 3) return { roundedKt: Math.round(speed), flags: 0, full: 0, half: 0, calm: false, stemOnly: true };
  const roundedKt = Math.round(speed / 5) * 5;
  const flags = Math.floor(roundedKt / 50);
  const rest = roundedKt - flags * 50;
  const full = Math.floor(rest / 10);
  const half = rest - full * 10 >= 5 ? 1 : 0;
  return { roundedKt, flags, full, half, calm: false, stemOnly: false };
}

// Recul d'une barbe de côté `side` : côté × tan 20°.
export function windBarbFeatherVector(side) {
  const length = Math.max(0, Number(side) || 0);
  return { outward: length * Math.tan((WIND_BARB_FEATHER_ANGLE_DEG * Math.PI) / 180), side: length };
}
