// Text tables, averaging to the data file's bound and the notice.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "data/spectrum.h"
#include "import/import.h"
#include "import/text_table.h"
#include "support/temp_drive.h"

namespace qvix::test {
namespace {

using importer::Point;
using Points = std::vector<Point>;
const double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(TextTable, LayoutsThatRead) {
    struct Case {
        const char* name;
        std::string text;
        Points points;
    };
    const std::vector<Case> cases = {
        {"CSV with a header line", "wavelength,flux\r\n6562.8,1.5\r\n6563.0,-2.5e-1\r\n", {{6562.8, 1.5}, {6563.0, -0.25}}},
        {"CSV with blanks after the commas", "6562.8, 1.5, 0.1\n6563, 2\n", {{6562.8, 1.5}, {6563, 2}}},
        {"TSV, third column ignored", "6562.8\t1.5\t0.1\n6563\t2\tx\n", {{6562.8, 1.5}, {6563, 2}}},
        {"semicolons", "6562.8;1.5\n6563;2;\n", {{6562.8, 1.5}, {6563, 2}}},
        {"blanks with comments anywhere", "# spectrum\n% by\n! someone\n; else\n\n  6562.8   1.5 Halpha\n   \n# mid\n6563 2\n\n",
         {{6562.8, 1.5}, {6563, 2}}},
        {"a header of several lines, numbers in it too", "NAXIS1 = 2746 / length\nCRVAL1 = 1.5\n1 2\n3 4", {{1, 2}, {3, 4}}},
        {"lone CR line ends", "6562.8 1.5\r6563 2\r", {{6562.8, 1.5}, {6563, 2}}},
        {"own point form", " 4.86133000000000E+0003    1.00000000000000E+0002\r\n", {{4861.33, 100}}},
        {"sign, exponent and bare points", "+1.5E+3 -.5\n5. 1e-3\n", {{1500, -0.5}, {5, 0.001}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(importer::readTextTable(c.text).points, c.points);
    }
}

TEST(TextTable, NonFiniteNumbersReadAndAreLeftOutLater) {
    const importer::RawSpectrum raw = importer::readTextTable("1 nan\n2 -Inf\n3 1e999\n4 5\nNaN 6\n");
    ASSERT_EQ(raw.points.size(), 5u);
    EXPECT_TRUE(std::isnan(raw.points[0].inten));
    EXPECT_EQ(raw.points[1].inten, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(raw.points[2].inten, std::numeric_limits<double>::infinity());
    const importer::ImportResult r = importer::finishImport("t.txt", raw);
    EXPECT_EQ(r.points, (Points{{4, 5}}));
    EXPECT_EQ(r.notice, "t.txt: 4 points left out (not a finite number)");
}

TEST(TextTable, Refusals) {
    struct Case {
        std::string text;
        std::string message;
    };
    const std::string comma = " has a comma as decimal separator (\"6562,8\"); numbers must use \".\"";
    const std::vector<Case> cases = {
        {"6562,8;1,5\n6563,0;2,5\n", "line 1" + comma},
        {"wavelength flux\n6562,8 1,5\n", "line 2" + comma},
        {"6562.8 1.5\n6562,8\t1.5\n", "line 2" + comma},
        {"# c\n6562.8 1.5\n6563\n6564 2\n", "line 3 does not hold two numbers"},
        {"6562.8 1.5\r\n\r\n6563 abc\r\n", "line 3 does not hold two numbers"},
        {"6562.8 1.5\n. .\n", "line 2 does not hold two numbers"},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf([&] { importer::readTextTable(c.text); }), c.message) << c.text;
}

TEST(TextTable, PointIsTheDecimalSeparatorWhateverTheLocale) {
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    const Points points = importer::readTextTable("6562.8 0.1\n").points;
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(points, (Points{{6562.8, 0.1}}));
}

TEST(Averaging, BlockFactorIsTheSmallestThatFits) {
    const std::vector<std::pair<std::size_t, std::size_t>> cases = {
        {0, 1}, {1, 1}, {10000, 1}, {10001, 2}, {20000, 2}, {20001, 3}, {42751, 5}, {99999, 10}, {100001, 11}};
    for (auto [n, k] : cases) EXPECT_EQ(importer::blockFactor(n), k) << n;
}

TEST(Averaging, BlockMeansSummedInLongDoubleLastBlockShorter) {
    // In double, 1e16 + 1 + 1 is 1e16: the ones would be lost.
    const Points points{{1, 1e16}, {2, 1}, {3, 1}, {4, 10}, {5, 20}, {6, 30}, {7, 7}};
    const Points means = importer::averageBlocks(points, 3);
    ASSERT_EQ(means.size(), 3u);
    EXPECT_EQ(means[0], (Point{2, 3333333333333334.0}));
    EXPECT_EQ(means[1], (Point{5, 20}));
    EXPECT_EQ(means[2], (Point{7, 7}));
}

TEST(Averaging, LongSpectrumIsBroughtWithinTheBoundAndSaysSo) {
    importer::RawSpectrum raw;
    for (int k = 0; k <= 25000; ++k) raw.points.push_back({double(k), 1});
    raw.points[100].inten = NaN;
    const importer::ImportResult r = importer::finishImport("long.txt", raw);
    ASSERT_EQ(r.points.size(), 8334u);
    EXPECT_EQ(r.points[0], (Point{1, 1}));
    EXPECT_EQ(r.points[33].wave, 302.0 / 3);  // 99, 101, 102: the left-out point is no member
    EXPECT_EQ(r.points.back(), (Point{25000, 1}));  // the last block holds one point
    EXPECT_EQ(r.notice,
              "long.txt: 1 point left out (not a finite number)\n"
              "long.txt: 25000 points averaged 3 to 1 into 8334 points");
    raw.points.resize(10000);
    raw.points[100].inten = 1;
    EXPECT_EQ(importer::finishImport("x", raw).notice, "");
}

TEST(Averaging, ValuesTheDataFileCannotReadBackAreLeftOut) {
    const double max = std::numeric_limits<double>::max();
    const importer::ImportResult r = importer::finishImport("big", {{{1, max}, {2, 1.79769313486231e308}, {3, -max}}, {}});
    EXPECT_EQ(r.points, (Points{{2, 1.79769313486231e308}}));
    EXPECT_EQ(r.notice, "big: 2 points left out (too large for the data file)");
}

}  // namespace
}  // namespace qvix::test
