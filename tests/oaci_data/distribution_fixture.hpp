/*
 * Builds a throwaway environment in which the distribution code can run against a local peer, with
 * a data root, an application handle and a service aimed at that peer. Manifest entries are
 * composed by writing the content into the peer's folder first and describing it afterwards, so
 * size and digest agree with what is stored. A test normally adjusts the composed JSON, publishes
 * it, then runs a coroutine to its end from its own thread. Events sent to the page meanwhile are
 * recorded under a mutex, and can also trigger a hook on the sending thread.
 */
#pragma once

// Ce que partagent les essais de la distribution : un dossier de données prêt, une poignée qui
// note les événements de la page, le pair de distribution et un manifeste à composer.

#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_context/app_handle.hpp"
#include "app_context/data_folders.hpp"
#include "commands/json_text_reply.hpp"
#include "common/file_io.hpp"
#include "common/sha256.hpp"
#include "oaci_data/data_root.hpp"
#include "oaci_data/distribution_service.hpp"
#include "oaci_data/metadata_write_lock.hpp"
#include "peers/distribution_peer.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_dir.hpp"

namespace ventrel_test {

// Comparing two `json` objects ignores the order of their members, so a check on that order has to
// use `text`.
struct PageEvent {
    std::string name;
    nlohmann::json payload;
    // Le texte remis à la page, membres dans leur ordre.
    std::string text;
};

// Plateforme sans fenêtre qui garde chaque événement envoyé à la page.
class RecordingPlatform final : public ventrel_lib::app_context::AppPlatform {
public:
    explicit RecordingPlatform(std::filesystem::path directory) : directory_(std::move(directory)) {}
    ventrel_lib::Result<std::filesystem::path> application_data_directory() const override { return directory_; }
    std::shared_ptr<ventrel_lib::app_context::AppWindow> window(std::string_view) const override { return nullptr; }
    // The event is recorded before the hook runs, so a hook that calls `events()` already finds it
    // in the list.
    void emit_to_page(std::string event, nlohmann::json payload) override {
        std::function<void(const PageEvent&)> hook;
        // Both conversions read `payload`, which is why it is not moved, unlike the name.
        PageEvent noted{std::move(event), ventrel_lib::commands::reply_json(payload),
                        ventrel_lib::commands::reply_json_text(payload)};
        {
            std::lock_guard guard(mutex_);
            events_.push_back(noted);
            // The hook is copied under the lock and called after its release. Called inside, a
            // hook using `events()` or `on_event()` would block on this non-recursive mutex.
            hook = hook_;
        }
        // Without a registered hook the function is empty, and calling it would throw.
        if (hook) hook(noted);
    }
    // Appelé à chaque événement, sur le fil qui l'envoie.
    void on_event(std::function<void(const PageEvent&)> hook) {
        // Replacing the hook does not wait for a call already under way on another thread: that
        // call works on its own copy, so whatever the old hook captured must still be alive then.
        std::lock_guard guard(mutex_);
        hook_ = std::move(hook);
    }
    std::vector<PageEvent> events() const {
        // The caller gets a copy, a snapshot that later events leave untouched.
        std::lock_guard guard(mutex_);
        return events_;
    }

private:
    std::filesystem::path directory_;
    // Guards `events_` and `hook_`; mutable because the const `events()` locks it too.
    mutable std::mutex mutex_;
    std::vector<PageEvent> events_;
    std::function<void(const PageEvent&)> hook_;
};

// Blocks the calling thread until the spawned task has fulfilled the promise. It takes a factory
// rather than a task, so the inner coroutine is created inside the spawned one. `T` cannot be
// void, since the awaited value is passed to `set_value`.
template <class T>
T run_to_completion(std::function<ventrel_lib::runtime::Task<T>()> make_task) {
    auto done = std::make_shared<std::promise<T>>();
    ventrel_lib::runtime::spawn(
        [done, make_task]() -> ventrel_lib::runtime::Task<void> { done->set_value(co_await make_task()); });
    return done->get_future().get();
}

inline std::string sha256_hex(std::string_view bytes) { return ventrel_lib::hex_lower(ventrel_lib::sha256(bytes)); }

class DistributionFixture {
public:
    DistributionFixture()
        : platform(std::make_shared<RecordingPlatform>(temp.path() / "app")),
          app(platform),
          peer(temp.path() / "store") {
        std::filesystem::create_directories(peer.folder());
        const auto root = temp.path() / "app" / ventrel_lib::oaci_data::DATA_ROOT_DIRECTORY;
        // No test can mean anything without a data root, so the whole process stops here.
        if (!ventrel_lib::oaci_data::init_root(root)) std::abort();
        folders = std::make_shared<ventrel_lib::app_context::DataFolders>();
        folders->data = root;
        folders->fonts = root / ventrel_lib::oaci_data::FONTS_DIRECTORY;
        folders->metadata_write_lock = std::make_shared<ventrel_lib::oaci_data::MetadataWriteLock>();
        app.state().manage(folders);
        service = std::make_shared<ventrel_lib::oaci_data::DistributionService>();
        // The address comes from the peer, which is already constructed when this body runs.
        service->base_url = peer.base_url();
        app.state().manage(service);
    }

