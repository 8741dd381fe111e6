/*
 * Feeds variants of one valid manifest to the parser, then to the rules applied to the parsed
 * record. The parser judges shape: types, integer ranges, missing or repeated fields. Whether the
 * values are acceptable is left to the rules, so schema version 4 or a blank package version
 * parses without error. Cases sit in tables whose name is printed on failure, and error messages
 * are compared in full, so rewording one in the production code means changing it here too.
 */
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "oaci_data/distribution_manifest.hpp"
#include "oaci_data/manifest_rules.hpp"

namespace {

using namespace ventrel_lib::oaci_data;
using nlohmann::json;

// The key differs from the file name by its `v/` prefix, so a parser that mixed up the two fields
// would be caught.
json artifact(const std::string& file) {
    return {{"file", file}, {"key", "v/" + file}, {"size", 10}, {"sha256", std::string(64, 'a')}};
}

// Manifeste complet et conforme, modifié par chaque cas.
json valid_manifest() {
    // The world block and the `FR` package satisfy the rules of `check_country_package` as they
    // stand, so a case that breaks one thing fails for that reason alone. The font's two-character
    // `sha256` is accepted because parsing reads a digest as plain text, without checking its
    // length.
    return {
        {"schemaVersion", 2},
        {"world",
         {{"version", "2026.01"},
          {"sourceBuild", "build-7"},
          {"minZoom", 0},
          {"maxZoom", 5},
          {"bounds", {-180, -85.05112878, 180, 85.05112878}},
          {"pmtiles", artifact("world.pmtiles")},
          {"terrainRasters",
           {{"terrarium", artifact("terrain_world_v1_terrarium.pmtiles")},
            {"hypsometric", artifact("terrain_world_v1_hypsometric.pmtiles")}}}}},
        {"countries",
         {{"FR",
           {{"version", "fr-3"},
            {"pmtiles", artifact("fr.pmtiles")},
            {"terrain", {artifact("n45.dem"), artifact("n46.dem")}},
            {"terrainRasters",
             {{"terrarium", artifact("fr_terrarium.pmtiles")}, {"hypsometric", artifact("fr_hypsometric.pmtiles")}}},
            {"agglomerations", {artifact("fr_aggl_a.geojson"), artifact("fr_aggl_b.geojson")}},
            {"peak", artifact("fr_peaks.geojson")},
            {"railway", artifact("fr_rail.geojson")}}}}},
        {"fonts",
         {{{"font", "Noto Sans Bold"},
           {"range", "0-255"},
           {"key", "fonts/b/0-255.pbf"},
           {"size", 5},
           {"sha256", "ab"}}}},
    };
}

using Edit = std::function<void(json&)>;

// Each call starts from a fresh manifest, so cases cannot affect one another. A `json` object
// holds one value per key, which is why the cases about repeated fields are written as raw text
// instead.
std::string edited(const Edit& edit) {
    json manifest = valid_manifest();
    edit(manifest);
    return manifest.dump();
}

TEST(DeserializeDistributionManifest, ReadsEveryRecordOfACompleteManifest) {
    // Dumped with an indent of 2, so line breaks and spaces between tokens are read here, whereas
    // `edited` produces compact text.
    auto manifest = deserialize_distribution_manifest(valid_manifest().dump(2));
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    EXPECT_EQ(manifest->schema_version, 2u);
    ASSERT_TRUE(manifest->world.has_value());
    EXPECT_EQ(manifest->world->source_build, "build-7");
    EXPECT_EQ(manifest->world->max_zoom, 5);
    // Exact equality is intended: the number has to survive the trip through text and back without
    // losing a bit.
    EXPECT_EQ(manifest->world->bounds[3], 85.05112878);
    EXPECT_EQ(manifest->world->terrain_rasters.hypsometric->file, "terrain_world_v1_hypsometric.pmtiles");
    const DistributedCountry& fr = manifest->countries.at("FR");
    EXPECT_EQ(fr.pmtiles.key, "v/fr.pmtiles");
    ASSERT_EQ(fr.terrain.size(), 2u);
    // The second entry is checked to show that the list keeps the order of the manifest.
    EXPECT_EQ(fr.terrain[1].file, "n46.dem");
    EXPECT_EQ(fr.agglomerations[0].file, "fr_aggl_a.geojson");
    EXPECT_EQ(fr.railway.size, 10u);
    ASSERT_EQ(manifest->fonts.size(), 1u);
    EXPECT_EQ(manifest->fonts[0].range, "0-255");
}

// Shows the tolerances of the parser: optional parts left out, unknown keys at any depth, and the
// largest values of the 32-bit and 64-bit fields, 4294967295 and 18446744073709551615, which must
// not be cut or rounded.
TEST(DeserializeDistributionManifest, AcceptsWhatTheRecordsAllowAndTakesDefaults) {
    const struct {
        const char* name;
        std::string text;
        // Runs after a successful parse, so it can go straight to the fields.
        std::function<void(const OaciDistributionManifest&)> check;
    } cases[] = {
        {"schéma seul", R"({"schemaVersion":2})",
         [](const OaciDistributionManifest& m) {
             // `schemaVersion` alone is enough: a missing world stays an empty optional, while
             // missing countries and fonts become empty containers.
             EXPECT_EQ(m.schema_version, 2u);
             EXPECT_FALSE(m.world.has_value());
             EXPECT_TRUE(m.countries.empty());
             EXPECT_TRUE(m.fonts.empty());
         }},
        {"blancs autour", " \t\r\n{\"schemaVersion\":1}\n\r\t ", [](const OaciDistributionManifest&) {}},
        {"world null", edited([](json& m) { m["world"] = nullptr; }),
         [](const OaciDistributionManifest& m) { EXPECT_FALSE(m.world.has_value()); }},
        {"version 4 lue sans faute", R"({"schemaVersion":4})",
         [](const OaciDistributionManifest& m) { EXPECT_EQ(m.schema_version, 4u); }},
        {"u32 maximal", R"({"schemaVersion":4294967295})",
         [](const OaciDistributionManifest& m) { EXPECT_EQ(m.schema_version, 4294967295u); }},
        {"u64 maximal", edited([](json& m) { m["fonts"][0]["size"] = 18446744073709551615u; }),
         [](const OaciDistributionManifest& m) { EXPECT_EQ(m.fonts[0].size, 18446744073709551615u); }},
        {"relief null et absent", edited([](json& m) {
             // Replaces the whole object, so `terrarium` is null and `hypsometric` is absent; both
             // must come out as an empty optional.
             m["countries"]["FR"]["terrainRasters"] = {{"terrarium", nullptr}};
         }),
         [](const OaciDistributionManifest& m) {
             const auto& rasters = m.countries.at("FR").terrain_rasters;
             EXPECT_FALSE(rasters.terrarium.has_value());
             EXPECT_FALSE(rasters.hypsometric.has_value());
         }},
        {"pays sans listes", edited([](json& m) {
             // Leaving these keys out is allowed, but that does not extend to null: the refusal
             // table expects an error for a null `terrainRasters`.
             for (const char* key : {"terrain", "terrainRasters", "agglomerations"}) m["countries"]["FR"].erase(key);
         }),
         [](const OaciDistributionManifest& m) {
             const auto& fr = m.countries.at("FR");
             EXPECT_TRUE(fr.terrain.empty());
             EXPECT_TRUE(fr.agglomerations.empty());
             EXPECT_FALSE(fr.terrain_rasters.terrarium.has_value());
         }},
        {"bornes entières ou non", edited([](json& m) {
             // Mixes decimal and integer notation, since a bound may be written either way: the
             // integer -85 is read as -85.0.
             m["world"]["bounds"] = {-180.0, -85, 180, 85.5};
         }),
         [](const OaciDistributionManifest& m) { EXPECT_EQ(m.world->bounds[1], -85.0); }},
        {"clés inconnues à tous les niveaux, même répétées et nulles",
         R"({"notes":1,"notes":null,"schemaVersion":3,"countries":{"CH":{"notes":[],"version":"1",
             "pmtiles":{"file":"ch.pmtiles","notes":{"x":1,"x":2},"key":"k","size":1,"sha256":"s","notes":0},
             "peak":{"file":"p.geojson","key":"k","size":1,"sha256":"s"},
             "railway":{"file":"r.geojson","key":"k","size":1,"sha256":"s"}}}})",
         [](const OaciDistributionManifest& m) { EXPECT_EQ(m.countries.at("CH").pmtiles.file, "ch.pmtiles"); }},
        {"code répété : le dernier paquet remplace le premier",
         R"({"schemaVersion":2,"countries":{
             "BE":{"version":"1","pmtiles":{"file":"be.pmtiles","key":"k","size":1,"sha256":"s"},
                   "peak":{"file":"p.geojson","key":"k","size":1,"sha256":"s"},
                   "railway":{"file":"r.geojson","key":"k","size":1,"sha256":"s"}},
             "BE":{"version":"2","pmtiles":{"file":"be.pmtiles","key":"k","size":1,"sha256":"s"},
                   "peak":{"file":"p.geojson","key":"k","size":1,"sha256":"s"},
                   "railway":{"file":"r.geojson","key":"k","size":1,"sha256":"s"}}}})",
         [](const OaciDistributionManifest& m) {
             // Country codes are keys of a map, so a repeated code keeps the last package, here
             // version 2. A repeated field inside a record is an error instead, as the refusal
             // table shows for `schemaVersion` and `key`.
             ASSERT_EQ(m.countries.size(), 1u);
             EXPECT_EQ(m.countries.at("BE").version, "2");
         }},
        {"codes gardés tels quels", edited([](json& m) { m["countries"]["fr"] = m["countries"]["FR"]; }),
         [](const OaciDistributionManifest& m) {
             // Codes are not folded to one case: `fr` and `FR` remain two separate countries.
             EXPECT_EQ(m.countries.size(), 2u);
             EXPECT_TRUE(m.countries.contains("fr"));
         }},
    };
    for (const auto& c : cases) {
        auto manifest = deserialize_distribution_manifest(c.text);
        // An `ASSERT` leaves the test at once, so the manifest is never dereferenced after a
        // failed parse; the cases that follow it are then not run.
        ASSERT_TRUE(manifest.ok()) << c.name << ": " << manifest.error();
        c.check(*manifest);
    }
}

