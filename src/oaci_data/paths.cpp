#include "oaci_data/paths.hpp"

#include "common/percent_decoding.hpp"
#include "common/utf8.hpp"
#include "oaci_data/data_root.hpp"

namespace ventrel_lib::oaci_data {

namespace {

// Au-delà, un nom encodé tant de fois n'est pas un nom de fichier légitime.
constexpr int MAX_PERCENT_DECODING_ROUNDS = 4;

bool contains(const auto& table, std::string_view value) {
    for (auto entry : table) {
        if (entry == value) return true;
    }
    return false;
}

bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
    }
    return true;
}

// Un nom est sûr quand lui et chacune de ses formes décodées sont des noms simples.
bool is_safe_name(std::string_view name) {
    std::string current(name);
    for (int round = 0; round <= MAX_PERCENT_DECODING_ROUNDS; ++round) {
        if (!is_plain_file_name(current)) return false;
        // Tout décodage raccourcit le texte : inchangé, il n'y avait plus rien à décoder.
        auto decoded = percent_decoded(current);
        if (decoded == current) return true;
        current = std::move(decoded);
    }
    return false;
}

}  // namespace

Result<std::string> safe_name(std::string_view name) {
    if (!is_safe_name(name)) return fail("nom de fichier DATA invalide: " + std::string(name));
    return std::string(name);
}

Result<std::filesystem::path> font_path(const app_context::DataFolders& folders, std::string_view font,
                                        std::string_view range) {
    if (!contains(GLYPH_FONTS, font) || !contains(GLYPH_RANGES, range)) return fail("police OACI non autorisée");
    if (!folders.fonts) return fail(DATA_ROOT_NOT_INITIALISED);
    return *folders.fonts / std::string(font) / (std::string(range) + ".pbf");
}

Result<std::filesystem::path> distributed_artifact_path(const std::filesystem::path& root, std::string_view file,
                                                        bool is_relief) {
    auto name = safe_name(file);
    if (!name) return name.failure();
    // Un nom venu du manifeste finit aussi dans les adresses des archives : ni requête ni fragment.
    if (file.find_first_of("?#") != file.npos) return fail("nom de fichier DATA invalide: " + std::string(file));
    if (is_relief) {
        if (!file.ends_with(".dem")) return fail("relief distribué invalide: " + std::string(file));
        return root / TERRAIN_DIRECTORY / *name;
    }
    if (!file.ends_with(".pmtiles") && !file.ends_with(".geojson")) {
        return fail("artefact OACI distribué invalide: " + std::string(file));
    }
    return root / *name;
}

Result<std::filesystem::path> partial_download_path(const std::filesystem::path& target) {
    const std::string name = target.filename().string();
    if (name.empty() || name == "." || name == "..") {
        return fail("nom de fichier invalide: " + target.string());
    }
    return target.parent_path() / ("." + name + ".download");
}

Result<std::string> distribution_object_url(std::string_view base, std::string_view key) {
    const auto refused = [&] { return fail("clé de distribution invalide: " + repair_utf8(key)); };
    if (key.empty() || key.front() == '/') return refused();
    if (key.find('\0') != key.npos || key.find('\\') != key.npos || key.find("://") != key.npos) return refused();
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    std::string url(base);
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = key.find('/', start);
        const std::string_view segment = key.substr(start, slash == key.npos ? key.npos : slash - start);
        // Chaque segment, décodé ou non, est un simple nom ; ni requête ni fragment dans l'adresse.
        if (!is_safe_name(segment) || segment.find_first_of("?#") != segment.npos) return refused();
        url.push_back('/');
        url += percent_encoded(segment);
        if (slash == key.npos) break;
        start = slash + 1;
    }
    return url;
}

}  // namespace ventrel_lib::oaci_data
