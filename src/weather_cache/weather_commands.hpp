#pragma once

// Les six commandes météo de la page : objet JSON de la distribution, état, couverture,
// préchargement, rétention d'une publication et vidage du cache.

#include <cstdint>
#include <filesystem>
#include <string>

#include "commands/command_context.hpp"
#include "runtime/asio.hpp"

namespace ventrel_lib::weather_cache {

runtime::Task<commands::CommandResult> weather_fetch_json(commands::CommandContext context);
commands::CommandResult weather_cache_status(commands::CommandContext& context);
runtime::Task<commands::CommandResult> weather_cache_coverage(commands::CommandContext context);
runtime::Task<commands::CommandResult> weather_cache_warm(commands::CommandContext context);
runtime::Task<commands::CommandResult> weather_cache_retain(commands::CommandContext context);
runtime::Task<commands::CommandResult> weather_cache_clear(commands::CommandContext context);

// Supprime sous `root` tout ce qui ne commence pas par `prefix` (chemin relatif, « / » entre les
// segments) ; rend les octets libérés, ceux d'une archive comptés d'après son index.
std::uint64_t remove_outside_prefix(const std::filesystem::path& root, const std::string& prefix);

}  // namespace ventrel_lib::weather_cache
