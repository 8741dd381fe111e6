#include "oaci_data/rendered_terrain.hpp"


#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <numbers>
#include <set>

#include "oaci_data/country_regions.hpp"
#include "oaci_data/installed_metadata.hpp"
#include "oaci_data/terrain_caches.hpp"
#include "oaci_data/world_relief.hpp"
#include "runtime/async_semaphore.hpp"
#include "runtime/one_shot.hpp"
#include "runtime/runtime.hpp"

namespace ventrel_lib::oaci_data {

namespace {

struct Tint {
    double metres;
    double red, green, blue;
};

// 500, 1000, 2000, 3000, 5000, 7000, 10000 et 13000 ft arrondis au mètre.
constexpr std::array<Tint, 9> HYPSOMETRIC_TINTS = {{{0, 255, 255, 251},
                                                    {152, 255, 255, 251},
                                                    {305, 239, 226, 164},
                                                    {610, 238, 213, 149},
                                                    {914, 231, 197, 131},
                                                    {1524, 217, 172, 112},
                                                    {2134, 200, 147, 95},
                                                    {3048, 178, 122, 81},
                                                    {3962, 156, 101, 68}}};

// std::round (moitiés loin de zéro) sans appel de bibliothèque : sous 2^52, la troncature par
// l'entier et la partie fractionnaire sont exactes.
double round_half_away(double value) {
    constexpr double EXACT_LIMIT = 4503599627370496.0;
    if (!(std::fabs(value) < EXACT_LIMIT)) return std::round(value);
    const double whole = static_cast<double>(static_cast<std::int64_t>(value));
    const double fraction = value - whole;
    // Sans branchement : la fraction d'une altitude est imprévisible.
    return whole + static_cast<double>(fraction >= 0.5) - static_cast<double>(fraction <= -0.5);
}

std::uint8_t channel(double value) { return static_cast<std::uint8_t>(std::clamp(round_half_away(value), 0.0, 255.0)); }

double mercator_latitude(double row, double n) {
    return std::atan(std::sinh(std::numbers::pi * (1 - 2 * row / n))) * 180 / std::numbers::pi;
}

std::int32_t cell_of(double degrees) { return static_cast<std::int32_t>(std::floor(degrees)); }

// Rasters d'un rendu rangés par cellule sur leur emprise : un coin se cherche sans parcourir la
// liste. Le premier raster d'une cellule dans la liste l'emporte, comme au parcours.
class RasterIndex {
public:
    explicit RasterIndex(const TerrainRasters& rasters) : rasters_(rasters) {
        if (rasters.empty()) return;
        std::int64_t south = rasters.front().first.first, north = south;
        std::int64_t west = rasters.front().first.second, east = west;
        for (const auto& [key, raster] : rasters) {
            south = std::min<std::int64_t>(south, key.first);
            north = std::max<std::int64_t>(north, key.first);
            west = std::min<std::int64_t>(west, key.second);
            east = std::max<std::int64_t>(east, key.second);
        }
        const auto rows = static_cast<std::uint64_t>(north - south + 1);
        const auto columns = static_cast<std::uint64_t>(east - west + 1);
        // Cellules éparses (essais, emprises lointaines) : le parcours de la liste suffit.
        if (rows * columns > MAX_INDEXED_CELLS) return;
        south_ = south;
        west_ = west;
        rows_ = rows;
        columns_ = columns;
        slots_.assign(static_cast<std::size_t>(rows * columns), Slot{});
        for (const auto& [key, raster] : rasters) {
            Slot& slot = slots_[static_cast<std::size_t>(static_cast<std::uint64_t>(key.first - south) * columns +
                                                         static_cast<std::uint64_t>(key.second - west))];
            if (!slot.taken) slot = Slot{true, raster.get()};
        }
    }

    bool empty() const { return rasters_.empty(); }

