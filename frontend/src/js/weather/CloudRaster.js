// La rampe de couleurs unique de la nébulosité (météogramme sur fond blanc, profil vertical sur
// fond bleu ciel).

export const CLOUD_RASTER_MIN_PCT = 5;
const CLEAR_SHADE = 226;
const OVERCAST_SHADE = 118;
const LARGEST_ALPHA = 235;
const FADE_SPAN_PCT = 12;

export function cloudRasterPixel(coverPct) {
  if (coverPct === null || coverPct === undefined || coverPct === '') return null;
  const c = Number(coverPct);
  if (!Number.isFinite(c) || c <= CLOUD_RASTER_MIN_PCT) return null;
  const density = Math.min(1, Math.max(0, (c - CLOUD_RASTER_MIN_PCT) / (100 - CLOUD_RASTER_MIN_PCT)));
  const t = Math.min(1, Math.max(0, (c - CLOUD_RASTER_MIN_PCT) / FADE_SPAN_PCT));
  const fade = t * t * (3 - 2 * t);
  const shade = Math.round(CLEAR_SHADE - (CLEAR_SHADE - OVERCAST_SHADE) * density ** 0.75);
  const a = Math.round(LARGEST_ALPHA * density ** 0.85 * fade);
  if (a <= 0) return null;
  return { r: shade, g: shade, b: Math.min(255, shade + 6), a };
}
