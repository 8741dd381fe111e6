#pragma once

// Les PDF que la page envoie au serveur local en attendant « save_pdf » : une file en mémoire,
// une par processus (valeur gérée de l'application, remise aussi à la table des routes). Un PDF
// se prend une seule fois, par son numéro.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "common/result.hpp"

namespace ventrel_lib::pdf_staging {

class PdfStagingStore {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // L'horloge est injectée par les essais ; par défaut l'horloge monotone.
    explicit PdfStagingStore(Clock now = [] { return std::chrono::steady_clock::now(); }) : now_(std::move(now)) {}

    // Garde les octets (déplacés, jamais copiés) ; rend leur numéro, 1 pour le premier.
    std::uint64_t stage(std::string bytes);
    // Retire l'entrée dans tous les cas ; expirée, elle compte comme absente.
    Result<std::string> take(std::uint64_t id);

private:
    struct Entry {
        std::string bytes;
        std::chrono::steady_clock::time_point staged_at;
        std::uint64_t id;
    };
    Clock now_;
    // Tenu pour les seules opérations de la file : les octets retirés sont libérés après.
    std::mutex mutex_;
    std::deque<Entry> entries_;
    std::uint64_t next_id_ = 1;
};

// Met un PDF en attente ; rend son numéro.
std::uint64_t stage(PdfStagingStore& store, std::string bytes);

}  // namespace ventrel_lib::pdf_staging

namespace ventrel_lib {

// Le PDF de ce numéro, retiré de l'attente, ou « PDF introuvable ou expiré : relancez la génération. ».
Result<std::string> take_staged_pdf(pdf_staging::PdfStagingStore& store, std::uint64_t id);

}  // namespace ventrel_lib
