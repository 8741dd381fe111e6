#include "persistence/account_purge.hpp"

#include "persistence/transaction.hpp"

namespace ventrel_lib::persistence {

namespace {

constexpr const char* PURGE_SQL =
    "DELETE FROM navigations; DELETE FROM aircraft_profiles; DELETE FROM user_waypoints; "
    "DELETE FROM flight_tracks; DELETE FROM settings; DELETE FROM sync_tombstones; DELETE FROM sync_state;";

}  // namespace

// Une seule transaction : un magasin à moitié vidé (documents restés, curseurs remis à zéro ou
// pierres tombales perdues) serait poussé tel quel dans le compte suivant.
Status purge_account_data(AppDb& db) {
    auto access = db.lock();
    if (!access) return access.failure();
    auto transaction = Transaction::begin(access->connection());
    if (!transaction) return transaction.failure();
    if (auto purged = access->connection().execute_batch(PURGE_SQL); !purged) return purged;
    return transaction->commit();
}

}  // namespace ventrel_lib::persistence
