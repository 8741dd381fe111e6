// Jeux d'essai d'aérodrome : l'objet aérodrome des données aéro et la réponse Overpass
// (fabriqués par fixtures/airfields/make-airfields.mjs).
import { readFileSync } from 'node:fs';

export function airfieldFixture(code) {
  return JSON.parse(readFileSync(new URL(`../fixtures/airfields/${code}.json`, import.meta.url), 'utf8'));
}
