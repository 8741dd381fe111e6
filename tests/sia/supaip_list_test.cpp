/*
 * Checks how supplements are read from the HTML of a list page. The page is first cut at row
 * markers, each piece is then parsed by itself, and pieces without a usable number and link are
 * dropped. The row cases build a piece from a template and vary parts of it; a last check fixes
 * the JSON form of an item.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sia/supaip_list.hpp"

namespace {

using ventrel_lib::sia::collect_list_rows;
using ventrel_lib::sia::parse_list_page;
using ventrel_lib::sia::parse_list_row;
using ventrel_lib::sia::SupAipItem;

// The three boxes place their attributes in different orders: IFR is unchecked, VFR and AIRAC are
// checked, hence false, true, true in the expected item. The disabled attribute is present on each
// and must not count as checked.
constexpr const char* DATES =
    "<td class=\"td_date_ligne_document\">Valide du <strong class=\"d\">12/02/2025</strong> au "
    "<strong>28/03/2025</strong> <input type=\"checkbox\" name=\"IFR\" disabled> <input type=\"checkbox\" "
    "name=\"VFR\" checked disabled> <input name=\"AIRAC\" type=\"checkbox\" disabled value=\"1\" checked></td>";

// Un morceau de la page après le marqueur de ligne.
std::string piece(const std::string& bold, const std::string& href = "https://sia.test/SUP.pdf",
                  const std::string& title = "<span>Zone temporaire</span>", const std::string& dates = DATES) {
    // Begins in the middle of the row's opening tag, where a cut after the marker leaves it. The
    // page test removes these first seven characters with substr(7), because it writes its own
    // opening tags.
    return " pair\">\n<td><a class=\"lien_sup_aip\" href=\"" + href + "\"><b>" + bold + "</b></a></td>\n<td>" + title +
           "</td>\n" + dates + "\n</tr>\n";
}

TEST(SupAipList, RowsAreReadByTheirMarkers) {
    struct Case {
        const char* label;
        std::string piece;
        std::optional<SupAipItem> expected;
    };
    const SupAipItem standard{123,     2025, "123/25", "Zone temporaire", "12/02/2025", "28/03/2025",
                              false,   true, true,     "https://sia.test/SUP.pdf"};
    // Copies the standard item before changing it, so a case states only the fields that differ.
    auto with = [&](auto change) {
        SupAipItem item = standard;
        change(item);
        return std::optional<SupAipItem>(item);
    };
    // The number is padded to three digits and the year cut to two, so 7 / 2024 reads 007/24.
    // Years 1999 and 2100 fall just outside the range, and 4294967296 is 2³², one past the largest
    // 32-bit number. In titles, tags vanish and runs of blanks, no-break space included, become
    // one space.
    const std::vector<Case> cases = {
        {"ligne type", piece("123/25"), standard},
        {"blancs et année complète", piece(" 7 / 2024 "), with([](SupAipItem& i) {
             i.seq = 7;
             i.year = 2024;
             i.number = "007/24";
         })},
        {"balises dans le numéro", piece("<i>123</i>/<em>25</em>"), standard},
        {"signe plus admis", piece("+123/+25"), standard},
        {"numéro 0 écarté", piece("0/25"), std::nullopt},
        {"sans barre", piece("123-25"), std::nullopt},
        {"lettres", piece("12a/25"), std::nullopt},
        {"au-delà de 32 bits", piece("4294967296/25"), std::nullopt},
        {"année avant 2000", piece("12/1999"), std::nullopt},
        {"année après 2099", piece("12/2100"), std::nullopt},
        {"lien http écarté", piece("123/25", "http://sia.test/SUP.pdf"), std::nullopt},
        {"lien blanc puis https, entités lues", piece("123/25", "  https://sia.test/SUP.pdf?a=1&amp;b=2 "),
         with([](SupAipItem& i) { i.url = "https://sia.test/SUP.pdf?a=1&b=2"; })},
        {"titre sur plusieurs lignes, balises imbriquées",
         piece("123/25", "https://sia.test/SUP.pdf",
               "<span>Zone\n   <em>R&amp;D <b>« Berre »</b></em>\t\n  d&#039;essai\xC2\xA0 temporaire </span>"),
         with([](SupAipItem& i) { i.title = "Zone R&D « Berre » d'essai temporaire"; })},
        {"sans titre", piece("123/25", "https://sia.test/SUP.pdf", "<p>rien</p>"),
         with([](SupAipItem& i) { i.title = ""; })},
        {"dates sans « Valide du »",
         piece("123/25", "https://sia.test/SUP.pdf", "<span>Zone temporaire</span>",
               "<td class=\"td_date_ligne_document\">Jusqu'au <strong>28/03/2025</strong></td>"),
         with([](SupAipItem& i) {
             i.validFrom = "";
             i.vfr = false;
             i.airac = false;
         })},
        {"sans cellule des dates", piece("123/25", "https://sia.test/SUP.pdf", "<span>Zone temporaire</span>", ""),
         with([](SupAipItem& i) {
             i.validFrom = i.validTo = "";
             i.vfr = i.airac = false;
         })},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_list_row(c.piece), c.expected) << c.label;
    }
    // Sans lien de SUP AIP ni numéro en gras, la ligne est écartée.
    EXPECT_EQ(parse_list_row("\"><td><a href=\"https://sia.test/a.pdf\"><b>1/25</b></a></td></tr>"), std::nullopt);
    EXPECT_EQ(parse_list_row("\"><td><a class=\"lien_sup_aip\" href=\"https://sia.test/a.pdf\">1/25</a></tr>"),
              std::nullopt);
}

TEST(SupAipList, ThePageIsSplitAtEveryRowMarkerAndEachRowStopsAtItsEnd) {
    // Le texte avant le premier marqueur est ignoré ; un lien d'une ligne suivante n'est jamais pris.
    const std::string page = "<table><tr class=\"entete\"><td class=\"lien_sup_aip\"><b>9/25</b></td></tr>"
                             "<tr class=\"tr_ligne_document\">" +
                             piece("1/25").substr(7) + "<tr class=\"tr_ligne_document impair\"><td>sans lien</td></tr>" +
                             "<tr class=\"tr_ligne_document\"><td>rien</td>\n</tr><td class=\"lien_sup_aip\" href=\""
                             "https://sia.test/b.pdf\"><b>5/25</b></td>" +
                             "<tr class=\"tr_ligne_document pair\">" + piece("2/26").substr(7);
    // Four markers give four pieces, whatever they contain. The heading's 9/25 lies before the
    // first marker and 5/25 follows the end of its row, so neither becomes an item; the two rows
    // without a link drop out, leaving 1/25 and 2/26 in page order.
    EXPECT_EQ(collect_list_rows(page).size(), 4u);
    const auto items = parse_list_page(page);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].number, "001/25");
    EXPECT_EQ(items[1].number, "002/26");
    EXPECT_TRUE(collect_list_rows("<html>aucune ligne</html>").empty());
}

TEST(SupAipList, JsonCarriesTheMembersUnderTheirNames) {
    const SupAipItem item{7, 2024, "007/24", "Titre", "", "31/12/2024", true, false, false, "https://sia.test/7.pdf"};
    // The dump is compared as text, so the order of members counts as well as names and values; an
    // empty date stays an empty string.
    EXPECT_EQ(ventrel_lib::sia::supaip_item_json(item).dump(),
              "{\"seq\":7,\"year\":2024,\"number\":\"007/24\",\"title\":\"Titre\",\"validFrom\":\"\","
              "\"validTo\":\"31/12/2024\",\"ifr\":true,\"vfr\":false,\"airac\":false,"
              "\"url\":\"https://sia.test/7.pdf\"}");
}

}  // namespace
