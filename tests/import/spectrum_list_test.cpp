#include <gtest/gtest.h>

#include "import_protocol/spectrum_list.h"

namespace qvix::test {
namespace {

using importer::parseListLine;
using importer::parseSpectrumList;
using importer::SpectrumEntry;

TEST(SpectrumList, LinesThatReadAndLinesThatDoNot) {
    struct Case {
        std::string_view line;
        std::optional<SpectrumEntry> entry;
    };
    const Case cases[] = {
        {"1\tSCI row 1 SEGMENT FUVA\tNGC 4151\t16384\t1138.5\t1291.25",
         SpectrumEntry{1, "SCI row 1 SEGMENT FUVA", "NGC 4151", 16384, 1138.5, 1291.25}},
        {"12\tHDU 2\t\t0\t0\t0", SpectrumEntry{12, "HDU 2", "", 0, 0, 0}},  // no object, no points
        {"3\tprimary\tM 31\t4\t1e+20\t-2.5e-07", SpectrumEntry{3, "primary", "M 31", 4, 1e20, -2.5e-7}},
        {"1\tprimary\tobject with  blanks \t4\t1\t2", SpectrumEntry{1, "primary", "object with  blanks ", 4, 1, 2}},
        {"", std::nullopt},
        {"1\tprimary\tM 31\t4\t1", std::nullopt},            // five fields
        {"1\tprimary\tM 31\t4\t1\t2\t3", std::nullopt},      // seven
        {"1\t\tM 31\t4\t1\t2", std::nullopt},                // where is always said
        {"0\tprimary\tM 31\t4\t1\t2", std::nullopt},         // numbers count from 1
        {"-1\tprimary\tM 31\t4\t1\t2", std::nullopt},
        {"+1\tprimary\tM 31\t4\t1\t2", std::nullopt},
        {" 1\tprimary\tM 31\t4\t1\t2", std::nullopt},
        {"1x\tprimary\tM 31\t4\t1\t2", std::nullopt},
        {"99999999999\tprimary\tM 31\t4\t1\t2", std::nullopt},  // past int
        {"1\tprimary\tM 31\t-4\t1\t2", std::nullopt},
        {"1\tprimary\tM 31\t4.0\t1\t2", std::nullopt},
        {"1\tprimary\tM 31\t4\t1,5\t2", std::nullopt},       // a comma decimal is not a number here
        {"1\tprimary\tM 31\t4\t\t2", std::nullopt},
        {"1\tprimary\tM 31\t4\t1\t2 ", std::nullopt},
        {"1\tprimary\tM 31\t4\tinf\t2", std::nullopt},       // x values are finite
        {"1\tprimary\tM 31\t4\t1\tnan", std::nullopt},
        {"1\tprimary\tM 31\t4\t1\t1e999", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseListLine(c.line), c.entry) << "[" << c.line << "]";
}

TEST(SpectrumList, TheWholeOutputIsAListOrNothing) {
    const std::string two = "1\tSEGMENT FUVA\tX\t10\t1100\t1200\n2\tSEGMENT FUVB\tX\t12\t900\t1050\n";
    const auto list = parseSpectrumList(two);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1], (SpectrumEntry{2, "SEGMENT FUVB", "X", 12, 900, 1050}));
    EXPECT_EQ(parseSpectrumList("1\ttable\t\t3\t500\t650\r\n"),
              (std::vector<SpectrumEntry>{{1, "table", "", 3, 500, 650}}));

    const std::string_view notLists[] = {
        "",                                                      // a list holds at least one
        "1\ttable\t\t3\t500\t650",                               // cut off: no line end
        "1\ta\t\t3\t5\t6\n\n",                                   // an empty line
        "2\ta\t\t3\t5\t6\n",                                     // not from 1
        "1\ta\t\t3\t5\t6\n3\tb\t\t3\t5\t6\n",                    // a gap
        "1\ta\t\t3\t5\t6\n1\tb\t\t3\t5\t6\n",                    // twice
        "1\ta\t\t3\t5\t6\n2\tb\t\t3\t5\n",                       // a bad line after a good one
        "   1.00000000000000E+0003    5.00000000000000E+0000\r\n",  // a data file, not a list
    };
    for (std::string_view text : notLists) EXPECT_FALSE(parseSpectrumList(text)) << "[" << text << "]";
}

// What qvix-import writes is what the window reads: every field, each x to
// the last bit, with a tab or a line break inside a name made a blank.
TEST(SpectrumList, WhatIsWrittenReadsBack) {
    std::vector<SpectrumEntry> entries{
        {1, "HDU 2 SCI, row 1, SEGMENT FUVA", "GJ-436", 16384, 1278.1834971599833, 1441.4593735273643},
        {2, "HDU 1, row 2\tError", "a\nname\rbroken", 0, 0, 0},
        {3, "HDU 3", "", 7, -4.9406564584124654e-324, 1.7976931348623157e308},
    };
    std::string text;
    for (const SpectrumEntry& e : entries) text += importer::listLine(e) + "\n";
    entries[1].where = "HDU 1, row 2 Error";
    entries[1].object = "a name broken";
    EXPECT_EQ(parseSpectrumList(text), entries) << text;
}

}  // namespace
}  // namespace qvix::test
