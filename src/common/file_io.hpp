#pragma once

// Lecture entière d'un fichier et écriture qui ne laisse jamais voir un fichier à moitié écrit.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace ventrel_lib {

// Un fichier ordinaire existe à ce chemin (lien suivi) ; une erreur d'accès compte comme absence.
bool regular_file_exists(const std::filesystem::path& path);

// Rend un renommage dans ce dossier durable ; un dossier qu'on ne peut synchroniser n'annule pas
// l'écriture faite.
void sync_directory(const std::filesystem::path& directory);

// Tous les octets du fichier ; échec : le texte d'erreur du système.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// Reçoit, morceau après morceau, le nouveau contenu d'un fichier en cours de remplacement.
class ReplacementSink {
public:
    explicit ReplacementSink(int fd) : fd_(fd) {}
    // Ajoute les octets à la suite ; échec : le texte d'erreur du système.
    Status write(std::string_view bytes);

private:
    int fd_;
};

// Produit le nouveau contenu dans le puits ; un échec annule le remplacement.
using ContentProducer = std::function<Status(ReplacementSink&)>;

// Remplace tout le contenu du fichier sans qu'un lecteur puisse en voir une partie : écriture
// dans un fichier temporaire du même dossier, à un nom propre à cet appel, fsync, renommage
// par-dessus la cible, puis fsync du dossier. Deux écrivains simultanés ne se gênent pas : le
// dernier renommage l'emporte, entier. Échec : « {step}: {message} » (le message seul pour une
// étape vide), le fichier temporaire retiré et l'ancien fichier intact.
Status replace_file_contents(const std::filesystem::path& target, std::string_view contents, std::string_view step);
Status replace_file_from(const std::filesystem::path& target, const ContentProducer& produce, std::string_view step);

}  // namespace ventrel_lib
