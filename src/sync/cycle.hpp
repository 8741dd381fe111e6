#pragma once

// Cycle de synchronisation : poussée, tirage page à page par curseur, entretien de la session,
// heure du dernier échange réussi ; et l'état sans réseau.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "account/account_error.hpp"
#include "account/session.hpp"
#include "runtime/async_lock.hpp"
#include "runtime/runtime.hpp"
#include "sync/sync_report.hpp"

namespace ventrel_lib::sync {

// Taille des pages de tirage : 200 par table, 5 pour les vols (leurs points entiers, comme à la
// poussée), au plus 20 passes par cycle.
inline constexpr std::int64_t PULL_LIMIT = 200;
inline constexpr std::int64_t PULL_LIMIT_TRACKS = 5;
inline constexpr int MAX_PULL_PASSES = 20;
// Jeton d'accès renouvelé par l'entretien au-delà d'une heure d'âge.
inline constexpr std::int64_t SESSION_UPKEEP_AGE_MS = 3'600'000;

// Un seul cycle à la fois dans le processus, et la déconnexion le prend aussi : la purge du
// compte ne se glisse jamais entre un tirage et son écriture.
runtime::AsyncLock& sync_lock();

// Arguments de « sync:pull » pour les curseurs enregistrés.
nlohmann::json pull_arguments(persistence::AppDb& db);

// Applique une réponse de « sync:pull » (tables dans l'ordre, curseurs après leurs éléments).
// Rend vrai quand le serveur a encore des éléments, ou l'échec du magasin.
Result<bool> apply_pull_answer(persistence::AppDb& db, const nlohmann::json& answer, SyncReport& report);

// Corps de « sync_now » ; l'appelant tient sync_lock().
runtime::Task<account::AccountResult<SyncReport>> sync_cycle_locked(account::AccountStore store);
runtime::Task<account::AccountResult<SyncReport>> sync_cycle(account::AccountStore store);

// Corps de « sync_status » : « pending » et « lastOnlineMs » seulement, sans réseau.
SyncReport sync_status(persistence::AppDb& db);

}  // namespace ventrel_lib::sync
