/*
 * Checks the /oaci-data/ route over real loopback HTTP: status, headers and exact bytes for whole
 * files, ranges and HEAD, then refused names, files changed between requests, memory use and a
 * missing data root. Most tests write files under one shared root, start an ArchiveServer on it
 * and send requests with get. expect_ranges and expect_text_error hold the common checks for
 * partial replies and refusals. Since the root outlives each test, a file left by one test is
 * still there for the next.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/setup.hpp"
#include "oaci_data/data_file_route.hpp"
#include "oaci_data/data_root.hpp"
#include "oaci_data/open_file_cache.hpp"
#include "support/loopback_client.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace ventrel_test;
using namespace ventrel_lib::loopback;
using ventrel_lib::oaci_data::SMALL_FILE_IN_MEMORY_BYTES;
namespace fs = std::filesystem;
namespace asio = ventrel_lib::runtime::asio;

// Un seul dossier de données pour tous les tests de la route : chacun y écrit ses propres noms.
const ventrel_lib::app_context::DataFolders& test_folders() {
    // dir is built before folders and so destroyed after it; the folder stays on disk for the
    // whole run.
    static const TempDir dir;
    static const auto folders = [] {
        auto under = ventrel_lib::data_folders_under(dir.path());
        // The root has to be initialised before the route can serve from it; without one it
        // answers 503, as the last test shows.
        EXPECT_TRUE(ventrel_lib::oaci_data::init_root(*under.data).ok());
        return under;
    }();
    return folders;
}

const fs::path& test_data_root() { return *test_folders().data; }

// Octets qui changent d'une position à l'autre : une plage décalée se voit.
std::string patterned(std::size_t size) {
    // 251 is prime and just under 256, so the pattern does not line up with power-of-two blocks. A
    // read shifted by 256 bytes is off by 5 in the pattern, and one shifted by 16384 is off by 69.
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

void write_file(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the next request. An existing file of that name is emptied and rewritten in place, not
    // replaced.
    std::ofstream(test_data_root() / name, std::ios::binary) << bytes;
}

// Le serveur de l'application, sa table des routes sur les dossiers de test.
class ArchiveServer {
public:
    // Calling test_folders() here also initialises the root on first use, before the server takes
    // requests.
    ArchiveServer() : server_(test_router(unreachable_upstreams(), test_folders())) {}
    std::uint16_t port() const { return server_.port(); }

private:
    LoopbackServer server_;
};

// An empty range means that no Range header is sent, not an empty one.
TestReply get(const ArchiveServer& server, const std::string& target, const std::string& range = {}) {
    TestHeaders headers = application_host();
    if (!range.empty()) headers.emplace_back("Range", range);
    return send_request(server.port(), {"GET", target, headers});
}

// Refusals carry the cross-origin header too, so a page from another origin can read the reason
// and not just see a failed request.
void expect_text_error(const TestReply& reply, unsigned status, const std::string& body, const std::string& label) {
    EXPECT_EQ(reply.status, status) << label;
    EXPECT_EQ(reply.body, body) << label;
    EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8") << label;
    EXPECT_EQ(reply.header("access-control-allow-origin"), "*") << label;
}

// content_range is both the expected header and the source of the expected bytes. It is a borrowed
// pointer: the text behind it has to live until expect_ranges returns.
struct RangeCase {
    std::string range;
    const char* content_range;  // nullptr : 416 « range invalide »
};

// Chaque plage demandée par le réseau : 206 et les bons octets, ou 416 avec « bytes */{taille} ».
void expect_ranges(const ArchiveServer& server, const std::string& name, const std::string& content,
                   const std::vector<RangeCase>& cases) {
    const std::string size = std::to_string(content.size());
    for (const auto& c : cases) {
        const TestReply reply = get(server, "/oaci-data/" + name, c.range);
        // This case must leave the loop before the header is parsed, because a std::string cannot
        // be built from a null pointer.
        if (c.content_range == nullptr) {
            expect_text_error(reply, 416, "range invalide", c.range);
            EXPECT_EQ(reply.header("content-range"), "bytes */" + size) << c.range;
            continue;
        }
        EXPECT_EQ(reply.status, 206u) << c.range;
        EXPECT_EQ(reply.header("content-range"), c.content_range) << c.range;
        // For "bytes 990-999/1000", substr(6) skips "bytes ", the dash is at 9 and the slash at
        // 13, which gives first = 990 and last = 999.
        const std::string shown = c.content_range;
        const auto dash = shown.find('-');
        const auto first = std::stoull(shown.substr(6, dash - 6));
        const auto last = std::stoull(shown.substr(dash + 1, shown.find('/') - dash - 1));
        // Both ends are included, hence the + 1: 990 to 999 is 10 bytes.
        EXPECT_EQ(reply.header("content-length"), std::to_string(last - first + 1)) << c.range;
        EXPECT_EQ(reply.body, content.substr(first, last - first + 1)) << c.range;
    }
}

