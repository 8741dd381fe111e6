/*
 * Turns elevation sources into the program's relief formats, entirely in memory. ETOPO5 is read
 * from its netCDF header and kept as floats, then resampled into a world grid or a one-degree
 * cell; an SRTM3 tile, unzipped if needed, becomes a cell without resampling. All routes meet in
 * Grid, with row 0 at the north, which the two output functions serialise in little-endian order
 * and compress. ETOPO5 rows count from the south, so each conversion flips them. Malformed input
 * comes back as an error in the Result.
 */
#include "relief/relief_sources.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace ventrel_tools {

using ventrel_lib::fail;

namespace {

// Tags that open the lists of a classic netCDF header, followed by the type code for a 32-bit
// float.
constexpr std::uint32_t NC_DIMENSION = 0x0A;
constexpr std::uint32_t NC_VARIABLE = 0x0B;
constexpr std::uint32_t NC_ATTRIBUTE = 0x0C;
constexpr std::uint32_t NC_FLOAT = 5;
// Au-delà, la valeur est une marque d'absence (−1e34 dans ETOPO5).
constexpr float MISSING_ABOVE = 1e30F;

// Size in bytes of a netCDF value type. An unknown type gives 0, which skip_attributes treats as a
// failure because it can't tell how far to skip.
std::size_t type_size(std::uint32_t type) {
    switch (type) {
        case 1: case 2: return 1;
        case 3: return 2;
        case 4: case 5: return 4;
        case 6: return 8;
        default: return 0;
    }
}

// Lecture gros-boutiste bornée de l'en-tête netCDF.
class Cursor {
public:
    explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
    // Failure is sticky: after one read past the end, all later reads fail too, so a caller can
    // read several fields and test failed() once. The bound is written as a subtraction because
    // at_ never exceeds the size, whereas at_ + count could overflow.
    bool take(std::size_t count, std::string_view& out) {
        if (failed_ || count > bytes_.size() - at_) return failed_ = true, false;
        out = bytes_.substr(at_, count);
        at_ += count;
        return true;
    }
    // Returns 0 when the bytes are missing, so a zero means nothing until failed() has been
    // checked. Width must not exceed 8.
    std::uint64_t number(std::size_t width) {
        std::string_view raw;
        if (!take(width, raw)) return 0;
        std::uint64_t value = 0;
        for (const char c : raw) value = (value << 8U) | static_cast<unsigned char>(c);
        return value;
    }
    std::string name() {
        const auto length = number(4);
        std::string_view raw;
        if (length > bytes_.size() || !take(length, raw)) return {};
        skip_padding(length);
        return std::string(raw);
    }
    void skip_padding(std::uint64_t length) {
        std::string_view ignored;
        // netCDF aligns names and attribute values on 4 bytes: a length of 5 skips 3 bytes. The
        // outer modulo makes a length of 8 skip none instead of 4.
        take((4 - length % 4) % 4, ignored);
    }
    void skip_attributes() {
        const auto tag = number(4);
        const auto count = number(4);
        // An absent list is written as a zero tag with a zero count; any other tag means that the
        // reading position is wrong.
        if (tag != NC_ATTRIBUTE && !(tag == 0 && count == 0)) failed_ = true;
        // The test on failed_ matters because the count comes from the file and may be huge.
        for (std::uint64_t i = 0; i < count && !failed_; ++i) {
            name();
            const auto size = type_size(static_cast<std::uint32_t>(number(4)));
            const auto values = number(4);
            if (size == 0 || values > bytes_.size()) return void(failed_ = true);
            std::string_view ignored;
            take(values * size, ignored);
            skip_padding(values * size);
        }
    }
    bool failed() const { return failed_; }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

float big_endian_float(const char* at) {
    std::uint32_t raw = 0;
    // The address may not be aligned for a 32-bit read, hence the copy.
    std::memcpy(&raw, at, 4);
    if constexpr (std::endian::native == std::endian::little) raw = __builtin_bswap32(raw);
    return std::bit_cast<float>(raw);
}

// Missing marks, infinities and NaN become sea level, 0. The rest is rounded and clamped, so
// -32768 never comes out of here.
std::int16_t metres(float value) {
    if (!std::isfinite(value) || std::fabs(value) > MISSING_ABOVE) return 0;
    const double rounded = std::round(static_cast<double>(value));
    return static_cast<std::int16_t>(std::clamp(rounded, -32767.0, 32767.0));
}

// Appends little-endian bytes whatever the machine's own order.
void put_u32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFU));
}

