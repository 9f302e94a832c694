// The shared real spectra: each FITS file imports with its number of points and
// its first and last points; two agree with what IRAF itself exported.
#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gzip_maker.h"
#include "import/import.h"
#include "import/text_table.h"

namespace qvix::test {
namespace {

using importer::Point;

const std::string TestData = QVIX_TESTDATA;

bool haveTestData() { return std::filesystem::is_directory(TestData + "/fits"); }
#define NEED_TESTDATA() \
    if (!haveTestData()) GTEST_SKIP() << "no shared test data in " << TestData

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// True when `printed` is `v` rounded to 7 significant digits, as IRAF prints a
// pixel value; at an exact tie IRAF goes either way.
bool printedAs(double v, double printed) {
    if (v == 0 || printed == 0) return v == printed;
    const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 6);
    return std::fabs(v - printed) <= unit / 2 * (1 + 1e-9);
}

// v rounded to 7 significant digits.
double digits7(double v) {
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 6).ptr;
    double out = 0;
    std::from_chars(buf, end, out);
    return out;
}

void expectNearRel(double got, double want, double rel, const std::string& what) {
    EXPECT_LE(std::fabs(got - want), std::fabs(want) * rel) << what << ": " << got << " vs " << want;
}

TEST(SharedFits, EachImportsWithItsPointsAndEnds) {
    NEED_TESTDATA();
    struct Case {
        const char* file;
        std::optional<int> aperture;
        std::size_t count;
        Point first, last;
    };
    // Wavelengths from the header keywords, values from the data bytes.
    const std::vector<Case> cases = {
        {"L5g_0355+11_Cruz09.fits", {}, 3020, {6100, -0.00041711662197485566},
         {6100 + 3019 * 1.374627360053, 0.1338762640953064}},
        {"UM669_nF.fits", {}, 16602, {std::pow(10.0, 3.48308100271), 0},
         {std::pow(10.0, 3.48308100271 + 16601 * 3.18703100992E-05), 0}},
        {"UVES.fits", {}, 42751, {3732.05623191818, 0}, {3732.05623191818 + 42750 * 0.0296533834852385, 0}},
        {"AAO.fits", 11, 2746, {7338.50780871237, 703.5236}, {7226.10066704097, 928.7758}},
        {"spec1d.1245.066.12004136.fits", {}, 4096, {6485.869140625, 0}, {7811.734375, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = TestData + "/fits/" + c.file;
        const importer::RawSpectrum raw = importer::readSpectrum(path, c.aperture);
        ASSERT_EQ(raw.points.size(), c.count);
        EXPECT_TRUE(raw.notes.empty());
        expectNearRel(raw.points.front().wave, c.first.wave, 1e-12, "first wavelength");
        expectNearRel(raw.points.back().wave, c.last.wave, 1e-12, "last wavelength");
        EXPECT_TRUE(printedAs(raw.points.front().inten, digits7(c.first.inten))) << raw.points.front().inten;
        EXPECT_TRUE(printedAs(raw.points.back().inten, digits7(c.last.inten))) << raw.points.back().inten;
        const importer::ImportResult r = importer::importSpectrum(path, c.aperture);
        EXPECT_EQ(r.points.size(), (c.count + importer::blockFactor(c.count) - 1) / importer::blockFactor(c.count));
    }
}

// IRAF's export: a line per pixel, wavelength with 15 digits, value with 7.
std::vector<Point> irafExport(const std::string& file) {
    return importer::readTextTable(readAll(TestData + "/spectra/" + file)).points;
}

TEST(SharedFits, AaoAperture11IsWhatIrafComputed) {
    NEED_TESTDATA();
    const std::vector<Point> iraf = irafExport("AAO_11.txt");
    const std::vector<Point> ours = importer::readSpectrum(TestData + "/fits/AAO.fits", 11).points;
    ASSERT_EQ(ours.size(), iraf.size());
    for (std::size_t k = 0; k < ours.size(); ++k) {
        expectNearRel(ours[k].wave, iraf[k].wave, 1e-9, "wavelength of pixel " + std::to_string(k + 1));
        EXPECT_TRUE(printedAs(ours[k].inten, iraf[k].inten)) << "pixel " << k + 1 << ": " << ours[k].inten << " vs " << iraf[k].inten;
    }
}

TEST(SharedFits, UvesAveragedFiveToOneGivesTheBlockMeansOfIrafsExport) {
    NEED_TESTDATA();
    const std::vector<Point> iraf = irafExport("uves_iraf_read.dat");
    ASSERT_EQ(iraf.size(), 42751u);
    const importer::ImportResult r = importer::importSpectrum(TestData + "/fits/UVES.fits");
    EXPECT_EQ(r.notice, "UVES.fits: 42751 points averaged 5 to 1 into 8551 points");
    ASSERT_EQ(r.points.size(), 8551u);
    for (std::size_t b = 0; b < r.points.size(); ++b) {
        long double w = 0, i = 0, largest = 0;
        const std::size_t end = std::min(iraf.size(), 5 * b + 5);
        for (std::size_t k = 5 * b; k < end; ++k) {
            w += iraf[k].wave;
            i += iraf[k].inten;
            largest = std::max<long double>(largest, std::fabs(iraf[k].inten));
        }
        const long double n = static_cast<long double>(end - 5 * b);
        expectNearRel(r.points[b].wave, double(w / n), 1e-9, "wavelength of block " + std::to_string(b + 1));
        // IRAF's values carry 7 digits: each is within half a unit of the 7th.
        EXPECT_LE(std::fabs(r.points[b].inten - double(i / n)), double(largest) * 5e-7) << "block " << b + 1;
    }
}

TEST(SharedSpectra, TextSpectraImportAsTables) {
    NEED_TESTDATA();
    struct Case {
        const char* file;
        std::size_t count;
        Point first, last;
    };
    const std::vector<Case> cases = {
        {"AAO_11.txt", 2746, {7338.50780871237, 703.5236}, {7226.10066704097, 928.7758}},
        {"REDUCE.dat", 2048, {8067.92, 0.05038}, {8201.74, 0.13294}},
        {"uves_iraf_read.dat", 42751, {3732.05623191818, 0}, {4999.73837591213, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const importer::RawSpectrum raw = importer::readSpectrum(TestData + "/spectra/" + c.file);
        ASSERT_EQ(raw.points.size(), c.count);
        EXPECT_EQ(raw.points.front(), c.first);
        EXPECT_EQ(raw.points.back(), c.last);
    }
}

// The same tables as other writers leave them: gzip-compressed, with a
// byte-order mark and CR LF line ends, or with a Ctrl-Z after the last line.
TEST(SharedSpectra, TextSpectraReadTheSameInOtherDresses) {
    NEED_TESTDATA();
    for (const char* file : {"AAO_11.txt", "REDUCE.dat", "uves_iraf_read.dat"}) {
        SCOPED_TRACE(file);
        const std::string plain = readAll(TestData + "/spectra/" + file);
        const std::vector<Point> points = importer::readTextTable(plain).points;
        ASSERT_FALSE(points.empty());
        std::string crlf;
        for (char c : plain) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        const std::vector<std::pair<const char*, std::string>> dresses = {
            {"gzip", gzipped(plain)},
            {"BOM and CR LF", "\xEF\xBB\xBF" + crlf},
            {"Ctrl-Z", plain + "\x1a"},
            {"all of them", gzipped("\xEF\xBB\xBF" + crlf + "\x1a")},
        };
        for (const auto& [dress, bytes] : dresses) {
            const importer::RawSpectrum raw = importer::readSpectrumBytes(file, bytes);
            EXPECT_EQ(raw.points, points) << dress;
            EXPECT_TRUE(raw.notes.empty()) << dress;
        }
        // Through its path, as the import is given a file.
        const std::filesystem::path gz = std::filesystem::temp_directory_path() /
                                         (std::to_string(::getpid()) + "-" + file + ".gz");
        std::ofstream(gz, std::ios::binary) << gzipped(plain);
        EXPECT_EQ(importer::readSpectrum(gz.string()).points, points);
        std::filesystem::remove(gz);
    }
}

}  // namespace
}  // namespace qvix::test