    const TerrainRaster* find(std::int32_t lat, std::int32_t lon) const {
        if (slots_.empty()) {
            for (const auto& [key, raster] : rasters_) {
                if (key.first == lat && key.second == lon) return raster.get();
            }
            return nullptr;
        }
        const std::int64_t row = std::int64_t{lat} - south_;
        const std::int64_t column = std::int64_t{lon} - west_;
        if (row < 0 || column < 0 || static_cast<std::uint64_t>(row) >= rows_ ||
            static_cast<std::uint64_t>(column) >= columns_) {
            return nullptr;
        }
        return slots_[static_cast<std::size_t>(static_cast<std::uint64_t>(row) * columns_ + static_cast<std::uint64_t>(column))]
            .raster;
    }

private:
    static constexpr std::uint64_t MAX_INDEXED_CELLS = 4096;
    struct Slot {
        bool taken = false;
        const TerrainRaster* raster = nullptr;
    };
    const TerrainRasters& rasters_;
    std::int64_t south_ = 0;
    std::int64_t west_ = 0;
    std::uint64_t rows_ = 0;
    std::uint64_t columns_ = 0;
    std::vector<Slot> slots_;
};

// Valeur du nœud dans le premier raster candidat qui le tient ; cellules du nœud déjà connues.
// Les pas chauds rendent un booléen et écrivent la valeur : un optional rendu passait par la pile.
// Un vide du DEM (fréquent en montagne dans le SRTM) ne tient pas le nœud : lu comme 0 m, il
// creusait un trou au niveau de la mer dans les Alpes ; le pixel prend alors le relief mondial.
bool sample_value(const TerrainRaster& raster, double col, double row, double& value) {
    if (col < 0 || row < 0 || col >= raster.width || row >= raster.height) return false;
    const auto sample = raster.samples[static_cast<std::size_t>(row) * raster.width + static_cast<std::size_t>(col)];
    if (sample == DEM_NO_DATA) return false;
    value = static_cast<double>(sample);
    return true;
}

bool corner_value(const RasterIndex& rasters, double lat, std::int32_t cell_lat, double lon, std::int32_t cell_lon,
                  double& value) {
    const CellKey candidates[] = {
        {cell_lat, cell_lon}, {cell_lat, cell_lon - 1}, {cell_lat - 1, cell_lon}, {cell_lat - 1, cell_lon - 1}};
    for (const auto& [candidate_lat, candidate_lon] : candidates) {
        const TerrainRaster* raster = rasters.find(candidate_lat, candidate_lon);
        if (raster == nullptr) continue;
        const double col = round_half_away((lon - raster->origin_lon) / raster->column_step);
        const double row = round_half_away((raster->origin_lat - lat) / raster->row_step);
        if (sample_value(*raster, col, row, value)) return true;
    }
    return false;
}

// Termes d'un axe du bilinéaire dans le raster d'accueil : indice du nœud (c ou r), fraction,
// coordonnées des deux nœuds voisins, leurs cellules et leur rang arrondi dans le raster
// d'accueil. Une colonne garde ceux de son dernier raster d'accueil, une ligne aussi : ils ne
// changent qu'au passage d'une cellule.
struct AxisTerms {
    const TerrainRaster* home = nullptr;
    std::int32_t home_cell = 0;
    double node = 0;
    double fraction = 0;
    double degrees[2] = {0, 0};
    std::int32_t cells[2] = {0, 0};
    double in_home[2] = {0, 0};
};

AxisTerms column_terms(const TerrainRaster* home, std::int32_t home_cell, double lon) {
    const double fx = (lon - home->origin_lon) / home->column_step;
    const double c = std::floor(fx);
    AxisTerms terms{home, home_cell, c, fx - c, {home->origin_lon + c * home->column_step, home->origin_lon + (c + 1) * home->column_step}, {}, {}};
    for (int k = 0; k < 2; ++k) {
        terms.cells[k] = cell_of(terms.degrees[k]);
        terms.in_home[k] = round_half_away((terms.degrees[k] - home->origin_lon) / home->column_step);
    }
    return terms;
}

AxisTerms row_terms(const TerrainRaster* home, std::int32_t home_cell, double lat) {
    const double fy = (home->origin_lat - lat) / home->row_step;
    const double r = std::floor(fy);
    AxisTerms terms{home, home_cell, r, fy - r, {home->origin_lat - r * home->row_step, home->origin_lat - (r + 1) * home->row_step}, {}, {}};
    for (int k = 0; k < 2; ++k) {
        terms.cells[k] = cell_of(terms.degrees[k]);
        terms.in_home[k] = round_half_away((home->origin_lat - terms.degrees[k]) / home->row_step);
    }
    return terms;
}

// Les quatre coins du pixel précédent (haut-gauche, haut-droit, bas-gauche, bas-droit) : un pixel
// qui tombe dans la même maille les reprend, un pixel de la maille voisine à l'est reprend ses
// deux coins de l'ouest.
struct CornerMemo {
    const TerrainRaster* home = nullptr;
    double c = 0;
    double r = 0;
    double values[4] = {0, 0, 0, 0};
    bool held[4] = {false, false, false, false};
};

bool dem_elevation_at(const RasterIndex& rasters, const AxisTerms& column, const AxisTerms& row, CornerMemo& memo,
                      double& elevation) {
    const bool same_mesh = memo.home == column.home && memo.r == row.node;
    if (!(same_mesh && memo.c == column.node)) {
        const auto corner = [&](int k, int across, int down) {
            // Nœud dans la cellule d'accueil : premier candidat, rang déjà calculé.
            if (column.cells[across] == column.home_cell && row.cells[down] == row.home_cell &&
                sample_value(*column.home, column.in_home[across], row.in_home[down], memo.values[k])) {
                memo.held[k] = true;
                return;
            }
            memo.held[k] = corner_value(rasters, row.degrees[down], row.cells[down], column.degrees[across],
                                        column.cells[across], memo.values[k]);
        };
        if (same_mesh && memo.c + 1 == column.node) {
            memo.values[0] = memo.values[1];
            memo.held[0] = memo.held[1];
            memo.values[2] = memo.values[3];
            memo.held[2] = memo.held[3];
        } else {
            corner(0, 0, 0);
            corner(2, 0, 1);
        }
        corner(1, 1, 0);
        corner(3, 1, 1);
        memo.home = column.home;
        memo.c = column.node;
        memo.r = row.node;
    }
    if (!(memo.held[0] && memo.held[1] && memo.held[2] && memo.held[3])) return false;
    const double* v = memo.values;
    const double tx = column.fraction;
    const double ty = row.fraction;
    elevation = (1 - ty) * ((1 - tx) * v[0] + tx * v[1]) + ty * ((1 - tx) * v[2] + tx * v[3]);
    return true;
}

// Altitude d'un pixel dans les rasters ; faux quand la cellule du point ou l'un des coins manque.
bool dem_elevation_of(const RasterIndex& rasters, double lat, std::int32_t cell_lat, double lon, std::int32_t cell_lon,
                      AxisTerms& column, AxisTerms& row, CornerMemo& memo, double& elevation) {
    const TerrainRaster* home = rasters.find(cell_lat, cell_lon);
    if (home == nullptr) return false;
    if (column.home != home || column.home_cell != cell_lon) column = column_terms(home, cell_lon, lon);
    if (row.home != home || row.home_cell != cell_lat) row = row_terms(home, cell_lat, lat);
    return dem_elevation_at(rasters, column, row, memo, elevation);
}

// Raccord d'une cellule fine au relief grossier qui l'entoure. Une cellule plus fine que le relief
// mondial, bordée (côté ou coin) d'une voisine absente ou au moins deux fois plus grossière, glisse
// vers elle sur la bande de TERRAIN_BLEND_BAND_KM : au bord, l'altitude est celle de la voisine
// (plus de marche ni de rectangle), au-delà de la bande la donnée fine reste exacte.
constexpr double WORLD_RELIEF_STEP_DEGREES = 1.0 / 12;
constexpr double KM_PER_DEGREE = 6371.0 * std::numbers::pi / 180;
// Sud, nord, ouest, est, puis les coins sud-ouest, sud-est, nord-ouest, nord-est.
constexpr std::array<std::array<std::int32_t, 2>, 8> NEIGHBOURS = {
    {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}}};

double finest_step(const TerrainRaster& raster) { return std::min(raster.column_step, raster.row_step); }

struct Surround {
    const TerrainRaster* home = nullptr;
    bool blends = false;
    std::array<bool, 8> open{};
};

// Cibles déjà lues pendant un rendu : celles du sud et du nord ne dépendent que de la colonne de
// pixels (et de la ligne de cellules), celles de l'ouest et de l'est que de la ligne de pixels (et
// de la colonne de cellules), celles des coins que de la cellule. Mêmes valeurs que sans mémoire.
struct TargetMemo {
    struct Slot {
        bool known = false;
        std::int32_t cell_lat = 0;
        std::int32_t cell_lon = 0;
        double value = 0;
        std::size_t which = 0;  // coin (4 à 7)
    };
    Slot* column = nullptr;  // sud et nord de la colonne courante
    Slot row[2];             // ouest et est de la ligne courante
    std::vector<Slot> corners;

