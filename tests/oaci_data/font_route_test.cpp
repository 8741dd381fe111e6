/*
 * Drives the font route through a server on the loopback interface, with its glyph server pointed
 * at a scripted peer. A test prepares a temporary data root, builds the peer, passes the peer's
 * base URL to the server, then sends requests. It judges the outcome from the reply, the requests
 * the peer recorded and the files found under the fonts folder. Together these tell a refusal, a
 * disk hit, a download and a failed download apart, which the reply alone could not do.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "app/setup.hpp"
#include "oaci_data/data_root.hpp"
#include "oaci_data/font_route.hpp"
#include "oaci_data/glyph_files.hpp"
#include "oaci_data/paths.hpp"
#include "peers/upstream_peer.hpp"
#include "support/loopback_client.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace ventrel_test;
using namespace ventrel_lib;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Octets d'une plage : la route ne les lit pas, elle les sert tels quels.
const std::string GLYPH_BYTES = std::string("\x0A\x00\xFF", 3) + std::string(1000, 'g');
constexpr const char* ITALIC_0_255 = "/oaci-fonts/Noto%20Sans%20Italic/0-255.pbf";
constexpr const char* BOLD_0_255 = "/oaci-fonts/Noto%20Sans%20Bold/0-255.pbf";

// Parent folders come first because an output stream creates the file but not its directories. The
// unnamed stream is destroyed at the end of its statement, so the file is closed before the caller
// sends a request for it.
void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so a missing download shows up as a
// mismatch with the expected bytes.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Tous les fichiers sous le dossier des polices (les temporaires compris).
std::vector<fs::path> files_below(const fs::path& folder) {
    std::vector<fs::path> found;
    // recursive_directory_iterator throws on a missing folder, so a fonts folder that does not
    // exist is reported as holding no files.
    if (!fs::exists(folder)) return found;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (!item.is_directory()) found.push_back(item.path());
    }
    return found;
}

// La route sur le vrai serveur de la boucle locale, son serveur de glyphes tourné vers le pair.
// Sans dossiers donnés : aucun n'est prêt.
class FontRouteServer {
public:
    explicit FontRouteServer(std::string glyphs_base_url, const app_context::DataFolders& folders = {})
        : server_(make_router(std::move(glyphs_base_url), folders)) {}
    std::uint16_t port() const { return server_.port(); }

private:
    // Static because it runs in the constructor's initialiser list, before server_ exists. It
    // starts from unreachable_upstreams() and replaces just the glyph address.
    static loopback::Router make_router(std::string glyphs_base_url, const app_context::DataFolders& folders) {
        auto settings = unreachable_upstreams();
        settings.glyphs_base_url = std::move(glyphs_base_url);
        return test_router(settings, folders);
    }

    LoopbackServer server_;
};

// Member order matters: folders and fonts are initialised from dir.path(), so dir must be declared
// first.
struct FontRouteFixture {
    TempDir dir;
    app_context::DataFolders folders = data_folders_under(dir.path());
    fs::path fonts = dir.path() / "data" / "fonts";

    // A constructor cannot use the ASSERT_ macros, which return from the function, hence
    // EXPECT_TRUE. The root is initialised here, so it is ready before a test hands folders to a
    // server.
    FontRouteFixture() { EXPECT_TRUE(oaci_data::init_root(*folders.data).ok()); }
};

// Errors must carry no cache-control, unlike font replies, which are marked immutable for 31536000
// seconds (365 days). The label goes into each check because callers loop over tables, and the
// values alone would not name the failing case.
void expect_plain_error(const TestReply& reply, unsigned status, const std::string& body, const std::string& label) {
    EXPECT_EQ(reply.status, status) << label;
    EXPECT_EQ(reply.body, body) << label;
    EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8") << label;
    EXPECT_EQ(reply.header("access-control-allow-origin"), "*") << label;
    EXPECT_FALSE(reply.has_header("cache-control")) << label;
}

TEST(FontRoute, RefusesNamesOutsideTheAllowListWithoutTheNetwork) {
    FontRouteFixture f;
    UpstreamPeer glyphs(always(PeerReply(200, GLYPH_BYTES)));
    FontRouteServer server(glyphs.base_url() + "/fonts", f.folders);
    // The suffix decides first: "0-255.PBF" gets 400 because the match is case sensitive, while
    // ".pbf" passes it and gets 403 for its empty range. A well-formed range such as 1024-1279 is
    // still refused when it is not listed. The %2F targets hold encoded slashes, so their names
    // climb out of the folder once decoded.
    const struct {
        const char* target;
        unsigned status;
        const char* body;
    } cases[] = {
        {"/oaci-fonts/Noto%20Sans%20Regular/0-255", 400, "extension .pbf requise"},
        {"/oaci-fonts/Noto%20Sans%20Regular/pbf", 400, "extension .pbf requise"},
        {"/oaci-fonts/Noto%20Sans%20Regular/0-255.json", 400, "extension .pbf requise"},
        {"/oaci-fonts/Noto%20Sans%20Regular/0-255.PBF", 400, "extension .pbf requise"},
        {"/oaci-fonts/Noto%20Sans%20Regular/.pbf", 403, "police refusée"},
        {"/oaci-fonts/Noto%20Sans%20Regular/1024-1279.pbf", 403, "police refusée"},
        {"/oaci-fonts/Noto%20Sans%20Medium/0-255.pbf", 403, "police refusée"},
        {"/oaci-fonts/noto%20sans%20regular/0-255.pbf", 403, "police refusée"},
        {"/oaci-fonts/Noto%20Sans%20Regular,Noto%20Sans%20Bold/0-255.pbf", 403, "police refusée"},
        {"/oaci-fonts/..%2F..%2F..%2Fetc/0-255.pbf", 403, "police refusée"},
        {"/oaci-fonts/Noto%20Sans%20Regular/..%2F..%2Fx.pbf", 403, "police refusée"},
    };
    for (const auto& c : cases) {
        expect_plain_error(send_request(server.port(), {"GET", c.target}), c.status, c.body, c.target);
    }
    // The peer would have answered 200 with glyph bytes, so an empty request log shows that the
    // names were refused before any fetch.
    EXPECT_TRUE(glyphs.requests().empty());
    EXPECT_TRUE(files_below(f.fonts).empty());
}

TEST(FontRoute, RefusesEverythingBeforeTheDataRootIsSet) {
    UpstreamPeer glyphs(always(PeerReply(200, GLYPH_BYTES)));
    // With no folders given, even a listed font and range gets 403, the same answer as an unknown
    // name.
    FontRouteServer server(glyphs.base_url() + "/fonts");
    expect_plain_error(send_request(server.port(), {"GET", ITALIC_0_255}), 403, "police refusée", ITALIC_0_255);
    EXPECT_TRUE(glyphs.requests().empty());
    EXPECT_FALSE(oaci_data::glyph_files_present({}));
}

TEST(FontRoute, ServesAPresentFileFromDiskWithItsCachingHeaders) {
    FontRouteFixture f;
    // The peer answers 500, so a 200 with the right bytes can come from the disk alone.
    UpstreamPeer glyphs(always(PeerReply(500)));
    FontRouteServer server(glyphs.base_url() + "/fonts", f.folders);
    // Written after the server has started: the route has to look at the disk when the request
    // arrives, not at startup.
    write_file(f.fonts / "Noto Sans Regular" / "0-255.pbf", GLYPH_BYTES);

    for (const char* method : {"GET", "HEAD"}) {
        const TestReply reply = send_request(server.port(), {method, "/oaci-fonts/Noto%20Sans%20Regular/0-255.pbf"});
        EXPECT_EQ(reply.status, 200u) << method;
        // HEAD must return no body yet announce the size GET would send, here 3 + 1000 = 1003
        // bytes.
        EXPECT_EQ(reply.body, std::string(method) == "GET" ? GLYPH_BYTES : "") << method;
        EXPECT_EQ(reply.header("content-length"), std::to_string(GLYPH_BYTES.size())) << method;
        std::vector<std::string> names;
        for (const auto& [name, value] : reply.headers) names.push_back(name);
        // Compares the first three headers in order and leaves later ones free. The min keeps
        // resize from padding a shorter list with empty names.
        names.resize(std::min<std::size_t>(3, names.size()));
        EXPECT_EQ(names, (std::vector<std::string>{"content-type", "cache-control", "access-control-allow-origin"}))
            << method;
        EXPECT_EQ(reply.header("content-type"), "application/x-protobuf");
        EXPECT_EQ(reply.header("cache-control"), "public, max-age=31536000, immutable");
        EXPECT_EQ(reply.header("access-control-allow-origin"), "*");
    }
    EXPECT_TRUE(glyphs.requests().empty());
}

TEST(FontRoute, DownloadsAMissingFileOnceThenServesItFromDisk) {
    FontRouteFixture f;
    UpstreamPeer glyphs(always(PeerReply(200, GLYPH_BYTES, {{"Content-Type", "application/octet-stream"}})));
    // This base URL ends with a slash, unlike in the other tests. The peer must still see
    // "/fonts/Noto%20Sans%20Italic/0-255.pbf", with a single slash at the join and the spaces
    // encoded again.
    FontRouteServer server(glyphs.base_url() + "/fonts/", f.folders);

    for (int round = 0; round < 2; ++round) {
        const TestReply reply = send_request(server.port(), {"GET", ITALIC_0_255});
        EXPECT_EQ(reply.status, 200u) << reply.body;
        EXPECT_EQ(reply.body, GLYPH_BYTES);
        // The peer labels its reply application/octet-stream; the route sets its own type, for the
        // downloaded copy as for the one read from disk.
        EXPECT_EQ(reply.header("content-type"), "application/x-protobuf");
    }
    const auto requests = glyphs.requests();
    // Two rounds, one request: the second reply came from the stored file. ASSERT stops here on an
    // empty log, before requests[0] is read.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/fonts/Noto%20Sans%20Italic/0-255.pbf");
    EXPECT_EQ(read_file(f.fonts / "Noto Sans Italic" / "0-255.pbf"), GLYPH_BYTES);
    // Comparing the whole list also proves that no temporary file stays behind after the download.
    EXPECT_EQ(files_below(f.fonts), (std::vector<fs::path>{f.fonts / "Noto Sans Italic" / "0-255.pbf"}));
}

// Sans téléchargement unique par fichier, chaque requête écrirait le même fichier temporaire
// pendant que les autres le vident et le renomment.
TEST(FontRoute, ConcurrentRequestsForOneMissingFileShareOneDownload) {
    FontRouteFixture f;
    // The peer sends its reply in delayed pieces, which keeps the first download running while the
    // other requests arrive.
    UpstreamPeer glyphs(always(PeerReply(200, GLYPH_BYTES).in_pieces(5, 80ms)));
    FontRouteServer server(glyphs.base_url() + "/fonts", f.folders);

    constexpr int REQUESTS = 6;
    std::vector<std::future<TestReply>> replies;
    for (int i = 0; i < REQUESTS; ++i) {
        // std::launch::async forces a thread per request; the default policy may defer the call
        // until get(), and the requests would then run one after another. The futures are declared
        // after the server, and their destructors wait, so no thread outlives it.
        replies.push_back(
            std::async(std::launch::async, [&] { return send_request(server.port(), {"GET", ITALIC_0_255}); }));
    }
    for (auto& pending : replies) {
        const TestReply reply = pending.get();
        EXPECT_EQ(reply.status, 200u) << reply.body;
        EXPECT_EQ(reply.body, GLYPH_BYTES);
    }
    EXPECT_EQ(glyphs.requests().size(), 1u);
    EXPECT_EQ(read_file(f.fonts / "Noto Sans Italic" / "0-255.pbf"), GLYPH_BYTES);
    EXPECT_EQ(files_below(f.fonts).size(), 1u);
}

TEST(FontRoute, AFailedOrTruncatedDownloadStoresNothingAndIsTriedAgain) {
    const struct {
        const char* label;
        PeerReply reply;
        const char* body;  // nullptr : seul le début du texte est fixé
    } cases[] = {
        {"absente", PeerReply(404, "introuvable"), "police Noto Sans Bold 0-255: HTTP 404 Not Found"},
        {"panne", PeerReply(503), "police Noto Sans Bold 0-255: HTTP 503 Service Unavailable"},
        {"coupée", PeerReply(200, GLYPH_BYTES).cut_after(100), nullptr},
    };
    // Whatever the peer's fault, the client gets 404 with the font and range in the text; a 503
    // from the peer is quoted in the body, not passed on as the status. The cut reply announces
    // success but stops after 100 of its 1003 bytes, and must not be stored as a font.
    for (const auto& c : cases) {
        // A new root and a new peer for each case, so the file list and the request count start
        // from zero.
        FontRouteFixture f;
        UpstreamPeer glyphs(always(c.reply));
        FontRouteServer server(glyphs.base_url() + "/fonts", f.folders);
        for (std::size_t attempt = 1; attempt <= 2; ++attempt) {
            const TestReply reply = send_request(server.port(), {"GET", BOLD_0_255});
            EXPECT_EQ(reply.status, 404u) << c.label;
            if (c.body != nullptr) {
                EXPECT_EQ(reply.body, c.body) << c.label;
            } else {
                EXPECT_TRUE(reply.body.starts_with("police Noto Sans Bold 0-255: ")) << c.label << ": " << reply.body;
            }
            EXPECT_EQ(reply.header("access-control-allow-origin"), "*") << c.label;
            // The peer has been asked once after the first attempt and twice after the second, so
            // a failure is not remembered.
            EXPECT_EQ(glyphs.requests().size(), attempt) << c.label;
        }
        EXPECT_TRUE(files_below(f.fonts).empty()) << c.label;
    }
}

TEST(FontRoute, AnUnreachableGlyphServerGivesTheTransportText) {
    FontRouteFixture f;
    // Relies on nothing listening on port 1 of the loopback address, so the failure comes from the
    // connection and not from an HTTP status.
    FontRouteServer server("http://127.0.0.1:1/fonts", f.folders);
    const TestReply reply = send_request(server.port(), {"GET", BOLD_0_255});
    EXPECT_EQ(reply.status, 404u);
    EXPECT_TRUE(reply.body.starts_with("police Noto Sans Bold 0-255: ")) << reply.body;
    // starts_with would accept the bare prefix; the reply must also give a reason after the colon.
    EXPECT_GT(reply.body.size(), std::string("police Noto Sans Bold 0-255: ").size());
    EXPECT_TRUE(files_below(f.fonts).empty());
}

TEST(GlyphFilesPresent, NeedsAllFifteenFilesAndNeverFetches) {
    FontRouteFixture f;
    EXPECT_FALSE(oaci_data::glyph_files_present(f.folders));
    for (const auto font : oaci_data::GLYPH_FONTS) {
        for (const auto range : oaci_data::GLYPH_RANGES) {
            // Leaves out one file of the full set, so the answer hinges on that single name.
            if (font == "Noto Sans Italic" && range == "8192-8447") continue;
            write_file(f.fonts / std::string(font) / (std::string(range) + ".pbf"), GLYPH_BYTES);
        }
    }
    EXPECT_FALSE(oaci_data::glyph_files_present(f.folders));
    // Un dossier au nom du fichier ne compte pas.
    fs::create_directories(f.fonts / "Noto Sans Italic" / "8192-8447.pbf");
    EXPECT_FALSE(oaci_data::glyph_files_present(f.folders));
    // The folder has to go first, since an output stream cannot open a path that is a directory.
    // Nothing but the type of this entry changes, and the answer turns true.
    fs::remove(f.fonts / "Noto Sans Italic" / "8192-8447.pbf");
    write_file(f.fonts / "Noto Sans Italic" / "8192-8447.pbf", GLYPH_BYTES);
    EXPECT_TRUE(oaci_data::glyph_files_present(f.folders));
}

}  // namespace
