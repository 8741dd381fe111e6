#pragma once

// Transaction sur la connexion tenue par l'appelant : annulée à la destruction sauf validation.

#include "common/result.hpp"
#include "persistence/sqlite.hpp"

namespace ventrel_lib::persistence {

class Transaction {
public:
    // Ouvre la transaction (BEGIN IMMEDIATE : l'écriture est réservée d'emblée).
    static Result<Transaction> begin(const Connection& connection);

    Transaction(Transaction&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction() {
        if (connection_ != nullptr) (void)connection_->execute_batch("ROLLBACK");
    }

    // Un COMMIT refusé laisse la transaction ouverte : la destruction l'annule alors.
    Status commit() {
        auto committed = connection_->execute_batch("COMMIT");
        if (committed) connection_ = nullptr;
        return committed;
    }

private:
    explicit Transaction(const Connection& connection) : connection_(&connection) {}
    const Connection* connection_;
};

inline Result<Transaction> Transaction::begin(const Connection& connection) {
    if (auto begun = connection.execute_batch("BEGIN IMMEDIATE"); !begun) return begun.failure();
    return Transaction(connection);
}

}  // namespace ventrel_lib::persistence