// Le tableau des plages d'un serveur de fichiers sur un fichier de 1 000 octets : ce que dit la
// route, et HTTP (RFC 9110) là où elle se tait.
TEST(OaciDataRoute, RangeTableOnAThousandByteFile) {
    // At 1000 bytes the valid positions run from 0 to 999, so the edges of the table are easy to
    // read: 999 is the last accepted start and 1000 the first refused one.
    const std::string content = patterned(1000);
    write_file("mille.pmtiles", content);
    ArchiveServer server;
    // An end past the file is cut to 999 and a suffix longer than the file means the whole file,
    // but a start past the end, a reversed range, "-0" or several ranges give 416. Numbers are
    // 64-bit: 18446744073709551615 (2^64 - 1) is still read and then cut, while one more is
    // refused. Blanks around a number and a single leading plus are accepted; a second sign,
    // hexadecimal or a blank inside a number is not.
    expect_ranges(server, "mille.pmtiles", content,
                  {
                      {"bytes=0-8", "bytes 0-8/1000"},
                      {"bytes=-10", "bytes 990-999/1000"},
                      {"bytes=990-", "bytes 990-999/1000"},
                      {"bytes=990-1990", "bytes 990-999/1000"},
                      {"bytes=0-0", "bytes 0-0/1000"},
                      {"bytes=999-999", "bytes 999-999/1000"},
                      {"bytes=999-", "bytes 999-999/1000"},
                      {"bytes=0-", "bytes 0-999/1000"},
                      {"bytes=0-999", "bytes 0-999/1000"},
                      {"bytes=-1", "bytes 999-999/1000"},
                      {"bytes=-1000", "bytes 0-999/1000"},
                      {"bytes=-1001", "bytes 0-999/1000"},
                      {"bytes=-18446744073709551615", "bytes 0-999/1000"},
                      {"bytes=0-18446744073709551615", "bytes 0-999/1000"},
                      {"bytes=007-009", "bytes 7-9/1000"},
                      {"bytes=+5-9", "bytes 5-9/1000"},
                      {"bytes=-+10", "bytes 990-999/1000"},
                      {"bytes=\t0\t-\t9", "bytes 0-9/1000"},
                      {"bytes=100000-", nullptr},
                      {"bytes=1000-", nullptr},
                      {"bytes=1000-1000", nullptr},
                      {"bytes=18446744073709551615-", nullptr},
                      {"bytes=alpha", nullptr},
                      {"bytes=10-alpha", nullptr},
                      {"bytes=alpha-10", nullptr},
                      {"bytes=-alpha", nullptr},
                      {"bytes=10-5", nullptr},
                      {"bytes=-0", nullptr},
                      {"bytes=-", nullptr},
                      {"bytes=", nullptr},
                      {"bytes=--5", nullptr},
                      {"bytes=5--1", nullptr},
                      {"bytes=+-9", nullptr},
                      {"bytes=++5-9", nullptr},
                      {"bytes=0x10-20", nullptr},
                      {"bytes=1 0-20", nullptr},
                      {"bytes=0-18446744073709551616", nullptr},
                      {"bytes=0-10,11-99,900-", nullptr},
                      {"bytes=0-0,-1", nullptr},
                      {"bytes=1-10,5-15", nullptr},
                      {"bytes=0-1,", nullptr},
                      // L'unité est sans casse (RFC 9110), l'espace avant « = » reste une faute.
                      {"Bytes=0-1", "bytes 0-1/1000"},
                      {"BYTES=-2", "bytes 998-999/1000"},
                      {" bYtEs=5-", "bytes 5-999/1000"},
                      {"Bytes =0-1", nullptr},
                      {"bytes =0-1", nullptr},
                      {"Bytez=0-1", nullptr},
                      {"items=0-1", nullptr},
                      {"0-1", nullptr},
                  });

    // Deux lignes Range valent « bytes=0-1, bytes=2-3 » : plusieurs plages.
    TestHeaders two_lines = application_host();
    // Each line alone would be a valid two-byte range, so the 416 shows that the second line is
    // not ignored.
    two_lines.emplace_back("Range", "bytes=0-1");
    two_lines.emplace_back("Range", "bytes=2-3");
    expect_text_error(send_request(server.port(), {"GET", "/oaci-data/mille.pmtiles", two_lines}), 416,
                      "range invalide", "deux lignes Range");
}

