// Installateur des sources et calques GL de l'application (espaces aériens et autres surcouches,
// route, schémas d'aérodrome, météo) dans l'unique carte du moteur. Chaque remplacement de style
// (changement de fond, carte aéronautique) les efface : une passe les repose à chaque chargement
// de style. Les producteurs ne touchent jamais le moteur pour ces calques : ils confient données,
// visibilités, images et réglages à ce module, qui garde le dernier de chaque et l'applique dès
// que les calques existent, avant la carte, pendant un changement de style ou après.

import { state } from '../state.js';
import {
  COMPOSITE_SOURCES,
  composeComposite,
  compositeOfMember,
  emptyCollection,
  tagMemberFeatures,
  translateLayer,
} from './VectorGLComposites.js';
import { glFamilies } from './VectorGLFamilies.js';
import { LAYER_INSTALL_STEPS, ROUTE_HALO_LAYER } from './VectorGLLayerOrder.js';
import { isOverlayKey, overlayLayers } from './VectorGLOverlays.js';
import { GEOJSON_SOURCES, geojsonSourceDefinition, setGeojsonData } from './VectorGLSources.js';

export { ROUTE_HIT_LINE_LAYER, ROUTE_HIT_WP_LAYER } from './VectorGLLayerOrder.js';
export { ROUTE_INACTIVE_COLOR } from './VectorGLRouteLayers.js';

// Remises de fin de passe, dans cet ordre, après les données et les visibilités.
const RESTORE_STEPS = ['restoreImages', 'restoreWeather', 'applyZoomTuning', 'applyWeatherOpacity'];

// Champs d'un schéma d'aérodrome et membres de la source composite « vac ».
const VAC_FIELDS = [
  ['areas', 'vac-areas'],
  ['buildings', 'vac-buildings'],
  ['rwyCasing', 'vac-rwy-casing'],
  ['rwyFill', 'vac-rwy-fill'],
  ['twy', 'vac-twy'],
  ['thr', 'vac-thr'],
  ['helipads', 'vac-helipads'],
  ['windsocks', 'vac-windsocks'],
  ['parkings', 'vac-parking'],
  ['labels', 'vac-labels'],
];

function freshState() {
  return {
    view: null, // l'objet carte donné à initGL
    map: null, // la carte du moteur
    listeners: null,
    styleReady: false,
    ready: false,
    requestedRevision: 0,
    installedRevision: 0,
    installing: null,
    readyPromise: null,
    sourceData: new Map(),
    memberFeatures: new Map(),
    visibility: new Map(),
  };
}

let gl = freshState();

// Ce que l'installateur montre aux familles de calques.
const installer = Object.freeze({
  get map() {
    return gl.map;
  },
  isReady: () => gl.ready,
  overlayVisibility: (key) => gl.visibility.get(key),
  addLayer: (declaration, beforeId) => addLayer(gl.map, declaration, beforeId),
  bringPathLayersToFront: () => bringPathLayersToFront(),
});

function callFamilies(hook) {
  for (const family of glFamilies()) family[hook]?.(installer);
}

function rendererOf(map) {
  return typeof map?.getMaplibreMap === 'function' ? map.getMaplibreMap() : map ?? null;
}

function subscribe(view, renderer) {
  gl.listeners = {
    // Le style accepte de nouveau sources et calques ; ses tuiles ne sont peut-être pas chargées.
    'style.load': () => {
      gl.styleReady = true;
      rebuildGL(view);
    },
    styledataloading: forgetStyle,
    styleimagemissing: provideMissingImage,
  };
  for (const [type, listener] of Object.entries(gl.listeners)) renderer.on(type, listener);
  // Le moteur demande au résolveur avant de construire la tuile ; l'évènement
  // « styleimagemissing » ne part qu'après, quand la tuile s'est déjà passée de l'image.
  renderer.setMissingStyleImageResolver?.((id) => provideMissingImage({ id }));
}

function unsubscribe() {
  if (!gl.map || !gl.listeners) return;
  for (const [type, listener] of Object.entries(gl.listeners)) gl.map.off(type, listener);
  gl.map.setMissingStyleImageResolver?.(null);
  gl.listeners = null;
}

// Le style s'en va avec ses sources et ses calques : toute passe en cours est périmée.
function forgetStyle() {
  gl.styleReady = false;
  gl.ready = false;
  callFamilies('forgetStyle');
  gl.requestedRevision += 1;
}

// Une tuile réclame une image absente (remplacée entre-temps) : la première famille qui la
// connaît la fournit.
function provideMissingImage(event) {
  const map = gl.map;
  const id = event?.id;
  if (!map || !id) return;
  for (const family of glFamilies()) {
    const found = family.missingImage?.(id);
    if (!found) continue;
    if (!map.hasImage(id)) map.addImage(id, found.image, found.options);
    return;
  }
}

