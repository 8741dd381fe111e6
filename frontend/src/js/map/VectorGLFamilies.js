// Familles de calques branchées sur l'installateur GL (aéronautique, route et images, schémas
// d'aérodrome, météo). L'installateur fixe les ids, l'ordre d'empilement et les sources ; une
// famille apporte ce qu'elle sait dessiner, chaque membre étant facultatif :
//   declareLayers(gl)        → { id: déclaration sans id } ; `source` peut nommer un membre composite
//   registerStaticImages(gl) images fixes, posées en début de passe
//   loadIcons(gl)            → promesse des icônes, attendue en parallèle ; ne rejette jamais
//   addSources(gl)           sources propres (archives météo), après la liste fixe
//   addArchiveLayers(gl)     calques d'archives météo, posés à leur rang
//   restoreImages(gl), restoreWeather(gl), applyZoomTuning(gl), applyWeatherOpacity(gl)
//                            remises de fin de passe, appelées dans cet ordre
//   missingImage(id)         → { image, options } pour une image que réclame une tuile, ou null
//   forgetStyle()            le style part avec ses sources et ses calques
//   reset()                  tout oublier, réglages revenus aux défauts
//   operations               { nom: (gl, ...arguments) } : opérations publiques de l'installateur
// `gl` donne la carte du moteur (`map`), `isReady()`, `overlayVisibility(clé)`, `addLayer` et
// `bringPathLayersToFront()`.

const families = [];

export function registerGlFamily(family) {
  families.push(family);
  return () => {
    const index = families.indexOf(family);
    if (index >= 0) families.splice(index, 1);
  };
}

export function glFamilies() {
  return families;
}