TEST(OaciDataRoute, ArchiveOfAHundredThousandBytes) {
    const std::string content = patterned(100'000);
    write_file("fr.pmtiles", content);
    ArchiveServer server;

    const TestReply whole = get(server, "/oaci-data/fr.pmtiles");
    EXPECT_EQ(whole.status, 200u);
    // The list is compared as a whole, so an added, missing or reordered header fails the test as
    // surely as a wrong value.
    const TestHeaders whole_headers = {{"access-control-allow-origin", "*"},
                                       {"accept-ranges", "bytes"},
                                       {"content-type", "application/octet-stream"},
                                       {"content-length", "100000"}};
    EXPECT_EQ(whole.headers, whole_headers);
    EXPECT_EQ(whole.body, content);

    // Positions 0 to 16383 make 16384 bytes. Compared with the full reply, only the length changes
    // and Content-Range is added at the end.
    const TestReply first_block = get(server, "/oaci-data/fr.pmtiles", "bytes=0-16383");
    const TestHeaders block_headers = {{"access-control-allow-origin", "*"},
                                       {"accept-ranges", "bytes"},
                                       {"content-type", "application/octet-stream"},
                                       {"content-length", "16384"},
                                       {"content-range", "bytes 0-16383/100000"}};
    EXPECT_EQ(first_block.status, 206u);
    EXPECT_EQ(first_block.headers, block_headers);

    // Same rules at another size: "-500" starts at 100000 - 500 = 99500, and "99990-200000" is cut
    // to the last 10 bytes.
    expect_ranges(server, "fr.pmtiles", content,
                  {
                      {"bytes=0-16383", "bytes 0-16383/100000"},
                      {"bytes=99990-200000", "bytes 99990-99999/100000"},
                      {"bytes=-500", "bytes 99500-99999/100000"},
                      {"bytes=-200000", "bytes 0-99999/100000"},
                      {" bytes= 0 - 9", "bytes 0-9/100000"},
                      {"bytes=+5-9", "bytes 5-9/100000"},
                      {"bytes=100000-", nullptr},
                      {"bytes=-0", nullptr},
                      {"bytes=5-3", nullptr},
                      {"bytes=0-1,5-6", nullptr},
                      {"Bytes=0-1", "bytes 0-1/100000"},
                      {"bytes=0x10-20", nullptr},
                      {"bytes=--5", nullptr},
                      {"bytes=", nullptr},
                      {"bytes =0-9", nullptr},
                  });
}

TEST(OaciDataRoute, HeadHasTheStatusAndHeadersOfGetWithoutTheBody) {
    write_file("tete.pmtiles", patterned(100'000));
    ArchiveServer server;
    // One case for each kind of answer: 200 without a range, 206 for a valid one, 416 for a start
    // equal to the size.
    for (const std::string& range : std::vector<std::string>{"", "bytes=0-16383", "bytes=100000-"}) {
        TestHeaders headers = application_host();
        if (!range.empty()) headers.emplace_back("Range", range);
        // HEAD sits between two GETs on one connection on purpose. Its Content-Length announces a
        // body that does not follow; if the server sent one anyway, those bytes would be taken for
        // the start of the third reply.
        const auto replies = send_on_one_connection(
            server.port(), {{"GET", "/oaci-data/tete.pmtiles", headers}, {"HEAD", "/oaci-data/tete.pmtiles", headers},
                            {"GET", "/oaci-data/tete.pmtiles", headers}});
        // ASSERT, because the lines below index up to replies[2].
        ASSERT_EQ(replies.size(), 3u) << range;
        EXPECT_EQ(replies[1].status, replies[0].status) << range;
        EXPECT_EQ(replies[1].headers, replies[0].headers) << range;
        EXPECT_EQ(replies[1].body, "") << range;
        // La connexion reste juste : la réponse suivante est lue entière.
        EXPECT_EQ(replies[2].body, replies[0].body) << range;
    }
}

TEST(OaciDataRoute, EmptyFileIsWholeWithoutRangeAndUnsatisfiableWithOne) {
    write_file("vide.geojson", "");
    ArchiveServer server;
    const TestReply whole = get(server, "/oaci-data/vide.geojson");
    EXPECT_EQ(whole.status, 200u);
    EXPECT_EQ(whole.header("content-length"), "0");
    EXPECT_EQ(whole.header("content-type"), "application/geo+json");
    EXPECT_FALSE(whole.has_header("content-range"));
    // An empty file has no position 0, so even "0-" and "-1", valid on any file with one byte,
    // cannot be satisfied here.
    for (const char* range : {"bytes=0-0", "bytes=-1", "bytes=0-"}) {
        const TestReply refused = get(server, "/oaci-data/vide.geojson", range);
        expect_text_error(refused, 416, "range invalide", range);
        EXPECT_EQ(refused.header("content-range"), "bytes */0") << range;
    }
}

TEST(OaciDataRoute, NamesAreCheckedBeforeTheFileSystem) {
    write_file(".pmtiles", "juste le suffixe");
    write_file("fr_peaks.geojson", "{\"type\":\"FeatureCollection\",\"features\":[]}");
    // This file exists, so its 403 below comes from the name and not from a failed lookup.
    write_file("notes.txt", "pas servi");
    fs::create_directory(test_data_root() / "dossier.pmtiles");
    // ASSERT, because without the pipe the 404 expected below would come from a missing file and
    // prove little.
    ASSERT_EQ(::mkfifo((test_data_root() / "tube.pmtiles").c_str(), 0600), 0);
    ArchiveServer server;

    struct Case {
        const char* target;
        unsigned status;
        const char* body;
    };
    // The statuses follow the order of the checks: 400 for separators, dots or control characters
    // in the decoded name, then 403 for the suffix, then 404 for what is on disk.
    // "..%252Fnotes.pmtiles" decodes once to "..%2Fnotes.pmtiles" and is refused in that form. The
    // suffix match is exact: upper case, a missing dot or a trailing space all give 403.
    // ".geojson" passes the name checks and gets 404 simply because no such file was written.
    const std::vector<Case> cases = {
        {"/oaci-data/a%2Fb.pmtiles", 400, "fichier invalide"},
        {"/oaci-data/..", 400, "fichier invalide"},
        {"/oaci-data/%2e%2e", 400, "fichier invalide"},
        {"/oaci-data/a%5Cb.pmtiles", 400, "fichier invalide"},
        {"/oaci-data/fr%00.pmtiles", 400, "fichier invalide"},
        {"/oaci-data/fr%0A.pmtiles", 400, "fichier invalide"},
        // Un nom encodé deux fois reste refusé sous sa forme décodée.
        {"/oaci-data/..%252Fnotes.pmtiles", 400, "fichier invalide"},
        {"/oaci-data/%252e%252e", 400, "fichier invalide"},
        {"/oaci-data/world.PMTILES", 403, "type de fichier refusé"},
        {"/oaci-data/notes.txt", 403, "type de fichier refusé"},
        {"/oaci-data/pmtiles", 403, "type de fichier refusé"},
        {"/oaci-data/fr.pmtiles%20", 403, "type de fichier refusé"},
        {"/oaci-data/absent.pmtiles", 404, "fichier absent"},
        {"/oaci-data/.geojson", 404, "fichier absent"},
        // Ni un dossier ni un tube n'a d'octets à servir (un tube ferait attendre sans fin).
        {"/oaci-data/dossier.pmtiles", 404, "fichier absent"},
        {"/oaci-data/tube.pmtiles", 404, "fichier absent"},
    };
    for (const auto& c : cases) expect_text_error(get(server, c.target), c.status, c.body, c.target);

    // A name made of the suffix alone is accepted; with the 404 for ".geojson" above, this shows
    // that only the presence of the file decides.
    const TestReply suffix_only = get(server, "/oaci-data/.pmtiles");
    EXPECT_EQ(suffix_only.status, 200u);
    EXPECT_EQ(suffix_only.body, "juste le suffixe");
    const TestReply support = get(server, "/oaci-data/fr_peaks.geojson");
    EXPECT_EQ(support.status, 200u);
    EXPECT_EQ(support.header("content-type"), "application/geo+json");
    EXPECT_EQ(support.header("access-control-allow-origin"), "*");
    // Un nom qui n'est pas de l'UTF-8 est refusé par le serveur avant la route.
    EXPECT_EQ(get(server, "/oaci-data/%FF.pmtiles").status, 400u);
}

// Fichier ordinaire que le système refuse d'ouvrir en lecture, même au superutilisateur : un
// attribut en écriture seule de sysfs, par un lien symbolique.
TEST(OaciDataRoute, FileThatCannotBeOpenedGivesTheSystemText) {
    const fs::path write_only = "/sys/bus/platform/uevent";
    // The word struct is needed because stat is also the name of the function called just below.
    struct stat metadata {};
    // The target must be a regular file: a folder or a pipe would be answered with 404 before any
    // attempt to open it.
    if (::stat(write_only.c_str(), &metadata) != 0 || !S_ISREG(metadata.st_mode)) {
        GTEST_SKIP() << "pas de sysfs ici";
    }
    // The link gives the target a name that ends in .pmtiles, so the request passes the name
    // checks and reaches the opening step.
    fs::create_symlink(write_only, test_data_root() / "ferme.pmtiles");
    ArchiveServer server;
    // Unlike the fixed French texts of the other refusals, the body here is the system's own
    // message for the failed open.
    expect_text_error(get(server, "/oaci-data/ferme.pmtiles"), 500, "Permission denied", "ferme.pmtiles");
}

// Fichiers déjà servis (gardés ouverts) puis changés comme le fait une installation : la requête
// suivante sert le nouveau fichier, ou 404 quand il n'est plus là.
TEST(OaciDataRoute, FileChangedAfterBeingServedIsSeenByTheNextRequest) {
    write_file("remplace.pmtiles", "ancienne archive");
    write_file("retire.pmtiles", "bientôt retirée");
    // Un lien vers un pointeur hors de la racine : changer le pointeur ne touche pas au dossier.
    const TempDir outside;
    // The chain is lien.pmtiles, then pointeur, then a.pmtiles; only the first link lies in the
    // data root.
    std::ofstream(outside.path() / "a.pmtiles") << "cible a";
    std::ofstream(outside.path() / "b.pmtiles") << "cible b";
    fs::create_symlink(outside.path() / "a.pmtiles", outside.path() / "pointeur");
    fs::create_symlink(outside.path() / "pointeur", test_data_root() / "lien.pmtiles");
    ArchiveServer server;
    // Repeated so that the later rounds can be answered from a file already kept open or in
    // memory; the changes below then meet a filled cache.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(get(server, "/oaci-data/remplace.pmtiles").body, "ancienne archive");
        // Eight bytes for seven letters: "ô" takes two bytes in UTF-8.
        EXPECT_EQ(get(server, "/oaci-data/retire.pmtiles", "bytes=0-7").body, "bientôt");
        EXPECT_EQ(get(server, "/oaci-data/lien.pmtiles").body, "cible a");
    }

    write_file("remplace.pmtiles.tmp", "nouvelle archive, plus longue");
    // rename puts a new file under the old name in one step. A descriptor opened earlier would go
    // on reading the old bytes, so the route has to notice that the name now leads elsewhere.
    fs::rename(test_data_root() / "remplace.pmtiles.tmp", test_data_root() / "remplace.pmtiles");
    const TestReply replaced = get(server, "/oaci-data/remplace.pmtiles", "bytes=0-");
    EXPECT_EQ(replaced.status, 206u);
    EXPECT_EQ(replaced.body, "nouvelle archive, plus longue");
    // The new text is 29 bytes long, so the last position is 28; the old length must not show
    // through.
    EXPECT_EQ(replaced.header("content-range"), "bytes 0-28/29");

    // Réécrit en place à la même taille : les octets gardés en mémoire d'un petit fichier sont oubliés.
    std::ofstream(test_data_root() / "remplace.pmtiles", std::ios::binary | std::ios::in) << "NOUVELLE";
    // Opening with std::ios::in as well keeps the stream from emptying the file: only the first 8
    // bytes change and the size stays 29, so comparing sizes would not reveal the change.
    EXPECT_EQ(get(server, "/oaci-data/remplace.pmtiles").body, "NOUVELLE archive, plus longue");

    // Raccourci en place : la taille du moment, pas celle de l'ouverture.
    fs::resize_file(test_data_root() / "remplace.pmtiles", 8);
    // The 29 bytes are now 8, and a range computed from the earlier size would run past the end of
    // the file.
    EXPECT_EQ(get(server, "/oaci-data/remplace.pmtiles", "bytes=0-").header("content-range"), "bytes 0-7/8");

    // On Linux a removed file stays readable through a descriptor that is still open, so the 404
    // shows that the name is looked up again.
    fs::remove(test_data_root() / "retire.pmtiles");
    expect_text_error(get(server, "/oaci-data/retire.pmtiles"), 404, "fichier absent", "retire.pmtiles");

    // Un lien n'est jamais gardé ouvert.
    fs::remove(outside.path() / "pointeur");
    fs::create_symlink(outside.path() / "b.pmtiles", outside.path() / "pointeur");
    // Neither the data root nor the link inside it has changed, only the pointer outside, so
    // watching the folder would not be enough to see this.
    EXPECT_EQ(get(server, "/oaci-data/lien.pmtiles").body, "cible b");
}

// De part et d'autre de la taille gardée en mémoire : mêmes octets, entiers, par plage et en HEAD.
TEST(OaciDataRoute, SmallAndLargerFilesGiveTheSameAnswers) {
    ArchiveServer server;
    // Exactly the limit and one byte more, so that both sides of the comparison with the limit are
    // exercised.
    for (const std::uint64_t size : {SMALL_FILE_IN_MEMORY_BYTES, SMALL_FILE_IN_MEMORY_BYTES + 1}) {
        std::string content;
        for (std::uint64_t i = 0; i < size; ++i) content.push_back(static_cast<char>('a' + i % 26));
        const std::string name = "taille" + std::to_string(size) + ".pmtiles";
        write_file(name, content);
        for (int round = 0; round < 2; ++round) {  // ouverture, puis fichier gardé
            const TestReply whole = get(server, "/oaci-data/" + name);
            EXPECT_EQ(whole.status, 200u) << size;
            EXPECT_EQ(whole.body, content) << size;
            EXPECT_EQ(whole.header("content-length"), std::to_string(size)) << size;
            EXPECT_EQ(whole.header("accept-ranges"), "bytes") << size;
            const std::string total = "/" + std::to_string(size);
            const std::string first = "bytes 0-0" + total;
            // The last five bytes: for a size of 1000 this would read "bytes 995-999/1000".
            const std::string tail = "bytes " + std::to_string(size - 5) + "-" + std::to_string(size - 1) + total;
            const std::string from = "bytes 100-" + std::to_string(size - 1) + total;
            // The c_str() pointers stay valid because first, tail and from live until the end of
            // the round.
            expect_ranges(server, name, content,
                          {{"bytes=0-0", first.c_str()}, {"bytes=-5", tail.c_str()}, {"bytes=100-", from.c_str()}});
        }
        // Sent after both rounds, so HEAD is tried on a file that has already been served.
        const TestReply head = send_request(server.port(), {"HEAD", "/oaci-data/" + name, application_host()});
        EXPECT_EQ(head.status, 200u);
        EXPECT_EQ(head.body, "");
        EXPECT_EQ(head.header("content-length"), std::to_string(size));
    }
}

// Reads the highest resident memory of the process so far from Linux's status file, in KiB. It
// gives 0 when the line is absent.
std::uint64_t peak_resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // substr(6) drops "VmHWM:"; stoull then skips the blanks before the number and stops at
        // the unit after it.
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6));
    }
    return 0;
}