    // Sud (k = 0), nord (1), ouest (2), est (3), coins (4 à 7).
    template <typename Read>
    double get(std::size_t k, std::int32_t cell_lat, std::int32_t cell_lon, Read read) {
        if (k >= 4) {
            for (const auto& corner : corners) {
                if (corner.which == k && corner.cell_lat == cell_lat && corner.cell_lon == cell_lon) return corner.value;
            }
            corners.push_back(Slot{true, cell_lat, cell_lon, read(), k});
            return corners.back().value;
        }
        Slot* slot = k < 2 ? column + k : row + (k - 2);
        if (!(slot->known && slot->cell_lat == cell_lat && slot->cell_lon == cell_lon)) *slot = Slot{true, cell_lat, cell_lon, read(), k};
        return slot->value;
    }
};

Surround surround_of(const RasterIndex& rasters, const TerrainRaster* home, std::int32_t cell_lat, std::int32_t cell_lon) {
    Surround surround{home, false, {}};
    const double step = finest_step(*home);
    // Une cellule pas plus fine que le relief mondial n'a rien à raccorder.
    if (!(step < WORLD_RELIEF_STEP_DEGREES * (1 - 1e-9))) return surround;
    for (std::size_t k = 0; k < NEIGHBOURS.size(); ++k) {
        const TerrainRaster* neighbour = rasters.find(cell_lat + NEIGHBOURS[k][0], cell_lon + NEIGHBOURS[k][1]);
        surround.open[k] = neighbour == nullptr || finest_step(*neighbour) >= 2 * step;
        surround.blends = surround.blends || surround.open[k];
    }
    return surround;
}

// Ce que montrent les pixels de la voisine au point : son DEM, sinon le relief mondial.
double coarse_side(const RasterIndex& rasters, const WorldRelief& relief, double lat, double lon) {
    AxisTerms column;
    AxisTerms row;
    CornerMemo memo;
    double elevation = 0;
    if (dem_elevation_of(rasters, lat, cell_of(lat), lon, cell_of(lon), column, row, memo, elevation)) return elevation;
    return relief_elevation(relief, lat, lon);
}

double blend_into_surround(const RasterIndex& rasters, const Surround& surround, const WorldRelief& relief, double lat,
                           std::int32_t cell_lat, double lon, std::int32_t cell_lon, double km_per_lon_degree,
                           double fine, TargetMemo* memo) {
    const double band = TERRAIN_BLEND_BAND_KM;
    const double south = (lat - cell_lat) * KM_PER_DEGREE;
    const double north = (cell_lat + 1 - lat) * KM_PER_DEGREE;
    const double west = (lon - cell_lon) * km_per_lon_degree;
    const double east = (cell_lon + 1 - lon) * km_per_lon_degree;
    // Loin de tout bord (le cas de presque tous les pixels) : la donnée fine.
    if (std::min({south, north, west, east}) >= band) return fine;
    // Distance à un coin : seulement quand ses deux côtés sont dans la bande (sinon hors bande).
    const auto corner = [band](double a, double b) { return a < band && b < band ? std::sqrt(a * a + b * b) : band; };
    const double distances[8] = {south, north, west, east, corner(south, west), corner(south, east),
                                 corner(north, west), corner(north, east)};
    // Point de la voisine le plus proche, poussé juste au-delà du bord.
    constexpr double BEYOND = 1e-9;
    const double below = cell_lat - BEYOND;
    const double above = cell_lat + 1 + BEYOND;
    const double before = cell_lon - BEYOND;
    const double after = cell_lon + 1 + BEYOND;
    const double lats[8] = {below, above, lat, lat, below, below, above, above};
    const double lons[8] = {lon, lon, before, after, before, after, before, after};
    // Cibles pondérées par 1/d − 1/bande : la voisine d'un bord l'emporte tout à fait sur ce bord,
    // et son poids s'éteint sans saut au bout de la bande.
    double nearest = band;
    double weights = 0;
    double weighted = 0;
    for (std::size_t k = 0; k < 8; ++k) {
        if (!surround.open[k] || distances[k] >= band) continue;
        const auto read = [&] { return coarse_side(rasters, relief, lats[k], lons[k]); };
        const double target = memo != nullptr ? memo->get(k, cell_lat, cell_lon, read) : read();
        if (distances[k] <= 0) return target;
        const double weight = 1 / distances[k] - 1 / band;
        weights += weight;
        weighted += weight * target;
        nearest = std::min(nearest, distances[k]);
    }
    if (weights <= 0) return fine;
    const double t = nearest / band;
    return t * fine + (1 - t) * (weighted / weights);
}

// Raccords des cellules d'un rendu, calculés à la première rencontre de chacune.
class Surrounds {
public:
    explicit Surrounds(const RasterIndex& rasters) : rasters_(rasters) {}
    const Surround& of(const TerrainRaster* home, std::int32_t cell_lat, std::int32_t cell_lon) {
        if (last_ != nullptr && last_->home == home) return *last_;
        for (const auto& known : known_) {
            if (known.home == home) return *(last_ = &known);
        }
        known_.push_back(surround_of(rasters_, home, cell_lat, cell_lon));
        return *(last_ = &known_.back());
    }

private:
    const RasterIndex& rasters_;
    std::deque<Surround> known_;
    const Surround* last_ = nullptr;
};

// Altitude d'un point, la même pour un pixel et pour une demande isolée : DEM raccordé à son
// entourage, sinon relief mondial (0 m quand il n'a pas pu être décodé ; sans lui, la donnée fine
// n'est pas raccordée).
struct ElevationSource {
    const RasterIndex& rasters;
    Surrounds& surrounds;
    const WorldRelief* relief;
    TargetMemo* targets = nullptr;
};

bool fine_elevation_of(const ElevationSource& source, double lat, std::int32_t cell_lat, double lon,
                       std::int32_t cell_lon, double km_per_lon_degree, AxisTerms& column, AxisTerms& row,
                       CornerMemo& memo, double& elevation) {
    if (source.rasters.empty() ||
        !dem_elevation_of(source.rasters, lat, cell_lat, lon, cell_lon, column, row, memo, elevation)) {
        return false;
    }
    if (source.relief == nullptr) return true;
    const Surround& surround = source.surrounds.of(column.home, cell_lat, cell_lon);
    if (surround.blends) {
        elevation = blend_into_surround(source.rasters, surround, *source.relief, lat, cell_lat, lon, cell_lon,
                                        km_per_lon_degree, elevation, source.targets);
    }
    return true;
}

double km_per_lon_degree_at(double lat) { return KM_PER_DEGREE * std::cos(lat * std::numbers::pi / 180); }

const WorldRelief* decoded_world_relief() {
    const auto& decoded = world_relief();
    return decoded ? &*decoded : nullptr;
}

// Les deux images s'écrivent en place : un Rgb rendu par valeur passe par la pile et coûtait
// plus que le calcul.
void put_terrarium(double metres, std::uint8_t* out) {
    const double value = std::clamp(round_half_away(metres + 32768), 0.0, 65535.0);
    const auto v = static_cast<std::uint32_t>(value);
    out[0] = static_cast<std::uint8_t>(v / 256);
    out[1] = static_cast<std::uint8_t>(v % 256);
    out[2] = 0;
}

void put_tint(const Tint& tint, std::uint8_t* out) {
    out[0] = static_cast<std::uint8_t>(tint.red);
    out[1] = static_cast<std::uint8_t>(tint.green);
    out[2] = static_cast<std::uint8_t>(tint.blue);
}

void put_hypsometric(double metres, std::uint8_t* out) {
    const double a = std::max(metres, 0.0);
    // Les deux premières teintes sont égales, la dernière tient tout ce qui est au-dessus.
    if (a <= HYPSOMETRIC_TINTS[1].metres) return put_tint(HYPSOMETRIC_TINTS[1], out);
    if (a > HYPSOMETRIC_TINTS.back().metres) return put_tint(HYPSOMETRIC_TINTS.back(), out);
    std::size_t k = 1;
    while (k + 1 < HYPSOMETRIC_TINTS.size() && HYPSOMETRIC_TINTS[k].metres < a) ++k;
    const Tint& low = HYPSOMETRIC_TINTS[k - 1];
    const Tint& high = HYPSOMETRIC_TINTS[k];
    const double t = high.metres > low.metres ? (a - low.metres) / (high.metres - low.metres) : 0;
    out[0] = channel(low.red + (high.red - low.red) * t);
    out[1] = channel(low.green + (high.green - low.green) * t);
    out[2] = channel(low.blue + (high.blue - low.blue) * t);
}

// Statiques du rendu, jamais détruites : un rendu peut finir pendant la sortie du processus.
struct RenderStatics {
    std::mutex cache_mutex;
    RenderedTerrainCache cache{RENDERED_TERRAIN_CACHE_LIMIT};
    std::mutex jobs_mutex;
    std::map<RenderedTerrainKey, std::vector<runtime::OneShot<Result<SharedTerrainTiles>>::Sender>> jobs;
    runtime::AsyncSemaphore limit{TERRAIN_RENDER_PERMITS};
};

RenderStatics& statics() {
    static auto* shared = new RenderStatics();
    return *shared;
}


runtime::Task<void> run_terrain_render_job(RenderedTerrainKey key, TerrainRenderer renderer) {
    auto& shared = statics();
    Result<SharedTerrainTiles> outcome = fail(TERRAIN_RENDER_INTERRUPTED);
    {
        auto permit = co_await shared.limit.acquire();
        auto render = [renderer = std::move(renderer), key]() -> Result<SharedTerrainTiles> {
            auto tiles = renderer(key.z, key.x, key.y);
            if (!tiles) return tiles.failure();
            return std::make_shared<const RenderedTerrainTiles>(std::move(*tiles));
        };
        auto rendered = co_await runtime::run_blocking(std::move(render));
        permit.release();
        if (rendered) {
            outcome = std::move(rendered);
        } else {
            outcome = fail("rendu du relief: " + rendered.error());
        }
    }
    // Une génération périmée (caches vidés pendant le rendu) n'est pas gardée.
    if (outcome && terrain_cache_generation() == key.generation) {
        std::lock_guard lock(shared.cache_mutex);
        shared.cache.insert(key, *outcome, (*outcome)->terrarium.size() + (*outcome)->hypsometric.size());
    }
    std::vector<runtime::OneShot<Result<SharedTerrainTiles>>::Sender> waiters;
    {
        std::lock_guard lock(shared.jobs_mutex);
        if (const auto found = shared.jobs.find(key); found != shared.jobs.end()) {
            waiters = std::move(found->second);
            shared.jobs.erase(found);
        }
    }
    for (auto& waiter : waiters) waiter.send(outcome);
}

}  // namespace

