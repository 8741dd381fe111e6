#pragma once

// Effacement des données du pilote à la déconnexion : la prochaine session part d'un magasin vide.

#include "common/result.hpp"
#include "persistence/app_db.hpp"

namespace ventrel_lib::persistence {

// Vide les cinq tables synchronisées, sync_tombstones et sync_state, tout ou rien ; garde
// cache_entries et auth_state. À lancer avant clear_auth_state : un effacement en échec laisse
// alors le compte connecté au lieu d'un compte parti et de ses données restées.
Status purge_account_data(AppDb& db);

}  // namespace ventrel_lib::persistence
