// The layouts in which producers store a spectrum's wavelengths as data or
// several spectra in one file, each made with CFITSIO and checked point by
// point; the choice of one spectrum; rising order; compressed files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>

#include "fits_maker.h"
#include "import/choice.h"
#include "import/import.h"
#include "import/layout.h"
#include "support/temp_drive.h"

namespace qvix::test {
namespace {

using importer::Point;
using Points = std::vector<Point>;
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Puts the 30-character `card` in place of the first card of its keyword (its
// first 9 characters, "KEYWORD =") at or after `from`; false when there is none.
bool forgeCard(std::string& bytes, std::string_view card, std::size_t from = 0) {
    const std::size_t at = bytes.find(card.substr(0, 9), from);
    if (at == std::string::npos) return false;
    bytes.replace(at, 30, card);
    return true;
}

class Layouts : public TempDrive {
protected:
    std::string path(const std::string& name = "s.fits") { return (root / name).string(); }
    Points read(const std::string& name = "s.fits", importer::SpectrumChoice choice = {}) {
        return importer::readSpectrum(path(name), choice).points;
    }
    importer::ImportResult import(const std::string& name = "s.fits", importer::SpectrumChoice choice = {}) {
        return importer::importSpectrum(path(name), choice);
    }
};

TEST_F(Layouts, WavelengthImageBesideFluxImage) {
    // The primary named FLUX, the wavelengths an image extension in nm.
    FitsMaker(path("plain.fits"))
        .image(FLOAT_IMG, {3}, {1, 2, 3}).key("EXTNAME", "FLUX")
        .image(DOUBLE_IMG, {3}, {400, 401, 402}).key("EXTNAME", "WAVELENGTH").key("XUNITS", "nm");
    EXPECT_EQ(read("plain.fits"), (Points{{4000, 1}, {4010, 2}, {4020, 3}}));
    // Two arms, each its flux beside its wavelengths: two spectra.
    {
        FitsMaker m(path("arms.fits"));
        m.image(BYTE_IMG, {}, {})
            .image(FLOAT_IMG, {2}, {5, 6}).key("EXTNAME", "B_FLUX")
            .image(FLOAT_IMG, {2}, {7, 8}).key("EXTNAME", "R_FLUX")
            .image(DOUBLE_IMG, {2}, {6000, 6001}).key("EXTNAME", "R_WAVELENGTH")
            .image(DOUBLE_IMG, {2}, {4000, 4001}).key("EXTNAME", "B_WAVELENGTH");
    }
    EXPECT_EQ(read("arms.fits"), (Points{{4000, 5}, {4001, 6}}));
    EXPECT_EQ(read("arms.fits", {{}, 2}), (Points{{6000, 7}, {6001, 8}}));
    const auto list = importer::listSpectra(path("arms.fits"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(importer::listLine(list[0]), "1\twavelength_beside_flux\tHDU 2 B_FLUX\t\t2\tAngstrom\t4000\t4001");
    EXPECT_EQ(importer::listLine(list[1]), "2\twavelength_beside_flux\tHDU 3 R_FLUX\t\t2\tAngstrom\t6000\t6001");
}

TEST_F(Layouts, ImageRowsOfQuantities) {
    struct Case {
        const char* name;
        std::function<void(FitsMaker&)> keys;
        Points points;
    };
    // Three rows of three pixels: 1 2 3 / 10 20 30 / 4000 5000 6000.
    const std::vector<Case> cases = {
        {"EXTEN0 names the rows", [](FitsMaker& m) { m.key("EXTEN0", "Flux, Inverse, Wavelength"); },
         {{4000, 1}, {5000, 2}, {6000, 3}}},
        {"BANDIDn name the rows", [](FitsMaker& m) {
             m.key("BANDID1", "sigma").key("BANDID2", "flux").key("BANDID3", "wavelength");
         }, {{4000, 10}, {5000, 20}, {6000, 30}}},
        {"BANDIDn of quantities on the axis: the first row",
         [](FitsMaker& m) { m.key("BANDID1", "spectrum").key("BANDID2", "sky").key("BANDID3", "sigma").key("CRVAL1", 100.0).key("CDELT1", 1.0); },
         {{100, 1}, {101, 2}, {102, 3}}},
        {"SDSS and LAMOST COEFF0/COEFF1: log10 from pixel 0, the first row",
         [](FitsMaker& m) { m.key("COEFF0", 3.5).key("COEFF1", 0.25); },
         {{std::pow(10.0, 3.5), 1}, {std::pow(10.0, 3.75), 2}, {std::pow(10.0, 4.0), 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FitsMaker m(path());
        m.image(DOUBLE_IMG, {3, 3}, {1, 2, 3, 10, 20, 30, 4000, 5000, 6000});
        c.keys(m);
        m.close();
        EXPECT_EQ(read(), c.points);
    }
}

TEST_F(Layouts, ReductionToolRowsXFluxError) {
    // Row 1 x, row 2 flux, row 3 error, the unit in XUNITS, no WCS.
    FitsMaker(path("spextool.fits")).image(FLOAT_IMG, {3, 3}, {0.5, 1, 2, 7, NaN, 9, 0.1, 0.1, 0.1}).key("XUNITS", "Microns");
    const importer::ImportResult r = import("spextool.fits");
    EXPECT_EQ(r.points, (Points{{5000, 7}, {20000, 9}}));
    EXPECT_EQ(r.notice, "spextool.fits: wavelengths converted from Microns to Angstrom\n"
                        "spextool.fits: 1 point left out (not a finite number)");
    // CTYPE1 names a wavelength but there is no CRVAL1: the same rows.
    FitsMaker(path("ctype.fits")).image(DOUBLE_IMG, {2, 3}, {500, 501, 3, 4, 0, 0}).key("CTYPE1", "WAVE").key("CUNIT1", "nm");
    EXPECT_EQ(read("ctype.fits"), (Points{{5000, 3}, {5010, 4}}));
}

TEST_F(Layouts, ImageRowsSharingTheAxisAreSpectra) {
    FitsMaker(path())
        .image(DOUBLE_IMG, {3, 2}, {1, 2, 3, 4, 5, 6})
        .key("CTYPE1", "FREQ").key("CUNIT1", "Hz").key("CRVAL1", 1e9).key("CDELT1", 1e6)
        .key("LINE1", "Average Spectrum").key("LINE2", "Its error");
    EXPECT_EQ(read(), (Points{{1e9, 1}, {1.001e9, 2}, {1.002e9, 3}}));
    EXPECT_EQ(read("s.fits", {{}, 2}), (Points{{1e9, 4}, {1.001e9, 5}, {1.002e9, 6}}));
    const importer::ImportResult r = import();
    EXPECT_EQ(r.notice, "s.fits: the x axis is FREQ in Hz, taken as it stands\n"
                        "s.fits: it holds 2 spectra; the first was imported (HDU 1, row 1 Average Spectrum); "
                        "--list shows them all, --spectrum N picks the N-th");
    const auto list = importer::listSpectra(path());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].where, "HDU 1, row 2 Its error");
    EXPECT_EQ(errorOf([&] { read("s.fits", {{}, 3}); }), "s.fits: no spectrum 3 in it (it holds 2 spectra)");
    EXPECT_EQ(errorOf([&] { read("s.fits", {{}, 0}); }), "s.fits: no spectrum 0 in it (it holds 2 spectra)");
    // A header may claim more rows than anyone lists: at most 10000 are.
    FitsMaker(path("many.fits")).image(BYTE_IMG, {2, 10001}, std::vector<double>(20002, 1)).key("CRVAL1", 1.0).key("CDELT1", 1.0);
    EXPECT_EQ(importer::listSpectra(path("many.fits")).size(), 10000u);
    EXPECT_EQ(errorOf([&] { read("s.fits", {2, {}}); }),
              "s.fits: no aperture 2 in it (it holds 2 spectra, none of them a multispec aperture; --spectrum N picks one)");
}

TEST_F(Layouts, SpectrumAlongTheSecondAxisAndIndentedKeywords) {
    FitsMaker(path("axis2.fits")).image(FLOAT_IMG, {1, 3}, {1, 2, 3}).key("CRVAL2", 50.0).key("CDELT2", 2.0).key("CRVAL1", 9.0);
    EXPECT_EQ(read("axis2.fits"), (Points{{50, 1}, {52, 2}, {54, 3}}));
    // CFITSIO's lookup misses an indented keyword; it is read all the same.
    // CFITSIO writes no such card: the cards are indented in the bytes.
    FitsMaker(path("indented.fits")).image(FLOAT_IMG, {3}, {1, 2, 3}).key("CRVAL1", 500.0).key("CDELT1", 9.0).key("CUNIT1", "nm");
    std::string bytes = get("indented.fits");
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"CRVAL1  = ", "  CRVAL1= "}, {"CDELT1  =                   9.", "    CDELT1  =  -1.5D0 / x"}, {"CUNIT1  = ", "  CUNIT1= "}}) {
        const std::size_t at = bytes.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        bytes.replace(at, to.size(), to);
    }
    put("indented.fits", bytes);
    const importer::ImportResult r = import("indented.fits");
    EXPECT_EQ(r.points, (Points{{4970, 3}, {4985, 2}, {5000, 1}}));
    EXPECT_EQ(r.notice, "indented.fits: wavelengths converted from nm to Angstrom\n"
                        "indented.fits: its x values fall: written in rising order");
}

TEST_F(Layouts, TableColumnsWithPrefixesAndMask) {
    // Boxcar columns first in the file; the optimal ones win. A false mask
    // is a pixel the extraction left out, wavelength 0.
    FitsMaker(path())
        .image(BYTE_IMG, {}, {})
        .tableOf({"BOX_WAVE", "BOX_FLAM", "OPT_WAVE", "OPT_COUNTS", "OPT_FLAM", "OPT_MASK"}, {"1D", "1D", "1D", "1D", "1D", "1L"}, 4)
        .cells(1, {1, 2, 3, 4}).cells(2, {9, 9, 9, 9})
        .cells(3, {0, 8000, 8001, 0}).cells(4, {7, 7, 7, 7}).cells(5, {0, 5, 6, 0})
        .logicals(6, {0, 1, 1, 0});
    EXPECT_EQ(read(), (Points{{8000, 5}, {8001, 6}}));
    // Counts when no fluxed column, TUNIT converts.
    FitsMaker(path("counts.fits"))
        .image(BYTE_IMG, {}, {})
        .tableOf({"OPT_WAVE", "OPT_COUNTS"}, {"1D", "1D"}, 2).cells(1, {800, 801}).cells(2, {1, 2})
        .key("TUNIT1", "nm");
    EXPECT_EQ(read("counts.fits"), (Points{{8000, 1}, {8010, 2}}));
}

TEST_F(Layouts, TableRowsAreSpectra) {
    // One row per order, arrays in the cells, the order named.
    FitsMaker(path())
        .image(BYTE_IMG, {}, {})
        .tableOf({"SPORDER", "WAVELENGTH", "FLUX"}, {"1J", "2D", "2E"}, 2)
        .cells(1, {31, 32}).cells(2, {5000, 5001, 4000, 4001}).cells(3, {1, 2, 3, 4});
    EXPECT_EQ(read(), (Points{{5000, 1}, {5001, 2}}));
    EXPECT_EQ(read("s.fits", {{}, 2}), (Points{{4000, 3}, {4001, 4}}));
    const auto list = importer::listSpectra(path());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(importer::listLine(list[1]), "2\ttable_of_arrays\tHDU 2 SPECTRUM, row 2, SPORDER 32\t\t2\tAngstrom\t4000\t4001");
    // Segments named by text.
    FitsMaker(path("cos.fits"))
        .image(BYTE_IMG, {}, {}).key("TARGNAME", "GJ-436")
        .tableOf({"SEGMENT", "WAVELENGTH", "FLUX"}, {"4A", "2D", "2E"}, 2)
        .strings(1, {"FUVA", "FUVB"}).cells(2, {1300, 1301, 1200, 1201}).cells(3, {1, 2, 3, 4});
    const auto cos = importer::listSpectra(path("cos.fits"));
    ASSERT_EQ(cos.size(), 2u);
    EXPECT_EQ(importer::listLine(cos[0]), "1\ttable_of_arrays\tHDU 2 SPECTRUM, row 1, SEGMENT FUVA\tGJ-436\t2\tAngstrom\t1300\t1301");
    // Several tables of the same layout, a pixel a row: one spectrum each.
    FitsMaker(path("arms.fits"))
        .image(BYTE_IMG, {}, {})
        .table({"LOGLAM", "FLUX"}, 1, {{3, 4}, {1, 2}})
        .table({"LOGLAM", "FLUX"}, 1, {{2, 3}, {5, 6}});
    EXPECT_EQ(read("arms.fits"), (Points{{1000, 1}, {10000, 2}}));
    EXPECT_EQ(read("arms.fits", {{}, 2}), (Points{{100, 5}, {1000, 6}}));
}

TEST_F(Layouts, StartAndStepInATableRow) {
    FitsMaker(path())
        .image(BYTE_IMG, {}, {})
        .tableOf({"WAVELENGTH", "DELTAW", "NPOINTS", "FLUX"}, {"1D", "1D", "1J", "4E"}, 1)
        .cells(1, {6000}).cells(2, {0.5}).cells(3, {3}).cells(4, {1, 2, 3, 99});
    EXPECT_EQ(read(), (Points{{6000, 1}, {6000.5, 2}, {6001, 3}}));
}

TEST_F(Layouts, RadioColumnsStayAsTheyStand) {
    FitsMaker(path())
        .image(BYTE_IMG, {}, {})
        .tableOf({"VHELIO", "FLUXDENS"}, {"1D", "1D"}, 3).cells(1, {-10, 0, 10}).cells(2, {1, 2, 3})
        .key("TUNIT1", "km/s");
    const importer::ImportResult r = import();
    EXPECT_EQ(r.points, (Points{{-10, 1}, {0, 2}, {10, 3}}));
    EXPECT_EQ(r.notice, "s.fits: the x axis is VHELIO in km/s, taken as it stands");
}

TEST_F(Layouts, PixelNumbersOnlyAsTheLastResort) {
    // A short primary of coefficients without an axis, then the spectrum.
    FitsMaker(path())
        .image(DOUBLE_IMG, {4}, {1e-3, 2e-3, 3e-3, 4e-3})
        .table({"WAVE", "FLUX"}, 1, {{7000, 7001}, {1, 2}});
    const importer::ImportResult r = import();
    EXPECT_EQ(r.points, (Points{{7000, 1}, {7001, 2}}));
    EXPECT_EQ(r.notice, "");
}

TEST_F(Layouts, FallingWrittenRisingThenAveraged) {
    // 10001 falling points average 2 to 1; the blocks are formed after the
    // reversal, so the one short block holds the file's first point.
    std::vector<double> pixels(10002);
    for (std::size_t k = 0; k < pixels.size(); ++k) pixels[k] = double(k);
    pixels[5] = NaN;
    FitsMaker(path()).image(DOUBLE_IMG, {10002}, pixels).key("CRVAL1", 20000.0).key("CDELT1", -1.0);
    const importer::ImportResult r = import();
    Points rising;
    for (std::size_t k = pixels.size(); k-- > 0;)
        if (k != 5) rising.push_back({20000 - double(k), double(k)});
    EXPECT_EQ(r.points, importer::averageBlocks(rising, 2));
    EXPECT_EQ(r.points.back(), (Point{20000, 0}));
    EXPECT_EQ(r.notice, "s.fits: 1 point left out (not a finite number)\n"
                        "s.fits: its x values fall: written in rising order\n"
                        "s.fits: 10001 points averaged 2 to 1 into 5001 points");
    // Neither rising nor falling: the file's order.
    FitsMaker(path("zigzag.fits")).image(BYTE_IMG, {}, {}).table({"WAVE", "FLUX"}, 1, {{2, 1, 3}, {1, 2, 3}});
    const importer::ImportResult z = import("zigzag.fits");
    EXPECT_EQ(z.points, (Points{{2, 1}, {1, 2}, {3, 3}}));
    EXPECT_EQ(z.notice, "zigzag.fits: its x values neither rise nor fall: written in the file's order");
    // The same rule for a spectrum read into memory.
    importer::RawSpectrum raw{{{3, 1}, {2, 2}, {2, 3}}, {}};
    EXPECT_EQ(importer::finishImport("f", raw).points, (Points{{2, 3}, {2, 2}, {3, 1}}));
}

std::string gzipped(const std::string& bytes) {
    std::string out(compressBound(uLong(bytes.size())) + 64, '\0');
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A Rice-compressed 16-bit image of n pixels 0, 1, ... at 500, 502, ...
// (CFITSIO compresses only values written in the image's own type.)
int tileCompressed(const std::string& path, long n, long tile = 0) {
    fitsfile* f = nullptr;
    int status = 0;
    fits_create_file(&f, ("!" + path).c_str(), &status);
    fits_set_compression_type(f, RICE_1, &status);
    if (tile) fits_set_tile_dim(f, 1, &tile, &status);
    fits_create_img(f, SHORT_IMG, 1, &n, &status);
    std::vector<short> v(std::size_t(n), 0);
    for (long k = 0; k < n; ++k) v[std::size_t(k)] = short(k);
    fits_write_img(f, TSHORT, 1, n, v.data(), &status);
    double crval = 500, cdelt = 2;
    fits_update_key(f, TDOUBLE, "CRVAL1", &crval, nullptr, &status);
    fits_update_key(f, TDOUBLE, "CDELT1", &cdelt, nullptr, &status);
    fits_close_file(f, &status);
    return status;
}

TEST_F(Layouts, CompressedFilesImportLikeThePlainFile) {
    FitsMaker(path()).image(FLOAT_IMG, {3}, {1, 2, 3}).key("CRVAL1", 500.0).key("CDELT1", 2.0);
    const Points plain = read();
    ASSERT_EQ(plain, (Points{{500, 1}, {502, 2}, {504, 3}}));
    const std::string gz = gzipped(get("s.fits"));
    put("s.fits.gz", gz);
    EXPECT_EQ(read("s.fits.gz"), plain);
    EXPECT_EQ(importer::importSpectrumBytes("s.fits.gz", gz).points, plain);
    EXPECT_EQ(importer::listSpectra(path("s.fits.gz")).size(), 1u);
    EXPECT_EQ(tileCompressed(path("s.fz"), 64), 0);
    const Points fz = read("s.fz");
    ASSERT_EQ(fz.size(), 64u);
    EXPECT_EQ(fz.front(), (Point{500, 0}));
    EXPECT_EQ(fz.back(), (Point{626, 63}));
    // Long enough that the file is opened anew while it is read, to free the
    // tiles CFITSIO keeps: the same import as the plain image's.
    const long n = 3L << 20;
    ASSERT_EQ(tileCompressed(path("long.fz"), n, 1L << 16), 0);
    std::vector<double> pixels(std::size_t(n), 0);
    for (long k = 0; k < n; ++k) pixels[std::size_t(k)] = short(k);
    FitsMaker(path("long.fits")).image(SHORT_IMG, {n}, pixels).key("CRVAL1", 500.0).key("CDELT1", 2.0);
    const importer::ImportResult longFz = import("long.fz"), longPlain = import("long.fits");
    EXPECT_EQ(longFz.points.size(), 9987u);
    EXPECT_EQ(longFz.points, longPlain.points);
    EXPECT_EQ(longFz.notice, "long.fz: 3145728 points averaged 315 to 1 into 9987 points");
    put("cut.fits.gz", gz.substr(0, gz.size() / 2));
    EXPECT_EQ(errorOf([&] { read("cut.fits.gz"); }), "cut.fits.gz: its gzip data are cut short");
    put("bad.fits.gz", std::string("\x1f\x8b\x08\x00", 4) + std::string(40, 'x'));
    EXPECT_EQ(errorOf([&] { read("bad.fits.gz"); }), "bad.fits.gz: its gzip data are damaged");
}

TEST_F(Layouts, TileSizesAndTableSizesCheckedBeforeReading) {
    // 2^23 pixels in one tile, which CFITSIO would decompress whole.
    ASSERT_EQ(tileCompressed(path("tile.fz"), 1L << 23, 1L << 23), 0);
    std::string bytes;
    EXPECT_EQ(errorOf([&] { read("tile.fz"); }), "tile.fz: its compressed tiles are larger than the import reads");
    // Compression lets a small file claim any number of pixels.
    ASSERT_EQ(tileCompressed(path("claims.fz"), 64), 0);
    std::string claims = get("claims.fz");
    ASSERT_TRUE(forgeCard(claims, "ZNAXIS1 =           2000000000"));
    ASSERT_TRUE(forgeCard(claims, "ZTILE1  =           2000000000"));  // still one tile, one row of the table
    put("claims.fz", claims);
    EXPECT_EQ(errorOf([&] { read("claims.fz"); }),
              "claims.fz: its header claims 2000000000 values, more than the import reads (1000000000)");
    // A table whose heap is claimed larger than the file.
    FitsMaker(path("heap.fits")).image(BYTE_IMG, {}, {}).table({"WAVE", "FLUX"}, 1, {{1, 2}, {3, 4}});
    bytes = get("heap.fits");
    ASSERT_TRUE(forgeCard(bytes, "PCOUNT  =     9000000000000000", 2880));
    put("heap.fits", bytes);
    EXPECT_EQ(errorOf([&] { read("heap.fits"); }), "heap.fits: its header gives more values than the file holds");
    // CFITSIO allocates for every column TFIELDS claims as it moves to the HDU.
    FitsMaker(path("fields.fits")).image(BYTE_IMG, {}, {}).table({"WAVE", "FLUX"}, 1, {{1, 2}, {3, 4}});
    bytes = get("fields.fits");
    ASSERT_TRUE(forgeCard(bytes, "TFIELDS =  4936432770320362463", 2880));
    put("fields.fits", bytes);
    EXPECT_EQ(errorOf([&] { read("fields.fits"); }),
              "fields.fits: its table header claims 4936432770320362463 columns, more than FITS allows (999)");
    EXPECT_EQ(errorOf([&] { importer::importSpectrumBytes("fields.fits", bytes); }),
              "fields.fits: its table header claims 4936432770320362463 columns, more than FITS allows (999)");

    // An extension's required cards out of their order, and a header without END.
    FitsMaker(path("order.fits")).image(BYTE_IMG, {}, {}).table({"WAVE", "FLUX"}, 1, {{1, 2}, {3, 4}});
    const std::string table = get("order.fits");
    bytes = table;
    const std::size_t pcount = bytes.find("PCOUNT  =", 2880), gcount = bytes.find("GCOUNT  =", 2880);
    ASSERT_EQ(gcount, pcount + 80);
    std::swap_ranges(bytes.begin() + std::ptrdiff_t(pcount), bytes.begin() + std::ptrdiff_t(pcount + 80),
                     bytes.begin() + std::ptrdiff_t(gcount));
    put("order.fits", bytes);
    EXPECT_EQ(errorOf([&] { read("order.fits"); }),
              "order.fits: the header of its HDU 2 is damaged (its required keywords are missing or out of order)");
    FitsMaker(path("end.fits")).image(BYTE_IMG, {}, {}).tableOf({"WAVE", "FLUX"}, {"1D", "1D"}, 0);
    bytes = get("end.fits");
    const std::size_t end = bytes.find("END     ", 2880);
    ASSERT_NE(end, std::string::npos);
    bytes.replace(end, 8, "ENDE    ");
    put("end.fits", bytes);
    EXPECT_EQ(errorOf([&] { read("end.fits"); }), "end.fits: the header of its HDU 2 has no end (no END card)");

    // Not whole FITS blocks, and too large to be mended in memory: refused
    // before it is read (a sparse file).
    FitsMaker(path("huge.fits")).image(FLOAT_IMG, {3}, {1, 2, 3});
    std::filesystem::resize_file(path("huge.fits"), (std::uintmax_t(256) << 20) + 1);
    EXPECT_EQ(errorOf([&] { read("huge.fits"); }),
              "huge.fits: it is not made of whole FITS blocks, and too large to be mended in memory");
}

// A file in which no layout finds a spectrum is refused by the list in the
// words of the import, never listed as nothing.
TEST_F(Layouts, NoSpectrumIsRefusedByTheListAsByTheImport) {
    FitsMaker(path()).image(FLOAT_IMG, {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8});
    const std::string refusal = "s.fits: no one-dimensional spectrum in it";
    EXPECT_EQ(errorOf([&] { import(); }), refusal);
    EXPECT_EQ(errorOf([&] { importer::listSpectra(path()); }), refusal);
}

// One example of each layout of the table: its identify accepts it and every
// other refuses it, except a layout standing later in the table that also
// accepts it (the earlier one claims it first: the order that matters).
TEST_F(Layouts, EachLayoutIdentifiesItsOwnExample) {
    struct Row {
        std::string_view layout;
        std::function<void(FitsMaker&)> make;
        int hdu;  // the HDU of the example's spectrum
        std::string xUnit;
    };
    const std::vector<double> nine{1, 2, 3, 10, 20, 30, 4000, 5000, 6000};
    const std::vector<Row> rows = {
        {"multispec", [&](FitsMaker& m) {
             m.image(DOUBLE_IMG, {3, 2}, {1, 2, 3, 4, 5, 6})
                 .wat2("wtype=multispec spec1 = \"1 1 0 4000 1 3 0 0 0\" spec2 = \"2 2 0 5000 1 3 0 0 0\"");
         }, 1, "Angstrom"},
        {"wavelength_beside_flux", [](FitsMaker& m) {
             m.image(FLOAT_IMG, {3}, {1, 2, 3}).key("EXTNAME", "FLUX")
                 .image(DOUBLE_IMG, {3}, {400, 401, 402}).key("EXTNAME", "WAVELENGTH").key("XUNITS", "nm");
         }, 1, "Angstrom"},
        {"image_axis", [](FitsMaker& m) { m.image(FLOAT_IMG, {3}, {1, 2, 3}).key("CRVAL1", 400.0).key("CDELT1", 1.0).key("CUNIT1", "nm"); },
         1, "Angstrom"},
        {"pixel_axis", [](FitsMaker& m) { m.image(FLOAT_IMG, {3}, {1, 2, 3}); }, 1, "pixel"},
        {"wavelength_row", [&](FitsMaker& m) { m.image(DOUBLE_IMG, {3, 3}, nine).key("EXTEN0", "Flux, Inverse, Wavelength"); },
         1, "Angstrom"},
        {"log_lambda_rows", [&](FitsMaker& m) { m.image(DOUBLE_IMG, {3, 3}, nine).key("COEFF0", 3.5).key("COEFF1", 0.25); },
         1, "Angstrom"},
        {"named_rows", [&](FitsMaker& m) {
             m.image(DOUBLE_IMG, {3, 3}, nine).key("BANDID1", "spectrum").key("BANDID2", "sky").key("CRVAL1", 100.0).key("CDELT1", 1.0);
         }, 1, "Angstrom"},
        {"x_flux_error_rows", [&](FitsMaker& m) { m.image(FLOAT_IMG, {3, 3}, nine).key("XUNITS", "Microns"); }, 1, "Angstrom"},
        {"rows_on_axis", [](FitsMaker& m) {
             m.image(DOUBLE_IMG, {3, 2}, {1, 2, 3, 4, 5, 6})
                 .key("CTYPE1", "FREQ").key("CUNIT1", "Hz").key("CRVAL1", 1e9).key("CDELT1", 1e6);
         }, 1, "Hz"},
        {"table_columns", [](FitsMaker& m) {
             m.image(BYTE_IMG, {}, {}).table({"VELOCITY", "FLUXDENS"}, 1, {{-5, 5}, {1, 2}}).key("TUNIT1", "km/s");
         }, 2, "km/s"},
        {"table_of_arrays", [](FitsMaker& m) {
             m.image(BYTE_IMG, {}, {}).tableOf({"WAVELENGTH", "FLUX"}, {"2D", "2E"}, 2).cells(1, {5000, 5001, 4000, 4001}).cells(2, {1, 2, 3, 4});
         }, 2, "Angstrom"},
        {"arm_rows", [](FitsMaker& m) {
             m.image(BYTE_IMG, {}, {})
                 .image(DOUBLE_IMG, {3}, {4000, 4001, 4002}).key("EXTNAME", "B_WAVELENGTH").key("BUNIT", "Angstrom")
                 .image(FLOAT_IMG, {3, 2}, {1, 2, 3, 4, 5, 6}).key("EXTNAME", "B_FLUX");
         }, 3, "Angstrom"},
        {"chips", [](FitsMaker& m) {
             m.image(BYTE_IMG, {}, {})
                 .image(FLOAT_IMG, {3, 2}, {1, 2, 3, 4, 5, 6})
                 .image(DOUBLE_IMG, {3, 2}, {6002, 6001, 6000, 4002, 4001, 4000}).key("BUNIT", "Wavelength (Ang)");
         }, 2, "Angstrom"},
    };
    // Where one layout's identify also takes another's example.
    const std::set<std::pair<std::string_view, std::string_view>> later = {
        {"pixel_axis", "wavelength_beside_flux"}, {"pixel_axis", "image_axis"},
        {"named_rows", "wavelength_row"}, {"rows_on_axis", "named_rows"},
    };
    const auto table = importer::fitsLayouts();
    ASSERT_EQ(table.size(), rows.size()) << "one row here for each layout of the table";
    auto place = [&](std::string_view name) {
        for (std::size_t i = 0; i < table.size(); ++i)
            if (table[i].name == name) return i;
        ADD_FAILURE() << name << " is no layout of the table";
        return table.size();
    };
    for (const Row& example : rows) {
        SCOPED_TRACE(example.layout);
        {
            FitsMaker m(path());
            example.make(m);
        }
        auto file = importer::FitsFile::openMemory(get("s.fits"));
        const importer::Header header = file->header(example.hdu);
        const importer::Hdu hdu{*file, example.hdu, file->hdu(example.hdu), header, "", "", std::nullopt, 10000};
        for (const importer::Layout& l : table) {
            const bool overlap = later.count({l.name, example.layout}) != 0;
            EXPECT_EQ(l.identify(hdu), l.name == example.layout || overlap) << l.name;
            if (overlap) {
                EXPECT_GT(place(l.name), place(example.layout)) << l.name;
            }
        }
        const auto list = importer::listSpectra(path());
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list[0].layout, example.layout);
        EXPECT_EQ(list[0].xUnit, example.xUnit);
    }
}

// Survey files put empty fibres first: an entry all 0, not finite, masked
// or of zero weight is listed as holding no data and is never the default.
TEST_F(Layouts, EmptyEntriesAreNeverTheDefault) {
    auto rows = [&](const std::vector<double>& pixels, const std::string& name = "s.fits") {
        FitsMaker(path(name)).image(DOUBLE_IMG, {3, long(pixels.size() / 3)}, pixels).key("CRVAL1", 100.0).key("CDELT1", 1.0);
    };
    rows({0, 0, 0, NaN, NaN, NaN, 0, 7, 0});
    const auto list = importer::listSpectra(path());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[0].noData);
    EXPECT_TRUE(list[1].noData);
    EXPECT_FALSE(list[2].noData);
    const importer::ImportResult r = import();
    EXPECT_EQ(r.points, (Points{{100, 0}, {101, 7}, {102, 0}}));
    EXPECT_EQ(r.notice, "s.fits: it holds 3 spectra; the first 2 hold no data; spectrum 3, the first with data, was "
                        "imported (HDU 1, row 3); --list shows them all, --spectrum N picks the N-th");
    EXPECT_EQ(errorOf([&] { read("s.fits", {{}, 2}); }),
              "s.fits: spectrum 2 holds no data (none of its 3 points is a finite number)");
    EXPECT_EQ(errorOf([&] { read("s.fits", {{}, 1}); }),
              "s.fits: spectrum 1 holds no data (its 3 points are all 0)");
    // Nothing anywhere, or one spectrum of nothing: refused with why.
    rows({0, 0, 0, NaN, NaN, NaN}, "none.fits");
    EXPECT_EQ(errorOf([&] { read("none.fits"); }), "none.fits: no data in it: none of its 2 spectra holds a point that is "
                                                   "finite, not masked, not of zero weight and not 0");
    rows({0, 0, 0}, "zero.fits");
    EXPECT_EQ(errorOf([&] { import("zero.fits"); }), "zero.fits: no data in it (its 3 points are all 0)");
    EXPECT_EQ(errorOf([&] { import("zero.fits", {{}, 1}); }), "zero.fits: no data in it (its 3 points are all 0)");
}

TEST(ApertureText, RunsAndGaps) {
    EXPECT_EQ(importer::aperturesText({22, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}),
              "apertures 1 to 20, 22");
    EXPECT_EQ(importer::aperturesText({7, 3}), "apertures 3, 7");
    EXPECT_EQ(importer::aperturesText({1, 2, 5, 6, 7, 9}), "apertures 1, 2, 5 to 7, 9");
    EXPECT_EQ(importer::aperturesText({5, 5}), "aperture 5");
}

// DESI: per arm a 1-D wavelength image beside rows of flux, weight and mask,
// row r the target of FIBERMAP's row r.
TEST_F(Layouts, ArmRowsBesideTheirWavelengths) {
    {
        FitsMaker m(path());
        m.image(BYTE_IMG, {}, {})
            .tableOf({"TARGETID", "OBJTYPE", "EXPID"}, {"1K", "3A", "1J"}, 2, "FIBERMAP")
            .longs(1, {-2713437, 39627866878511337})
            .strings(2, {"", "TGT"})
            .cells(3, {120, 121})
            .image(DOUBLE_IMG, {3}, {400, 401, 402}).key("EXTNAME", "B_WAVELENGTH").key("BUNIT", "nm")
            .image(FLOAT_IMG, {3, 2}, {1, 2, 3, 4, 5, 6}).key("EXTNAME", "B_FLUX")
            .image(FLOAT_IMG, {3, 2}, {0, 0, 0, 1, 0, 1}).key("EXTNAME", "B_IVAR")
            .image(SHORT_IMG, {3, 2}, {0, 0, 0, 0, 0, 4}).key("EXTNAME", "B_MASK")
            // The red arm overlaps the blue and has no mask.
            .image(DOUBLE_IMG, {2}, {4001, 4003}).key("EXTNAME", "R_WAVELENGTH")
            .image(FLOAT_IMG, {2, 2}, {7, 8, 9, 10}).key("EXTNAME", "R_FLUX")
            .image(FLOAT_IMG, {2, 2}, {1, 1, 1, 1}).key("EXTNAME", "R_IVAR");
    }
    const auto list = importer::listSpectra(path());
    ASSERT_EQ(list.size(), 4u);
    std::vector<std::string> where, object;
    for (const auto& e : list) {
        where.push_back(e.where);
        object.push_back(e.object);
        EXPECT_EQ(e.layout, "arm_rows");
    }
    EXPECT_EQ(where, (std::vector<std::string>{"HDU 4 B_FLUX, arm B, row 1", "HDU 4 B_FLUX, arm B, row 2",
                                               "HDU 8 R_FLUX, arm R, row 1", "HDU 8 R_FLUX, arm R, row 2"}));
    EXPECT_EQ(object[0], "target -2713437, exposure 120");
    EXPECT_EQ(object[1], "target 39627866878511337 TGT, exposure 121");
    EXPECT_TRUE(list[0].noData);
    EXPECT_FALSE(list[1].noData);
    EXPECT_EQ(list[1].points, 1u);
    // Of row 2, the pixel of weight 0 and the masked one are left out.
    const importer::ImportResult r = import();
    EXPECT_EQ(r.points, (Points{{4000, 4}}));
    EXPECT_NE(r.notice.find("the first holds no data; spectrum 2, the first with data, was imported "
                            "(HDU 4 B_FLUX, arm B, row 2)"),
              std::string::npos)
        << r.notice;
    EXPECT_EQ(read("s.fits", {{}, 4}), (Points{{4001, 9}, {4003, 10}}));
    EXPECT_EQ(errorOf([&] { read("s.fits", {{}, 1}); }),
              "s.fits: spectrum 1 holds no data (its 3 points are all masked or of zero weight)");
    // A coadd of one target: flux images of a single row.
    FitsMaker(path("one.fits"))
        .image(BYTE_IMG, {}, {})
        .tableOf({"TARGETID"}, {"1K"}, 1, "FIBERMAP").longs(1, {42})
        .image(DOUBLE_IMG, {2}, {5000, 5001}).key("EXTNAME", "Z_WAVELENGTH")
        .image(FLOAT_IMG, {2, 1}, {3, 4}).key("EXTNAME", "Z_FLUX")
        .image(FLOAT_IMG, {2, 1}, {0, 1}).key("EXTNAME", "Z_IVAR");
    const auto one = importer::listSpectra(path("one.fits"));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].where, "HDU 4 Z_FLUX, arm Z, row 1");
    EXPECT_EQ(one[0].object, "target 42");
    EXPECT_EQ(read("one.fits"), (Points{{5001, 4}}));
    // Its one target of no weight anywhere: refused.
    FitsMaker(path("none.fits"))
        .image(BYTE_IMG, {}, {})
        .image(DOUBLE_IMG, {2}, {5000, 5001}).key("EXTNAME", "Z_WAVELENGTH")
        .image(FLOAT_IMG, {2, 1}, {3, 4}).key("EXTNAME", "Z_FLUX")
        .image(FLOAT_IMG, {2, 1}, {0, 0}).key("EXTNAME", "Z_IVAR");
    EXPECT_EQ(errorOf([&] { import("none.fits"); }),
              "none.fits: no points in it (its 2 points are all masked or of zero weight)");
}