void put_f64(std::string& out, double value) {
    const auto raw = std::bit_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((raw >> (8 * i)) & 0xFFU));
}

// The cast to unsigned comes before the shift so that no sign bits are carried in: -2 becomes FE
// FF.
std::string sample_bytes(const std::vector<std::int16_t>& samples) {
    std::string out;
    out.reserve(samples.size() * 2);
    for (const auto sample : samples) {
        const auto raw = static_cast<std::uint16_t>(sample);
        out.push_back(static_cast<char>(raw & 0xFFU));
        out.push_back(static_cast<char>(raw >> 8U));
    }
    return out;
}

// Reads from the highest byte down. There is no bounds check: the caller must make sure that four
// bytes remain.
std::uint32_t little_u32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) value = (value << 8U) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::uint32_t little_u16(std::string_view bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | (std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 8U);
}

}  // namespace

float Etopo5::at(std::int64_t row_from_south, std::int64_t column) const {
    // Rows stop at the poles while columns go round the globe. Column -1 becomes 4319 on a
    // 4320-column grid; the second modulo is needed because the remainder of a negative number is
    // negative in C++. The grid must not be empty, which parse_etopo5 guarantees.
    const auto row = std::clamp<std::int64_t>(row_from_south, 0, rows - 1);
    const auto wrapped = ((column % columns) + columns) % columns;
    return values[static_cast<std::size_t>(row) * columns + static_cast<std::size_t>(wrapped)];
}

Result<Etopo5> parse_etopo5(std::string_view file) {
    if (file.size() < 8 || file.substr(0, 3) != "CDF" || (file[3] != 1 && file[3] != 2)) {
        return fail("netCDF classique attendu");
    }
    // The version byte decides the width of the data offsets: 4 bytes in CDF-1, 8 in CDF-2.
    const std::size_t offset_width = file[3] == 1 ? 4 : 8;
    Cursor cursor(file.substr(4));
    // The record count is read just to move past it.
    cursor.number(4);
    const auto dim_tag = cursor.number(4);
    const auto dim_count = cursor.number(4);
    // The cap keeps the loop short when the count is nonsense.
    if (dim_tag != NC_DIMENSION || dim_count > 64) return fail("dimensions netCDF illisibles");
    std::vector<std::uint64_t> dims;
    for (std::uint64_t i = 0; i < dim_count; ++i) {
        cursor.name();
        // Lengths are kept in file order, because variables refer to dimensions by index.
        dims.push_back(cursor.number(4));
    }
    cursor.skip_attributes();
    const auto var_tag = cursor.number(4);
    const auto var_count = cursor.number(4);
    if (cursor.failed() || var_tag != NC_VARIABLE || var_count > 64) return fail("variables netCDF illisibles");
    for (std::uint64_t i = 0; i < var_count; ++i) {
        const auto name = cursor.name();
        const auto rank = cursor.number(4);
        if (rank > 8) return fail("variables netCDF illisibles");
        std::vector<std::uint64_t> ids;
        for (std::uint64_t d = 0; d < rank; ++d) ids.push_back(cursor.number(4));
        // The fields have no index of their own, so those of an unwanted variable must also be
        // read, in this exact order, to reach the next one.
        cursor.skip_attributes();
        const auto type = cursor.number(4);
        // Stored size of the variable, dropped because the size is worked out from the dimensions.
        cursor.number(4);
        const auto begin = cursor.number(offset_width);
        if (cursor.failed()) return fail("variables netCDF illisibles");
        if (name != "ROSE") continue;
        // The rank is tested before ids[0] and ids[1] are touched, since the list has just `rank`
        // elements.
        if (type != NC_FLOAT || rank != 2 || ids[0] >= dims.size() || ids[1] >= dims.size()) {
            return fail("variable ROSE : deux dimensions de flottants attendues");
        }
        Etopo5 grid;
        grid.rows = static_cast<std::uint32_t>(dims[ids[0]]);
        grid.columns = static_cast<std::uint32_t>(dims[ids[1]]);
        const std::uint64_t count = std::uint64_t{grid.rows} * grid.columns;
        // The begin offset counts from the start of the file, not from the cursor. It is compared
        // with the file size first, so that the subtraction cannot wrap.
        if (count == 0 || begin > file.size() || count * 4 > file.size() - begin) {
            return fail("variable ROSE hors du fichier");
        }
        grid.values.resize(count);
        for (std::uint64_t k = 0; k < count; ++k) grid.values[k] = big_endian_float(file.data() + begin + 4 * k);
        return grid;
    }
    return fail("variable ROSE absente");
}