Rgb terrarium_rgb(double metres) {
    Rgb rgb{};
    put_terrarium(metres, rgb.data());
    return rgb;
}

Rgb hypsometric_rgb(double metres) {
    Rgb rgb{};
    put_hypsometric(metres, rgb.data());
    return rgb;
}

double terrain_elevation(const TerrainRasters& rasters, double lat, double lon) {
    const RasterIndex index(rasters);
    Surrounds surrounds(index);
    const ElevationSource source{index, surrounds, decoded_world_relief()};
    AxisTerms column;
    AxisTerms row;
    CornerMemo memo;
    double elevation = 0;
    if (fine_elevation_of(source, lat, cell_of(lat), lon, cell_of(lon), km_per_lon_degree_at(lat), column, row, memo,
                          elevation)) {
        return elevation;
    }
    return source.relief != nullptr ? relief_elevation(*source.relief, lat, lon) : 0.0;
}

std::optional<double> dem_elevation(const TerrainRasters& rasters, double lat, double lon) {
    const RasterIndex index(rasters);
    AxisTerms column;
    AxisTerms row;
    CornerMemo memo;
    double elevation = 0;
    if (!dem_elevation_of(index, lat, cell_of(lat), lon, cell_of(lon), column, row, memo, elevation)) return std::nullopt;
    return elevation;
}