// head holds the status line and headers without the blank line that ends them. finished becomes
// true only when the server closes the connection normally; a time-out or another error leaves it
// false.
struct CountedReply {
    std::string head;
    std::uint64_t body_bytes = 0;
    bool finished = false;
};

// Une requête « Connection: close » lue jusqu'à la fin ; le corps est compté, jamais gardé.
CountedReply fetch_counting(std::uint16_t port, const std::string& target, const std::string& range) {
    // A private context, run by this function on the calling thread, so the handler below needs no
    // locking.
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    // "Connection: close" makes the end of the stream mark the end of the reply, so no length has
    // to be parsed to know when to stop.
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:14300\r\nConnection: close\r\n";
    if (!range.empty()) request += "Range: " + range + "\r\n";
    asio::write(socket, asio::buffer(request + "\r\n"));

    CountedReply reply;
    bool in_body = false;
    // The same 64 KiB buffer serves each read, which keeps the client's own memory out of the
    // measurement made by the caller.
    std::array<char, 65536> chunk{};
    // Kept in a std::function so that the handler can name itself and start the next read. It
    // captures locals by reference, which holds because the context is run only inside this
    // function.
    std::function<void(boost::system::error_code, std::size_t)> on_read = [&](boost::system::error_code error,
                                                                              std::size_t size) {
        // The bytes are counted before the error is looked at, so data delivered along with an
        // error is not lost.
        if (in_body) {
            reply.body_bytes += size;
        } else {
            // The head may arrive in several pieces, so the search covers all that has been
            // gathered and not just the last chunk.
            reply.head.append(chunk.data(), size);
            const auto end_of_head = reply.head.find("\r\n\r\n");
            if (end_of_head != std::string::npos) {
                in_body = true;
                // What came after the blank line already belongs to the body: with 1000 bytes read
                // and the head ending at 200, that is 1000 - 200 - 4 = 796. This must be computed
                // before resize cuts the string.
                reply.body_bytes = reply.head.size() - end_of_head - 4;
                reply.head.resize(end_of_head);
            }
        }
        if (error) {
            // End of file is the expected way out here; a reset or any other error counts as an
            // unfinished reply.
            reply.finished = error == asio::error::eof;
            return;
        }
        // The next read starts only once this chunk has been used, so the buffer is not
        // overwritten too early.
        socket.async_read_some(asio::buffer(chunk), on_read);
    };
    socket.async_read_some(asio::buffer(chunk), on_read);
    // Returns when no read is left or when the limit is reached; in the second case finished is
    // still false and the caller's ASSERT stops the test.
    io.run_for(REPLY_LIMIT);
    return reply;
}