Result<std::vector<std::int16_t>> parse_hgt(std::string_view file) {
    // Exactly 2,884,802 bytes; the format has no header, so its size is the one thing that can be
    // checked.
    if (file.size() != std::size_t{2} * SRTM3_SIDE * SRTM3_SIDE) return fail("dalle SRTM3 de 1201 × 1201 attendue");
    std::vector<std::int16_t> samples(std::size_t{SRTM3_SIDE} * SRTM3_SIDE);
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const auto high = static_cast<unsigned char>(file[2 * k]);
        const auto low = static_cast<unsigned char>(file[2 * k + 1]);
        // The bytes are joined as unsigned, then reinterpreted: FF FE gives -2. Values are kept as
        // they are, including -32768, the SRTM mark for a void.
        samples[k] = static_cast<std::int16_t>(static_cast<std::uint16_t>((high << 8U) | low));
    }
    return samples;
}

Result<std::string> hgt_from_zip(std::string_view zip) {
    constexpr std::size_t LOCAL_HEADER = 30;
    std::size_t at = 0;
    // Walks the local headers from the start of the archive. The first different signature,
    // normally that of the central directory, ends the search.
    while (at + LOCAL_HEADER <= zip.size() && little_u32(zip, at) == 0x04034b50U) {
        const auto method = little_u16(zip, at + 8);
        const auto compressed = little_u32(zip, at + 18);
        const auto plain = little_u32(zip, at + 22);
        const std::size_t name_length = little_u16(zip, at + 26);
        const std::size_t extra_length = little_u16(zip, at + 28);
        const std::size_t data = at + LOCAL_HEADER + name_length + extra_length;
        // The start of the data is tested before the subtraction, which would wrap otherwise.
        if (data > zip.size() || compressed > zip.size() - data) return fail("archive zip tronquée");
        const auto name = zip.substr(at + LOCAL_HEADER, name_length);
        if (name.ends_with(".hgt")) {
            if (method == 0) return std::string(zip.substr(data, compressed));
            // Method 8 is deflate. The announced size is limited to eight times that of a tile
            // before the buffer is allocated; parse_hgt checks the exact size later.
            if (method != 8 || plain > 16U * SRTM3_SIDE * SRTM3_SIDE) return fail("membre zip non pris en charge");
            std::string out(plain, '\0');
            z_stream stream{};
            // Negative window bits select raw deflate, because a zip member has no zlib header or
            // checksum trailer.
            if (inflateInit2(&stream, -15) != Z_OK) return fail("décompression zip impossible");
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + data));
            stream.avail_in = compressed;
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = plain;
            // A single call is enough: all the input is present and the buffer has the announced
            // size. A member that is longer or shorter than announced fails the test below.
            const int code = inflate(&stream, Z_FINISH);
            inflateEnd(&stream);
            if (code != Z_STREAM_END || stream.total_out != plain) return fail("membre zip illisible");
            return out;
        }
        // The next local header is expected right after the compressed bytes.
        at = data + compressed;
    }
    return fail("aucun fichier .hgt dans l'archive zip");
}