// APOGEE visits: chips stored red to blue, each falling, beside an image of
// the wavelength of every pixel; errors and masks of the same shape between.
TEST_F(Layouts, ChipsBesideAWavelengthForEveryPixel) {
    auto make = [&](long width, const std::vector<double>& starts, double step, const std::string& name) {
        std::vector<double> flux, waves;
        for (std::size_t c = 0; c < starts.size(); ++c)
            for (long i = 0; i < width; ++i) {
                flux.push_back(double(c + 1));
                waves.push_back(starts[c] - step * double(i));
            }
        const long rows = long(starts.size());
        FitsMaker(path(name))
            .image(BYTE_IMG, {}, {})
            .image(FLOAT_IMG, {width, rows}, flux)
            .image(FLOAT_IMG, {width, rows}, std::vector<double>(flux.size(), 0.1))
            .image(LONG_IMG, {width, rows}, std::vector<double>(flux.size(), 0))
            .image(DOUBLE_IMG, {width, rows}, waves).key("BUNIT", "Wavelength (Ang)")
            .image(FLOAT_IMG, {width, rows}, flux);
    };
    make(3, {16900, 16400, 15900}, 10, "visit.fits");
    const auto list = importer::listSpectra(path("visit.fits"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].where, "HDU 2, 3 chips");
    EXPECT_EQ(list[0].layout, "chips");
    const importer::ImportResult r = import("visit.fits");
    EXPECT_EQ(r.points, (Points{{15880, 3}, {15890, 3}, {15900, 3}, {16380, 2}, {16390, 2}, {16400, 2},
                                {16880, 1}, {16890, 1}, {16900, 1}}));
    EXPECT_EQ(r.notice, "visit.fits: its 3 chips joined into one spectrum\n"
                        "visit.fits: its x values fall: written in rising order");
    // Chips of an odd length averaged 2 to 1: each chip's last block is its
    // own, none straddles a gap (each chip's flux is its number).
    make(3001, {16900, 16400, 15900, 15400}, 0.01, "long.fits");
    const importer::ImportResult big = import("long.fits");
    ASSERT_EQ(big.points.size(), 4u * 1501u);
    for (const Point& p : big.points) {
        const int chip = int(std::lround(p.inten));
        ASSERT_EQ(p.inten, chip) << p.wave;
        const double top = 16900 - 500.0 * (chip - 1);
        EXPECT_TRUE(p.wave <= top && p.wave >= top - 30.0) << p.wave << " of chip " << chip;
    }
    // Rows that overlap are an echelle's orders: an entry each.
    make(3, {6000, 5995, 5990}, 4, "orders.fits");
    const auto orders = importer::listSpectra(path("orders.fits"));
    ASSERT_EQ(orders.size(), 3u);
    EXPECT_EQ(orders[2].where, "HDU 2, row 3");
    EXPECT_EQ(read("orders.fits", {{}, 2}), (Points{{5995, 2}, {5991, 2}, {5987, 2}}));
}

}  // namespace
}  // namespace qvix::test
