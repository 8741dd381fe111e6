#pragma once

// Lecture tolérante des membres d'un document JSON projetés dans des colonnes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ventrel_lib::persistence {

// Le membre s'il est un texte, sinon le texte vide (document qui n'est pas un objet compris).
std::string text_member(const nlohmann::json& document, std::string_view member);
// Le membre s'il est un texte non vide.
std::optional<std::string> non_empty_text_member(const nlohmann::json& document, std::string_view member);
// Le membre s'il est un nombre JSON (entier ou non).
std::optional<double> number_member(const nlohmann::json& document, std::string_view member);
// Nombre arrondi à l'entier le plus proche (moitiés loin de zéro), borné à 64 bits signés.
std::optional<std::int64_t> rounded_member(const nlohmann::json& document, std::string_view member);
// Même arrondi, mais rien pour un nombre hors de 64 bits signés (un rang n'est pas borné : 2^63
// n'est pas « le dernier »).
std::optional<std::int64_t> rounded_member_within_int64(const nlohmann::json& document, std::string_view member);

}  // namespace ventrel_lib::persistence
