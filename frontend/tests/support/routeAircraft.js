// Avion du cas d'école de la route active : 100 kt et 20 L/h en croisière, un réservoir de 100 L
// dont 50 L à bord (5 inutilisables), roulage 2 L, atterrissage 1 L, attente 30 min, imprévus 10 %,
// un pilote jusqu'à 120 kg et un domaine de centrage. Données seules : la page et la vraie fenêtre
// le partagent.
export const ROUTE_AIRCRAFT = Object.freeze({
  name: 'F-GABC',
  groundSpeedKt: 100,
  fuelBurnLph: 20,
  fuel: {
    tanks: [{ id: 'main', name: 'Principal', capacityL: 100, unusableL: 5, defaultQtyL: 50, armMm: 1000 }],
    consumption: { taxiTakeoffL: 2, landingL: 1, holdingMin: 30, reserveMin: 30, contingencyPercent: 10 },
  },
  weightBalance: {
    empty: { weightKg: 600, armMm: 900 },
    loadPoints: [{ id: 'pilot', kind: 'crew', name: 'Pilote', armMm: 950, defaultWeightKg: 80, maxWeightKg: 120 }],
    envelope: {
      vertices: [{ armMm: 850, weightKg: 550 }, { armMm: 1050, weightKg: 550 }, { armMm: 1050, weightKg: 900 }, { armMm: 880, weightKg: 900 }],
    },
  },
  performance: {
    cruise: {
      selectedProfileId: 'eco',
      profiles: [
        { id: 'eco', name: 'Économique', entries: [{ altitudeFt: 0, speedKt: 100, burnLph: 20 }] },
        { id: 'fast', name: 'Rapide', entries: [{ altitudeFt: 0, speedKt: 120, burnLph: 30 }] },
      ],
    },
  },
});
