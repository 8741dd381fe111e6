#pragma once

// Instructions préparées une fois par connexion et reprises d'un appel à l'autre : une lecture
// fréquente ne paie plus la compilation de son SQL. À n'utiliser que sous le verrou du magasin.

#include <string>
#include <unordered_map>
#include <utility>

#include "common/result.hpp"
#include "persistence/sqlite.hpp"

namespace ventrel_lib::persistence {

class StatementCache {
public:
    // Emprunt d'une instruction : remise à zéro (liaisons comprises) à la fin de l'emprunt, ce
    // qui clôt aussi la lecture qu'elle tenait ouverte.
    class Lease {
    public:
        explicit Lease(Statement& statement) : statement_(&statement) {}
        Lease(Lease&& other) noexcept : statement_(std::exchange(other.statement_, nullptr)) {}
        Lease& operator=(Lease&&) = delete;
        ~Lease() {
            if (statement_ != nullptr) statement_->reset();
        }
        Statement& operator*() const { return *statement_; }
        Statement* operator->() const { return statement_; }

    private:
        Statement* statement_;
    };

    Result<Lease> take(const Connection& connection, const std::string& sql);

private:
    std::unordered_map<std::string, Statement> statements_;
};

}  // namespace ventrel_lib::persistence
