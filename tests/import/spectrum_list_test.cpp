#include <gtest/gtest.h>

#include "import_protocol/spectrum_list.h"

namespace qvix::test {
namespace {

using importer::parseListLine;
using importer::parseSpectrumList;
using importer::SpectrumEntry;

// An entry, its fields in the struct's order.
SpectrumEntry entry(int number, std::string where, std::string object, std::size_t points, double firstX, double lastX,
                    std::string layout = "", std::string xUnit = "", bool noData = false) {
    return {number, std::move(where), std::move(object), points, firstX, lastX, std::move(layout), std::move(xUnit),
            noData};
}

const std::string Header = "number\tlayout\twhere\tobject\tpoints\tx unit\tlowest x\thighest x\n";

TEST(SpectrumList, LinesThatReadAndLinesThatDoNot) {
    struct Case {
        std::string_view line;
        std::optional<SpectrumEntry> entry;
    };
    const Case cases[] = {
        {"1\ttable of arrays\tSCI row 1 SEGMENT FUVA\tNGC 4151\t16384\tAngstrom\t1138.5\t1291.25",
         entry(1, "SCI row 1 SEGMENT FUVA", "NGC 4151", 16384, 1138.5, 1291.25, "table of arrays", "Angstrom")},
        // No layout, object or unit named yet, no points.
        {"12\t\tHDU 2\t\t0\t\t0\t0", entry(12, "HDU 2", "", 0, 0, 0)},
        {"3\tpixel axis\tprimary\tM 31\tno data\tHz\t-2.5e-07\t1e+20",
         entry(3, "primary", "M 31", 0, -2.5e-7, 1e20, "pixel axis", "Hz", true)},
        {"1\t\tprimary\tobject with  blanks \t4\t\t1\t2", entry(1, "primary", "object with  blanks ", 4, 1, 2)},
        {"", std::nullopt},
        {"1\t\tprimary\tM 31\t4\t\t1", std::nullopt},            // seven fields
        {"1\t\tprimary\tM 31\t4\t\t1\t2\t3", std::nullopt},      // nine
        {"1\tprimary\tM 31\t4\t1\t2", std::nullopt},             // the six of an older list
        {"1\t\t\tM 31\t4\t\t1\t2", std::nullopt},                // where is always said
        {"0\t\tprimary\tM 31\t4\t\t1\t2", std::nullopt},         // numbers count from 1
        {"-1\t\tprimary\tM 31\t4\t\t1\t2", std::nullopt},
        {"+1\t\tprimary\tM 31\t4\t\t1\t2", std::nullopt},
        {" 1\t\tprimary\tM 31\t4\t\t1\t2", std::nullopt},
        {"1x\t\tprimary\tM 31\t4\t\t1\t2", std::nullopt},
        {"99999999999\t\tprimary\tM 31\t4\t\t1\t2", std::nullopt},  // past int
        {"1\t\tprimary\tM 31\t-4\t\t1\t2", std::nullopt},
        {"1\t\tprimary\tM 31\t4.0\t\t1\t2", std::nullopt},
        {"1\t\tprimary\tM 31\tno Data\t\t1\t2", std::nullopt},
        {"1\t\tprimary\tM 31\t\t\t1\t2", std::nullopt},
        {"1\t\tprimary\tM 31\t4\t\t1,5\t2", std::nullopt},       // a comma decimal is not a number here
        {"1\t\tprimary\tM 31\t4\t\t\t2", std::nullopt},
        {"1\t\tprimary\tM 31\t4\t\t1\t2 ", std::nullopt},
        {"1\t\tprimary\tM 31\t4\t\tinf\t2", std::nullopt},       // x values are finite
        {"1\t\tprimary\tM 31\t4\t\t1\tnan", std::nullopt},
        {"1\t\tprimary\tM 31\t4\t\t1\t1e999", std::nullopt},
        {"1\t\tprimary\tM 31\t4\t\t2\t1", std::nullopt},         // the lowest comes first
    };
    for (const Case& c : cases) EXPECT_EQ(parseListLine(c.line), c.entry) << "[" << c.line << "]";
}

TEST(SpectrumList, TheWholeOutputIsAListOrNothing) {
    const std::string two = Header + "1\t\tSEGMENT FUVA\tX\t10\t\t1100\t1200\n2\t\tSEGMENT FUVB\tX\t12\t\t900\t1050\n";
    const auto list = parseSpectrumList(two);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1], (entry(2, "SEGMENT FUVB", "X", 12, 900, 1050)));
    EXPECT_EQ(parseSpectrumList("number\tlayout\twhere\tobject\tpoints\tx unit\tlowest x\thighest x\r\n"
                                "1\ttext table\ttable\t\t3\t\t500\t650\r\n"),
              (std::vector<SpectrumEntry>{entry(1, "table", "", 3, 500, 650, "text table")}));
    // The header alone is a list of none, which is the reader's to refuse.
    EXPECT_EQ(parseSpectrumList(Header), std::vector<SpectrumEntry>{});

