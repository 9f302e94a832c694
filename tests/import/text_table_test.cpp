// Text tables as people have them: a byte-order mark, columns picked by their
// names, units lines, comma decimals, a Ctrl-Z at the end, IPAC tables, gzip.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "import/byte_source.h"
#include "import/gzip.h"
#include "import/import.h"
#include "import/text/lines.h"
#include "import/text_table.h"
#include "gzip_maker.h"
#include "support/temp_drive.h"

namespace qvix::test {
namespace {

using importer::Point;
using Points = std::vector<Point>;
using Notes = std::vector<std::string>;
using namespace std::string_literals;

// Gives table texts to the importer and checks what comes back. Most tests are lists of cases
// handed to expectReads, which compares points and notes, or to expectRefusals, which compares
// whole error messages. Later ones go below or above the table reader: gunzip with a bound, the
// line reader against a plain splitter, and the whole import, whose result must match the block
// means of points held in memory. The last writes files to a temporary folder and lists their
// spectra.
struct Case {
    const char* name;
    std::string text;
    Points points;
    // Left out, it stands for no notes at all, so a case without this field also fails when the
    // reader adds a note.
    Notes notes = {};
};

// Reading and comparing both happen inside errorOf, so a refusal becomes a string, the trace names
// its case, and the cases after it still run.
void expectReads(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string refusal = errorOf([&] {
            const importer::RawSpectrum raw = importer::readTextTable(c.text);
            EXPECT_EQ(raw.points, c.points);
            EXPECT_EQ(raw.notes, c.notes);
        });
        // errorOf returns "(no error)" when nothing was thrown. If the reader refuses the text,
        // the two comparisons above never run, and only this line reports it, with the message.
        EXPECT_EQ(refusal, "(no error)");
    }
}

struct Refusal {
    std::string text;
    std::string message;
};

// A text that is read without a refusal gives "(no error)", which differs from the message, so it
// fails here too.
void expectRefusals(const std::vector<Refusal>& cases) {
    for (const Refusal& c : cases) EXPECT_EQ(errorOf([&] { importer::readTextTable(c.text); }), c.message) << c.text;
}

// The UTF-8 form of U+FEFF, three bytes.
const std::string Bom = "\xEF\xBB\xBF";

// Each first line is one whose opening characters decide how it is read: a number, a column name,
// the bar of an IPAC header. A mark left in place would spoil that first token.
TEST(TextTable, ByteOrderMarkIsNoPartOfTheFirstLine) {
    expectReads({
        {"before numbers", Bom + "6562.8 1.5\n6563 2\n", {{6562.8, 1.5}, {6563, 2}}},
        {"before a header of names", Bom + "flux,wave\n1.5,6562.8\n", {{6562.8, 1.5}}},
        {"before an IPAC table", Bom + "|wave|flux|\n 6562 1.5\n", {{6562, 1.5}}},
    });
}

TEST(TextTable, ABomInsideIsNotSkipped) {
    EXPECT_EQ(errorOf([] { importer::readTextTable("1 2\n" + Bom + "3 4\n"); }), "line 2 does not hold two numbers");
}

TEST(TextTable, HeaderOfNamesPicksTheColumns) {
    // Worked out by the same power of ten as the expected point needs, about 3162.28, because a
    // rounded decimal would fail the comparison.
    const double logLam = std::pow(10.0, 3.5);
    expectReads({
        {"commented, blanks", "# lambda flux err\n6562.8 1.5 0.1\n6563 2 0.2\n", {{6562.8, 1.5}, {6563, 2}}},
        {"in another order", "#err FLUX Lambda\n0.1 1.5 6562.8\n", {{6562.8, 1.5}}},
        {"CSV, columns between", "pixel,wave,sky,flux\n1,6562.8,3,1.5\n2,6563,4,2\n", {{6562.8, 1.5}, {6563, 2}}},
        {"CSV, quoted names", "\"wavelength\",\"intensity\"\n6562.8,1.5\n", {{6562.8, 1.5}}},
        {"semicolons", "wave;sky;counts\n6562.8;3;1.5\n", {{6562.8, 1.5}}},
        {"the last names above the data win", "# wave flux\n# flux wave\n1.5 6562.8\n", {{6562.8, 1.5}}},
        {"flux_density, lam", "lam flux_density\n6562.8 1.5\n", {{6562.8, 1.5}}},
        {"spec", "# wave   spec\n6562.8   1.5\n", {{6562.8, 1.5}}},
        {"loglam is log10 of Angstrom", "loglam flux\n3.5 1\n", {{logLam, 1}}},
        {"names unknown: the first two numbers", "# x y\n1 2 3\n", {{1, 2}}},
        {"only one name known: the first two", "# sky flux err\n1 2 3\n", {{1, 2}}},
        {"names that do not fit the numbers are prose", "# plot wave against flux\n6562.8 1.5\n", {{6562.8, 1.5}}},
        {"text in other columns", "# name wave flux\nHa 6562.8 1.5\nHb 4861.3 2\n", {{6562.8, 1.5}, {4861.3, 2}}},
    });
}

// An empty field in either chosen column drops the row, and one note carries the total. In the
// first case "6563,2," lacks its flux and ",1,3" its wavelength, so two of four rows remain. The
// second case covers the singular "1 row" and a first data row that is itself dropped.
TEST(TextTable, EmptyFieldsOfACommaTableAreNoPoints) {
    expectReads({
        {"empty flux, empty wave",
         "wave,sky,flux\n6562.8,3,1.5\n6563,2,\n,1,3\n6564,1,3\n",
         {{6562.8, 1.5}, {6564, 3}},
         {"2 rows left out (an empty wavelength or flux field)"}},
        {"one empty row first", "wave,flux\n6562.8,\n6563,2\n", {{6563, 2}}, {"1 row left out (an empty wavelength or flux field)"}},
    });
}

TEST(TextTable, UnitsLineConvertsToAngstrom) {
    expectReads({
        {"under the names", "# lambda flux err\n# nm erg/s/cm2/A erg/s/cm2/A\n656.28 1.5 0\n", {{656.28 * 10, 1.5}},
         {"wavelengths in nm converted to Angstrom"}},
        {"in brackets", "# wave flux\n# [um] [Jy]\n0.65628 1.5\n", {{0.65628 * 1e4, 1.5}},
         {"wavelengths in um converted to Angstrom"}},
        {"beside the name", "wave[0.1 nm],flux(Jy)\n6562.8,1.5\n", {{6562.8, 1.5}}},
        {"beside the name, blanks", "# wave (nm)  flux (Jy)\n656.28  1.5\n", {{656.28 * 10, 1.5}},
         {"wavelengths in nm converted to Angstrom"}},
        {"a CSV line of units", "wavelength,flux\nmicrons,Jy\n1.5,2\n", {{1.5e4, 2}},
         {"wavelengths in microns converted to Angstrom"}},
        {"alone, just above the data", "# angstroms erg/s/cm2/A\n6562.8 1.5\n", {{6562.8, 1.5}}},
        {"alone, in cm", "# produced by us\n# CM flux\n6.5628e-5 1.5\n", {{6.5628e-5 * 1e8, 1.5}},
         {"wavelengths in CM converted to Angstrom"}},
        {"alone but not above the data: no unit", "# nm Jy\n# observed 2011\n656.28 1.5\n", {{656.28, 1.5}}},
        {"a line with a number is no units line", "# m 5\n1 2\n", {{1, 2}}},
        {"a line of other text under the names", "# wave flux\n# taken 2011-04-18\n1 2\n", {{1, 2}}},
        {"frequency stays", "# freq flux\n# Hz Jy\n1e9 2\n", {{1e9, 2}},
         {"the x column \"freq\" is a frequency in Hz, taken as it stands"}},
        {"radio names, no unit", "vhelio fluxdens\n-20 1\n", {{-20, 1}},
         {"the x column \"vhelio\" is not a wavelength, taken as it stands"}},
        {"no names: a line of other units is no units line", "# Hz Jy\n1e9 2\n", {{1e9, 2}}},
        {"frequency named under wavelength names stays, with a notice", "wave,flux\nGHz,Jy\n1.4,2\n", {{1.4, 2}},
         {"the x column \"wave\" is a frequency in GHz, taken as it stands"}},
        {"velocity", "lambda flux\nkm/s K\n-20 1\n", {{-20, 1}}, {"the x column \"lambda\" is a velocity in km/s, taken as it stands"}},
        {"a line of words under the names is no units line", "wave flux\npixel adu\n7 1\n", {{7, 1}}},
    });
}

// Every spelling of the wavelength units, in a units line and in an IPAC table.
TEST(TextTable, EachUnitSpellingConverts) {
    // The second member is the number of Angstrom in one unit.
    const std::vector<std::pair<std::string, double>> spellings = {
        {"Angstrom", 1}, {"angstroms", 1}, {"A", 1},   {"0.1 nm", 1}, {"NM", 10},      {"um", 1e4},
        {"Micron", 1e4}, {"microns", 1e4}, {"mm", 1e7}, {"cm", 1e8},  {"m", 1e10},
    };
    for (const auto& [unit, angstroms] : spellings) {
        SCOPED_TRACE(unit);
        const Points expected{{2 * angstroms, 5}};
        // A factor of 1 changes no value, so no note is expected. Otherwise the note repeats the
        // unit as the table spells it, "NM" and not "nm".
        const Notes notes = angstroms == 1 ? Notes{} : Notes{"wavelengths in " + unit + " converted to Angstrom"};
        importer::RawSpectrum raw = importer::readTextTable("wavelength,flux\n" + unit + ",Jy\n2,5\n");
        EXPECT_EQ(raw.points, expected);
        EXPECT_EQ(raw.notes, notes);
        // The blanks fill the unit up to the ten characters of its column, so that the bars stay
        // in line with those above. A spelling added to the list must not be longer than ten, or
        // the unsigned subtraction wraps round.
        raw = importer::readTextTable("|wave      |flux |\n|double    |real |\n|" + unit +
                                      std::string(10 - unit.size(), ' ') + "|Jy   |\n  2         5\n");
        EXPECT_EQ(raw.points, expected);
        EXPECT_EQ(raw.notes, notes);
    }
}

// Between blanks, tabs or semicolons, "1234,5" is one number with a comma
// decimal, refused; where commas alone separate the numbers, or the table
// shows that it separates its fields by commas, it is two.
TEST(TextTable, CommaDecimalsAreRefusedCommaSeparatedTablesRead) {
    // One line of "1234,5" is enough to be read as 1234 and 5, and text or a tab after it does not
    // change that. In the case of the empty field, "6562.8,", ",1" and "1,,2" each lack one of the
    // first two fields, which makes the 3 rows of the note.
    expectReads({
        {"whole numbers between a comma alone", "7000,10\n7001,12\n", {{7000, 10}, {7001, 12}}},
        {"one line of them", "1234,5\n", {{1234, 5}}},
        {"text after them", "1234,5 junk\n", {{1234, 5}}},
        {"under a comment with a comma", "# a comment, with a comma\n1234,5\n", {{1234, 5}}},
        {"beside a line between blanks", "6562.8 1.5\n1234,5\n", {{6562.8, 1.5}, {1234, 5}}},
        {"a sign and a tab after them", "-1234,5\t\n", {{-1234, 5}}},
        {"an exponent", "6562,85e3\n", {{6562, 85e3}}},
        {"under a header of names between commas", "wavelength,flux\n6562,8\n6563,9\n", {{6562, 8}, {6563, 9}}},
        {"under a header of other names between commas", "# x, y\n6562,8\n", {{6562, 8}}},
        {"a blank after a comma elsewhere", "6562,8\n6563, 9\n", {{6562, 8}, {6563, 9}}},
        {"a point beside a comma elsewhere", "6562,8\n6563.5,2.5\n", {{6562, 8}, {6563.5, 2.5}}},
        {"three fields between commas", "1,2,3\n", {{1, 2}}},
        {"an empty field", "1234,5\n6562.8,\n,1\n1,,2\n", {{1234, 5}}, {"3 rows left out (an empty wavelength or flux field)"}},
        {"points and commas", "6562.8,1.5\n", {{6562.8, 1.5}}},
        {"a comma in the text after the numbers", "6562.8 1.5 H,alpha\n", {{6562.8, 1.5}}},
    });
    // The end of the message shared by the cases that quote "1234,5"; the line number is put
    // before it.
    const std::string comma = " has a comma as decimal separator (\"1234,5\"); numbers must use \".\"";
    // The message quotes the first such number in the line: "6562,8 1,5" names 6562,8, while
    // "6562.8 1,5" names 1,5. A later row "7000,10" does not save the table, and a comma decimal
    // in a column that is not used, such as the err of 0,1, is refused as well. Header lines count
    // towards the line number.
    expectRefusals({
        {"1234,5 6\n", "line 1" + comma},
        {"6562,8 1,5\n", "line 1 has a comma as decimal separator (\"6562,8\"); numbers must use \".\""},
        {"6562,8\t1,5\n7000,10\n", "line 1 has a comma as decimal separator (\"6562,8\"); numbers must use \".\""},
        {"wavelength flux\n1234,5 6\n", "line 2" + comma},
        {"wave;flux\n1234,5;6\n", "line 2" + comma},
        {"6562.8 1,5\n", "line 1 has a comma as decimal separator (\"1,5\"); numbers must use \".\""},
        {"6562.8 1.5 0,1\n", "line 1 has a comma as decimal separator (\"0,1\"); numbers must use \".\""},
        {"# wave flux err\n6562.8 1.5 0,1\n", "line 2 has a comma as decimal separator (\"0,1\"); numbers must use \".\""},
    });
}

// The character ends the data wherever it stands: "3 4\x1a 5" still gives the point 3, 4, and
// numbers or junk on later lines are not read. At the very start it leaves a table of no points,
// which readTextTable returns without an error.
TEST(TextTable, DataEndAtACtrlZ) {
    const Points points{{4861.33, 100}, {6562.8, -0.5}};
    const std::string own = pointFileBytes(points);
    expectReads({
        {"the chain's own data file", own + "\x1a", points},
        {"with text after it", own + "\x1a\r\n1 2\r\njunk\r\n", points},
        {"in a line", "1 2\n3 4\x1a 5\n", {{1, 2}, {3, 4}}},
        {"at the start", "\x1a" "1 2\n", {}},
    });
    // The whole import must stay silent about the character as well: the same points, and an empty
    // notice.
    const importer::ImportResult r = importer::importSpectrumBytes("F.txt", own + "\x1a");
    EXPECT_EQ(r.points, points);
    EXPECT_EQ(r.notice, "");
}

// The header gives names, types, units and null values in that order. Of the five rows two are
// kept: 1.25, and 1.27, whose line stops before the err column. The others fall to "null" as a
// wavelength, to the stated null -999, and to "null" as a flux although -999 is the one stated
// there.
const std::string Ipac =
    "\\fixlen = T\n"
    "\\RowsRetrieved =                 5\n"
    "\\ the spectrum of one order\n"
    "|   ra   | wavelength |   flux    |  err  | name |\n"
    "| double |   double   |  double   | double| char |\n"
    "|  deg   |     um     |    Jy     |  Jy   |      |\n"
    "|        |    null    |   -999    |       |      |\n"
    "  10.5      1.25        3.4e-3     1e-4    a\n"
    "  10.5      null        3.5e-3     1e-4    b\n"
    "  10.5      1.26          -999     1e-4    c\n"
    "  10.5      1.27        3.6e-3\n"
    "  10.5      1.28         null      1e-4    e\n"
    "\n";

// Fields are cut by the places of the bars, not at blanks. In " 1234512.5" the last digit of 12345
// stands right under the second bar and still belongs to the left column, which leaves 12.5 for
// flux. Without known names, columns of type char are passed over, so x and y are taken and not
// id.
TEST(IpacTable, ColumnsByNameUnitsAndNulls) {
    expectReads({
        {"names, types, units, nulls", Ipac,
         {{1.25 * 1e4, 3.4e-3}, {1.27 * 1e4, 3.6e-3}},
         {"wavelengths in um converted to Angstrom", "3 rows left out (a null wavelength or flux)"}},
        {"names only, a value reaching its right bar", "|wave|flux|\n 1234512.5\n 2    3\n", {{12345, 12.5}, {2, 3}}},
        {"no names known: the first two columns of numbers", "|id  |x    |y  |\n|char|real |int|\n a    1.5    2\n",
         {{1.5, 2}}},
        {"no names known, a unit stated", "|x    |y  |\n|real |int|\n|nm   |   |\n 1.5   2\n", {{1.5 * 10, 2}},
         {"wavelengths in nm converted to Angstrom"}},
        {"a frequency stays",
         "|freq |flux|\n|real |real|\n|GHz  |Jy  |\n 1.4   2\n",
         {{1.4, 2}},
         {"the x column \"freq\" is a frequency in GHz, taken as it stands"}},
        {"loglam", "|loglam|flux|\n 3.5    1\n", {{std::pow(10.0, 3.5), 1}}},
        {"an unknown unit", "|wave|flux|\n|real|real|\n|pix |adu |\n 7    1\n", {{7, 1}},
         {"the x column \"wave\" is in \"pix\", not a wavelength unit: taken as it stands"}},
        {"a blank field is null", "|wave|flux|\n 1    2\n 3\n", {{1, 2}}, {"1 row left out (a null wavelength or flux)"}},
    });
}

// Line numbers count keyword and header lines too. A single backslash line is enough to make the
// text an IPAC table, so the plain row "1 2" after it is refused for want of column names.
TEST(IpacTable, Refusals) {
    expectRefusals({
        {"|wave|\n 1\n", "its IPAC header names fewer than two columns"},
        {"|wave|flux|\n 1    abc\n", "line 2: \"abc\" in the column \"flux\" is not a number"},
        {"|wave|flux|\n 1e   2\n", "line 2: \"1e\" in the column \"wave\" is not a number"},
        {"|wave|flux|\n 1    2\n|wave|flux|\n", "line 3 is a header line of the IPAC table among its rows"},
        {"|a|b|\n|c|d|\n|e|f|\n|g|h|\n|i|j|\n", "line 5 is a fifth header line; an IPAC table has four at most"},
        {"\\k = 1\n1 2\n", "line 2 comes before the IPAC table's header of column names"},
        {"\\only keywords\n", "its IPAC table has no header of column names"},
        {"|a   |b   |\n|char|char|\n x    y\n", "its IPAC table has fewer than two columns of numbers"},
    });
}

TEST(GzipTable, ReadsAsThePlainTable) {
    const std::string plain = "# lambda flux\n# nm Jy\n656.28 1.5\n656.3 2\n";
    const importer::RawSpectrum expected = importer::readTextTable(plain);
    // Stops the test if the plain table gives no points, since two empty results would compare
    // equal below and prove nothing.
    ASSERT_EQ(expected.points.size(), 2u);
    // Between them the texts hold a commented header, an IPAC table, a byte-order mark, CR LF and
    // a Ctrl-Z, all of which must be handled after decompression.
    for (const std::string& text : {plain, Ipac, Bom + "1 2\r\n3 4\x1a"}) {
        const importer::RawSpectrum want = importer::readTextTable(text), got = importer::readTextTable(gzipped(text));
        EXPECT_EQ(got.points, want.points);
        EXPECT_EQ(got.notes, want.notes);
    }
    // Two members one after the other read as gzip reads them: joined.
    const std::string half = "1 2\n";
    EXPECT_EQ(importer::readTextTable(gzipped(half) + gzipped("3 4\n")).points, (Points{{1, 2}, {3, 4}}));
}

TEST(GzipTable, Refusals) {
    const std::string gz = gzipped("6562.8 1.5\n6563 2\n", 50);
    std::string damaged = gz;
    damaged[gz.size() - 12] = char(damaged[gz.size() - 12] ^ 0x55);  // in the data or its check
    std::string badCrc = gz;
    // A gzip member ends in a four-byte CRC-32 and a four-byte length, so this is the first byte
    // of the CRC. One flipped bit leaves the data readable and only the check wrong.
    badCrc[gz.size() - 8] = char(badCrc[gz.size() - 8] ^ 1);
    // Losing just the last byte, part of the stored length, already counts as cut short. Content
    // that is itself gzip or FITS gets a message of its own instead of being tried as a table.
    expectRefusals({
        {gz.substr(0, gz.size() - 1), "its gzip data are cut short"},
        {gz.substr(0, 20), "its gzip data are cut short"},
        {damaged, "its gzip data are damaged"},
        {badCrc, "its gzip data are damaged"},
        {gzipped(gz), "it is compressed twice over"},
        {gzipped("SIMPLE  =                    T"), "it is a gzip-compressed FITS file; decompress it first"},
    });
}

// The bound is inclusive, 1000 bytes passing at 1000 and failing at 999, and it covers all members
// together: "a" and "b" hold one byte each but break a bound of 1.
TEST(GzipTable, DecompressedSizeIsBounded) {
    const std::string gz = gzipped(std::string(1000, 'x'));
    EXPECT_EQ(importer::gunzip(gz, 1000).size(), 1000u);
    EXPECT_EQ(errorOf([&] { importer::gunzip(gz, 999); }), "it holds more than 999 bytes once decompressed");
    EXPECT_EQ(errorOf([&] { importer::gunzip(gzipped("a") + gzipped("b"), 1); }),
              "it holds more than 1 bytes once decompressed");
    // A gzip-compressed table is read in pieces, but CFITSIO reads a FITS file
    // from memory: a small file that inflates to a FITS file beyond the bound
    // is refused, not held.
    const std::string line(1 << 20, ' ');
    const std::string bomb = gzipped("SIMPLE  =                    T" + line) + gzipped(line, 256);
    // Keeps the compressed file itself under 1 MiB, so that the refusal below can only be about
    // its decompressed size.
    EXPECT_LT(bomb.size(), 1u << 20);
    EXPECT_EQ(errorOf([&] { importer::importSpectrumBytes("x.fits.gz", bomb); }),
              "x.fits.gz: it holds more than 256 MiB once decompressed");
}

// One case for each byte order. The s suffix keeps the zero bytes, at which a plain literal would
// end when turned into a string; the literals are split so that a digit after \0 is not taken into
// the escape.
TEST(TextTable, OtherRefusals) {
    expectRefusals({
        {"\xFF\xFE" "1\0 \0" "2\0"s, "it is UTF-16 text; a table of numbers must be ASCII or UTF-8"},
        {"\xFE\xFF" "\0" "1"s, "it is UTF-16 text; a table of numbers must be ASCII or UTF-8"},
    });
}

// The lines of a text as one piece, each cut to `maxLine`: the reference.
std::vector<std::string> wholeLines(std::string_view t, std::size_t maxLine) {
    std::vector<std::string> out;
    while (!t.empty()) {
        // With no line end left, find_first_of gives npos and the minimum makes the rest of the
        // text the last line.
        const std::size_t end = std::min(t.find_first_of("\r\n"), t.size());
        out.emplace_back(t.substr(0, std::min(end, maxLine)));
        // Drops the line and its end, two bytes for CR LF and one for a lone CR or LF: "bb\r\ncc"
        // loses four. The minimum is for a last line without an end, where end + 1 would pass the
        // size.
        t.remove_prefix(std::min(t.size(), end + (t.substr(end, 2) == "\r\n" ? 2 : 1)));
    }
    return out;
}

// Pieces of four to sixteen bytes: a line end split between two, CR LF among
// them, lines longer than the most kept, and the last line without an end.
TEST(TextLines, ReadInPiecesAsWhole) {
    const std::string text = "a\nbb\r\ncc\rddd\r\r\n\n" "eeeeeeeeeeeeeeeeeeeee\r\nf\r\r" "ggggggg\rh";
    for (std::size_t maxLine : {2, 3, 4, 5, 8}) {
        SCOPED_TRACE(maxLine);
        // All four variants must give the lines of the bare text: the mark is dropped, a final CR
        // ends "h" without starting another line, and nothing after the Ctrl-Z is read.
        for (const std::string& t : {text, Bom + text, text + "\r", text + "\n\x1a" "junk\n"}) {
            importer::text::Lines lines(std::make_unique<importer::MemoryBytes>(t), maxLine);
            std::vector<std::string> got;
            std::string_view line;
            while (lines.next(line)) got.emplace_back(line);
            EXPECT_EQ(got, wholeLines(text, maxLine));
            // A line cut to maxLine still counts as one, its lost tail adding nothing to the
            // number.
            EXPECT_EQ(lines.number(), got.size());
        }
    }
}

// The count a table's import takes its block length from before it reads a
// row: one more than the lines would make a table of 10000 lines and any
// multiple of them read twice over.
TEST(TextLines, RestCountsTheLinesToCome) {
    // A last line without an end counts, an end after the last line adds none, CR LF is one end,
    // and what follows a Ctrl-Z is left out.
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"", 0},           {"\n", 1},        {"a", 1},          {"a\nb", 2},       {"a\nb\n", 2},
        {"a\r\nb\r\n", 2}, {"a\rb\r", 2},     {"a\n\n\nb", 4},    {"a\nb\n\x1a" "c\n", 2}};
    for (const auto& [text, lines] : cases) {
        importer::text::Lines in(std::make_unique<importer::MemoryBytes>(text), 2);
        EXPECT_EQ(in.rest().lines, lines) << text;
    }
}

