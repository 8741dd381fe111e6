#pragma once

// Progression d'une installation de pays : un suivi par exécution, partagé par ses
// téléchargements, seul émetteur de « ventrel:oaci-data-progress ».

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app_context/app_handle.hpp"

namespace ventrel_lib::oaci_data {

class DistributionProgressTracker {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // N'envoie rien : l'installation force le premier événement.
    DistributionProgressTracker(std::optional<app_context::AppHandle> app, std::string country, std::uint64_t total,
                                std::uint64_t bytes_total, Now now = Clock::now);

    // Au plus un événement ; sans `force`, rien avant 150 ms depuis le précédent.
    void emit(bool force);
    // Un artefact fini : compté, son libellé retenu, événement toujours envoyé.
    void complete(const std::string& label);

    void add_bytes(std::uint64_t bytes) { bytes_done_ += bytes; }
    // Une reprise refusée par le serveur : jamais sous zéro.
    void remove_bytes(std::uint64_t bytes);

    std::uint64_t done() const { return done_; }
    std::uint64_t bytes_done() const { return bytes_done_; }

    // Charge utile de l'événement, dans l'état présent.
    nlohmann::ordered_json payload() const;

private:
    std::optional<app_context::AppHandle> app_;
    std::string country_;
    std::atomic<std::uint64_t> done_{0};
    std::atomic<std::uint64_t> bytes_done_{0};
    mutable std::mutex label_mutex_;
    std::optional<std::string> completed_label_;  // sous label_mutex_
    std::mutex emit_mutex_;
    Clock::time_point last_emit_;  // sous emit_mutex_
    std::uint64_t total_;
    std::uint64_t bytes_total_;
    Now now_;
};

}  // namespace ventrel_lib::oaci_data
