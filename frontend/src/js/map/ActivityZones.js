// Zones d'activité aérienne publiées par un point et un numéro : vocabulaire, pictogrammes et
// préparation au chargement, partagés avec l'impression.