Grid world_grid(const Etopo5& etopo) {
    Grid grid{0, 90, 1.0 / 12, 1.0 / 12, 4320, 2160, {}};
    grid.samples.resize(std::size_t{grid.width} * grid.height);
    for (std::uint32_t r = 0; r < grid.height; ++r) {
        for (std::uint32_t c = 0; c < grid.width; ++c) {
            // Flips the rows: r = 0 reads source row 2160, the North Pole, and r = 2159 reads row
            // 1, one step above the South Pole.
            grid.samples[std::size_t{r} * grid.width + c] = metres(etopo.at(std::int64_t{2160} - r, c));
        }
    }
    return grid;
}

namespace {

// Cubique monotone (Hermite, pentes de Fritsch-Carlson) : passe par les nœuds, pente continue
// d'une maille à l'autre ; le bilinéaire laissait une facette plate par maille de 5′, que
// l'ombrage dessinait en damier. Elle reste entre ses deux nœuds : une cubique ordinaire débordait
// au pied d'une pente (une côte à 0 m sous un relief de 1 000 m descendait sous la mer), et la
// borner après coup faisait des plis que l'ombrage dessinait en traits.
double node_slope(double before, double after) {
    if (before * after <= 0) return 0;  // sommet, creux ou palier
    // The harmonic mean leans towards the gentler side: 100 and 300 give 150, not 200. Both slopes
    // have the same sign here, so the divisor is not zero.
    return 2 * before * after / (before + after);
}

// Draws the curve between p1 (t = 0) and p2 (t = 1); p0 and p3 serve just to find the slopes at
// those two ends. With 0, 0, 1000, 1000 both slopes are zero: t = 0.1 gives 28 and t = 0.5 gives
// 500, without dipping below 0.
double monotone_cubic(double p0, double p1, double p2, double p3, double t) {
    const double d1 = node_slope(p1 - p0, p2 - p1);
    const double d2 = node_slope(p2 - p1, p3 - p2);
    const double t2 = t * t;
    const double t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * p1 + (t3 - 2 * t2 + t) * d1 + (-2 * t3 + 3 * t2) * p2 + (t3 - t2) * d2;
}

std::int16_t metres_of(double value) {
    return static_cast<std::int16_t>(std::clamp(std::round(value), -32767.0, 32767.0));
}

}  // namespace