export function initGL(map) {
  const renderer = rendererOf(map);
  if (!renderer) return Promise.resolve();
  unsubscribe();
  gl.view = map;
  gl.map = renderer;
  state.vectorGlLayer = { getMaplibreMap: () => gl.map };
  subscribe(map, renderer);
  if (renderer.isStyleLoaded()) {
    gl.styleReady = true;
    return rebuildGL(map);
  }
  const firstLoad = new Promise((resolve) => {
    gl.listeners.load = resolve;
    renderer.once('load', resolve);
  }).then(() => {
    gl.styleReady = true;
    return rebuildGL(map);
  });
  // L'échec d'une passe est déjà journalisé ; qui attend la promesse le reçoit quand même.
  firstLoad.catch(() => {});
  gl.readyPromise = firstLoad;
  return firstLoad;
}

export function rebuildGL(map = state.map) {
  if (!rendererOf(map) || !gl.map || !gl.styleReady) return Promise.resolve();
  gl.requestedRevision += 1;
  // La boucle en cours voit la nouvelle révision et refait une passe.
  if (gl.installing) return gl.installing;
  gl.ready = false;
  const loop = runPassLoop(gl.map);
  const settle = () => {
    if (gl.installing === loop) gl.installing = null;
  };
  loop.then(settle, settle);
  gl.installing = loop;
  gl.readyPromise = loop;
  return loop;
}

// Passes successives jusqu'à ce que la révision installée rattrape la révision demandée : une
// rafale de changements de style coûte au plus une passe de plus après le dernier.
async function runPassLoop(map) {
  while (gl.installedRevision < gl.requestedRevision) {
    if (gl.map !== map || !gl.styleReady) return;
    const revision = gl.requestedRevision;
    const superseded = () => gl.map !== map || gl.requestedRevision !== revision || !gl.styleReady;
    gl.ready = false;
    try {
      callFamilies('registerStaticImages');
      await Promise.all(glFamilies().map((family) => family.loadIcons?.(installer)));
      if (superseded()) continue;
      installPass(map);
      if (superseded()) continue;
      gl.installedRevision = revision;
      gl.ready = true;
    } catch (error) {
      // Un style remplacé pendant la passe lui a retiré ses sources : la passe suivante reprend
      // sur le nouveau style, sans quoi route et météo resteraient vides.
      if (superseded()) continue;
      console.error('[VectorGL] Erreur initialisation GL:', error);
      throw error;
    }
  }
}

function installPass(map) {
  addSources(map);
  installLayers(map);
  for (const [key, data] of gl.sourceData) setGeojsonData(map, key, data);
  for (const composite of COMPOSITE_SOURCES.keys()) publishComposite(map, composite);
  for (const [key, visible] of gl.visibility) applyVisibility(map, key, visible);
  for (const step of RESTORE_STEPS) callFamilies(step);
  bringPathLayersToFront();
}

function addMissingSource(map, id, describe) {
  if (!map.getSource(id)) map.addSource(id, describe());
}

function addSources(map) {
  for (const key of GEOJSON_SOURCES) {
    addMissingSource(map, key, () => geojsonSourceDefinition(key, gl.sourceData.get(key) ?? emptyCollection()));
  }
  for (const composite of COMPOSITE_SOURCES.keys()) {
    addMissingSource(map, composite, () => ({ type: 'geojson', data: composeComposite(composite, gl.memberFeatures) }));
  }
  callFamilies('addSources');
}

// Une fois par style : la présence du halo de la route dit que les calques sont déjà posés.
function installLayers(map) {
  if (map.getLayer(ROUTE_HALO_LAYER)) return;
  const declarations = Object.assign({}, ...glFamilies().map((family) => family.declareLayers?.(installer)));
  for (const step of LAYER_INSTALL_STEPS) {
    if (step.kind === 'archives') callFamilies('addArchiveLayers');
    else if (step.kind === 'moveBelow') moveLayersBelow(map, step.layers, step.target);
    else addDeclaredLayers(map, step.layers, declarations);
  }
}

// Un calque déjà présent (passe précédente inachevée, famille sans halo) est laissé tel quel.
function addDeclaredLayers(map, ids, declarations) {
  for (const id of ids) {
    if (declarations[id] && !map.getLayer(id)) addLayer(map, { ...declarations[id], id });
  }
}

function moveLayersBelow(map, ids, target) {
  if (!map.getLayer(target)) return;
  for (const id of ids) {
    if (map.getLayer(id)) map.moveLayer(id, target);
  }
}

function addLayer(map, declaration, beforeId) {
  map.addLayer(translateLayer(declaration), beforeId);
}

function publishComposite(map, composite) {
  setGeojsonData(map, composite, composeComposite(composite, gl.memberFeatures));
}

