#pragma once

// Lecture entière d'un fichier et écriture qui ne laisse jamais voir un fichier à moitié écrit.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace ventrel_lib {

// Un fichier ordinaire existe à ce chemin (lien suivi) ; une erreur d'accès compte comme absence.
bool regular_file_exists(const std::filesystem::path& path);

// Tous les octets du fichier ; échec : le texte d'erreur du système.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// Écrit les octets dans `temporary` (vidé s'il existe), les pousse sur le disque, puis renomme
// `temporary` en `target`. Un échec retire `temporary` et laisse `target` tel qu'il était ;
// le texte d'erreur est celui du système.
Status write_file_then_rename(const std::filesystem::path& temporary, const std::filesystem::path& target,
                              std::string_view bytes);

// Remplace tout le contenu du fichier sans qu'un lecteur puisse en voir une partie : écriture
// dans un fichier temporaire unique du même dossier, fsync, puis renommage par-dessus la cible.
// Une écriture interrompue laisse l'ancien fichier intact. Échec : « {step}: {message du système} »,
// le fichier temporaire retiré.
Status replace_file_contents(const std::filesystem::path& target, std::string_view contents, std::string_view step);

}  // namespace ventrel_lib