// Covers two kinds of refusal. Text that is not valid JSON is reported by line and column: in
// `{"schemaVersion":2} x` the object ends at column 19 and the stray `x` stands at column 21.
// Valid JSON of the wrong shape is reported by the path of the offending value.
TEST(DeserializeDistributionManifest, RefusesWhatTheRecordsDoNotAllow) {
    const struct {
        const char* name;
        std::string text;
        // A wrong type or range points at the value itself, such as `/schemaVersion`, while a
        // missing or repeated field points at the object that should hold it, such as `/` or
        // `/fonts/0`. Paths follow JSON Pointer, where a slash inside a key is written `~1`, so
        // the country `a/b` appears as `/countries/a~1b`.
        const char* error;
    } cases[] = {
        {"texte après la valeur", R"({"schemaVersion":2} x)", "trailing characters at line 1 column 21"},
        {"marque d'ordre d'octets", "\xEF\xBB\xBF{\"schemaVersion\":2}", "expected value at line 1 column 1"},
        {"pas un objet", "[2]", "invalid type: array, expected an object at /"},
        {"schéma absent", "{}", "missing field `schemaVersion` at /"},
        {"schéma 2.0", R"({"schemaVersion":2.0})",
         "invalid type: floating-point number, expected an unsigned integer up to 4294967295 at /schemaVersion"},
        {"schéma en texte", R"({"schemaVersion":"2"})",
         "invalid type: string, expected an unsigned integer up to 4294967295 at /schemaVersion"},
        {"schéma négatif", R"({"schemaVersion":-1})",
         "invalid type: negative integer, expected an unsigned integer up to 4294967295 at /schemaVersion"},
        {"schéma hors u32", R"({"schemaVersion":4294967296})",
         "invalid value: 4294967296, expected an unsigned integer up to 4294967295 at /schemaVersion"},
        {"schéma répété", R"({"schemaVersion":2,"schemaVersion":2})", "duplicate field `schemaVersion` at /"},
        {"minZoom 256", edited([](json& m) { m["world"]["minZoom"] = 256; }),
         "invalid value: 256, expected an unsigned integer up to 255 at /world/minZoom"},
        {"taille 1e6", edited([](json& m) { m["fonts"][0]["size"] = 1e6; }),
         "invalid type: floating-point number, expected an unsigned integer up to 18446744073709551615 at "
         "/fonts/0/size"},
        {"trois bornes", edited([](json& m) {
             // The length must be exactly 4; this case falls one short and the next goes one over.
             m["world"]["bounds"] = {-180, -85, 180};
         }),
         "invalid length 3, expected an array of 4 numbers at /world/bounds"},
        {"cinq bornes", edited([](json& m) { m["world"]["bounds"].push_back(0); }),
         "invalid length 5, expected an array of 4 numbers at /world/bounds"},
        {"borne en texte", edited([](json& m) { m["world"]["bounds"][0] = "-180"; }),
         "invalid type: string, expected a number at /world/bounds/0"},
        {"file répété",
         R"({"schemaVersion":2,"fonts":[{"font":"f","range":"r","key":"k","size":1,"sha256":"s","key":"k"}]})",
         "duplicate field `key` at /fonts/0"},
        {"monde incomplet", edited([](json& m) { m["world"].erase("terrainRasters"); }),
         "missing field `terrainRasters` at /world"},
        {"terrainRasters null", edited([](json& m) { m["countries"]["FR"]["terrainRasters"] = nullptr; }),
         "invalid type: null, expected an object at /countries/FR/terrainRasters"},
        {"countries null", edited([](json& m) { m["countries"] = nullptr; }),
         "invalid type: null, expected an object at /countries"},
        {"fonts null", edited([](json& m) { m["fonts"] = nullptr; }),
         "invalid type: null, expected an array at /fonts"},
        {"version nulle", edited([](json& m) { m["countries"]["FR"]["version"] = nullptr; }),
         "invalid type: null, expected a string at /countries/FR/version"},
        {"artefact sans empreinte", edited([](json& m) { m["countries"]["FR"]["peak"].erase("sha256"); }),
         "missing field `sha256` at /countries/FR/peak"},
        {"pays sans railway", edited([](json& m) { m["countries"]["FR"].erase("railway"); }),
         "missing field `railway` at /countries/FR"},
        {"relief de liste faux", edited([](json& m) { m["countries"]["FR"]["terrain"][1] = 3; }),
         "invalid type: unsigned integer, expected an object at /countries/FR/terrain/1"},
        {"clé à barre oblique", R"({"schemaVersion":2,"countries":{"a/b":{}}})",
         "missing field `version` at /countries/a~1b"},
    };
    for (const auto& c : cases) {
        auto manifest = deserialize_distribution_manifest(c.text);
        // Must stop here if the parse succeeded, because there would be no error to read on the
        // next line.
        ASSERT_FALSE(manifest.ok()) << c.name;
        EXPECT_EQ(manifest.error(), c.error) << c.name;
    }
}

