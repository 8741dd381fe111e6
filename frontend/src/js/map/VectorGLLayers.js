// Les quatre familles de calques de l'application, branchées une fois sur l'installateur GL.

import { aeroLayersFamily } from './VectorGLAeroLayers.js';
import { registerGlFamily } from './VectorGLFamilies.js';
import { routeLayersFamily } from './VectorGLRouteLayers.js';
import { vacLayersFamily } from './VectorGLVacLayers.js';
import { weatherLayersFamily } from './VectorGLWeatherLayers.js';

export const APPLICATION_GL_FAMILIES = Object.freeze([
  vacLayersFamily, aeroLayersFamily, weatherLayersFamily, routeLayersFamily,
]);

let unregister = null;

export function registerApplicationLayers() {
  if (unregister) return unregister;
  const removers = APPLICATION_GL_FAMILIES.map((family) => registerGlFamily(family));
  unregister = () => {
    for (const remove of removers) remove();
    unregister = null;
  };
  return unregister;
}