    const std::filesystem::path& root() const { return *folders->data; }

    // Publie le contenu sous la clé et rend son entrée de manifeste.
    nlohmann::json artifact(const std::string& file, const std::string& content, std::string key = {}) {
        // Without a key, `fr.pmtiles` is stored under `files/fr.pmtiles`; passing one separates
        // the place on the peer from the local file name.
        if (key.empty()) key = "files/" + file;
        put(key, content);
        return {{"file", file}, {"key", key}, {"size", content.size()}, {"sha256", sha256_hex(content)}};
    }

    // Writing to an existing key replaces its bytes but not the entries already composed for it,
    // whose size and digest then describe the old content. The temporary stream closes at the end
    // of its statement, so the file is complete on return.
    void put(const std::string& key, const std::string& content) {
        const auto path = peer.folder() / key;
        std::filesystem::create_directories(path.parent_path());
        // Sans fsync : le magasin du pair ne survit pas à l'essai.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    }

    nlohmann::json world(const std::string& version = "w1") {
        // The version enters the contents but not the file names: `world("w2")` changes the
        // digests and overwrites the files stored for `w1`.
        return {{"version", version},
                {"sourceBuild", "build-" + version},
                {"minZoom", 0},
                {"maxZoom", 5},
                {"bounds", {-180, -85.05112878, 180, 85.05112878}},
                {"pmtiles", artifact("world.pmtiles", "monde " + version)},
                {"terrainRasters",
                 {{"terrarium", artifact("terrain_world_v1_terrarium.pmtiles", "terrarium " + version)},
                  {"hypsometric", artifact("terrain_world_v1_hypsometric.pmtiles", "hypso " + version)}}}};
    }

    // Paquet d'un pays ; les noms de fichiers portent le code et la version.
    nlohmann::json country(const std::string& cc, const std::string& version) {
        // For `fr` and `v1` the tag is `fr-v1`: `fr.pmtiles` contains `carte fr-v1`. Composing
        // `v2` reuses the same keys, so the peer then serves the newer contents.
        const std::string tag = cc + "-" + version;
        return {{"version", version},
                {"pmtiles", artifact(cc + ".pmtiles", "carte " + tag)},
                {"terrain", {artifact(cc + "_1.dem", "dem1 " + tag), artifact(cc + "_2.dem", "dem2 " + tag)}},
                {"terrainRasters",
                 {{"terrarium", artifact(cc + "_terrarium.pmtiles", "tr " + tag)},
                  {"hypsometric", artifact(cc + "_hypso.pmtiles", "hy " + tag)}}},
                {"agglomerations",
                 {artifact(cc + "_agglo_a.geojson", "aa " + tag), artifact(cc + "_agglo_b.geojson", "ab " + tag)}},
                {"peak", artifact(cc + "_peak.geojson", "pk " + tag)},
                {"railway", artifact(cc + "_rail.geojson", "rw " + tag)}};
    }

    nlohmann::json font(const std::string& name, const std::string& range) {
        const std::string content = "glyphes " + name + " " + range;
        const std::string key = "fonts/" + name + "/" + range + ".pbf";
        put(key, content);
        return {{"font", name}, {"range", range}, {"key", key}, {"size", content.size()}, {"sha256", sha256_hex(content)}};
    }

    // Un monde, FR en version v1 et les quinze plages de glyphes.
    nlohmann::json standard_manifest() {
        nlohmann::json fonts = nlohmann::json::array();
        for (const char* name : {"Noto Sans Regular", "Noto Sans Bold", "Noto Sans Italic"}) {
            for (const char* range : {"0-255", "256-511", "512-767", "768-1023", "8192-8447"}) {
                fonts.push_back(font(name, range));
            }
        }
        return {{"schemaVersion", 2}, {"world", world()}, {"countries", {{"FR", country("fr", "v1")}}}, {"fonts", fonts}};
    }

    void publish(const nlohmann::json& manifest) { put("oaci-manifest.json", manifest.dump()); }


    // Members are initialised in this order and destroyed in reverse. `temp` comes first because
    // the platform and the peer take their paths from it, and its folder must outlast them.
    TempDir temp;
    std::shared_ptr<RecordingPlatform> platform;
    ventrel_lib::app_context::AppHandle app;
    DistributionPeer peer;
    std::shared_ptr<ventrel_lib::app_context::DataFolders> folders;
    std::shared_ptr<ventrel_lib::oaci_data::DistributionService> service;
};

}  // namespace ventrel_test
