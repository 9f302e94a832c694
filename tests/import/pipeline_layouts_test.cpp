// Layouts of pipelines that store what a WCS would hold in their own
// keywords or column names, each made with CFITSIO as the producer's
// documentation describes it, the wavelengths computed by hand; and the sky
// image, which is refused.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "fits_maker.h"
#include "import/import.h"
#include "support/temp_drive.h"

namespace qvix::test {
namespace {

using importer::Point;
using Points = std::vector<Point>;
const double NaN = std::numeric_limits<double>::quiet_NaN();

class PipelineLayouts : public TempDrive {
protected:
    std::string path(const std::string& name = "s.fits") { return (root / name).string(); }
    Points read(const std::string& name = "s.fits", importer::SpectrumChoice choice = {}) {
        return importer::readSpectrum(path(name), choice).points;
    }
    std::string refusal(const std::string& name = "s.fits") {
        return errorOf([&] { importer::importSpectrum(path(name)); });
    }
};

// A 1-D image of 3 pixels whose model, evaluated at the pixel index from 0,
// is c0 + c1 F1(x) + c2 F2(x) + c3 F3(x) with c = 5000, 2, 0.5, 0.25.
void goodman(const std::string& path, const char* function, const std::function<void(FitsMaker&)>& more = {}) {
    FitsMaker m(path);
    m.image(FLOAT_IMG, {3}, {7, 8, 9})
        .key("GSP_FUNC", function).intKey("GSP_ORDR", 3).intKey("GSP_NPIX", 3)
        .key("GSP_C000", 5000.0).key("GSP_C001", 2.0).key("GSP_C002", 0.5).key("GSP_C003", 0.25);
    if (more) more(m);
}

TEST_F(PipelineLayouts, FittedModelInThePipelinesOwnKeywords) {
    struct Case {
        const char* function;
        std::vector<double> x;  // at pixels 0, 1, 2
    };
    // T2 = 2x^2 - 1, T3 = 4x^3 - 3x: -1, 1, 7 and 0, 1, 26.
    // P2 = (3x^2 - 1)/2, P3 = (5x^3 - 3x)/2: -0.5, 1, 5.5 and 0, 1, 17.
    const std::vector<Case> cases = {
        {"Chebyshev1D", {5000 - 0.5, 5000 + 2 + 0.5 + 0.25, 5000 + 4 + 0.5 * 7 + 0.25 * 26}},
        {"Legendre1D", {5000 - 0.25, 5000 + 2 + 0.5 + 0.25, 5000 + 4 + 0.5 * 5.5 + 0.25 * 17}},
        {"Polynomial1D", {5000, 5000 + 2 + 0.5 + 0.25, 5000 + 4 + 0.5 * 4 + 0.25 * 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        goodman(path(), c.function);
        EXPECT_EQ(read(), (Points{{c.x[0], 7}, {c.x[1], 8}, {c.x[2], 9}}));
        const auto list = importer::listSpectra(path());
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].layout, "fitted_model");
        EXPECT_EQ(list[0].xUnit, "Angstrom");
    }
    // GSP_NPIX short of the image: the pixels the model covers.
    goodman(path("npix.fits"), "Polynomial1D", [](FitsMaker& m) { m.intKey("GSP_NPIX", 2); });
    EXPECT_EQ(read("npix.fits"), (Points{{5000, 7}, {5002.75, 8}}));
    // A dispersion WCS in the same header wins.
    goodman(path("wcs.fits"), "Chebyshev1D", [](FitsMaker& m) { m.key("CRVAL1", 6000.0).key("CDELT1", 1.0); });
    EXPECT_EQ(read("wcs.fits"), (Points{{6000, 7}, {6001, 8}, {6002, 9}}));
    // Any other model is refused by its name, as is a model cut short.
    goodman(path("spline.fits"), "Spline1D");
    EXPECT_EQ(refusal("spline.fits"), "spline.fits: its wavelength model GSP_FUNC = 'Spline1D' is none the "
                                      "import reads (Chebyshev1D, Legendre1D, Polynomial1D)");
    goodman(path("short.fits"), "Chebyshev1D", [](FitsMaker& m) { m.intKey("GSP_ORDR", 4); });
    EXPECT_EQ(refusal("short.fits"), "short.fits: its keyword GSP_C004 is missing");
}

// Two orders of 3 pixels and degree 2: order o's coefficients are
// COEFF LL(3o), LL(3o+1), LL(3o+2), at the pixel index from 0.
void harps(const std::string& path, const std::function<void(FitsMaker&)>& more = {}) {
    FitsMaker m(path);
    m.image(FLOAT_IMG, {3, 2}, {1, 2, 3, 4, 5, 6}).intKey("HIERARCH ESO DRS CAL TH DEG LL", 2);
    const double c[] = {6000, 0.5, 0.25, 5000, -1, 0};
    for (int k = 0; k < 6; ++k) m.key(("HIERARCH ESO DRS CAL TH COEFF LL" + std::to_string(k)).c_str(), c[k]);
    if (more) more(m);
}

TEST_F(PipelineLayouts, EchelleOrdersByThePipelinesCoefficients) {
    harps(path());
    EXPECT_EQ(read(), (Points{{6000, 1}, {6000.75, 2}, {6002, 3}}));
    EXPECT_EQ(read("s.fits", {{}, 2}), (Points{{5000, 4}, {4999, 5}, {4998, 6}}));
    const auto list = importer::listSpectra(path());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].where, "HDU 1, row 2");
    EXPECT_EQ(list[1].layout, "drs_orders");
    EXPECT_EQ(list[1].xUnit, "Angstrom");
    const importer::ImportResult second = importer::importSpectrum(path(), {{}, 2});
    EXPECT_EQ(second.points, (Points{{4998, 6}, {4999, 5}, {5000, 4}}));
    // A dispersion WCS in the same header wins.
    harps(path("wcs.fits"), [](FitsMaker& m) { m.key("CRVAL1", 100.0).key("CDELT1", 1.0); });
    EXPECT_EQ(read("wcs.fits"), (Points{{100, 1}, {101, 2}, {102, 3}}));
    // A coefficient missing for an order.
    FitsMaker(path("cut.fits"))
        .image(FLOAT_IMG, {3, 2}, {1, 2, 3, 4, 5, 6}).intKey("HIERARCH ESO DRS CAL TH DEG LL", 0)
        .key("HIERARCH ESO DRS CAL TH COEFF LL0", 6000.0);
    EXPECT_EQ(refusal("cut.fits"),
              "cut.fits: its keyword HIERARCH ESO DRS CAL TH COEFF LL1 is missing (the wavelengths of row 2)");
}

