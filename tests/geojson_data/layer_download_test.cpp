/*
 * Runs layer downloads against local HTTP peers and checks the outcome together with the files
 * left in the folder, then checks how a download address is chosen. A test publishes bytes through
 * Sources, receives the matching DownloadSource, may set a fault on the peer, and passes that
 * source to run. The result is one of three outcomes: installed with a record, not published, or
 * failed with a message. Publishing has to come before the fault and the run, because it creates
 * the object the request will ask for.
 */
#include <gtest/gtest.h>

#include "app/setup.hpp"
#include "common/file_io.hpp"
#include "geojson_data/download_source.hpp"
#include "geojson_data/layer_download.hpp"
#include "oaci_data/cancel_flag.hpp"
#include "oaci_data/distribution_fixture.hpp"
#include "peers/bucket_peer.hpp"
#include "peers/distribution_peer.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ventrel_lib::geojson_data;
using ventrel_test::DistributionFault;

// The accented letter takes two bytes in UTF-8, so a size counted in characters would differ from
// the byte count the tests expect.
constexpr const char* LAYER = R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"nom":"Évry"}}]})";

// Gives a test its own peers, application folders and HTTP client. The temporary directory is
// declared first because the members after it are built from its path, and C++ destroys members in
// reverse order, so the directory outlives them.
struct Sources {
    ventrel_test::TempDir temp;
    ventrel_test::BucketPeer bucket{temp.path() / "seau"};
    ventrel_test::DistributionPeer distribution{temp.path() / "magasin"};
    ventrel_lib::app_context::DataFolders folders = ventrel_lib::data_folders_under(temp.path() / "app");
    std::unique_ptr<ventrel_lib::http::HttpClient> client = ventrel_lib::http::build_http_client();

    // Dereferences the optional folder directly, which requires data_folders_under to have set it.
    fs::path folder() const { return *folders.geojson; }