// Long enough to be read in several pieces, plain and gzip-compressed, with a
// comment and a row longer than the most of a line that is kept.
TEST(TextTable, ReadsALargeTableInPieces) {
    std::string text = "# wave flux\n# nm Jy\n";
    Points points;
    const char* ends[] = {"\n", "\r\n", "\r"};
    for (int k = 0; text.size() < (5u << 20); ++k) {
        text += std::to_string(k) + " " + std::to_string(k % 7) + ".5" + ends[k % 3];
        // The units line says nm, hence ten times k. Whole numbers and halves are exact in binary,
        // so the points can be compared exactly.
        points.push_back({k * 10.0, k % 7 + 0.5});
        if (k == 1000) text += "# " + std::string(3 << 20, 'c') + "\n";
        // The row is kept for the two numbers at its start, although its tail is too long to hold.
        // With the long comment it brings the text to about 6 MiB, past the 5 MiB of the loop, so
        // this is the last row: 2002 points, k from 0 to 2001.
        if (k == 2000) {
            text += "2001 1.5" + std::string(3 << 20, ' ') + "junk\n";
            points.push_back({20010, 1.5});
            ++k;
        }
    }
    for (const std::string& t : {text, gzipped(text)}) {
        const importer::RawSpectrum raw = importer::readTextTable(t);
        EXPECT_EQ(raw.points, points);
        EXPECT_EQ(raw.notes, Notes{"wavelengths in nm converted to Angstrom"});
    }
}