GeoBox tile_box(std::uint8_t z, std::uint32_t x, std::uint32_t y) {
    const double n = std::ldexp(1.0, z);
    return {x / n * 360 - 180, mercator_latitude(y + 1.0, n), (x + 1.0) / n * 360 - 180, mercator_latitude(y, n)};
}

TerrainPixels render_terrain_pixels(std::uint8_t z, std::uint32_t x, std::uint32_t y, const TerrainRasters& rasters) {
    TerrainPixels pixels{std::vector<std::uint8_t>(TERRAIN_PIXEL_BYTES), std::vector<std::uint8_t>(TERRAIN_PIXEL_BYTES)};
    const double n = std::ldexp(1.0, z);
    const RasterIndex index(rasters);
    Surrounds surrounds(index);
    // Longitudes, cellules et termes du relief mondial par colonne, une fois par tuile.
    std::array<double, TERRAIN_TILE_SIZE> longitudes{};
    std::array<std::int32_t, TERRAIN_TILE_SIZE> cell_lons{};
    for (std::uint32_t i = 0; i < TERRAIN_TILE_SIZE; ++i) {
        longitudes[i] = (x + (i + 0.5) / TERRAIN_TILE_SIZE) / n * 360 - 180;
        cell_lons[i] = cell_of(longitudes[i]);
    }
    // Le relief mondial n'est décodé que si la tuile en a besoin : pixel hors des rasters, ou
    // cellule fine à raccorder.
    const WorldRelief* relief = index.empty() ? nullptr : decoded_world_relief();
    bool relief_known = !index.empty();
    std::array<ReliefColumn, TERRAIN_TILE_SIZE> relief_columns{};
    bool relief_columns_known = false;
    TargetMemo targets;
    std::vector<TargetMemo::Slot> column_targets(2 * TERRAIN_TILE_SIZE);
    const ElevationSource source{index, surrounds, relief, &targets};
    std::array<AxisTerms, TERRAIN_TILE_SIZE> columns{};
    std::uint8_t* terrarium = pixels.terrarium.data();
    std::uint8_t* hypsometric = pixels.hypsometric.data();
    for (std::uint32_t j = 0; j < TERRAIN_TILE_SIZE; ++j) {
        const double lat = mercator_latitude(y + (j + 0.5) / TERRAIN_TILE_SIZE, n);
        const std::int32_t cell_lat = cell_of(lat);
        const double km_per_lon_degree = km_per_lon_degree_at(lat);
        std::optional<ReliefRow> relief_row_terms;
        AxisTerms row;
        CornerMemo memo;
        targets.row[0] = targets.row[1] = TargetMemo::Slot{};
        for (std::uint32_t i = 0; i < TERRAIN_TILE_SIZE; ++i, terrarium += 3, hypsometric += 3) {
            const double lon = longitudes[i];
            targets.column = &column_targets[2 * std::size_t{i}];
            double h = 0;
            if (!fine_elevation_of(source, lat, cell_lat, lon, cell_lons[i], km_per_lon_degree, columns[i], row, memo, h)) {
                h = 0;
                if (!relief_known) {
                    relief_known = true;
                    relief = decoded_world_relief();
                }
                if (relief != nullptr && !relief_columns_known) {
                    relief_columns_known = true;
                    for (std::uint32_t k = 0; k < TERRAIN_TILE_SIZE; ++k) relief_columns[k] = relief_column(*relief, longitudes[k]);
                }
                if (relief != nullptr) {
                    if (!relief_row_terms) relief_row_terms = relief_row(*relief, lat);
                    h = relief_at(*relief, *relief_row_terms, relief_columns[i]);
                }
            }
            put_terrarium(h, terrarium);
            put_hypsometric(h, hypsometric);
        }
    }
    return pixels;
}