TEST(CheckSchemaVersion, AcceptsOneToThreeOnly) {
    // 0 and 4 are the nearest values outside the accepted range, so a limit shifted by one in
    // either direction fails.
    for (std::uint32_t version : {0u, 1u, 2u, 3u, 4u}) {
        OaciDistributionManifest manifest;
        // The record is filled in directly, which tests the rule without depending on the parser.
        manifest.schema_version = version;
        auto checked = check_schema_version(manifest);
        if (version >= 1 && version <= 3) {
            EXPECT_TRUE(checked.ok()) << version;
        } else {
            ASSERT_FALSE(checked.ok()) << version;
            EXPECT_EQ(checked.error(), "version de manifest OACI non prise en charge: " + std::to_string(version));
        }
    }
}

// The world is judged before the package, and the first broken rule decides the message. Changing
// that order in the production code would alter which error is reported when both are at fault.
TEST(CheckCountryPackage, AppliesTheWorldThenThePackageRulesInOrder) {
    // Expected for a missing world and for a null one alike, since the parser turns both into an
    // empty optional.
    constexpr const char* WORLD_MISSING =
        "fond mondial absent du manifeste R2; republiez un pays avec l'atelier à jour";
    // One message stands for every flaw of a world that is present. Blank means blank in the
    // Unicode sense, as no-break and ideographic spaces count too. Bounds are compared strictly:
    // 85.0511287798066 is refused although it differs from 85.05112878 by about 2e-10.
    constexpr const char* WORLD_INVALID = "caractéristiques du fond mondial R2 invalides (monde, zooms 0 à 5 requis)";
    // The return type has to be spelled out: a plain lambda would return a copy of the package,
    // and the edits made through it would be lost.
    const auto fr = [](json& m) -> json& { return m["countries"]["FR"]; };
    const struct {
        const char* name;
        Edit edit;
        const char* error;  // nullptr : accepté
    } cases[] = {
        {"conforme", [](json&) {}, nullptr},
        {"monde absent", [](json& m) { m.erase("world"); }, WORLD_MISSING},
        {"monde null", [](json& m) { m["world"] = nullptr; }, WORLD_MISSING},
        {"monde absent avant paquet fautif",
         [&](json& m) {
             // Breaks the world and the package together; getting the world's message proves which
             // one is examined first.
             m.erase("world");
             fr(m)["version"] = "";
         },
         WORLD_MISSING},
        {"version du monde blanche", [](json& m) { m["world"]["version"] = " \t"; }, WORLD_INVALID},
        {"construction du monde en espaces insécables", [](json& m) { m["world"]["sourceBuild"] = "\u00a0\u3000"; },
         WORLD_INVALID},
        {"minZoom 1", [](json& m) { m["world"]["minZoom"] = 1; }, WORLD_INVALID},
        {"maxZoom 6", [](json& m) { m["world"]["maxZoom"] = 6; }, WORLD_INVALID},
        {"nord arrondi autrement", [](json& m) { m["world"]["bounds"][3] = 85.0511287798066; }, WORLD_INVALID},
        {"bornes dans le désordre",
         [](json& m) {
             // The right four numbers in the wrong places: the expected order is west, south,
             // east, north, and this puts the latitudes first.
             m["world"]["bounds"] = {-85.05112878, -180, 85.05112878, 180};
         },
         WORLD_INVALID},
        {"archive du monde renommée", [](json& m) { m["world"]["pmtiles"]["file"] = "World.pmtiles"; }, WORLD_INVALID},
        {"relief mondial absent", [](json& m) { m["world"]["terrainRasters"]["terrarium"] = nullptr; }, WORLD_INVALID},
        {"relief mondial mal nommé",
         [](json& m) { m["world"]["terrainRasters"]["hypsometric"]["file"] = "terrain_world_v2_hypsometric.pmtiles"; },
         WORLD_INVALID},
        {"version du paquet blanche", [&](json& m) { fr(m)["version"] = "  "; }, "paquet FR: version absente"},
        {"une agglomération", [&](json& m) { fr(m)["agglomerations"].erase(1); },
         "paquet FR: deux fichiers d'agglomérations sont requis"},
        {"trois agglomérations", [&](json& m) { fr(m)["agglomerations"].push_back(artifact("c.geojson")); },
         "paquet FR: deux fichiers d'agglomérations sont requis"},
        {"Terrarium seul", [&](json& m) { fr(m)["terrainRasters"].erase("hypsometric"); },
         "paquet FR: les deux archives de relief précalculé sont requises ensemble"},
        {"hypsométrique seul", [&](json& m) { fr(m)["terrainRasters"]["terrarium"] = nullptr; },
         "paquet FR: les deux archives de relief précalculé sont requises ensemble"},
        {"sans relief, schéma 2", [&](json& m) { fr(m).erase("terrainRasters"); },
         "paquet FR: archives de relief précalculé absentes"},
        {"sans relief, schéma 3",
         [&](json& m) {
             // Schema 3 demands the relief archives just as schema 2 does.
             m["schemaVersion"] = 3;
             fr(m).erase("terrainRasters");
         },
         "paquet FR: archives de relief précalculé absentes"},
        {"sans relief, schéma 1",
         [&](json& m) {
             // Schema 1 is the exception: the same package without relief archives is accepted.
             m["schemaVersion"] = 1;
             fr(m).erase("terrainRasters");
         },
         nullptr},
    };
    for (const auto& c : cases) {
        auto manifest = deserialize_distribution_manifest(edited(c.edit));
        // Parsing has to succeed even for the faulty cases, which shows that these faults are left
        // to the rules and not caught earlier.
        ASSERT_TRUE(manifest.ok()) << c.name << ": " << manifest.error();
        // The code is passed beside the package because the package does not contain it; it
        // reappears in messages such as `paquet FR: version absente`.
        auto checked = check_country_package(*manifest, "FR", manifest->countries.at("FR"));
        if (c.error == nullptr) {
            // The streamed message is evaluated when the expectation fails, so `error()` is not
            // called on a success.
            EXPECT_TRUE(checked.ok()) << c.name << ": " << checked.error();
        } else {
            ASSERT_FALSE(checked.ok()) << c.name;
            EXPECT_EQ(checked.error(), c.error) << c.name;
        }
    }
}

}  // namespace
