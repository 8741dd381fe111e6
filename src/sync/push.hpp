#pragma once

// Poussée : les lignes modifiées ici et les pierres tombales partent en un seul appel de
// « sync:push » ; les gagnants des conflits sont appliqués, puis les drapeaux des versions
// envoyées effacés et les pierres tombales envoyées supprimées.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/account_error.hpp"
#include "account/session.hpp"
#include "persistence/sync_reads.hpp"
#include "persistence/tombstones.hpp"
#include "runtime/runtime.hpp"
#include "sync/sync_report.hpp"

namespace ventrel_lib::sync {

// Un lot de poussée tel que lu dans le magasin, dans les limites d'un appel.
struct PushBatch {
    std::vector<persistence::DirtyNavigation> navigations;
    std::vector<persistence::DirtyDocument> aircraft;
    std::vector<persistence::DirtyDocument> waypoints;
    std::vector<persistence::DirtyFlightTrack> tracks;
    std::vector<persistence::DirtySetting> settings;
    std::vector<persistence::Tombstone> tombstones;

    bool empty() const;
    // Les six listes des arguments de « sync:push ».
    nlohmann::json arguments() const;
    // Éléments des cinq listes de documents envoyés (la ligne « prefs » seulement si elle part).
    std::uint64_t documents_sent() const;
};

nlohmann::json navigation_push_item(const persistence::DirtyNavigation& row);
nlohmann::json aircraft_push_item(const persistence::DirtyDocument& row);
nlohmann::json waypoint_push_item(const persistence::DirtyDocument& row);
nlohmann::json track_push_item(const persistence::DirtyFlightTrack& row);
nlohmann::json deletion_push_item(const persistence::Tombstone& tombstone);

// Lecture du lot ; une lecture en échec rend le message du magasin.
Result<PushBatch> read_push_batch(persistence::AppDb& db);

// Après la réponse du serveur : gagnants des conflits, puis drapeaux et pierres tombales. Rend le
// nombre de gagnants appliqués, ou le message du magasin.
Result<std::uint64_t> settle_push(persistence::AppDb& db, const PushBatch& batch, const nlohmann::json& answer);

// Échec du magasin vu par la page : code « server » et son message.
account::AccountError server(std::string message);

// Sans travail, aucun appel et aucune session nécessaire.
runtime::Task<account::AccountResult<bool>> push(account::AccountStore store, SyncReport& report);

}  // namespace ventrel_lib::sync
