/*
 * Gives tests a temporary data folder and ready-made installation records. The fixture derives the
 * folder for aeronautical files from its temporary directory, and put() writes files there. The
 * record builder is separate and touches no disk, so a test can describe a file that does not
 * exist or leave a file without a record.
 */
#pragma once

// Dossier des données aéronautiques d'un essai : ses fichiers posés à la main, ses enregistrements.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/setup.hpp"
#include "geojson_data/installed_metadata.hpp"
#include "support/temp_dir.hpp"

namespace ventrel_test {

class AeroFolderTest : public ::testing::Test {
protected:
    // These members are initialised in the order of their declaration, each from the one before,
    // so they must not be reordered.
    TempDir dir;
    ventrel_lib::app_context::DataFolders folders = ventrel_lib::data_folders_under(dir.path());
    std::filesystem::path folder = *folders.geojson;

    // Creates the folder if needed and replaces a file of the same name. Binary mode keeps the
    // bytes as given, and the temporary stream closes at the end of the statement, so the text can
    // be read on return.
    void put(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / name, std::ios::binary) << text;
    }
};

// The download time is constant, so records built from the same arguments are equal from one run
// to the next.
inline ventrel_lib::geojson_data::InstalledFileMeta installed_record(std::string key,
                                                                     std::optional<std::string> country,
                                                                     std::string file, bool active = true) {
    ventrel_lib::geojson_data::InstalledFileMeta record;
    record.key = std::move(key);
    record.country = std::move(country);
    record.file = std::move(file);
    record.downloaded_at = "2026-08-20T10:15:00Z";
    record.active = active;
    return record;
}

}  // namespace ventrel_test
