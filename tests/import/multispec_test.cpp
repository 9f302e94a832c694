// IRAF multispec images made with CFITSIO: each dispersion type and function,
// the redshift term, the choice of aperture and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "fits_maker.h"
#include "import/import.h"
#include "support/temp_drive.h"

namespace qvix::test {
namespace {

// Each test calls make and then read on the same path, m.fits under root. Tests that loop over
// cases rewrite that file every time, so a case must call make before it reads.
class Multispec : public TempDrive {
protected:
    std::string path() { return (root / "m.fits").string(); }
    // Two rows of four pixels, 1..4 and 5..8, under the given WAT2 string.
    void make(const std::string& wat2, std::vector<long> naxes = {4, 2}) {
        std::vector<double> pixels;
        long n = 1;
        // The pixel count is the product of all axes and pixel k holds the value k, first axis
        // fastest, so an intensity alone tells which row and band it came from.
        for (long a : naxes) n *= a;
        for (long k = 1; k <= n; ++k) pixels.push_back(double(k));
        FitsMaker m(path());
        m.image(DOUBLE_IMG, naxes, pixels).wat2(wat2);
    }
    // Without an aperture the choice of row is left to the importer; the tests below expect the
    // first row then.
    importer::RawSpectrum read(std::optional<int> aperture = std::nullopt) {
        return importer::readSpectrum(path(), aperture);
    }
};

// n runs from -1 to 1 over pixels 1 to 4.
double norm(double p) { return (p - 2.5) / 1.5; }

// One row of the table: the text inside the quotes of spec1, and w, the expected wavelength at a
// pixel counted from 1, worked out here independently of the importer.
struct DispersionCase {
    const char* name;
    const char* spec;
    std::function<double(double)> w;
};

TEST_F(Multispec, EachDispersionTypeAndFunction) {
    // The redshift divides the finished wavelength by 1 + z, after any power of ten or weighted
    // sum. In the last case pixel 4 gives 0.25 * 4110 + 0.75 * 4900 = 4702.5, and 4702.5 / 1.5 =
    // 3135.
    const std::vector<DispersionCase> cases = {
        {"linear", "1 1 0 5000 2 4 0 0 0", [](double p) { return 5000 + 2 * (p - 1); }},
        {"linear, redshift 1", "1 1 0 5000 2 4 1 0 0", [](double p) { return (5000 + 2 * (p - 1)) / 2; }},
        {"log-linear", "1 1 1 3.5 0.01 4 0 0 0", [](double p) { return std::pow(10.0, 3.5 + 0.01 * (p - 1)); }},
        {"log-linear, redshift 0.5", "1 1 1 3.5 0.01 4 0.5 0 0",
         [](double p) { return std::pow(10.0, 3.5 + 0.01 * (p - 1)) / 1.5; }},
        {"Chebyshev", "1 1 2 0 0 4 0 0 0 1 10 1 4 1 4 6000 20 3 0.5",
         [](double p) {
             // At pixel 4, n is 1 and every polynomial is 1, giving 10 + 6000 + 20 + 3 + 0.5 =
             // 6033.5.
             const double n = norm(p);
             return 10 + 6000 + 20 * n + 3 * (2 * n * n - 1) + 0.5 * (4 * n * n * n - 3 * n);
         }},
        {"Legendre", "1 1 2 0 0 4 0 0 0 1 10 2 4 1 4 6000 20 3 0.5",
         [](double p) {
             // Same coefficients as the Chebyshev case. Both bases agree at n = -1 and 1, so only
             // pixels 2 and 3 tell them apart: at pixel 2, n is -1/3 and the second-order term is
             // -1 here but -7/3 there.
             const double n = norm(p);
             return 10 + 6000 + 20 * n + 3 * (3 * n * n - 1) / 2 + 0.5 * (5 * n * n * n - 3 * n) / 2;
         }},
        // Knot values 10, 20, 40 at pixels 1, 2.5 and 4, joined by straight lines.
        {"linear spline", "1 1 2 0 0 4 0 0 0 1 0 4 2 1 4 10 20 40",
         [](double p) { return p <= 2.5 ? 10 + (p - 1) / 1.5 * 10 : 20 + (p - 2.5) / 1.5 * 20; }},
        // Coefficients rising by one reproduce a straight line: 6 (s + 1).
        {"cubic spline", "1 1 2 0 0 4 0 0 0 1 0 3 1 1 4 0 1 2 3", [](double p) { return 6 * ((p - 1) / 3 + 1); }},
        {"two weighted functions, redshift 0.5", "1 1 2 0 0 4 0.5 0 0 0.25 100 1 2 1 4 4000 10 0.75 -100 2 1 1 4 5000",
         [](double p) { return (0.25 * (100 + 4000 + 10 * norm(p)) + 0.75 * (-100 + 5000)) / 1.5; }},
    };
    for (const DispersionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The second row has its own valid dispersion, with wavelengths 1 to 4 and intensities 5
        // to 8, so reading the wrong row fails on both.
        make(std::string("wtype=multispec spec1 = \"") + c.spec + "\" spec2 = \"2 2 0 1 1 4 0 0 0\"");
        const importer::RawSpectrum r = read();
        // Must be an ASSERT, since the loop below indexes four points.
        ASSERT_EQ(r.points.size(), 4u);
        for (int p = 1; p <= 4; ++p) {
            // The tolerance is relative, about 5e-11 at 5000, which leaves room for rounding only.
            EXPECT_NEAR(r.points[p - 1].wave, c.w(p), std::fabs(c.w(p)) * 1e-14) << "pixel " << p;
            EXPECT_EQ(r.points[p - 1].inten, p);
        }
    }
}

TEST_F(Multispec, ApertureNumberPicksTheRow) {
    // Apertures 7 and 3 match neither their row numbers nor ascending order, so a lookup by row
    // position would fail.
    make("wtype=multispec spec1 = \"7 1 0 100 1 4 0 0 0\" spec2 = \"3 1 0 200 1 3 0 0 0\"");
    using P = importer::Point;
    EXPECT_EQ(read().points, (std::vector<P>{{100, 1}, {101, 2}, {102, 3}, {103, 4}}));
    EXPECT_EQ(read(7).points, read().points);
    // nw 3: the row's fourth pixel is not part of the spectrum.
    EXPECT_EQ(read(3).points, (std::vector<P>{{200, 5}, {201, 6}, {202, 7}}));
    // The message lists the apertures in ascending order, not in row order.
    EXPECT_EQ(errorOf([&] { read(1); }), "m.fits: no aperture 1 in it: it holds apertures 3, 7");
}

TEST_F(Multispec, BlankAtTheEndOfACardStillSeparates) {
    // The blank after "5000" is the 68th character of the first card, which
    // the card leaves out; joined without it, w1 would read 50002.
    const std::string head = "wtype=multispec", spec = "spec1 = \"1 1 0 5000";
    // Pads with 33 blanks so that "5000" ends at index 66 and the separating blank falls at index
    // 67.
    const std::string text = head + std::string(67 - head.size() - spec.size(), ' ') + spec + " 2 4 0 0 0\"";
    // Guards the setup: if the strings change length, the blank moves off the card's end and the
    // test would no longer cover this case.
    ASSERT_EQ(text[67], ' ');
    make(text);
    EXPECT_EQ(read().points.front().wave, 5000);
    EXPECT_EQ(read().points.back().wave, 5006);
}

TEST_F(Multispec, ThirdAxisTakesTheFirstBand) {
    // Sixteen pixels in two bands: row 2 holds 5 to 8 in the first band and 13 to 16 in the
    // second.
    make("wtype=multispec spec1 = \"1 1 0 10 1 4 0 0 0\" spec2 = \"2 1 0 20 1 4 0 0 0\"", {4, 2, 2});
    using P = importer::Point;
    EXPECT_EQ(read(2).points, (std::vector<P>{{20, 5}, {21, 6}, {22, 7}, {23, 8}}));
}

TEST_F(Multispec, Refusals) {
    struct Case {
        const char* wat2;
        std::string message;
    };
    // Each message built on this prefix supplies its own closing parenthesis.
    const std::string damaged = "m.fits: the multispec keywords are damaged (";
    const std::vector<Case> cases = {
        {"spec1 = \"1 1 3 0 0 4 0 0 0\"", "m.fits: dispersion type 3 is not one the program knows"},
        {"spec1 = \"1 1 -1 0 0 4 0 0 0\"",
         "m.fits: dispersion type -1 (not dispersion calibrated) is not one the program knows"},
        {"spec1 = \"1 1 2 0 0 4 0 0 0 1 0 5 4 1 2 3 4\"",
         "m.fits: dispersion function type 5 (pixel coordinate array) is not one the program knows"},
        {"spec1 = \"1 1 2 0 0 4 0 0 0 1 0 6 2 0 1 1 2 2\"",
         "m.fits: dispersion function type 6 (sampled coordinate array) is not one the program knows"},
        {"spec1 = \"1 1 2 0 0 4 0 0 0 1 0 1 3 1 4 10 20\"", damaged + "a dispersion ends early)"},
        {"spec1 = \"1 1 2 0 0 4 0 0 0 1 0 1 1 4 4 10\"", damaged + "a function's range is empty)"},
        {"spec1 = \"1 1 2 0 0 4 0 0 0\"", damaged + "a non-linear dispersion without functions)"},
        {"spec1 = \"1 1 0 x 1 4 0 0 0\"", damaged + "\"x\" is not a number)"},
        {"spec1 = \"1 1 0 0 1 4 -1 0 0\"", damaged + "the redshift term is -1)"},
        {"spec1 = \"1 1 0 0 1 4 0 0 0", damaged + "\"spec1\" is cut short)"},
        {"spec2 = \"1 1 0 0 1 4 0 0 0\"", damaged + "no dispersion for its first row)"},
        {"spec1 = \"1 1 0 0 1 4 0 0 0\" spec9 = \"9 1 0 0 1 4 0 0 0\"", damaged + "spec9 names a row the image does not have)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wat2);
        make(std::string("wtype=multispec ") + c.wat2);
        // Only the spec9 case asks for an aperture, the one its stray keyword names. The empty
        // optional gives both branches of the conditional one type.
        EXPECT_EQ(errorOf([&] { read(c.message.find("spec9") != std::string::npos ? 9 : std::optional<int>{}); }),
                  c.message);
    }
}

}  // namespace
}  // namespace qvix::test
