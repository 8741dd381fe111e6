// Messages « runway » : remarques de piste (décollage seul, sens du tour…).
export default {
  'runway.takeOffOnly': ['Décollage seul', 'Take-off only'],
  'runway.landingOnly': ['Atterrissage seul', 'Landing only'],
  'runway.pilotLighting': ['Éclairage pilotable', 'Pilot-controlled lighting'],
  'runway.circuitLeft': ['Tour gauche', 'Left-hand circuit'],
  'runway.circuitRight': ['Tour droite', 'Right-hand circuit'],
};
