#pragma once

// Plage de glyphes absente du disque : prise au serveur de glyphes, puis rangée sous son chemin.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "http/http_client.hpp"
#include "runtime/asio.hpp"
#include "runtime/keyed_locks.hpp"

namespace ventrel_lib::oaci_data {

// {base}/{pile, blancs en %20}/{plage}.pbf, un seul « / » après la base.
std::string glyph_range_url(std::string_view base_url, std::string_view font, std::string_view range);

// Un seul téléchargement à la fois par fichier, sous `locks` (ceux des dossiers de l'application) :
// une requête qui attend la fin d'un autre trouve ensuite le fichier en place et ne télécharge rien. Le fichier n'apparaît qu'entier, par
// renommage d'un fichier temporaire propre à ce processus ; un échec ne laisse rien.
runtime::Task<Status> fetch_missing_glyph_range(runtime::KeyedLocks& locks, const http::HttpClient& client,
                                                std::string base_url, std::string font, std::string range,
                                                std::filesystem::path path);

}  // namespace ventrel_lib::oaci_data