    // Publie le fichier dans la distribution et rend sa source SIA.
    DownloadSource sia(const std::string& bytes, std::optional<std::string> digest) {
        // The path under the distribution folder mirrors the one in the returned address; changing
        // one without the other would give a 404.
        const fs::path path = distribution.folder() / "aero" / "FR" / "fr_asp.geojson";
        fs::create_directories(path.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a download can request the file.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        // The announced size is the real byte count. A test that wants a mismatch has to alter
        // what the peer sends.
        return {bytes.size(), distribution.base_url() + "/aero/FR/fr_asp.geojson", "2612", std::move(digest), "SIA"};
    }
    // An openAIP source announces neither size nor digest, so downloads from it exercise the
    // checks on status and content alone. Its cycle differs from the SIA one, which lets a test
    // tell where a record's cycle came from.
    DownloadSource openaip(const std::string& file, const std::string& bytes) {
        bucket.put(file, bytes);
        return {std::nullopt, bucket.base_url() + "/" + file, "2613", std::nullopt, "openAIP"};
    }
    LayerDownload run(const std::string& key, const std::string& file, DownloadSource source) {
        // The source is captured by value while everything else is captured by reference. The
        // references hold because run does not return until the result is available.
        return ventrel_test::run_to_completion<LayerDownload>([&, source]() {
            return download_layer_file(*client, folders, "FR", key, file, source);
        });
    }
};

// Returns a readable placeholder for the other outcomes, so a comparison with an expected message
// fails with text instead of dereferencing null.
std::string failure(const LayerDownload& done) {
    const auto* failed = std::get_if<FileFailed>(&done.outcome);
    return failed ? failed->message : std::string("(pas un échec)");
}

TEST(LayerDownload, OpenAipFileIsInstalledWithTheRunCycle) {
    Sources s;
    // The file is published while the arguments are evaluated, hence before run starts.
    const auto done = s.run("obs", "fr_obs.geojson", s.openaip("fr_obs.geojson", LAYER));
    EXPECT_EQ(done.key, "obs");
    const auto* installed = std::get_if<FileInstalled>(&done.outcome);
    ASSERT_TRUE(installed) << failure(done);
    const auto& record = installed->record;
    EXPECT_EQ(record.file, "fr_obs.geojson");
    EXPECT_EQ(record.country, "FR");
    EXPECT_EQ(record.source, "openAIP");
    EXPECT_EQ(record.airac_cycle, "2613");
    EXPECT_EQ(record.size, std::string(LAYER).size());
    EXPECT_EQ(record.sha256, ventrel_test::sha256_hex(LAYER));
    EXPECT_TRUE(record.active);
    EXPECT_EQ(record.downloaded_at.size(), 20u) << record.downloaded_at;
    EXPECT_TRUE(record.downloaded_at.ends_with("Z"));
    // What lands on disk is the published text byte for byte: the JSON is checked but not
    // reformatted.
    EXPECT_EQ(ventrel_lib::read_file_bytes(s.folder() / "fr_obs.geojson").value_or(""), LAYER);
    // The temporary name must be gone after success, otherwise the folder would keep a second copy
    // of the layer.
    EXPECT_FALSE(fs::exists(s.folder() / "fr_obs.geojson.tmp"));
    EXPECT_EQ(s.bucket.objects.requests().back().cache_control, "no-cache");
}

TEST(LayerDownload, StatusesAndShapesThatInstallNothing) {
    struct Case {
        const char* label;
        std::string body;
        DistributionFault fault;
        std::string message;  // vide : non publié
    };
    // An empty message marks the case where the layer is not published, which is a separate
    // outcome and not a failure. A 404 falls there; a 500 and the malformed bodies must fail.
    const std::vector<Case> cases = {
        {"404", LAYER, DistributionFault::NotFound, ""},
        {"500", LAYER, DistributionFault::ServerError, "fr_obs.geojson: HTTP 500 Internal Server Error"},
        {"pas du JSON", "pas du JSON", DistributionFault::None, "fr_obs.geojson: JSON invalide: "},
        {"objet vide", "{}", DistributionFault::None, "fr_obs.geojson: GeoJSON invalide: type FeatureCollection attendu"},
        {"tableau", "[]", DistributionFault::None, "fr_obs.geojson: GeoJSON invalide: type FeatureCollection attendu"},
        {"sans features", R"({"type":"FeatureCollection"})", DistributionFault::None,
         "fr_obs.geojson: GeoJSON invalide: tableau features attendu"},
        {"features objet", R"({"type":"FeatureCollection","features":{}})", DistributionFault::None,
         "fr_obs.geojson: GeoJSON invalide: tableau features attendu"},
    };
    for (const auto& c : cases) {
        // New peers and folders for each case keep a fault or a file from one case out of the
        // next.
        Sources s;
        auto source = s.openaip("fr_obs.geojson", c.body);
        s.bucket.objects.set_fault("fr_obs.geojson", c.fault);
        const auto done = s.run("obs", "fr_obs.geojson", source);
        if (c.message.empty()) {
            EXPECT_TRUE(std::holds_alternative<FileNotPublished>(done.outcome)) << c.label;
        } else {
            // Compares the beginning only, because the invalid JSON message ends with the parser's
            // own detail.
            EXPECT_TRUE(failure(done).starts_with(c.message)) << c.label << ": " << failure(done);
        }
        EXPECT_FALSE(fs::exists(s.folder() / "fr_obs.geojson")) << c.label;
    }
    Sources s;
    // A collection without features is still a collection: the array must be present but may be
    // empty.
    const auto empty = s.run("obs", "fr_obs.geojson",
                             s.openaip("fr_obs.geojson", R"({"type":"FeatureCollection","features":[]})"));
    EXPECT_TRUE(std::holds_alternative<FileInstalled>(empty.outcome)) << failure(empty);
}

TEST(LayerDownload, ManifestDigestIsCheckedOnThePublishedBytes) {
    const std::string digest = ventrel_test::sha256_hex(LAYER);
    std::string upper = digest;
    // The cast to unsigned char is required because toupper has undefined behaviour for negative
    // values other than EOF, and plain char may be signed.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string bom = std::string("\xEF\xBB\xBF") + LAYER;
    // The byte C9 followed by "v" is not a UTF-8 sequence. It sits in a member beside the
    // features, and the layer is still expected to install.
    const std::string latin = std::string(R"({"type":"FeatureCollection","features":[],"nom":")") + "\xC9vry\"}";
    struct Case {
        const char* label;
        std::string body;
        std::string announced;
        bool installs;
    };
    // Before comparison the announced digest loses surrounding whitespace and repeated "sha256:"
    // prefixes, and its hex digits may be in either case. The prefix itself must be lower case, so
    // "SHA256:" makes the digest differ.
    const std::vector<Case> cases = {
        {"exacte", LAYER, digest, true},
        {"majuscules", LAYER, upper, true},
        {"blancs autour", LAYER, " \t" + digest + "\n", true},
        {"préfixes répétés", LAYER, "sha256:sha256:" + digest, true},
        {"préfixe en majuscules", LAYER, "SHA256:" + digest, false},
        {"autre fichier", LAYER, ventrel_test::sha256_hex("autre"), false},
        // Marque d'ordre des octets : l'annonce porte sur les octets publiés.
        {"marque d'ordre des octets", bom, ventrel_test::sha256_hex(bom), true},
        {"octets non UTF-8 publiés tels quels", latin, ventrel_test::sha256_hex(latin), true},
    };
    for (const auto& c : cases) {
        Sources s;
        const auto done = s.run("asp", "fr_asp.geojson", s.sia(c.body, c.announced));
        if (!c.installs) {
            // On a mismatch the message names the file, and nothing is installed even though the
            // content is a proper collection.
            EXPECT_EQ(failure(done), "fr_asp.geojson: empreinte SHA-256 différente du manifest") << c.label;
            EXPECT_FALSE(fs::exists(s.folder() / "fr_asp.geojson")) << c.label;
            continue;
        }
        const auto* installed = std::get_if<FileInstalled>(&done.outcome);
        ASSERT_TRUE(installed) << c.label << ": " << failure(done);
        EXPECT_EQ(installed->record.source, "SIA");
        EXPECT_EQ(installed->record.airac_cycle, "2612");
        // L'empreinte gardée est celle de l'annonce, en minuscules et sans préfixe.
        EXPECT_EQ(installed->record.sha256, ventrel_test::sha256_hex(c.body)) << c.label;
        const std::string written = ventrel_lib::read_file_bytes(s.folder() / "fr_asp.geojson").value_or("");
        // With a byte order mark, the digest in the record covers the published bytes while the
        // file on disk lacks the mark. Hashing the installed file would therefore not give the
        // recorded digest.
        EXPECT_FALSE(written.starts_with("\xEF\xBB\xBF")) << c.label;
        // Size, unlike the digest, describes the file as written.
        EXPECT_EQ(installed->record.size, written.size()) << c.label;
    }
}

TEST(LayerDownload, BodyLongerThanAnnouncedIsRefused) {
    Sources s;
    // No digest is announced, so the refusal can only come from the size.
    auto source = s.sia(LAYER, std::nullopt);
    // The fault is set after publishing, so the source keeps the original length while the peer
    // sends more.
    s.distribution.set_fault("aero/FR/fr_asp.geojson", DistributionFault::LongBody);
    const auto done = s.run("asp", "fr_asp.geojson", source);
    EXPECT_EQ(failure(done), "fr_asp.geojson: taille reçue supérieure aux " + std::to_string(std::string(LAYER).size()) +
                                 " octets annoncés");
    EXPECT_FALSE(fs::exists(s.folder() / "fr_asp.geojson"));
    // Bytes may already have been received when the excess is noticed, so the temporary file has
    // to be absent as well.
    EXPECT_FALSE(fs::exists(s.folder() / "fr_asp.geojson.tmp"));
}

TEST(LayerDownload, CancelRequestedBeforeOrDuringTheTransferWritesNothing) {
    for (const bool during : {false, true}) {
        Sources s;
        auto source = s.openaip("fr_apt.geojson", LAYER);
        if (during) {
            // The flag is raised while the peer handles the request, which places the cancellation
            // after the connection is made and before the download completes.
            s.bucket.objects.on_request([](const ventrel_test::DistributionRequest&) {
                ventrel_lib::oaci_data::CANCEL_REQUESTED = true;
            });
        } else {
            ventrel_lib::oaci_data::CANCEL_REQUESTED = true;
        }
        const auto done = s.run("apt", "fr_apt.geojson", source);
        // The flag is global: left raised, it would cancel the next pass and later tests.
        ventrel_lib::oaci_data::CANCEL_REQUESTED = false;
        EXPECT_EQ(failure(done), "Téléchargement annulé") << during;
        // One request when cancelled during the transfer, none when cancelled beforehand: the flag
        // is consulted before the network is used.
        EXPECT_EQ(s.bucket.objects.count("fr_apt.geojson"), during ? 1u : 0u);
        EXPECT_FALSE(fs::exists(s.folder() / "fr_apt.geojson"));
    }
}

TEST(DownloadSource, ManifestPathsAreCheckedAsSegments) {
    AeroManifest manifest;
    manifest.countries["FR"] = {"2612", {{"asp", "", std::string("ab"), 10u}}};
    // The first address ends in two slashes, yet expected addresses have a single one before the
    // path, so trailing slashes must be removed before joining.
    const SourceAddresses addresses{"http://127.0.0.1:1/oaci/v1//", "http://127.0.0.1:2/openaip-system-exports"};
    // The size of 99 differs on purpose from the 10 in the manifest, so the assertion on size
    // shows which of the two is used.
    const PublishedFile asp{"asp", "Espaces aériens", "fr_asp.geojson", 99u};
    struct Case {
        const char* path;
        bool accepted;
        const char* url = nullptr;  // adresse attendue, si elle n'est pas le chemin tel quel
    };
    // The path is judged segment by segment: "..x/a" passes because its first segment merely
    // begins with dots, while "a/.." is refused. Encoded forms are refused too, including the
    // doubly encoded "%252e%252e".
    const std::vector<Case> cases = {
        {"fr/asp.geojson", true}, {"aero/FR/2612/fr_asp.geojson", true}, {"..x/a", true},
        {"../fr_asp.geojson", false}, {"/fr_asp.geojson", false}, {"a//b", false}, {"a/", false},
        {"a\\b", false}, {"", false}, {"a/./b", false}, {"a/..", false}, {"https://ailleurs/x", false},
        // Formes cachées d'un segment « .. » ou d'une adresse détournée : la règle de la distribution des cartes.
        {"%2e%2e/fr_asp.geojson", false}, {"fr/%2E%2E/x", false}, {"%252e%252e/x", false}, {"fr/.%2e", false},
        {"fr%2f..%2fx", false}, {"fr/asp.geojson?x=1", false}, {"fr/asp.geojson#frag", false},
        {"fr/asp\r\n.geojson", false}, {"fr/asp\n", false}, {"fr/asp%00.geojson", false}, {"fr/asp%0d%0a", false},
        {"fr/\x7f", false}, {"fr%5c..%5cx", false},
        // Un blanc ou un « % » reste dans le nom du segment, encodé dans l'adresse.
        {"fr/a b.geojson", true, "fr/a%20b.geojson"}, {"fr/100%.geojson", true, "fr/100%25.geojson"},
    };
    for (const auto& c : cases) {
        // Only the path changes between cases; the cycle, digest and size of the entry stay the
        // same.
        manifest.countries["FR"].files[0].path = c.path;
        const auto source = download_source("FR", asp, &manifest, "2613", addresses);
        if (!c.accepted) {
            ASSERT_FALSE(source) << c.path;
            EXPECT_EQ(source.error(), std::string("chemin de paquet invalide: ") + c.path);
            continue;
        }
        ASSERT_TRUE(source) << c.path << ": " << source.error();
        // For example "fr/100%.geojson" becomes ".../oaci/v1/fr/100%25.geojson". The percent sign
        // there starts no escape, so it is taken as part of the name and encoded.
        EXPECT_EQ(source->url, std::string("http://127.0.0.1:1/oaci/v1/") + (c.url != nullptr ? c.url : c.path));
        EXPECT_EQ(source->cycle, "2612");
        EXPECT_EQ(source->sha256, "ab");
        EXPECT_EQ(source->size, 10u);
        EXPECT_EQ(source->source, "SIA");
    }
    // Calque absent du manifeste, ou manifeste absent : l'export openAIP, sans vérification.
    for (const AeroManifest* m : {static_cast<const AeroManifest*>(&manifest), static_cast<const AeroManifest*>(nullptr)}) {
        // The manifest knows France but lists only asp, so asking for apt must give the same
        // answer as having no manifest. Cycle and size then come from the arguments, 2613 and 5,
        // and there is no digest to check.
        const PublishedFile apt{"apt", "Aéroports", "fr_apt.geojson", 5u};
        const auto source = download_source("FR", apt, m, "2613", addresses);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->url, "http://127.0.0.1:2/openaip-system-exports/fr_apt.geojson");
        EXPECT_EQ(source->cycle, "2613");
        EXPECT_FALSE(source->sha256);
        EXPECT_EQ(source->size, 5u);
        EXPECT_EQ(source->source, "openAIP");
    }
}

}  // namespace
