/*
 * Replays stored input files through the readers for bitmaps, data files, numbers, canvas input
 * and imports. Each file found in the fixture folders becomes a parameter of the Regression suite,
 * and its folder decides which reader gets its bytes. One test turns the reading into a line of
 * text and compares it with a table keyed by folder and file name; the other accepts a reading or
 * a refusal and looks for broken guarantees. The two RegressionFolders tests cover what a listing
 * of files cannot notice by itself: an empty folder and a table row without a file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "drivers.h"
#include "import/import.h"

namespace qvix {
namespace {

namespace fs = std::filesystem;

struct Fixture {
    std::string kind;  // the folder: which reader the file is for
    fs::path path;
};

// gtest finds this overload through the namespace of Fixture and uses it to print the parameter,
// so a failure shows the path instead of a dump of the struct's bytes.
void PrintTo(const Fixture& f, std::ostream* os) { *os << f.path; }

// Lists the files of one folder. The walk enters subfolders, but the table key and the test name
// are built from the folder and the bare file name, so file names have to be unique within a kind.
std::vector<Fixture> fixtures(const std::string& kind) {
    std::vector<Fixture> v;
    const fs::path dir = fs::path(QVIX_SOURCE_DIR) / "tests" / "regressions" / kind;
    // A missing folder gives an empty list instead of the exception the iterator would throw.
    // ReadersHaveFixtures relies on this to report the folder as a plain failure.
    if (fs::is_directory(dir))
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) v.push_back({kind, e.path()});
    // Directory iteration has no specified order; sorting by path keeps the order of the tests the
    // same from one machine to the next.
    std::sort(v.begin(), v.end(), [](const Fixture& a, const Fixture& b) { return a.path < b.path; });
    return v;
}

std::vector<Fixture> allFixtures() {
    std::vector<Fixture> v;
    // A kind added here needs its own branch in outcomeOf and in HandledCleanly. Their fallbacks
    // differ: outcomeOf hands an unknown kind to parseReal, HandledCleanly hands it to
    // checkCanvas.
    for (const char* kind : {"bmp", "data", "real", "canvas", "import"}) {
        auto k = fixtures(kind);
        v.insert(v.end(), k.begin(), k.end());
    }
    return v;
}

// Binary mode matters because fixtures test line ends, control bytes and Ctrl-Z, which have to
// reach the reader unchanged. An empty file gives an empty string, and so does one that cannot be
// opened.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// What the reader makes of a fixture: "refused: <message>", or what it read.
// A canvas fixture's outcome is its picture's; the drawing is the driver's check.
std::string outcomeOf(const Fixture& f, const std::string& bytes) {
    // Only QvixError becomes a "refused" outcome. Any other exception leaves this function and
    // fails the test that called it.
    try {
        if (f.kind == "bmp" || f.kind == "canvas") {
            const Bitmap b = Bitmap::decode(f.kind == "bmp" ? std::string_view(bytes) : fuzz::canvasPicture(bytes));
            return "read " + std::to_string(b.width()) + "x" + std::to_string(b.height()) + ", " +
                   std::to_string(b.bitCount()) + " bits";
        }
        if (f.kind == "import") {
            // The file's real name is passed because import refusals begin with it. Renaming an
            // import fixture that is refused therefore changes both its key and its expected
            // message.
            const importer::ImportResult r = importer::importSpectrumBytes(f.path.filename().string(), bytes);
            return "read " + std::to_string(r.points.size()) + " points";
        }
        if (f.kind == "data") {
            auto store = std::make_unique<SpectrumStore>();
            store->allocateLineStore();
            // The call needs b1 and b2 as outputs, but the outcome does not report them: a change
            // in their values would not show here.
            std::int32_t b1 = 0, b2 = 0;
            parseDataFile(bytes, *store, b1, b2, CaptureInitial::No);
            return "read " + std::to_string(store->LineCount) + " points";
        }
        // parseReal tells these two failures by a status, not by an exception, so they are put
        // into the same "refused:" form by hand. Any other status is taken to mean that r.value
        // holds the number.
        const RealParse r = parseReal(bytes);
        if (r.status == RealParse::Status::Syntax) return "refused: syntax";
        if (r.status == RealParse::Status::Overflow) return "refused: overflow";
        // The longest shortest-form double, such as -1.7976931348623157e+308, takes 24 characters,
        // so 32 always suffice and the error code of to_chars needs no check.
        char text[32];
        // The shortest text that reads back as the same double, sign of zero included.
        const auto end = std::to_chars(text, text + sizeof text, r.value).ptr;
        // to_chars writes no terminating zero, so the string is built from the range up to end.
        // Negative zero comes out as "-0", which is how the table tells real/sign-point.txt from
        // real/lone-point.txt.
        return "read " + std::string(text, end);
    } catch (const QvixError& e) {
        return std::string("refused: ") + e.what();
    }
}

// Each fixture by its folder and name, with what the reader must make of it.
const std::map<std::string, std::string>& expectedOutcomes() {
    // Being static, the table is built once and every call returns the same map. The lookup needs
    // that: it compares an iterator from one call with end() from another.
    static const std::map<std::string, std::string> table = {
        {"bmp/bitcount-64.bmp", "refused: Bitmap image is not valid"},
        {"bmp/bitcount-zero.bmp", "refused: Bitmap image is not valid"},
        {"bmp/bitfields-full-masks.bmp", "refused: Bitmap image is not valid"},
        {"bmp/bitfields-on-8-bits.bmp", "refused: Bitmap image is not valid"},
        {"bmp/bitfields-zero-masks.bmp", "refused: Bitmap image is not valid"},
        {"bmp/colours-used-huge.bmp", "refused: Bitmap image is not valid"},
        {"bmp/compression-unknown.bmp", "refused: Bitmap image is not valid"},
        {"bmp/core-header-huge.bmp", "refused: Bitmap image is not valid"},
        {"bmp/core-header-zero-height.bmp", "refused: Bitmap image is not valid"},
        {"bmp/cut-in-file-header.bmp", "refused: Stream read error"},
        {"bmp/cut-in-info-header.bmp", "refused: Stream read error"},
        {"bmp/header-size-huge.bmp", "refused: Bitmap image is not valid"},
        {"bmp/header-size-zero.bmp", "refused: Bitmap image is not valid"},
        {"bmp/height-int32-min.bmp", "refused: Bitmap image is not valid"},
        {"bmp/huge-size-no-pixels.bmp", "refused: Bitmap image is not valid"},
        {"bmp/index-past-colour-table.bmp", "refused: Bitmap image is not valid"},
        {"bmp/jpeg-compression.bmp", "refused: Bitmap image is not valid"},
        {"bmp/no-columns-two-billion-rows.bmp", "read 0x2141585408, 24 bits"},
        {"bmp/one-pixel-cut-short.bmp", "refused: Stream read error"},
        {"bmp/pixel-offset-inside-header.bmp", "refused: Bitmap image is not valid"},
        {"bmp/pixel-offset-past-end.bmp", "refused: Bitmap image is not valid"},
        {"bmp/rle-without-end-marker.bmp", "refused: Stream read error"},
        {"bmp/rle4-odd-absolute-run.bmp", "read 5x2, 4 bits"},
        {"bmp/rle8-absolute-cut-short.bmp", "refused: Stream read error"},
        {"bmp/rle8-delta-out-of-picture.bmp", "refused: Bitmap image is not valid"},
        {"bmp/rle8-run-past-row-end.bmp", "refused: Bitmap image is not valid"},
        {"bmp/size-product-wraps-32-bits.bmp", "refused: Bitmap image is not valid"},
        {"bmp/wide-zero-height-4bit.bmp", "read 50331657x0, 4 bits"},
        {"bmp/width-negative.bmp", "refused: Bitmap image is not valid"},
        {"bmp/zero-by-zero.bmp", "read 0x0, 24 bits"},
        {"canvas/default-script-24bit.bmp", "read 7x5, 24 bits"},
        {"canvas/extreme-coordinates-24bit.bmp", "read 7x5, 24 bits"},
        {"canvas/extreme-coordinates-4bit.bmp", "read 9x3, 4 bits"},
        {"canvas/picture-edges-4bit.bmp", "read 9x3, 4 bits"},
        {"canvas/wide-zero-height-24bit.bmp", "read 83886087x0, 24 bits"},
        {"canvas/tall-zero-width-24bit.bmp", "read 0x2147483647, 24 bits"},
        {"data/control-and-high-bytes.txt", "refused: Invalid numeric input"},
        {"data/ctrl-z-inside-token.txt", "read 1 points"},
        {"data/empty.txt", "read 0 points"},
        {"data/exactly-10000-points-then-blank.txt", "read 10000 points"},
        {"data/exponent-digits-overflow.txt", "refused: Floating point overflow"},
        {"data/garbage.txt", "refused: Invalid numeric input"},
        {"data/lf-only-line-ends.txt", "read 40 points"},
        {"data/line-over-80-characters.txt", "read 2 points"},
        {"data/lone-crs.txt", "read 1 points"},
        {"data/only-ctrl-z.txt", "read 0 points"},
        {"data/over-10000-points.txt", "refused: Data file has more than 10000 points"},
        {"data/overflow.txt", "refused: Floating point overflow"},
        {"data/sign-only.txt", "refused: Invalid numeric input"},
        {"data/single-number-at-end.txt", "read 2 points"},
        {"data/tiny-exponent.txt", "read 1 points"},
        {"data/token-over-64-characters.txt", "read 2 points"},
        {"import/compressed-naxis-value-with-line-feeds.fits",
         "refused: compressed-naxis-value-with-line-feeds.fits: the header of its HDU 2 is damaged (it holds bytes that are not text)"},
        {"import/compressed-rice-block-size-zero.fz",
         "refused: compressed-rice-block-size-zero.fz: the compressed image in its HDU 2 is damaged (ZVAL1 is 0, not a Rice "
         "block size of at least 1)"},
        {"import/compressed-tile-length-zero.fz",
         "refused: compressed-tile-length-zero.fz: the compressed image in its HDU 2 is damaged (ZTILE1 is 0, not a tile "
         "length of at least 1)"},
        {"import/primary-without-end-then-bytes-that-are-no-hdu.fits",
         "refused: primary-without-end-then-bytes-that-are-no-hdu.fits: no one-dimensional spectrum in it"},
        {"import/table-22PB-calloc.fits",
         "refused: table-22PB-calloc.fits: the header of its HDU 2 is damaged (it holds bytes that are not text)"},
        {"import/table-header-runs-into-data.fits",
         "refused: table-header-runs-into-data.fits: the header of its HDU 2 is damaged (it holds bytes that are not text)"},
        {"import/table-naxis1-value-after-a-non-ascii-byte.fits",
         "refused: table-naxis1-value-after-a-non-ascii-byte.fits: the header of its HDU 5 is damaged (it holds bytes that are not text)"},
        {"import/tile-descriptor-past-heap.fz",
         "refused: tile-descriptor-past-heap.fz: its header gives more values than the file holds"},
        {"real/exponent-without-digits.txt", "refused: syntax"},
        {"real/halfway-below-smallest-subnormal.txt", "read 0"},
        {"real/hex.txt", "refused: syntax"},
        {"real/huge-exponent.txt", "refused: overflow"},
        {"real/infinity.txt", "refused: syntax"},
        {"real/just-above-halfway-smallest-subnormal.txt", "read 5e-324"},
        {"real/largest-double-rounding-edge.txt", "read 1.7976931348623157e+308"},
        {"real/lone-point.txt", "read 0"},
        {"real/long-mantissa.txt", "read 0.2"},
        {"real/sign-point.txt", "read -0"},
        {"real/zero-huge-exponent.txt", "read -0"},
    };
    return table;
}

// Adds nothing to its base; it names the suite and fixes the parameter type, so that each TEST_P
// below runs once for every fixture.
class Regression : public ::testing::TestWithParam<Fixture> {};

TEST_P(Regression, GivesItsExpectedOutcome) {
    const Fixture& f = GetParam();
    const std::string key = f.kind + "/" + f.path.filename().string();
    const auto it = expectedOutcomes().find(key);
    // A new fixture without a row fails here, and the message shows its present outcome, ready to
    // be judged and entered in the table. This has to be an ASSERT, since the next check
    // dereferences the iterator. The streamed outcomeOf runs only on failure.
    ASSERT_NE(it, expectedOutcomes().end()) << key << " has no expected outcome; it reads as: "
                                            << outcomeOf(f, readAll(f.path));
    // The whole text is compared, so rewording a reader's error message fails here just as a
    // changed result does.
    EXPECT_EQ(outcomeOf(f, readAll(f.path)), it->second) << key;
}

// A clean result or a QvixError, never a crash, a foreign exception or a
// result that breaks the reader's own guarantees.
TEST_P(Regression, HandledCleanly) {
    const Fixture& f = GetParam();
    const std::string bytes = readAll(f.path);
    // Empty means that no guarantee was broken; otherwise it describes the fault, and the
    // comparison at the end prints it.
    std::string broken;
    try {
        if (f.kind == "bmp") {
            broken = fuzz::checkBmp(bytes);
        } else if (f.kind == "data") {
            broken = fuzz::checkDataFile(bytes);
        } else if (f.kind == "real") {
            broken = fuzz::checkReal(bytes);
        } else if (f.kind == "import") {
            // As the import's fuzz target checks: a refusal, or points the data file can hold.
            try {
                // The name is a fixed one because refusal messages are not looked at here; the
                // inner catch lets a QvixError pass as a proper outcome.
                const importer::ImportResult r = importer::importSpectrumBytes("fixture", bytes);
                // The upper bound is the data file's own limit: 10000 points pass, 10001 fail. An
                // import that succeeds with no points fails as well, as it should have been
                // refused.
                if (r.points.empty() || r.points.size() > 10000) broken = "point count " + std::to_string(r.points.size());
                for (const importer::Point& p : r.points)
                    if (!std::isfinite(p.wave) || !std::isfinite(p.inten)) broken = "a point that is not finite";
            } catch (const QvixError&) {
            }
        } else {
            broken = fuzz::checkCanvas(bytes);
        }
    } catch (const std::exception& e) {
        // FAIL leaves the test at once, so the comparison below is not reached with a checker's
        // result missing.
        FAIL() << f.path << ": exception other than QvixError: " << e.what();
    }
    EXPECT_EQ(broken, "") << f.path;
}

// The folders are read when gtest registers the tests at program start, not at build time, so an
// added file is picked up without compiling again.
INSTANTIATE_TEST_SUITE_P(Fixtures, Regression, ::testing::ValuesIn(allFixtures()),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                             // gtest allows only letters, digits and underscores in these names,
                             // so bmp with rle4-odd-absolute-run.bmp becomes
                             // bmp_rle4_odd_absolute_run_bmp. Two files of a kind whose names
                             // differ only in punctuation would collide, and gtest refuses
                             // duplicates.
                             std::string name = info.param.kind + "_" + info.param.path.filename().string();
                             // The cast below is needed because isalnum is undefined for negative
                             // values, which a plain char may hold for bytes above 127.
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// Both readers of outside files must have fixtures; a moved folder must not
// quietly leave them untested.
TEST(RegressionFolders, ReadersHaveFixtures) {
    EXPECT_FALSE(fixtures("bmp").empty());
    EXPECT_FALSE(fixtures("data").empty());
    EXPECT_FALSE(fixtures("import").empty());
}

// A row whose file was renamed or removed would otherwise check nothing.
TEST(RegressionFolders, EveryExpectedOutcomeHasItsFixture) {
    const fs::path dir = fs::path(QVIX_SOURCE_DIR) / "tests" / "regressions";
    // The keys double as paths relative to the fixture folder. EXPECT rather than ASSERT lists all
    // missing files in one run.
    for (const auto& [key, outcome] : expectedOutcomes()) EXPECT_TRUE(fs::is_regular_file(dir / key)) << key;
}

}  // namespace
}  // namespace qvix