Grid etopo5_cell(const Etopo5& etopo, int lat, int lon) {
    // Twelve 5′ intervals of ten steps, plus the closing edge: 121 samples a side.
    constexpr std::uint32_t SIDE = ETOPO5_CELL_SUBDIVISION * 12 + 1;
    constexpr double STEP = 1.0 / (12.0 * ETOPO5_CELL_SUBDIVISION);
    Grid grid{static_cast<double>(lon), static_cast<double>(lat + 1), STEP, STEP, SIDE, SIDE, {}};
    grid.samples.resize(std::size_t{SIDE} * SIDE);
    // Nœud d'ETOPO5 en mètres, rangs comptés depuis le coin nord-ouest de la cellule (vers le sud,
    // vers l'est) ; les voisins hors de la cellule viennent de la grille : deux cellules voisines
    // ont le même bord.
    const std::int64_t north_row = (std::int64_t{lat} + 1 + 90) * 12;
    // May be negative: longitude -5 gives column -60, which Etopo5::at wraps to 4260.
    const std::int64_t west_column = std::int64_t{lon} * 12;
    // Nodes are rounded to whole metres, and missing values set to 0, before interpolation. A
    // sample that falls on a node therefore equals the value world_grid gives there.
    const auto node = [&](std::int64_t down, std::int64_t across) {
        return static_cast<double>(metres(etopo.at(north_row - down, west_column + across)));
    };
    for (std::uint32_t r = 0; r < SIDE; ++r) {
        // Splits the row into a source interval and a fraction: r = 37 gives interval 3 and 0.7.
        // The last row, 120, gives interval 12 and 0, so it lies exactly on the southern edge
        // nodes.
        const std::int64_t r1 = r / ETOPO5_CELL_SUBDIVISION;
        const double ty = static_cast<double>(r % ETOPO5_CELL_SUBDIVISION) / ETOPO5_CELL_SUBDIVISION;
        for (std::uint32_t c = 0; c < SIDE; ++c) {
            const std::int64_t c1 = c / ETOPO5_CELL_SUBDIVISION;
            const double tx = static_cast<double>(c % ETOPO5_CELL_SUBDIVISION) / ETOPO5_CELL_SUBDIVISION;
            double rows[4];
            // Interpolates along longitude on four source rows, from one above the interval to one
            // below it, then once along latitude through the four results. Each sample thus draws
            // on 16 nodes.
            for (int k = 0; k < 4; ++k) {
                const std::int64_t down = r1 - 1 + k;
                rows[k] = monotone_cubic(node(down, c1 - 1), node(down, c1), node(down, c1 + 1), node(down, c1 + 2), tx);
            }
            grid.samples[std::size_t{r} * SIDE + c] = metres_of(monotone_cubic(rows[0], rows[1], rows[2], rows[3], ty));
        }
    }
    return grid;
}

// 1201 samples span one degree in 1200 steps, so neighbouring cells share their edge rows and
// columns. The sample count is not checked here; it must come from parse_hgt.
Grid srtm3_cell(std::vector<std::int16_t> samples, int lat, int lon) {
    return {static_cast<double>(lon), static_cast<double>(lat + 1), 1.0 / 1200, 1.0 / 1200, SRTM3_SIDE, SRTM3_SIDE,
            std::move(samples)};
}

Result<std::string> gzip_bytes(std::string_view bytes) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return fail("compression impossible");
    // deflateBound gives the worst-case size, so one call with Z_FINISH can complete; the string
    // is cut to its real length afterwards.
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int code = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (code != Z_STREAM_END) return fail("compression impossible");
    return out;
}

Result<std::string> world_relief_file(const Grid& world) {
    // The signature and the dimensions go inside the compressed stream, unlike in dem_file, where
    // they stay readable without inflating.
    std::string plain = "MDEM1";
    put_u32(plain, world.width);
    put_u32(plain, world.height);
    plain += sample_bytes(world.samples);
    return gzip_bytes(plain);
}

Result<std::string> dem_file(const Grid& cell) {
    // The plain header takes 4 bytes of signature, four doubles and two 32-bit integers: 4 + 32 +
    // 8 = 44. Readers depend on this order and on the samples starting right after it.
    std::string out = "DEM1";
    put_f64(out, cell.origin_lon);
    put_f64(out, cell.origin_lat);
    put_f64(out, cell.column_step);
    put_f64(out, cell.row_step);
    put_u32(out, cell.width);
    put_u32(out, cell.height);
    auto packed = gzip_bytes(sample_bytes(cell.samples));
    if (!packed) return packed;
    return out + *packed;
}

// The name gives the south-west corner, with a letter in place of the sign: -1, -70 becomes
// S01W070. Zero counts as N and E.
std::string srtm_name(int lat, int lon) {
    std::array<char, 32> name{};
    std::snprintf(name.data(), name.size(), "%c%02d%c%03d", lat >= 0 ? 'N' : 'S', std::abs(lat), lon >= 0 ? 'E' : 'W',
                  std::abs(lon));
    return name.data();
}

}  // namespace ventrel_tools
