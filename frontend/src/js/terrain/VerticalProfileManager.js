// Profil vertical, pour ses appelants : le plan vertical, les repères de la carte, le panneau, les
// données du relief et le graphique. Les modules du profil s'importent entre eux directement,
// jamais par ici : ce serait un cercle.

export * from './VerticalPlan.js';
export * from './VerticalPlanMapMarkers.js';
export * from './ProfilePanel.js';
export { PROFILE_MAX_SAMPLES, PROFILE_SAFE_ALTITUDE_FT, PROFILE_SAMPLE_STEP_NM, buildAirspaceSections, buildProfileFromSegmentCache, buildProfileSamples, buildRouteSegments, classifyProfileSurfaceTypes, clearProfileSegmentCache, loadAirspaceHits, loadElevations, profileTerrainAltitudeFt, summarizeProfile, waterFeatureContainsPoint, waterSurfaceIntervals, withProfileSegmentCacheSetAside } from './ProfileData.js';
export * from './ProfileChart.js';
export * from './ProfileWeather.js';
export * from './ProfileModes.js';
