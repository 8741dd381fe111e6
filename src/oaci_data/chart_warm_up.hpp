#pragma once

// Préchauffage des tables coûteuses des cartes, hors du chemin du démarrage.

namespace ventrel_lib::oaci_data {

// Fil détaché sans nom : empreinte du relief mondial, puis régions des pays ; personne ne
// l'attend. Un fil refusé par le système arrête le démarrage.
void start_chart_warm_up();

}  // namespace ventrel_lib::oaci_data