// The import sums a table's points into blocks as it reads them the first
// time; it must come to what the points held in memory come to, also where
// the table's lines are more than its points or its x falls.
TEST(TextTable, ImportsAsItsPointsInMemory) {
    auto table = [](std::size_t n, bool falling, std::size_t comments) {
        std::string t;
        for (std::size_t c = 0; c < comments; ++c) t += "# comment\n";
        for (std::size_t k = 0; k < n; ++k) {
            const double x = 4000 + 0.1 * double(falling ? n - k : k);
            // Every 5000th row, from k = 7 on, gets a trailing blank and is followed by a nan
            // line, so the table has more lines than points: five more for 25000 rows.
            t += std::to_string(x) + " " + std::to_string(double(k % 13) / 3) + (k % 5000 == 7 ? " \nnan 1\n" : "\n");
        }
        return t;
    };
    // The last two tables have exactly 20000 and 10000 points but a few more lines, 20009 and
    // 10005 with the comments and nan lines, so a block length taken from the lines alone could
    // differ from the one for the points.
    for (const std::string& t :
         {table(25000, false, 0), table(25000, true, 0), table(20000, false, 5), table(10000, false, 3)}) {
        const importer::ImportResult streamed = importer::importSpectrumBytes("t.txt", t);
        const importer::ImportResult held = importer::finishImport("t.txt", importer::readTextTable(t));
        EXPECT_EQ(streamed.points, held.points);
        EXPECT_EQ(streamed.notice, held.notice);
    }
}