TEST_F(PipelineLayouts, TableColumnsNamedByOrderAndTrace) {
    // A table per detector, a pixel a row, wavelengths in nm.
    FitsMaker(path())
        .image(BYTE_IMG, {}, {}).key("OBJECT", "WASP-76")
        .tableOf({"02_01_SPEC", "02_01_ERR", "02_01_WL", "03_01_SPEC", "03_01_ERR", "03_01_WL"},
                 {"1D", "1D", "1D", "1D", "1D", "1D"}, 2, "CHIP1.INT1")
        .cells(1, {1, 2}).cells(2, {0.1, 0.1}).cells(3, {1000.5, 1001})
        .cells(4, {3, NaN}).cells(5, {0.1, 0.1}).cells(6, {1100, 1100.5})
        .tableOf({"02_02_WL", "02_02_SPEC"}, {"1D", "1D"}, 2, "CHIP2.INT1")
        .cells(1, {1200, 1200.5}).cells(2, {5, 6});
    const auto list = importer::listSpectra(path());
    ASSERT_EQ(list.size(), 3u);
    const std::vector<std::string> where = {"HDU 2 CHIP1.INT1, order 2, trace 1", "HDU 2 CHIP1.INT1, order 3, trace 1",
                                            "HDU 3 CHIP2.INT1, order 2, trace 2"};
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].where, where[i]);
        EXPECT_EQ(list[i].layout, "order_trace_columns");
        EXPECT_EQ(list[i].object, "WASP-76");
    }
    EXPECT_EQ(list[1].points, 1u);
    EXPECT_EQ(read(), (Points{{10005, 1}, {10010, 2}}));
    const importer::ImportResult third = importer::importSpectrum(path(), {{}, 3});
    EXPECT_EQ(third.points, (Points{{12000, 5}, {12005, 6}}));
    EXPECT_EQ(third.notice, "s.fits: wavelengths converted from nm to Angstrom");
}

TEST_F(PipelineLayouts, SkyImagesAreRefused) {
    struct Case {
        const char* axis1;
        const char* axis2;
        std::vector<long> shape;
    };
    const std::vector<Case> skies = {
        {"RA---TAN", "DEC--TAN", {3, 2}}, {"GLON-CAR", "GLAT-CAR", {3, 2}}, {"ELON-SIN", "ELAT-SIN", {3, 2}},
        {"DEC--TAN", "RA---TAN", {3, 2}}, {"RA", "DEC", {3, 2}},
        {"RA---SIN", "DEC--SIN", {3, 2, 1, 1}},  // a radio image's frequency and Stokes axes
    };
    for (const Case& c : skies) {
        SCOPED_TRACE(c.axis1);
        FitsMaker(path())
            .image(FLOAT_IMG, c.shape, {1, 2, 3, 4, 5, 6})
            .key("CTYPE1", c.axis1).key("CRVAL1", 10.0).key("CDELT1", -1e-4)
            .key("CTYPE2", c.axis2).key("CRVAL2", -5.0).key("CDELT2", 1e-4);
        EXPECT_EQ(refusal(), "s.fits: a sky image, not a spectrum");
        EXPECT_EQ(errorOf([&] { importer::listSpectra(path()); }), "s.fits: a sky image, not a spectrum");
    }
    // One celestial axis beside a wavelength axis is no picture of the sky.
    FitsMaker(path("slit.fits"))
        .image(FLOAT_IMG, {3, 2}, {1, 2, 3, 4, 5, 6})
        .key("CTYPE1", "WAVE").key("CRVAL1", 5000.0).key("CDELT1", 1.0).key("CTYPE2", "DEC--TAN");
    EXPECT_EQ(read("slit.fits"), (Points{{5000, 1}, {5001, 2}, {5002, 3}}));
}

}  // namespace
}  // namespace qvix::test