Result<std::string> encode_terrain_png(const std::vector<std::uint8_t>& pixels, std::string_view name) {
    if (pixels.size() != TERRAIN_PIXEL_BYTES) return fail("encodage " + std::string(name) + ": taille des pixels invalide");
    return encode_rgb_png(pixels.data(), TERRAIN_TILE_SIZE, TERRAIN_TILE_SIZE, name);
}

namespace {

// Emprises des régions des pays installés, une fois par génération des caches du relief.
std::vector<GeoBounds> installed_region_bounds(const app_context::DataFolders& folders) {
    static auto* known = new PerTerrainGeneration<std::vector<GeoBounds>>();
    return known->get([&] {
        std::vector<GeoBounds> bounds;
        for (const auto& [code, install] : read_metadata(folders).countries) {
            const auto region = country_region(code);
            if (!region) continue;
            if (const auto found = region_bounds(*region)) bounds.push_back(*found);
        }
        return bounds;
    });
}

}  // namespace

TerrainRasters rasters_for_tile(const app_context::DataFolders& folders, const GeoBox& box) {
    std::set<CellKey> cells;
    for (const auto& bounds : installed_region_bounds(folders)) {
        const GeoBox clipped{std::max(box.west, bounds[0]), std::max(box.south, bounds[1]),
                             std::min(box.east, bounds[2]), std::min(box.north, bounds[3])};
        if (clipped.west < clipped.east && clipped.south < clipped.north) {
            for (const auto& cell : terrain_cells(clipped)) cells.insert(cell);
        }
    }
    TerrainRasters rasters;
    for (const auto& [lat, lon] : cells) {
        if (auto raster = load_terrain_raster(folders, lat, lon)) rasters.emplace_back(CellKey{lat, lon}, std::move(raster));
    }
    return rasters;
}

