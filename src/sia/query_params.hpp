#pragma once

// Paramètres de requête des routes du SIA : lecture, listes d'éléments et formes admises avant
// qu'une valeur n'atteigne un champ de formulaire ou une adresse sortante.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ventrel_lib::sia {

// Nom → valeur, décodés des « %XX » (« + » vaut une espace) ; pour un nom répété, la dernière.
using QueryParams = std::map<std::string, std::string, std::less<>>;

QueryParams parse_query(std::string_view raw_query);

// La valeur telle quelle quand le nom est présent et qu'elle n'est pas blanche ; sinon le défaut.
std::string param(const QueryParams& query, std::string_view name, std::string_view fallback);

// Liste coupée à chaque « , », morceaux sans blancs autour, en majuscules, les vides ôtés.
std::vector<std::string> upper_query_item(std::string_view list);

// 4 à 6 lettres ou chiffres ASCII.
bool is_aerodrome_code(std::string_view item);

// Un code d'aérodrome, ou un point DDMM[NS]DDDMM[EW] dont les minutes vont de 00 à 59, la
// latitude jusqu'à 90° et la longitude jusqu'à 180°.
bool valid_route_item(std::string_view item);

// Durée HHMM de 0001 à 9600 (les minutes ne sont pas limitées à 59).
bool is_valid_duration(std::string_view duration);

// Valeurs recopiées telles quelles dans le formulaire, si elles gardent leur forme : lettres
// (trafic), quelques chiffres (niveaux, largeur, rayon) ou date et heure UTC (début de validité).
enum class ValueShape { Letters, Digits, DateTime };

struct FormValue {
    std::string_view key;
    std::string_view fallback;
    ValueShape shape;
};

// La valeur lue (défaut compris), ou le message d'erreur 400 si elle sort de sa forme.
struct ShapedValue {
    std::string value;
    std::optional<std::string> error;
};
ShapedValue shaped_param(const QueryParams& query, const FormValue& rule);

// Début de validité : la valeur présente, même vide, sinon `fallback` ; refusée hors forme.
ShapedValue valid_from_param(const QueryParams& query, const std::string& fallback);

}  // namespace ventrel_lib::sia
