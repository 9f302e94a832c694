// FITS images and tables made with CFITSIO, one rule each, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>

#include "fits_maker.h"
#include "import/import.h"
#include "support/temp_drive.h"

namespace qvix::test {
namespace {

using importer::Point;

class FitsImport : public TempDrive {
protected:
    std::string path(const std::string& name = "s.fits") { return (root / name).string(); }
    importer::RawSpectrum read(const std::string& name = "s.fits", std::optional<int> aperture = std::nullopt) {
        return importer::readSpectrum(path(name), aperture);
    }
};

const double NaN = std::numeric_limits<double>::quiet_NaN();

struct AxisCase {
    const char* name;
    std::function<void(FitsMaker&)> keys;
    std::vector<double> x;  // of pixels 1, 2, 3
    std::string note;       // empty: none
};

TEST_F(FitsImport, DispersionKeywordsGiveTheXValues) {
    const std::vector<AxisCase> cases = {
        {"CDELT1", [](FitsMaker& m) { m.key("CRVAL1", 4000.0).key("CRPIX1", 1.0).key("CDELT1", 2.0); },
         {4000, 4002, 4004}, ""},
        {"CD1_1 in place of CDELT1", [](FitsMaker& m) { m.key("CRVAL1", 4000.0).key("CRPIX1", 2.0).key("CDELT1", 99.0).key("CD1_1", 0.5); },
         {3999.5, 4000, 4000.5}, ""},
        {"CRPIX1 missing is 1", [](FitsMaker& m) { m.key("CRVAL1", 10.0).key("CDELT1", 1.0); }, {10, 11, 12}, ""},
        {"PC1_1 times CDELT1", [](FitsMaker& m) { m.key("CRVAL1", 10.0).key("CDELT1", 2.0).key("PC1_1", 0.5); }, {10, 11, 12}, ""},
        {"AWAV in nm", [](FitsMaker& m) { m.key("CTYPE1", "AWAV").key("CUNIT1", "nm").key("CRVAL1", 500.0).key("CDELT1", 0.5); },
         {5000, 5005, 5010}, "s.fits: wavelengths converted from nm to Angstrom"},
        {"XUNITS", [](FitsMaker& m) { m.key("XUNITS", "cm").key("CRVAL1", 1e-4).key("CDELT1", 1e-4); },
         {1e4, 2e4, 3e4}, "s.fits: wavelengths converted from cm to Angstrom"},
        {"WAT1_001 units=", [](FitsMaker& m) { m.key("WAT1_001", "wtype=linear label=Wavelength units=microns").key("CRVAL1", 1.0).key("CDELT1", 0.5); },
         {1e4, 1.5e4, 2e4}, "s.fits: wavelengths converted from microns to Angstrom"},
        {"DC-FLAG 1: log10", [](FitsMaker& m) { m.key("CRVAL1", 3.5).key("CDELT1", 0.25).intKey("DC-FLAG", 1); },
         {std::pow(10.0, 3.5), std::pow(10.0, 3.75), std::pow(10.0, 4.0)}, ""},
        {"DC-FLAG 0: linear", [](FitsMaker& m) { m.key("CRVAL1", 3.5).key("CDELT1", 0.25).intKey("DC-FLAG", 0); },
         {3.5, 3.75, 4.0}, ""},
        {"CTYPE1 -LOG: the standard's natural logarithm", [](FitsMaker& m) { m.key("CTYPE1", "WAVE-LOG").key("CRVAL1", 3000.0).key("CDELT1", 300.0); },
         {3000, 3000 * std::exp(0.1), 3000 * std::exp(0.2)}, ""},
        {"no dispersion keywords", [](FitsMaker&) {}, {1, 2, 3},
         "s.fits: no dispersion keywords: the pixel number is the x value"},
        {"a frequency axis", [](FitsMaker& m) { m.key("CTYPE1", "FREQ").key("CUNIT1", "Hz").key("CRVAL1", 1e9).key("CDELT1", 1e6); },
         {1e9, 1.001e9, 1.002e9}, "s.fits: the x axis is FREQ in Hz, taken as it stands"},
        {"a velocity without unit", [](FitsMaker& m) { m.key("CTYPE1", "VRAD").key("CRVAL1", -5.0).key("CDELT1", 5.0); },
         {-5, 0, 5}, "s.fits: the x axis is VRAD (no unit given), taken as it stands"},
    };
    for (const AxisCase& c : cases) {
        SCOPED_TRACE(c.name);
        FitsMaker m(path());
        m.image(FLOAT_IMG, {3}, {7, 8, 9});
        c.keys(m);
        m.close();
        const importer::ImportResult r = importer::importSpectrum(path());
        ASSERT_EQ(r.points.size(), 3u);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(r.points[k].wave, c.x[k], std::fabs(c.x[k]) * 1e-15) << "pixel " << k + 1;
            EXPECT_EQ(r.points[k].inten, 7.0 + double(k));
        }
        EXPECT_EQ(r.notice, c.note);
    }
}

TEST_F(FitsImport, ImageShapes) {
    // A second axis of length 1 is still a spectrum; so is a spectrum in the
    // first image extension after an empty primary.
    FitsMaker(path("a.fits")).image(DOUBLE_IMG, {4, 1}, {1, 2, 3, 4});
    {
        FitsMaker m(path("b.fits"));
        m.image(BYTE_IMG, {}, {}).image(FLOAT_IMG, {2}, {5, 6}).key("CRVAL1", 100.0).key("CDELT1", 1.0);
    }
    EXPECT_EQ(read("a.fits").points, (std::vector<Point>{{1, 1}, {2, 2}, {3, 3}, {4, 4}}));
    EXPECT_EQ(read("b.fits").points, (std::vector<Point>{{100, 5}, {101, 6}}));
}

TEST_F(FitsImport, ScalingAndBlankPixels) {
    {
        // Pixels written raw before the scaling keywords: 0, 1, 2, blank.
        FitsMaker m(path("int.fits"));
        m.image(SHORT_IMG, {4}, {0, 1, 2, -32768}).key("BSCALE", 2.0).key("BZERO", 10.0).intKey("BLANK", -32768);
    }
    FitsMaker(path("nan.fits")).image(FLOAT_IMG, {4}, {1, NaN, 3, NaN});
    const importer::ImportResult scaled = importer::importSpectrum(path("int.fits"));
    EXPECT_EQ(scaled.points, (std::vector<Point>{{1, 10}, {2, 12}, {3, 14}}));
    EXPECT_EQ(scaled.notice,
              "int.fits: no dispersion keywords: the pixel number is the x value\n"
              "int.fits: 1 point left out (not a finite number)");
    const importer::ImportResult nan = importer::importSpectrum(path("nan.fits"));
    EXPECT_EQ(nan.points, (std::vector<Point>{{1, 1}, {3, 3}}));
    EXPECT_NE(nan.notice.find("nan.fits: 2 points left out (not a finite number)"), std::string::npos);
}

TEST_F(FitsImport, BinaryTables) {
    // Scalar rows under names of any case; the first columns that match win.
    FitsMaker(path("rows.fits"))
        .image(BYTE_IMG, {}, {})
        .table({"Wavelength", "flux", "WAVE", "COUNTS"}, 1, {{6000, 6001, 6002}, {1, 2, 3}, {9, 9, 9}, {8, 8, 8}});
    // Two rows of array cells, each row's arrays in turn.
    FitsMaker(path("cells.fits"))
        .image(BYTE_IMG, {}, {})
        .table({"IVAR", "SPEC", "LAMBDA"}, 3, {{0, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 6}, {10, 11, 12, 13, 14, 15}});
    FitsMaker(path("loglam.fits")).image(BYTE_IMG, {}, {}).table({"LOGLAM", "FLUX"}, 1, {{3, 4}, {1, NaN}});
    EXPECT_EQ(read("rows.fits").points, (std::vector<Point>{{6000, 1}, {6001, 2}, {6002, 3}}));
    // A row of cells is a spectrum: the first is taken, never the rows joined.
    EXPECT_EQ(read("cells.fits").points, (std::vector<Point>{{10, 1}, {11, 2}, {12, 3}}));
    const importer::ImportResult log = importer::importSpectrum(path("loglam.fits"));
    EXPECT_EQ(log.points, (std::vector<Point>{{1000, 1}}));
    EXPECT_EQ(log.notice, "loglam.fits: 1 point left out (not a finite number)");
}

TEST_F(FitsImport, Refusals) {
    FitsMaker(path("square.fits")).image(FLOAT_IMG, {3, 3}, std::vector<double>(9, 1));
    FitsMaker(path("columns.fits")).image(BYTE_IMG, {}, {}).table({"TIME", "FLUX"}, 1, {{1, 2}, {3, 4}});
    FitsMaker(path("allnan.fits")).image(FLOAT_IMG, {3}, {NaN, NaN, NaN});
    FitsMaker(path("no-data.fits")).image(BYTE_IMG, {}, {});
    {
        // Wavelengths in cells of 2, intensities in cells of 3.
        FitsMaker m(path("cells.fits"));
        m.image(BYTE_IMG, {}, {});
        char w[] = "WAVE", f[] = "FLUX", f2[] = "2D", f3[] = "3D";
        char* names[] = {w, f};
        char* forms[] = {f2, f3};
        int status = 0;
        fitsfile* raw = nullptr;
        m.close();
        fits_open_file(&raw, path("cells.fits").c_str(), READWRITE, &status);
        fits_create_tbl(raw, BINARY_TBL, 1, 2, names, forms, nullptr, nullptr, &status);
        fits_close_file(raw, &status);
        ASSERT_EQ(status, 0);
    }
    put("text.fits", "SIMPLE  =                    T / but nothing else follows\n");
    put("binary.dat", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    put("empty.txt", "");
    FitsMaker(path("plain.fits")).image(FLOAT_IMG, {3}, {1, 2, 3});

    struct Case {
        const char* file;
        std::optional<int> aperture;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"square.fits", {}, "square.fits: no one-dimensional spectrum in it"},
        {"columns.fits", {}, "columns.fits: no one-dimensional spectrum in it"},
        {"no-data.fits", {}, "no-data.fits: no one-dimensional spectrum in it"},
        {"allnan.fits", {}, "allnan.fits: no points in it (none of its 3 points is a finite number)"},
        {"cells.fits", {}, "cells.fits: its wavelength and intensity cells differ in length"},
        {"binary.dat", {}, "binary.dat: not a FITS file or a table of numbers"},
        {"empty.txt", {}, "empty.txt: not a FITS file or a table of numbers"},
        {"plain.fits", 2, "plain.fits: no aperture 2 in it (it holds a single spectrum)"},
        {"missing.fits", {}, "missing.fits: File not found"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { importer::importSpectrum(path(c.file), c.aperture); }), c.message);
    const std::string damaged = errorOf([&] { importer::importSpectrum(path("text.fits")); });
    EXPECT_EQ(damaged.rfind("text.fits: the FITS file is damaged (", 0), 0u) << damaged;
}

// A header is outside input: a pixel count larger than the file is refused
// before anything is allocated for it.
TEST_F(FitsImport, HeaderClaimingMorePixelsThanTheFileHolds) {
    FitsMaker(path()).image(FLOAT_IMG, {100}, std::vector<double>(100, 1));
    std::fstream f(path(), std::ios::in | std::ios::out | std::ios::binary);
    std::string header(2880, ' ');
    f.read(header.data(), 2880);
    const std::size_t at = header.find("NAXIS1  =");
    ASSERT_NE(at, std::string::npos);
    const std::string card = "NAXIS1  =         999999999999";
    f.seekp(std::streamoff(at));
    f.write(card.data(), std::streamsize(card.size()));
    f.close();
    EXPECT_EQ(errorOf([&] { read(); }), "s.fits: its header gives more values than the file holds");
    f.open(path(), std::ios::in | std::ios::out | std::ios::binary);
    const std::string within = "NAXIS1  =                  800";
    f.seekp(std::streamoff(at));
    f.write(within.data(), std::streamsize(within.size()));
    f.close();
    EXPECT_EQ(errorOf([&] { read(); }), "s.fits: its header gives more values than the file holds");
}

// Data cut short within the file's length a header gives: refused, from a file
// and from memory, whose reader in CFITSIO would read past the bytes given.
// Only the last block's padding may be missing.
TEST_F(FitsImport, DataCutShort) {
    FitsMaker(path()).image(FLOAT_IMG, {1000}, std::vector<double>(1000, 1));
    const std::string whole = get("s.fits");
    ASSERT_EQ(whole.size(), 3u * 2880);  // a header block, 4000 bytes of data in two
    for (std::size_t size : {2880u + 3999u, 2880u + 2000u, 2880u + 1u}) {
        SCOPED_TRACE(size);
        put("cut.fits", whole.substr(0, size));
        EXPECT_EQ(errorOf([&] { importer::importSpectrum(path("cut.fits")); }),
                  "cut.fits: its header gives more values than the file holds");
        EXPECT_EQ(errorOf([&] { importer::importSpectrumBytes("cut.fits", whole.substr(0, size)); }),
                  "cut.fits: its header gives more values than the file holds");
    }
    put("unpadded.fits", whole.substr(0, 2880 + 4000));
    EXPECT_EQ(importer::importSpectrum(path("unpadded.fits")).points.size(), 1000u);
    EXPECT_EQ(importer::importSpectrumBytes("unpadded.fits", whole.substr(0, 2880 + 4000)).points.size(), 1000u);
}

// Some writers put NAXIS1 far down the primary header, which CFITSIO refuses;
// such a file still imports.
TEST_F(FitsImport, PrimaryHeaderWithNaxis1OutOfPlace) {
    FitsMaker(path()).image(FLOAT_IMG, {3}, {1, 2, 3}).key("CRVAL1", 500.0).key("CDELT1", 2.0);
    std::fstream f(path(), std::ios::in | std::ios::out | std::ios::binary);
    std::string header(2880, ' ');
    f.read(header.data(), 2880);
    const std::size_t naxis1 = header.find("NAXIS1  ="), crval1 = header.find("CRVAL1  =");
    ASSERT_LT(naxis1, crval1);
    for (std::size_t k = 0; k < 80; ++k) std::swap(header[naxis1 + k], header[crval1 + k]);
    f.seekp(0);
    f.write(header.data(), 2880);
    f.close();
    EXPECT_EQ(read().points, (std::vector<Point>{{500, 1}, {502, 2}, {504, 3}}));
}

}  // namespace
}  // namespace qvix::test
