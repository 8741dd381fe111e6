// Âge du run ECMWF affiché, libellés du run et de la validité.

export const ECMWF_CYCLE_INTERVAL_MS = 6 * 3600 * 1000;
export const RUN_OBSOLETE_GRACE_MS = 75 * 60 * 1000;

const timeOf = (value) => {
  if (value === null || value === undefined || value === '') return null;
  const time = typeof value === 'number' ? value : Date.parse(value);
  return Number.isFinite(time) ? time : null;
};

export function weatherRunTimestamp(manifest) {
  return timeOf(typeof manifest?.runAt === 'string' ? manifest.runAt : null);
}

export function weatherRunObsoleteAt(runTime) {
  const run = timeOf(runTime);
  return run === null ? null : run + ECMWF_CYCLE_INTERVAL_MS + RUN_OBSOLETE_GRACE_MS;
}

// Un run sans heure utilisable n'est jamais périmé.
export function isWeatherRunObsolete(runTime, now = Date.now()) {
  const obsoleteAt = weatherRunObsoleteAt(runTime);
  return obsoleteAt !== null && now >= obsoleteAt;
}

const pad2 = (value) => String(value).padStart(2, '0');

export function formatWeatherRunLabel(runTime, locale = 'fr-FR') {
  const run = timeOf(runTime);
  if (run === null) return { cycle: '--', date: '' };
  const date = new Date(run);
  return {
    cycle: `${pad2(date.getUTCHours())}Z`,
    date: new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'short', timeZone: 'UTC' }).format(date),
  };
}

export function formatForecastValidity(time, locale = 'fr-FR') {
  const at = timeOf(time);
  if (at === null) return { day: '--', localTime: '--:--', utcTime: '', full: '' };
  const date = new Date(at);
  return {
    day: new Intl.DateTimeFormat(locale, { weekday: 'short', day: 'numeric', month: 'short' }).format(date),
    localTime: new Intl.DateTimeFormat(locale, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }).format(date),
    utcTime: `${pad2(date.getUTCHours())}:${pad2(date.getUTCMinutes())}Z`,
    full: new Intl.DateTimeFormat(locale, {
      weekday: 'long', day: 'numeric', month: 'long', hour: '2-digit', minute: '2-digit', hourCycle: 'h23',
    }).format(date),
  };
}
