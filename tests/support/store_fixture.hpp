#pragma once

// Magasin ouvert dans un dossier temporaire, avec de quoi lire et écrire en SQL brut.

#include <memory>
#include <string>

#include "persistence/app_db.hpp"
#include "support/temp_dir.hpp"

namespace ventrel_test {

struct StoreFixture {
    TempDir dir;
    std::shared_ptr<ventrel_lib::persistence::AppDb> db;

    StoreFixture();
    void exec(const std::string& sql) const;
    std::int64_t integer(const std::string& sql) const;
    std::string text(const std::string& sql) const;
};

}  // namespace ventrel_test