    const std::string notLists[] = {
        "",                                                      // not even the header
        "1\t\ttable\t\t3\t\t500\t650\n",                         // no header
        Header.substr(0, Header.size() - 1),                     // cut off: no line end
        Header + "1\t\ttable\t\t3\t\t500\t650",
        "Number" + Header.substr(6),                             // another header
        Header + Header,
        Header + "1\t\ta\t\t3\t\t5\t6\n\n",                      // an empty line
        Header + "2\t\ta\t\t3\t\t5\t6\n",                        // not from 1
        Header + "1\t\ta\t\t3\t\t5\t6\n3\t\tb\t\t3\t\t5\t6\n",   // a gap
        Header + "1\t\ta\t\t3\t\t5\t6\n1\t\tb\t\t3\t\t5\t6\n",   // twice
        Header + "1\t\ta\t\t3\t\t5\t6\n2\t\tb\t\t3\t\t5\n",      // a bad line after a good one
        "   1.00000000000000E+0003    5.00000000000000E+0000\r\n",  // a data file, not a list
    };
    for (const std::string& text : notLists) EXPECT_FALSE(parseSpectrumList(text)) << "[" << text << "]";
}

// What qvix-import writes is what the window reads: every field, each x to
// the last bit, the lower end first, an empty layout or unit as empty, with a
// tab or a line break inside a name made a blank.
TEST(SpectrumList, WhatIsWrittenReadsBack) {
    std::vector<SpectrumEntry> entries{
        entry(1, "HDU 2 SCI, row 1, SEGMENT FUVA", "GJ-436", 16384, 1278.1834971599833, 1441.4593735273643,
              "table of arrays", "Angstrom"),
        entry(2, "HDU 1, row 2\tError", "a\nname\rbroken", 0, 0, 0, "multi\tspec", "10**-10 m\n"),
        entry(3, "HDU 3", "", 7, 1.7976931348623157e308, -4.9406564584124654e-324),  // stored falling
        entry(4, "HDU 4", "", 0, 6000, 5000, "pixel axis", "nm", true),
    };
    const std::string text = importer::listText(entries);
    EXPECT_EQ(text.substr(0, Header.size()), Header);
    EXPECT_NE(text.find("\t7\t\t-5e-324\t1.7976931348623157e+308\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tno data\tnm\t5000\t6000\n"), std::string::npos) << text;
    entries[1].where = "HDU 1, row 2 Error";
    entries[1].object = "a name broken";
    entries[1].layout = "multi spec";
    entries[1].xUnit = "10**-10 m ";
    std::swap(entries[2].firstX, entries[2].lastX);
    std::swap(entries[3].firstX, entries[3].lastX);
    EXPECT_EQ(parseSpectrumList(text), entries) << text;
}

}  // namespace
}  // namespace qvix::test
