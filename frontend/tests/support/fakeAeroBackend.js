// Faux back-end des données aéronautiques pour les essais de la page : il garde ce qui est
// installé (fichiers de calques, carte) et répond aux commandes du gestionnaire des données avec
// les formes du vrai (statut des données, statut des cartes, catalogue).

export const LAYER_KEYS = ['asp', 'apt', 'nav', 'rpp', 'obs', 'hot'];
export const CYCLE = '2608';

// Le décor des cas limites : France installée (six fichiers de 2 000 000 octets et sa carte),
// un catalogue qui publie France, Espagne et Italie, une source aéro qui connaît aussi l'Allemagne.
export function demoWorld() {
  return {
    aeroCountries: ['DE', 'ES', 'FR', 'IT'],
    installed: { FR: { files: 6, fileSize: 2_000_000, chart: true, sourceBuild: 'distribution:fr-1' } },
    // Pays → remplacements de son entrée de statut (état, listes de fichiers…).
    entries: {},
    catalog: {
      available: true,
      countries: [
        { country: 'FR', marker: 'distribution:fr-1', downloadSize: 700_000_000 },
        { country: 'ES', marker: 'distribution:es-1', downloadSize: 500_000_000 },
        { country: 'IT', marker: 'distribution:it-1', downloadSize: 300_000_000 },
      ],
      sharedSize: 90_000_000,
      message: null,
      sourceUrl: 'http://127.0.0.1:1/oaci/v1/oaci-manifest.json',
    },
    catalogError: null,
    chartReady: true,
    // Pays → texte de rejet de update_geojson_data, ou fonction (args) → promesse.
    updateFailures: {},
    // Membres ajoutés à la réponse de update_geojson_data (dataState, oaciState…).
    updateOutcome: {},
    deleteFailure: null,
  };
}

function countryStatus(world, country) {
  const installed = world.installed[country];
  const base = installed?.files
    ? { state: 'current', message: 'data up to date', installedCycle: CYCLE, packageVersion: `${CYCLE}:abcdef012345` }
    : { state: 'not-installed', message: 'data not installed', installedCycle: null, packageVersion: null };
  return { country, ...base, currentCycle: CYCLE, updatedFiles: [], missingFiles: [], ...world.entries[country] };
}

export function statusOf(world, country = 'FR', outcome = {}) {
  const installedCountries = Object.keys(world.installed).filter((code) => world.installed[code].files > 0).sort();
  const available = [...new Set([...world.aeroCountries, ...installedCountries, country])].sort();
  const activeFiles = [];
  for (const code of installedCountries) {
    const { files, fileSize } = world.installed[code];
    for (const key of LAYER_KEYS.slice(0, files)) {
      activeFiles.push({ key, label: key, country: code, file: `${code.toLowerCase()}_${key}.geojson`, active: true, exists: true, size: fileSize });
    }
  }
  return {
    country,
    installedCountry: installedCountries[0] ?? null,
    installedCountries,
    availableCountries: available,
    countryStatuses: available.map((code) => countryStatus(world, code)),
    activeFiles,
    airacCycle: CYCLE,
    checkedAt: '2026-08-20T10:15:00Z',
    dataState: 'none',
    dataMessage: null,
    oaciState: 'none',
    oaciMessage: null,
    ...outcome,
  };
}

export function chartStatusOf(world) {
  return {
    ready: world.chartReady,
    countries: Object.entries(world.installed)
      .filter(([, entry]) => entry.chart)
      .map(([country, entry]) => ({ country, installed: true, sourceBuild: entry.sourceBuild ?? null })),
  };
}

// La fonction de réponse du faux pont (voir fakeBridge.js).
export function aeroBackend(world) {
  return async (name, args) => {
    switch (name) {
      case 'get_oaci_catalog':
        if (world.catalogError) throw world.catalogError;
        return world.catalog;
      case 'get_oaci_data_status':
        return chartStatusOf(world);
      case 'check_geojson_updates':
        return statusOf(world, args.country ?? 'FR');
      case 'update_geojson_data': {
        const failure = world.updateFailures[args.country];
        if (typeof failure === 'function') await failure(args);
        else if (failure) throw failure;
        world.installed[args.country] = { files: 6, fileSize: 1_000_000, chart: true, sourceBuild: `distribution:${args.country.toLowerCase()}-1` };
        delete world.entries[args.country];
        return statusOf(world, args.country, { dataState: 'ok', oaciState: 'installed', ...world.updateOutcome });
      }
      case 'set_geojson_country_active':
        delete world.installed[args.country];
        if (world.deleteFailure) throw world.deleteFailure;
        return statusOf(world, args.country);
      case 'cancel_geojson_update':
        return null;
      case 'read_geojson_data':
        return new ArrayBuffer(0);
      default:
        throw `commande inconnue du faux back-end : ${name}`;
    }
  };
}