Result<RenderedTerrainTiles> render_terrain_pngs(const app_context::DataFolders& folders, std::uint8_t z,
                                                 std::uint32_t x, std::uint32_t y) {
    TerrainPixels pixels = render_terrain_pixels(z, x, y, rasters_for_tile(folders, tile_box(z, x, y)));
    auto terrarium = encode_terrain_png(pixels.terrarium, "Terrarium");
    if (!terrarium) return terrarium.failure();
    auto hypsometric = encode_terrain_png(pixels.hypsometric, "hypsométrique");
    if (!hypsometric) return hypsometric.failure();
    return RenderedTerrainTiles{std::move(*terrarium), std::move(*hypsometric)};
}

runtime::Task<Result<SharedTerrainTiles>> rendered_terrain_tile(TerrainRenderer renderer, std::uint8_t z,
                                                                std::uint32_t x, std::uint32_t y) {
    auto& shared = statics();
    const RenderedTerrainKey key{terrain_cache_generation(), z, x, y};
    {
        std::lock_guard lock(shared.cache_mutex);
        if (auto hit = shared.cache.get(key)) co_return hit;
    }
    runtime::OneShot<Result<SharedTerrainTiles>> channel;
    bool start = false;
    {
        std::lock_guard lock(shared.jobs_mutex);
        auto& waiters = shared.jobs[key];
        start = waiters.empty();
        waiters.push_back(channel.sender());
    }
    if (start) {
        runtime::spawn([key, renderer = std::move(renderer)]() { return run_terrain_render_job(key, renderer); });
    }
    auto received = co_await channel.receive();
    if (!received) co_return fail(TERRAIN_RENDER_INTERRUPTED);
    co_return std::move(*received);
}

void create_rendered_terrain_statics() { statics(); }

void clear_rendered_terrain_cache() {
    auto& shared = statics();
    std::lock_guard lock(shared.cache_mutex);
    shared.cache.clear();
}

std::size_t free_terrain_render_permits() { return statics().limit.available(); }

}  // namespace ventrel_lib::oaci_data
