// The shared real spectra: each FITS file imports with its number of points and
// its first and last points; two agree with what IRAF itself exported.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "gzip_maker.h"
#include "import/import.h"
#include "import/text_table.h"
#include "support/temp_drive.h"

namespace qvix::test {
namespace {

using importer::Point;
const double NaN = std::numeric_limits<double>::quiet_NaN();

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
        std::size_t notes = 0;
    };
    // Wavelengths from the header keywords, values from the data bytes.
    const std::vector<Case> cases = {
        {"L5g_0355+11_Cruz09.fits", {}, 3020, {6100, -0.00041711662197485566},
         {6100 + 3019 * 1.374627360053, 0.1338762640953064}},
        {"UM669_nF.fits", {}, 16602, {std::pow(10.0, 3.48308100271), 0},
         {std::pow(10.0, 3.48308100271 + 16601 * 3.18703100992E-05), 0}},
        {"UVES.fits", {}, 42751, {3732.05623191818, 0}, {3732.05623191818 + 42750 * 0.0296533834852385, 0}},
        // Aperture 11 falls: the import writes it rising, its last pixel first.
        {"AAO.fits", 11, 2746, {7338.50780871237, 703.5236}, {7226.10066704097, 928.7758}},
        // Four spectra (boxcar and optimal extraction, blue and red): the first.
        {"spec1d.1245.066.12004136.fits", {}, 4096, {6485.869140625, 0}, {7811.734375, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = TestData + "/fits/" + c.file;
        const importer::RawSpectrum raw = importer::readSpectrum(path, c.aperture);
        ASSERT_EQ(raw.points.size(), c.count);
        EXPECT_EQ(raw.notes.size(), c.notes);
        expectNearRel(raw.points.front().wave, c.first.wave, 1e-12, "first wavelength");
        expectNearRel(raw.points.back().wave, c.last.wave, 1e-12, "last wavelength");
        EXPECT_TRUE(printedAs(raw.points.front().inten, digits7(c.first.inten))) << raw.points.front().inten;
        EXPECT_TRUE(printedAs(raw.points.back().inten, digits7(c.last.inten))) << raw.points.back().inten;
        const importer::ImportResult r = importer::importSpectrum(path, c.aperture);
        EXPECT_EQ(r.points.size(), (c.count + importer::blockFactor(c.count) - 1) / importer::blockFactor(c.count));
        if (importer::blockFactor(c.count) == 1) {
            const bool falls = c.first.wave > c.last.wave;
            EXPECT_EQ(r.points.front(), falls ? raw.points.back() : raw.points.front());
            EXPECT_EQ(r.points.back(), falls ? raw.points.front() : raw.points.back());
            EXPECT_EQ(r.notice.find("its x values fall: written in rising order") != std::string::npos, falls);
        }
    }
}

// The more shared files, one or two per producer's layout. The expected
// points were read from the data bytes by the producer's documented layout,
// apart from the import: rows, columns, cells and keywords as each documents.
TEST(SharedFitsMore, EachImportsItsFirstSpectrumRight) {
    NEED_TESTDATA();
    if (!std::filesystem::is_directory(TestData + "/fits-more")) GTEST_SKIP() << "no fits-more";
    struct Case {
        const char* file;
        std::size_t spectra;   // in the file's list
        std::size_t count;     // points of the first spectrum as the file holds it
        Point first, last;     // in the file's order
        std::size_t imported;  // points written
        std::optional<Point> low, high;  // the written ends when not averaged and not the same as the file's
    };
    const std::vector<Case> cases = {
        // ESO Phase 3: one row of 47285-element arrays, WAVE in Angstrom.
        {"ADP.2020-06-10T18_32_11.316.fits", 1, 47285, {3281.967041015625, 0}, {4562.98046875, 0}, 9457, {}, {}},
        // GBT: a velocity axis with a negative step, written rising.
        {"G031.947+00.076_nh3_11_Tastar.fits", 1, 8192, {384.624544785, 0.2481388819319061},
         {-247.97050528800003, -0.17905307082529365}, 8192, Point{-247.97050528800003, -0.17905307082529365},
         Point{384.624544785, 0.2481388819319061}},
        // Arecibo: 17 rows on one frequency axis (indented CRVAL1/CDELT1/CRPIX1); row 1, one NaN, rising.
        {"G203.04+1.76_h2co.fits", 17, 8192, {4836394400, -0.024746045470237732}, {4824927000, 0.007813427597284317},
         8191, Point{4824927000, 0.007813427597284317}, Point{4836394400, -0.024746045470237732}},
        // SDSS spSpec: the first of five rows, log10 wavelength by COEFF0/COEFF1 from pixel 0.
        {"SIIdoublet.fits", 1, 3851, {3800.143529415859, 140.35499572753906}, {9221.466651242648, 37.29280090332031}, 3851, {}, {}},
        // Spextool: rows wavelength (microns), flux, error; two NaN fluxes.
        {"Trappist-1_NIR.fits", 1, 564, {6534.6866846084595, NaN}, {25663.299560546875, NaN}, 562,
         Point{6556.715965270996, 5.967539389885573e-15}, Point{25633.318424224854, 1.326693729240781e-14}},
        // HST COS: one row per detector segment; FUVA first.
        {"ld9m10ujq_x1d.fits", 2, 16384, {1278.1834971599833, 0}, {1441.4593735273643, 1.3065517092715473e-15}, 8192, {}, {}},
        // LAMOST medium resolution: COADD_B, a pixel a row, LOGLAM log10 Angstrom.
        {"med-58408-TD230151N343645T01_sp01-015.fits", 16, 4101, {4893.953447382555, 1373.3006591796875},
         {5378.48204654341, 0}, 4101, {}, {}},
        // linetools: a FLUX primary beside a WAVELENGTH image.
        {"sky_LRISb_600.fits", 1, 2004, {3103.8516349527727, 51.04530715942383}, {5551.436461399595, 423.9501647949219}, 2004, {}, {}},
        // SDSS spec: the COADD table (flux, loglam), then six exposures.
        {"spec-0332-52367-0639.fits", 7, 3810, {3829.129730881063, 31.216665267944336}, {9204.49543455949, 38.83942413330078}, 3810, {}, {}},
        // LAMOST low resolution: rows named by EXTEN0, the third the wavelengths.
        {"spec-58397-EG014118N254444M01_sp03-031.fits", 1, 3909, {3699.986328125, 886.310791015625}, {9099.134765625, 0}, 3909, {}, {}},
        // LAMOST DR13, gzipped: a one-row COADD table of arrays.
        {"spec-60591-LN042429N340750BM01_sp01-004.fits.gz", 1, 3909, {3699.986328125, 5.995428085327148}, {9099.134765625, 0}, 3909, {}, {}},
        // PypeIt: one table per order; order 8's OPT_MASK leaves out its 513 pixels of wavelength 0.
        {"spec1d_cN20170331S0216-pisco_GNIRS_20170331T085412.181.fits", 6, 509, {8310.646719650736, 0.036290800429656565},
         {9463.69116396719, -3.581608381634333}, 509, {}, {}},
    };
    auto same = [](Point got, Point want, const std::string& what) {
        expectNearRel(got.wave, want.wave, 1e-13, what + " x");
        if (std::isnan(want.inten)) EXPECT_TRUE(std::isnan(got.inten)) << what;
        else EXPECT_EQ(got.inten, want.inten) << what;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = TestData + "/fits-more/" + c.file;
        EXPECT_EQ(importer::listSpectra(path).size(), c.spectra);
        const importer::RawSpectrum raw = importer::readSpectrum(path);
        ASSERT_EQ(raw.points.size(), c.count);
        same(raw.points.front(), c.first, "first");
        same(raw.points.back(), c.last, "last");
        const importer::ImportResult r = importer::importSpectrum(path);
        ASSERT_EQ(r.points.size(), c.imported);
        if (c.imported == c.count || c.low) {
            same(r.points.front(), c.low.value_or(c.first), "written first");
            same(r.points.back(), c.high.value_or(c.last), "written last");
        }
        for (std::size_t k = 1; k < r.points.size(); ++k)
            ASSERT_LE(r.points[k - 1].wave, r.points[k].wave) << "written rising, point " << k;
    }
}

// The second spectrum of a file by its number, and the list's lines.
TEST(SharedFitsMore, AnotherSpectrumByItsNumber) {
    NEED_TESTDATA();
    if (!std::filesystem::is_directory(TestData + "/fits-more")) GTEST_SKIP() << "no fits-more";
    const std::string cos = TestData + "/fits-more/ld9m10ujq_x1d.fits";
    const auto list = importer::listSpectra(cos);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(importer::listLine(list[0]),
              "1\ttable_of_arrays\tHDU 2 SCI, row 1, SEGMENT FUVA\tGJ-436\t16384\tAngstrom\t1278.1834971599833\t1441.4593735273643");
    EXPECT_EQ(importer::listLine(list[1]),
              "2\ttable_of_arrays\tHDU 2 SCI, row 2, SEGMENT FUVB\tGJ-436\t16384\tAngstrom\t1124.9031590739357\t1288.1323239758951");
    const importer::RawSpectrum fuvb = importer::readSpectrum(cos, importer::SpectrumChoice{{}, 2});
    ASSERT_EQ(fuvb.points.size(), 16384u);
    EXPECT_EQ(fuvb.points.front().wave, 1124.9031590739357);
    EXPECT_EQ(fuvb.points.back().wave, 1288.1323239758951);
    const importer::ImportResult first = importer::importSpectrum(cos);
    EXPECT_NE(first.notice.find("ld9m10ujq_x1d.fits: it holds 2 spectra; the first was imported "
                                "(HDU 2 SCI, row 1, SEGMENT FUVA); --list shows them all, --spectrum N picks the N-th"),
              std::string::npos)
        << first.notice;
}

// DESI's coadd of 5 targets: each arm's rows an entry, B, R, Z; the fibres of
// rows 1, 2 and 4 have no weight anywhere, so the default is the blue arm's row 3.
TEST(SharedRealSpectra, DesiCoaddArmByArmAndTheFirstTargetWithData) {
    NEED_TESTDATA();
    const std::string coadd = TestData + "/real-spectra/coadd-sv3-dark-26065.fits";
    if (!std::filesystem::exists(coadd)) GTEST_SKIP() << "no real-spectra";
    const auto list = importer::listSpectra(coadd);
    ASSERT_EQ(list.size(), 15u);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const int row = int(i % 5) + 1;
        SCOPED_TRACE(list[i].where);
        EXPECT_EQ(list[i].where.substr(list[i].where.find(", arm ")),
                  ", arm " + std::string(1, "BRZ"[i / 5]) + ", row " + std::to_string(row));
        EXPECT_EQ(list[i].noData, row != 3 && row != 5);
        EXPECT_EQ(list[i].xUnit, "Angstrom");
    }
    EXPECT_EQ(list[2].object, "target 39627866878511337 TGT");
    EXPECT_EQ(list[3].object, "target 616088619186127404 SKY");
    // The arms overlap: each keeps its own range.
    EXPECT_EQ(list[2].firstX, 3600);
    EXPECT_LT(list[7].firstX, list[2].lastX);
    const importer::ImportResult r = importer::importSpectrum(coadd);
    ASSERT_EQ(r.points.size(), list[2].points);
    EXPECT_EQ(r.points.front().wave, list[2].firstX);
    EXPECT_EQ(r.points.back().wave, list[2].lastX);
    EXPECT_TRUE(std::is_sorted(r.points.begin(), r.points.end(),
                               [](const Point& a, const Point& b) { return a.wave < b.wave; }));
    EXPECT_EQ(r.notice, "coadd-sv3-dark-26065.fits: it holds 15 spectra; the first 2 hold no data; spectrum 3, "
                        "the first with data, was imported (HDU 5 B_FLUX, arm B, row 3); --list shows them all, "
                        "--spectrum N picks the N-th");
    EXPECT_EQ(importer::readSpectrum(coadd, importer::SpectrumChoice{{}, 8}).points.size(), list[7].points);
    EXPECT_EQ(errorOf([&] { importer::importSpectrum(coadd, importer::SpectrumChoice{{}, 4}); }),
              "coadd-sv3-dark-26065.fits: spectrum 4 holds no data (its 2751 points are all masked or of zero "
              "weight)");
}

TEST(SharedRealSpectra, ARefusedApertureNamesThoseThere) {
    NEED_TESTDATA();
    const std::string tres = TestData + "/real-spectra/TRES.fits";
    if (!std::filesystem::exists(tres)) GTEST_SKIP() << "no real-spectra";
    EXPECT_EQ(errorOf([&] { importer::importSpectrum(tres, 99); }),
              "TRES.fits: no aperture 99 in it: it holds apertures 1 to 51");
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
