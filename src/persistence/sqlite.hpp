#pragma once

// Petite enveloppe RAII autour de l'API C de SQLite : connexion, instruction préparée.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/result.hpp"

namespace ventrel_lib::persistence {

// Texte d'un échec SQLite, sans préfixe (« no such table: user_waypoints »).
std::string sql_error_text(sqlite3* connection);

class Connection {
public:
    static Result<Connection> open(const std::string& path, int flags);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    sqlite3* raw() const { return db_; }
    // Exécute un lot d'instructions ; s'arrête à la première qui échoue.
    Status execute_batch(const char* sql) const;
    std::int64_t changes() const { return sqlite3_changes64(db_); }

private:
    explicit Connection(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    static Result<Statement> prepare(const Connection& connection, std::string_view sql);

    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, double value);

    // Avance d'une ligne : true s'il y a une ligne, false à la fin, ou le message d'échec.
    Result<bool> step();
    // Exécute jusqu'au bout une instruction sans lignes de résultat.
    Status run();
    // Prête à servir de nouveau : pas remis au début, liaisons et erreur de liaison effacées.
    void reset();

    std::int64_t column_int(int index) const { return sqlite3_column_int64(stmt_, index); }
    double column_double(int index) const { return sqlite3_column_double(stmt_, index); }
    std::string column_text(int index) const;
    // Le texte de la colonne sans copie, valable jusqu'au pas suivant ou à la remise à zéro.
    std::string_view column_text_view(int index) const;
    bool column_is_null(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }

private:
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    // Garde la première erreur de liaison pour le pas suivant.
    Statement& note_bind(int rc);
    sqlite3* db_;
    sqlite3_stmt* stmt_;
    // Première erreur de liaison, rendue au pas suivant.
    std::optional<std::string> bind_error_;
};

// Appelle `visit` sur l'instruction à chaque ligne, jusqu'à la dernière. Une faute SQL arrête la
// lecture et est rendue ; un visiteur qui rend un Status l'arrête de même à son premier échec.
template <class Visit>
Status for_each_row(Statement& statement, Visit&& visit) {
    while (true) {
        auto row = statement.step();
        if (!row) return row.failure();
        if (!*row) return success();
        const Statement& current = statement;
        if constexpr (std::is_void_v<std::invoke_result_t<Visit&, const Statement&>>) {
            visit(current);
        } else if (auto visited = visit(current); !visited) {
            return visited;
        }
    }
}

// La première colonne de la première ligne en entier ; 0 sans ligne.
Result<std::int64_t> query_integer(const Connection& connection, std::string_view sql);

}  // namespace ventrel_lib::persistence