// Whatever the batches the rows are read in, however many lines the table has
// beside its rows, the import is the means of consecutive blocks of the points
// kept, in rising order. The values are exact in binary, so that the order of
// summing changes no mean.
TEST(TextTable, ImportIsTheBlockMeansOfThePointsKept) {
    // n counts the points kept; nan lines and comments come on top of it.
    struct Shape {
        std::size_t n;
        bool falling, nans;
        std::size_t comments;
    };
    // The sizes lie on and just beside multiples of 10000, and one table has half as many comments
    // as rows, 45000 lines for 30000 points.
    const Shape shapes[] = {{10000, false, false, 0}, {10001, true, true, 0}, {20000, false, false, 0},
                            {20000, true, false, 1},  {30727, true, true, 0}, {30000, false, false, 15000},
                            {45001, false, true, 2}};
    for (const Shape& s : shapes) {
        SCOPED_TRACE(testing::Message() << s.n << (s.falling ? " falling" : " rising"));
        std::string t;
        for (std::size_t c = 0; c < s.comments; ++c) t += "# comment\n";
        Points kept;
        for (std::size_t k = 0; k < s.n; ++k) {
            // Steps of 0.125 need three decimals and to_string writes six, so the text reads back
            // as the very same double.
            const Point p{4000 + 0.125 * double(s.falling ? s.n - k : k), double(k % 17)};
            t += std::to_string(p.wave) + " " + std::to_string(p.inten) + "\n";
            kept.push_back(p);
            if (s.nans && k % 977 == 3) t += "nan 1\n";
        }
        // Blocks are counted from the lowest x. Where the last block is not full, as it may be
        // with 10001 points, cutting a falling table from its other end would give other means.
        if (s.falling) std::reverse(kept.begin(), kept.end());
        const importer::ImportResult r = importer::importSpectrumBytes("t.txt", t);
        // The block length expected here comes from the points kept, not from the number of lines.
        EXPECT_EQ(r.points, importer::averageBlocks(kept, importer::blockFactor(s.n)));
    }
}

