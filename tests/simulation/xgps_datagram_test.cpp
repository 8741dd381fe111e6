/*
 * Checks parse_xgps against two tables of literal sentences, one whose rows must give a fix and
 * one whose rows must give none. Each row goes through the parse helper, and its label is printed
 * when a check fails. An accepted sentence holds a name that starts with XGPS, then longitude,
 * latitude, altitude, heading and speed, separated by commas. Read together, the tables pin the
 * limits from both sides: latitude 90 passes and 90.0001 does not, speed 514.4 passes and 514.5
 * does not.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "simulation/xgps_datagram.hpp"

namespace {

using ventrel_lib::simulation::parse_xgps;
using ventrel_lib::simulation::SimulatorFix;

// Passes the bytes with their explicit length, as a datagram would arrive, so a NUL inside the
// text reaches the parser instead of ending the sentence early.
std::optional<SimulatorFix> parse(const std::string& text) {
    return parse_xgps(std::as_bytes(std::span(text.data(), text.size())));
}

// Latitude comes first here, while the sentence gives longitude first: "2.35,48.85" is expected as
// {48.85, 2.35}. Keep this swap in mind when adding a row.
struct Expected {
    double latitude, longitude, altitude, heading, speed;
};

// Besides plain sentences, the rows cover what the parser normalises: blanks around the sentence
// or a number are dropped, heading 360 becomes 0, and 1e-400, too small for a double, gives 0
// rather than a rejection.
TEST(XgpsDatagram, AcceptsTheSentencesOfTheFormat) {
    const struct {
        const char* label;
        std::string text;
        Expected fix;
    } cases[] = {
        {"phrase de base", "XGPSSim,2.35,48.85,300.5,90,51.4", {48.85, 2.35, 300.5, 90, 51.4}},
        {"fin de ligne CR LF", "XGPSSim,2.35,48.85,300.5,90,51.4\r\n", {48.85, 2.35, 300.5, 90, 51.4}},
        {"fin de ligne LF", "XGPSSim,2.35,48.85,300.5,90,51.4\n", {48.85, 2.35, 300.5, 90, 51.4}},
        {"blancs Unicode autour de la trame", "\u3000 XGPSSim,2.35,48.85,300.5,90,51.4\u00a0", {48.85, 2.35, 300.5, 90, 51.4}},
        {"nom avec espace, lettres accentuées", "XGPSMy Sim é,-80.11,34.55,1200.1,359.05,55.6", {34.55, -80.11, 1200.1, 359.05, 55.6}},
        {"route 360 rangée à 0", "XGPSSim,0,0,0,360,0", {0, 0, 0, 0, 0}},
        {"vitesse nulle, zéro négatif", "XGPSSim,0,0,0,0,-0", {0, 0, 0, 0, -0.0}},
        {"latitude 90, longitude -180", "XGPSSim,-180,90,0,10,1", {90, -180, 0, 10, 1}},
        {"nombres entourés de blancs", "XGPSSim, 2.35 ,\t48.85\u2003, 300.5,90 , 51.4", {48.85, 2.35, 300.5, 90, 51.4}},
        {"signe, exposant, fraction seule", "XGPSSim,+2.35,.5e1,-1.2E+2,5.,0.25", {5, 2.35, -120, 5, 0.25}},
        {"altitude négative, exposant minuscule sous-dépassé", "XGPSSim,1,1,-10,1,1e-400", {1, 1, -10, 1, 0}},
        {"vitesse de 1 000 kt tout juste", "XGPSSim,0,0,0,0,514.4", {0, 0, 0, 0, 514.4}},
    };
    for (const auto& c : cases) {
        const auto fix = parse(c.text);
        // An assertion rather than an expectation, because the lines below dereference the
        // optional. The first rejected row therefore ends the test, and the rows after it are not
        // tried.
        ASSERT_TRUE(fix.has_value()) << c.label;
        // The comparison is exact, without tolerance: the parser has to produce the same double as
        // the compiler does for the literal, for example -1.2E+2 must equal -120.
        EXPECT_EQ(fix->latitude, c.fix.latitude) << c.label;
        EXPECT_EQ(fix->longitude, c.fix.longitude) << c.label;
        EXPECT_EQ(fix->altitude, c.fix.altitude) << c.label;
        EXPECT_EQ(fix->heading, c.fix.heading) << c.label;
        EXPECT_EQ(fix->speed, c.fix.speed) << c.label;
        // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign is compared apart. The "-0" row
        // needs this to show that the sign is kept.
        EXPECT_EQ(std::signbit(fix->speed), std::signbit(c.fix.speed)) << c.label;
        // The sentence carries neither an age nor a sequence number; the parser must leave both at
        // zero.
        EXPECT_EQ(fix->ageMs, 0u) << c.label;
        EXPECT_EQ(fix->sequence, 0u) << c.label;
    }
}

// Out-of-range values must be refused, not clamped or wrapped: heading 360 is accepted in the
// other table, but 360.01 and -0.01 give no fix here.
TEST(XgpsDatagram, RejectsEveryMalformedOrOutOfRangeSentence) {
    const struct {
        const char* label;
        // A std::string rather than a C string, for the row with a NUL in the name: its length of
        // 32 is given by hand, otherwise the text would stop after "XGPSS".
        std::string text;
    } cases[] = {
        {"XGPS sans nom", "XGPS,2.35,48.85,300.5,90,51.4"},
        {"lettres minuscules", "xgpsSim,2.35,48.85,300.5,90,51.4"},
        {"casse mêlée", "XGpsSim,2.35,48.85,300.5,90,51.4"},
        {"tabulation dans le nom", "XGPSMy\tSim,2.35,48.85,300.5,90,51.4"},
        {"tabulation en fin de nom", "XGPSSim\t,2.35,48.85,300.5,90,51.4"},
        {"NUL dans le nom", std::string("XGPSS\0m,2.35,48.85,300.5,90,51.4", 32)},
        {"DEL dans le nom", "XGPSS\x7fm,2.35,48.85,300.5,90,51.4"},
        {"contrôle C1 U+0085 dans le nom", "XGPSS\u0085m,2.35,48.85,300.5,90,51.4"},
        {"autre préfixe", "GPSSim,2.35,48.85,300.5,90,51.4"},
        {"UTF-8 invalide", "XGPSS\xffm,2.35,48.85,300.5,90,51.4"},
        {"UTF-8 trop long", "XGPSS\xc0\xafm,2.35,48.85,300.5,90,51.4"},
        {"UTF-8 tronqué", "XGPSSim,2.35,48.85,300.5,90,51.4\xe2\x82"},
        {"virgule finale", "XGPSSim,2.35,48.85,300.5,90,51.4,"},
        {"sept cases", "XGPSSim,2.35,48.85,300.5,90,51.4,1"},
        {"cinq cases", "XGPSSim,2.35,48.85,300.5,90"},
        {"trame vide", ""},
        {"trame de blancs", " \r\n"},
        {"route 360.01", "XGPSSim,0,0,0,360.01,0"},
        {"route -0.01", "XGPSSim,0,0,0,-0.01,0"},
        {"vitesse -1", "XGPSSim,0,0,0,0,-1"},
        {"vitesse au-delà de 1 000 kt", "XGPSSim,0,0,0,0,514.5"},
        {"latitude 90.0001", "XGPSSim,0,90.0001,0,0,0"},
        {"latitude -90.0001", "XGPSSim,0,-90.0001,0,0,0"},
        {"longitude 180.0001", "XGPSSim,180.0001,0,0,0,0"},
        {"nan", "XGPSSim,nan,0,0,0,0"},
        {"NaN", "XGPSSim,0,NaN,0,0,0"},
        {"inf", "XGPSSim,0,0,inf,0,0"},
        {"-infinity", "XGPSSim,0,0,-infinity,0,0"},
        {"altitude qui déborde", "XGPSSim,0,0,1e400,0,0"},
        {"case numérique vide", "XGPSSim,0,0,,0,0"},
        {"case numérique de blancs", "XGPSSim,0,0,  ,0,0"},
        {"hexadécimal", "XGPSSim,0x10,0,0,0,0"},
        {"espace dans le nombre", "XGPSSim,2. 35,0,0,0,0"},
        {"point seul", "XGPSSim,.,0,0,0,0"},
        {"exposant sans chiffre", "XGPSSim,1e,0,0,0,0"},
        {"exposant seul", "XGPSSim,e5,0,0,0,0"},
        {"double signe", "XGPSSim,--1,0,0,0,0"},
        {"virgule décimale", "XGPSSim,2;35,0,0,0,0"},
        {"chiffres pleine chasse", "XGPSSim,\uff12,0,0,0,0"},
    };
    // Nothing is dereferenced here, so a failing row is reported and the loop goes on to the next
    // ones.
    for (const auto& c : cases) EXPECT_FALSE(parse(c.text).has_value()) << c.label;
}

}  // namespace