function applyVisibility(map, key, visible) {
  const value = visible ? 'visible' : 'none';
  for (const id of overlayLayers(key)) {
    if (map.getLayer(id)) map.setLayoutProperty(id, 'visibility', value);
  }
}

// Les objets de tracé de la carte restent au-dessus des calques de l'application.
function bringPathLayersToFront() {
  const host = [gl.view, state.map].find((candidate) => typeof candidate?.bringPathLayersToFront === 'function');
  host?.bringPathLayersToFront();
}

// Garde la collection (par référence) ; pour un membre composite, garde aussi ses objets
// marqués et rend le nom de la source composite.
function storeSourceData(key, geojson) {
  const collection = geojson ?? emptyCollection();
  gl.sourceData.set(key, collection);
  const composite = compositeOfMember(key);
  if (composite) gl.memberFeatures.set(key, tagMemberFeatures(key, collection));
  return composite;
}

export function setSourceData(key, geojson) {
  const composite = storeSourceData(key, geojson);
  if (!gl.ready) return;
  if (composite) publishComposite(gl.map, composite);
  else setGeojsonData(gl.map, key, gl.sourceData.get(key));
}

// Les dix jeux d'un schéma, gardés même pendant un changement de style, publiés en une fois.
export function setVacData(data) {
  if (!data) return;
  for (const [field, member] of VAC_FIELDS) storeSourceData(member, data[field]);
  if (gl.ready) publishComposite(gl.map, 'vac');
}

export function setOverlayVisibility(key, visible) {
  if (!isOverlayKey(key)) return;
  // Réinscrite en dernier : une passe rejoue les visibilités dans l'ordre où elles ont été
  // données, et retrouve l'état d'avant (« weather » couvre les trois clés météo).
  gl.visibility.delete(key);
  gl.visibility.set(key, Boolean(visible));
  if (gl.ready) applyVisibility(gl.map, key, Boolean(visible));
}

export function setRouteVisibility(visible) {
  setOverlayVisibility('route', visible);
}

export function setVacVisible(visible) {
  setOverlayVisibility('vac', visible);
}

export function whenReady() {
  return gl.readyPromise ?? Promise.resolve();
}

export function resizeVectorGlMap() {
  if (gl.ready) gl.map.resize();
}

export function destroy() {
  unsubscribe();
  callFamilies('reset');
  gl = freshState();
  state.vectorGlLayer = null;
}

// Opérations publiques des familles de calques, servies par la famille qui les fournit ; sans
// elle, l'appel ne fait rien.
function familyOperation(name) {
  return (...args) => {
    const family = glFamilies().find((candidate) => typeof candidate.operations?.[name] === 'function');
    return family?.operations[name](installer, ...args);
  };
}

export const enrichAspStyles = familyOperation('enrichAspStyles');
export const enrichAptStyles = familyOperation('enrichAptStyles');
export const computeCrowns = familyOperation('computeCrowns');
export const setOverlayZoomTuning = familyOperation('setOverlayZoomTuning');
export const setWindBarbAppearance = familyOperation('setWindBarbAppearance');
export const getAptIconDiagnostics = familyOperation('getAptIconDiagnostics');
export const createTriangleIcon = familyOperation('createTriangleIcon');
export const updateLabelImages = familyOperation('updateLabelImages');
export const updateAspLabelImages = familyOperation('updateAspLabelImages');
export const pruneLabelImages = familyOperation('pruneLabelImages');
export const updateAirspacePressCardImage = familyOperation('updateAirspacePressCardImage');
export const removeAirspacePressCardImage = familyOperation('removeAirspacePressCardImage');
export const setAirspacePressCardScale = familyOperation('setAirspacePressCardScale');
export const updateRouteImages = familyOperation('updateRouteImages');
export const updateVerticalPlanImages = familyOperation('updateVerticalPlanImages');
export const setRouteSymbolScales = familyOperation('setRouteSymbolScales');
export const setRouteHitLineWidth = familyOperation('setRouteHitLineWidth');
export const setWeatherIsobarTiles = familyOperation('setWeatherIsobarTiles');
export const setWeatherWindTiles = familyOperation('setWeatherWindTiles');
export const setWeatherTemperatureTiles = familyOperation('setWeatherTemperatureTiles');
export const setWeatherPmtilesForecast = familyOperation('setWeatherPmtilesForecast');
export const setWeatherPmtilesVisibility = familyOperation('setWeatherPmtilesVisibility');
export const setWeatherRasterImage = familyOperation('setWeatherRasterImage');
export const setWeatherRasterVisibility = familyOperation('setWeatherRasterVisibility');
export const setWeatherOverlayOpacity = familyOperation('setWeatherOverlayOpacity');
export const setWeatherRenderTuning = familyOperation('setWeatherRenderTuning');