class TableFile : public TempDrive {};

TEST_F(TableFile, ListsItsOneEntry) {
    // The x values fall and the middle row has no flux, so the entry must show 2 points and its x
    // values in the order of the rows, 6563 before 6561.
    const std::string plain = "# wave flux\n# nm Jy\n656.3 1\n656.2 nan\n656.1 2\n";
    put("in/t.txt", plain);
    put("in/t.txt.gz", gzipped(plain));
    put("in/bare.txt", "1 2\n3 4\n");
    put("in/freq.txt", "# freq flux\n1 2\n3 4\n");
    put("in/t.tbl", "|freq |flux|\n|real |real|\n|GHz  |Jy  |\n 1.4   2\n 1.5   3\n");
    put("in/none.txt", "no numbers\n");
    const std::string in = (root / "in").string() + "/";
    using E = importer::SpectrumEntry;
    // One entry serves for both files, since compression must not show in the list.
    const E nm{1, "table", "", 2, 6563, 6561, "text_table", "Angstrom"};
    EXPECT_EQ(importer::listSpectra(in + "t.txt"), std::vector<E>{nm});
    EXPECT_EQ(importer::listSpectra(in + "t.txt.gz"), std::vector<E>{nm});
    EXPECT_EQ(importer::listSpectra(in + "bare.txt"), (std::vector<E>{{1, "table", "", 2, 1, 3, "text_table", "Angstrom"}}));
    // Without names the x column is taken to be in Angstrom, as for bare.txt, but a frequency
    // column with no stated unit is listed with an empty one.
    EXPECT_EQ(importer::listSpectra(in + "freq.txt"), (std::vector<E>{{1, "table", "", 2, 1, 3, "text_table", ""}}));
    EXPECT_EQ(importer::listSpectra(in + "t.tbl"), (std::vector<E>{{1, "table", "", 2, 1.4, 1.5, "ipac_table", "GHz"}}));
    EXPECT_EQ(errorOf([&] { importer::listSpectra(in + "none.txt"); }), "none.txt: not a FITS file or a table of numbers");
}

}  // namespace
}  // namespace qvix::test
