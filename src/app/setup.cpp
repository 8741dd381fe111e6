/*
 * Prepares the data folders, then runs the startup steps that depend on them and leaves slow work
 * to other threads. Folder failures are recorded in the prepared result and acted on later: one on
 * the chart root ends startup, one on the weather cache is only printed. Steps exchange objects
 * through the managed state of the application handle. The credentials and the database must both
 * be there before the account tokens are read, otherwise that step does nothing and says nothing.
 */
#include "app/setup.hpp"

#include <iostream>
#include <system_error>
#include <thread>

#include "account/backend_address.hpp"
#include "account/remembered_credentials.hpp"
#include "account/session.hpp"
#include "account/secret_service_store.hpp"
#include "app_update/desktop/app_update_state.hpp"
#include "common/panic.hpp"
#include "common/time_text.hpp"
#include "geojson_data/metadata_write_lock.hpp"
#include "app/deep_link.hpp"
#include "oaci_data/chart_warm_up.hpp"
#include "oaci_data/data_root.hpp"
#include "oaci_data/metadata_write_lock.hpp"
#include "persistence/app_db.hpp"
#include "persistence/auth_state.hpp"
#include "persistence/cache_retention.hpp"
#include "runtime/runtime.hpp"
#include "simulation/simulation_receiver.hpp"
#include "weather_cache/cache_root.hpp"

// Faux positif de GCC 12 : les trames de coroutine d'Asio viennent de son recycleur, qui les
// rend par le même chemin.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace ventrel_lib {

void register_startup_state(const app_context::AppHandle& app) {
    app.state().manage(std::make_shared<app_update::desktop::AppUpdateState>());
    app.state().manage(std::make_shared<simulation::SimulationReceiver>());
    // The explicit type files the store under its interface, which is the type looked up just
    // below. The wrapper is given whatever that lookup finds, not this new object directly.
    app.state().manage<account::CredentialStore>(std::make_shared<account::SecretServiceStore>());
    // Les opérations du compte passent par la copie en mémoire du trousseau enregistré.
    app.state().manage(std::make_shared<account::RememberedCredentials>(app.state().get<account::CredentialStore>()));
}

void remember_account_tokens(const app_context::AppHandle& app) {
    auto db = app.state().get<persistence::AppDb>();
    auto credentials = app.state().get<account::RememberedCredentials>();
    if (!db || !credentials) return;
    // The job runs after this function has returned, so it captures both shared pointers by value
    // to keep the database and the credentials alive.
    runtime::asio::post(runtime::Runtime::shared().blocking_pool(), [db, credentials] {
        // The read can fail, succeed with no stored account, or give a state; `*state` is tested
        // before the expiry is read to tell the last two apart. An expiry equal to now_ms()
        // already counts as expired.
        auto state = persistence::read_auth_state(*db, *credentials);
        if (!state) std::cerr << "[compte] jetons non lus au démarrage: " << state.error() << std::endl;
        // Jeton d'accès expiré : le compte reste connecté, et le renouvellement part en tâche de
        // fond ; sans réseau il échoue en silence, le cycle de synchronisation suivant le refera.
        if (state && *state && (*state)->jwt_exp_ms <= now_ms() && account::convex_url()) {
            account::AccountStore store{db, credentials};
            // The coroutine reads `store` from the lambda object, not from its own frame, so that
            // object must live until the coroutine ends.
            runtime::spawn([store]() -> runtime::Task<void> {
                auto refreshed = co_await account::refresh_session_locked(store);
                if (!refreshed) std::cerr << "[compte] renouvellement au démarrage: " << refreshed.error().code << std::endl;
            });
        }
    });
}

namespace {

// The locks exist even when no folder is ready, so code that receives this value finds them set in
// every case; the paths keep their default values.
app_context::DataFolders folders_not_ready() {
    app_context::DataFolders folders;
    folders.metadata_write_lock = std::make_shared<oaci_data::MetadataWriteLock>();
    folders.geojson_metadata_write_lock = std::make_shared<geojson_data::MetadataWriteLock>();
    folders.glyph_download_locks = std::make_shared<runtime::KeyedLocks>();
    return folders;
}

}  // namespace