// 64 Mio creux : servis entiers puis par plage, sans que le pic de mémoire du processus (serveur
// et client de test) ne grandisse de la taille du fichier.
TEST(OaciDataRoute, LargeArchiveIsStreamedNotHeldInMemory) {
    constexpr std::uint64_t SIZE = 64ull << 20;
    const fs::path path = test_data_root() / "creux.pmtiles";
    write_file("creux.pmtiles", "");
    // Growing an empty file leaves a hole that reads as zeros, so 64 MiB need not be written.
    // Three bytes are held back for the marker appended next, which brings the file to exactly
    // SIZE.
    fs::resize_file(path, SIZE - 3);
    std::ofstream(path, std::ios::binary | std::ios::app) << "FIN";
    ArchiveServer server;

    // Remet le pic à la mémoire présente, quand le noyau le permet.
    std::ofstream("/proc/self/clear_refs") << "5";
    // Taken after the server has started, so its start-up cost does not count as growth.
    const std::uint64_t before = peak_resident_kib();

    const CountedReply whole = fetch_counting(server.port(), "/oaci-data/creux.pmtiles", "");
    ASSERT_TRUE(whole.finished);
    EXPECT_TRUE(whole.head.starts_with("HTTP/1.1 200")) << whole.head;
    EXPECT_EQ(whole.body_bytes, SIZE);

    // 67108864 - 1000000 = 66108864, the first position expected in the header below.
    const CountedReply tail = fetch_counting(server.port(), "/oaci-data/creux.pmtiles", "bytes=-1000000");
    ASSERT_TRUE(tail.finished);
    // The head is kept as received, so the name is matched here with its capitals, unlike the
    // lower-case names the other tests look up.
    EXPECT_NE(tail.head.find("Content-Range: bytes 66108864-67108863/67108864"), std::string::npos) << tail.head;
    EXPECT_EQ(tail.body_bytes, 1'000'000u);
    // The marker lies in the last three bytes, so this fails if the offset of a range far into the
    // file is wrong by even one.
    EXPECT_EQ(get(server, "/oaci-data/creux.pmtiles", "bytes=-3").body, "FIN");

    const std::uint64_t growth_kib = peak_resident_kib() - before;
    // The limit is 16 MiB, a quarter of the file: buffers fit well under it, while holding the
    // archive in memory would add about 65536 KiB.
    EXPECT_LT(growth_kib, 16u * 1024) << "pic de mémoire accru de " << growth_kib << " Kio";
}

// Des dossiers sans racine prête : la route de la table répond après ses contrôles de nom.
TEST(OaciDataRouteBeforeRoot, AnswersUnavailableAfterTheNameChecks) {
    // ArchiveServer would bring the prepared folders with it, so the server is built directly on
    // empty ones.
    LoopbackServer server(test_router(unreachable_upstreams(), {}));
    const auto ask = [&](const char* target) { return send_request(server.port(), {"GET", target}); };
    // Only a name that passes the checks gets as far as needing the root and receives 503; the two
    // bad names below keep the 403 and 400 they would have with a root in place.
    expect_text_error(ask("/oaci-data/world.pmtiles"), 503, "DATA non initialisé", "world.pmtiles");
    expect_text_error(ask("/oaci-data/notes.txt"), 403, "type de fichier refusé", "notes.txt");
    expect_text_error(ask("/oaci-data/a%2Fb.pmtiles"), 400, "fichier invalide", "a/b");
}

}  // namespace
