#pragma once

// Ce que partagent les essais de l'état, des commandes d'activation et de la mise à jour : la
// distribution (cartes et manifeste aéronautique), le seau openAIP, un dossier de données prêt et
// le répartiteur réel.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "airac/airac_cycle.hpp"
#include "commands/json_text_reply.hpp"
#include "common/file_io.hpp"
#include "geojson_data/installed_metadata.hpp"
#include "geojson_data/metadata_write_lock.hpp"
#include "geojson_data/published_files.hpp"
#include "oaci_data/cancel_flag.hpp"
#include "oaci_data/distribution_fixture.hpp"
#include "peers/bucket_peer.hpp"
#include "support/dispatch.hpp"

namespace ventrel_test {

// Une FeatureCollection d'un seul objet nommé.
inline std::string layer_text(const std::string& name) {
    return R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"nom":")" + name + R"("}}]})";
}

inline std::string current_cycle() { return ventrel_lib::airac::cycle_id(std::chrono::system_clock::now()); }

struct CommandAnswer {
    bool ok;
    nlohmann::json value;  // l'état lu, ou le texte d'erreur
    std::string text;      // le texte remis à la page
};

class AeroRunFixture : public DistributionFixture {
public:
    AeroRunFixture() : bucket(temp.path() / "seau") {
        ventrel_lib::oaci_data::CANCEL_REQUESTED = false;
        folders->geojson = temp.path() / "app" / "geojson";
        folders->geojson_metadata_write_lock = std::make_shared<ventrel_lib::geojson_data::MetadataWriteLock>();
        sources = std::make_shared<ventrel_lib::geojson_data::AeroSources>();
        sources->addresses = {peer.base_url(), bucket.base_url()};
        sources->client = ventrel_lib::http::build_http_client();
        app.state().manage(sources);
    }
    ~AeroRunFixture() { ventrel_lib::oaci_data::CANCEL_REQUESTED = false; }

    std::filesystem::path folder() const { return *folders->geojson; }

    // Publie un fichier du paquet aéronautique et rend son entrée du manifeste.
    nlohmann::json aero_file(const std::string& key, const std::string& bytes, const std::string& cycle = "2612") {
        const std::string path = "aero/FR/" + cycle + "/fr_" + key + ".geojson";
        put(path, bytes);
        return {{"key", key}, {"path", path}, {"sha256", sha256_hex(bytes)}, {"size", bytes.size()}};
    }
    void publish_aero(const nlohmann::json& files, const std::string& cycle = "2612") {
        put("aero-manifest.json", nlohmann::json{{"countries", {{"FR", {{"cycle", cycle}, {"files", files}}}}}}.dump());
    }

    void install_file(const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories(folder());
        std::ofstream(folder() / name, std::ios::binary | std::ios::trunc) << bytes;
    }
    void write_records(const ventrel_lib::geojson_data::InstalledMetadata& metadata) {
        ASSERT_TRUE(ventrel_lib::geojson_data::write_metadata(*folders, metadata).ok());
    }
    ventrel_lib::geojson_data::InstalledMetadata records() const {
        return ventrel_lib::geojson_data::read_metadata(*folders);
    }

    CommandAnswer call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        auto reply = dispatch_and_wait(app, name, std::move(args));
        const std::string text = ventrel_lib::commands::reply_json_text(reply.value);
        return {reply.ok, ventrel_lib::commands::reply_json(reply.value), text};
    }

    BucketPeer bucket;
    std::shared_ptr<ventrel_lib::geojson_data::AeroSources> sources;
};

// L'entrée d'un calque dans « files » de l'état, ou null.
inline nlohmann::json file_entry(const nlohmann::json& status, const std::string& key) {
    for (const auto& file : status["files"]) {
        if (file["key"] == key) return file;
    }
    return nullptr;
}

inline nlohmann::json country_entry(const nlohmann::json& status, const std::string& country) {
    for (const auto& entry : status["countryStatuses"]) {
        if (entry["country"] == country) return entry;
    }
    return nullptr;
}

}  // namespace ventrel_test