// Fonts sit inside the chart data folder, while geojson and the weather cache sit directly under
// the application directory.
app_context::DataFolders data_folders_under(const std::filesystem::path& application_directory) {
    auto folders = folders_not_ready();
    const auto data = application_directory / oaci_data::DATA_ROOT_DIRECTORY;
    folders.data = data;
    folders.fonts = data / oaci_data::FONTS_DIRECTORY;
    folders.geojson = application_directory / app_context::GEOJSON_DIRECTORY;
    folders.weather_cache = application_directory / weather_cache::WEATHER_CACHE_DIRECTORY;
    return folders;
}

PreparedFolders prepare_data_folders(const app_context::AppHandle& app) {
    PreparedFolders prepared;
    auto folders = std::make_shared<app_context::DataFolders>(folders_not_ready());
    if (auto directory = app.application_data_directory(); !directory) {
        // The failure is stored as the chart root's, so setup stops on it exactly as it would on a
        // failed init_root.
        prepared.chart_root = directory.failure();
    } else {
        // `under` comes with locks of its own, which are dropped: only its paths are copied, one
        // by one as each is ready, into the object whose locks are kept.
        const auto under = data_folders_under(*directory);
        // Set whatever becomes of the chart root, since this function does nothing to prepare the
        // geojson folder.
        folders->geojson = under.geojson;
        prepared.chart_root = oaci_data::init_root(*under.data);
        if (prepared.chart_root) {
            oaci_data::start_chart_warm_up();
            folders->data = under.data;
            folders->fonts = under.fonts;
            // Après la racine des cartes seulement : un échec de celle-ci arrête le démarrage.
            if (auto weather = weather_cache::init_weather_cache(*directory); weather) {
                folders->weather_cache = *weather;
            } else {
                prepared.weather_cache = weather.failure();
            }
        }
    }
    // The pointer must be registered before it is moved from on the next line, or a null one would
    // be stored. The managed state and the result then share the same object.
    app.state().manage(folders);
    prepared.folders = std::move(folders);
    return prepared;
}

Status setup(const app_context::AppHandle& app, std::chrono::milliseconds prune_delay) {
    return setup(app, prepare_data_folders(app), prune_delay);
}

Status setup(const app_context::AppHandle& app, const PreparedFolders& prepared,
             std::chrono::milliseconds prune_delay) {
    // L'auditeur vit dans le bus de l'application : une poignée forte la rendrait immortelle.
    app.events().listen(DEEP_LINK_EVENT, [weak = app_context::WeakAppHandle(app)](const std::string& payload) {
        // lock() gives null once the application is gone, and the event is then dropped.
        if (const auto alive = weak.lock()) on_deep_link(*alive, payload);
    });

    if (!prepared.chart_root) return prepared.chart_root;
    if (!prepared.weather_cache) {
        std::cerr << "[weather cache] désactivé: " << prepared.weather_cache.error() << std::endl;
    }

    auto db = persistence::AppDb::open(app);
    if (!db) return db.failure();
    app.state().manage(std::move(db).value());
    remember_account_tokens(app);

    try {
        // The thread receives its own strong handle, so the application state lasts through the
        // delay. std::thread throws system_error when the system cannot start one.
        std::thread(cache_prune_thread, app, prune_delay).detach();
    } catch (const std::system_error&) {
        panic("failed to spawn thread");
    }
    return success();
}

void cache_prune_thread(app_context::AppHandle app, std::chrono::milliseconds delay) {
    std::this_thread::sleep_for(delay);
    auto db = app.state().get<persistence::AppDb>();
    if (!db) return;
    auto removed = persistence::prune_caches(*db);
    if (!removed) {
        // A failed cleaning is only printed, and a count of zero prints nothing.
        std::cerr << "[cache] ménage impossible: " << removed.error() << std::endl;
    } else if (*removed > 0) {
        std::cout << "[cache] " << *removed << " entrée(s) périmée(s) supprimée(s)" << std::endl;
    }
}

}  // namespace ventrel_lib
