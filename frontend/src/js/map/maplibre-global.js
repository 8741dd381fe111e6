// Met le moteur de carte à disposition de la page sous le global `maplibregl`. Son fil de travail
// est nommé explicitement : sous le schéma de l'application, le moteur ne le trouverait pas seul.

import * as maplibregl from '../lib/maplibre-gl.mjs';

maplibregl.setWorkerUrl(new URL('../lib/maplibre-gl-worker.mjs', import.meta.url).href);
globalThis.maplibregl = maplibregl;
