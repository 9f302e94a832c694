/*
 * Draws whole charts on a temporary drive and checks the axis calibration, the map from columns to
 * data lines, the pixels and the saved image. The fixture writes the data file and the template,
 * draw() turns a raised error into text, and working() loads the saved image back. State lives as
 * long as one test, so some tests plant values first to see which of them a draw replaces. The
 * closing tests check the probe's readings on hand-made state, without drawing.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "chart/chart.h"
#include "raster/font.h"
#include "support/temp_drive.h"
#include "textforms/textforms.h"

namespace qvix {
namespace {

using test::errorOf;

// The template is green because the chart draws in black and white, so a pixel that is still green
// was not touched.
constexpr Rgb Black{0, 0, 0}, White{255, 255, 255}, Green{0, 128, 0};

// Gives the shortest text that reads back as the same double, so the data file loses nothing of
// the test's values.
std::string number(double v) {
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// An 800x480 template filled with green, in a palette or a true-colour format.
Bitmap makeTemplate(int bitCount) {
    Bitmap b = bitCount == 8 ? Bitmap::make(800, 480, 8, {Green, Black, White}) : Bitmap::make(800, 480, bitCount);
    // The raw value suits the bitmap's own depth, so one loop fills both formats.
    const std::uint32_t raw = b.encodeColor(Green);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) b.setPixel(x, y, raw);
    return b;
}

// One store, chart state and picture serve all draws of a test: a second draw starts from what the
// first left behind, while the next test gets a new fixture.
class Chart : public test::TempDrive {
protected:
    void SetUp() override {
        TempDrive::SetUp();
        store->allocateLineStore();
    }

    // Writes one line per wavelength; intens must be at least as long as waves.
    void data(const std::vector<double>& waves, const std::vector<double>& intens) {
        std::string f;
        for (std::size_t i = 0; i < waves.size(); ++i) f += number(waves[i]) + " " + number(intens[i]) + "\r\n";
        put("QVIX/F.txt", f);
    }
    // Keeps the template in memory as well, as the background against which the saved image is
    // compared.
    void useTemplate(int bitCount = 24) {
        templ = makeTemplate(bitCount);
        templ.save(TemplatePath);
    }
    // Writes the data and a 24-bit template, draws, and returns the error.
    std::string chartOf(const std::vector<double>& waves, const std::vector<double>& intens, double ceiling,
                        std::string_view sep = ".") {
        data(waves, intens);
        // A template the test has already chosen, such as the 8-bit one, is kept.
        if (templ.empty()) useTemplate();
        return draw(ceiling, sep);
    }
    std::string draw(double ceiling, std::string_view sep = ".") {
        return errorOf([&] { DRAW_CHART(ceiling, *store, b1, b2, *chart, picture, sep); });
    }
    bool saved() { return exists("QVIX/initialBMPX.bmp"); }
    Bitmap working() { return Bitmap::load(WorkingImagePath); }

    std::unique_ptr<SpectrumStore> store = std::make_unique<SpectrumStore>();
    std::unique_ptr<ChartState> chart = std::make_unique<ChartState>();
    std::int32_t b1 = 0, b2 = 0;
    Picture picture;
    Bitmap templ;
};

// Whether the text drawn at (x, y) on the template is what `img` shows in the
// box of columns x0..x1-1, rows y0..y1-1.
bool shows(const Bitmap& img, const Bitmap& templ, int x, int y, const std::string& text, int x0, int y0, int x1,
           int y1) {
    // The text goes onto a copy of the template, so a match requires the right background around
    // the letters too, and nothing else drawn in the box.
    Bitmap ref = templ;
    Canvas c;
    c.reset();
    c.textOut(ref, x, y, text);
    for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx)
            if (img.color(xx, yy) != ref.color(xx, yy)) return false;
    return true;
}

// The y label j on its own: columns 0..29 and the 40 rows from its top.
bool yLabelShows(const Bitmap& img, const Bitmap& templ, int j, const std::string& text) {
    // Label j starts 5 rows above its tick, which lies on row 10 + 40 * j.
    const int y = 5 + 40 * j;
    return shows(img, templ, 1, y, text, 0, y, 30, std::min(y + 40, img.height()));
}

class ChartLayout : public Chart, public ::testing::WithParamInterface<int> {};

TEST_P(ChartLayout, SpectrumFrom350To1050) {
    useTemplate(GetParam());
    // Both inner points map exactly halfway between two columns.
    ASSERT_EQ(chartOf({350, 700, 1050}, {50, 100, 50}, 100), "(no error)");
    // A span of 700 takes step 100. The first tick is trunc(350 / 100) = 3 and the last trunc(1050
    // / 100) + 1 = 11. Their 8 intervals share 750 columns, 93 whole columns each, so the axis
    // ends at 40 + 8 * 93 = 784.
    const ChartState& c = *chart;
    EXPECT_EQ(c.TickStep, 100);
    EXPECT_EQ(c.FirstTick, 3);
    EXPECT_EQ(c.LastTick, 11);
    EXPECT_EQ(c.TickSpacing, 93);
    EXPECT_EQ(c.AxisX0, 40);
    EXPECT_EQ(c.AxisX1, 784);
    EXPECT_EQ(c.AxisWidth, 744);
    EXPECT_EQ(c.AxisStart, 300);
    EXPECT_EQ(c.AxisEnd, 1100);
    EXPECT_EQ(c.AxisRange, 800);
    EXPECT_EQ(c.FirstTickLabel, 300);
    EXPECT_EQ(c.LastTickLabel, 1100);
    EXPECT_EQ(c.YTop, 100);
    // The store holds the intensities divided by the ceiling after a draw: 100 / 100 and 50 / 100.
    EXPECT_EQ(store->Inten[2], 1.0);
    EXPECT_EQ(store->Inten[3], 0.5);
    EXPECT_EQ(b1, 1);
    EXPECT_EQ(b2, 3);
    // 350 lies at 40 + 50 * 744 / 800 = 86.5 and 1050 at 737.5; ties go to the even column, 86 and
    // 738.
    EXPECT_EQ((std::vector<int>{c.PixX[1], c.PixX[2], c.PixX[3]}), (std::vector<int>{86, 412, 738}));
    // Rows run from 410 for zero up to 10 for the ceiling, so 0.5 gives 410 - 200 = 210.
    EXPECT_EQ((std::vector<int>{c.PixY[1], c.PixY[2], c.PixY[3]}), (std::vector<int>{210, 10, 210}));
    // A column belongs to the last point at or left of it, and the columns before the first point
    // go to that point.
    for (int col = 1; col <= 1000; ++col) {
        const int want = col < 412 ? 1 : col < 738 ? 2 : 3;
        ASSERT_EQ(c.ColumnLine[col], want) << "column " << col;
    }

    const Bitmap img = working();
    EXPECT_EQ(img.bitCount(), GetParam());
    EXPECT_EQ(img.width(), 800);
    EXPECT_EQ(img.height(), 480);
    if (GetParam() == 8) {
        EXPECT_EQ(img.palette(), templ.palette());
    }
    for (int k = 0; k <= 8; ++k) {
        const int px = 40 + 93 * k;
        for (int y = 411; y <= 420; ++y) EXPECT_EQ(img.color(px, y), Black) << px << "," << y;
        // The pixels just below and just right of the tick are still template, so the tick is ten
        // rows long and one column wide.
        EXPECT_EQ(img.color(px, 421), Green) << px;
        EXPECT_EQ(img.color(px + 1, 415), Green) << px;
        EXPECT_TRUE(shows(img, templ, px - 10, 430, std::to_string(300 + 100 * k), px - 10, 430, px + 20, 450))
            << px;
    }
    // The frame outline, its white inside under the spectrum, the template around it.
    for (int x = 40; x <= 799; ++x) {
        EXPECT_EQ(img.color(x, 10), Black) << x;
        EXPECT_EQ(img.color(x, 410), Black) << x;
        for (int y = 0; y < 10; ++y) ASSERT_EQ(img.color(x, y), Green) << x << "," << y;
    }
    for (int y = 10; y <= 410; ++y) {
        EXPECT_EQ(img.color(40, y), Black) << y;
        EXPECT_EQ(img.color(799, y), Black) << y;
    }
    // The lowest point lies on row 210, so the polyline cannot reach the rows below it.
    for (int y = 211; y <= 409; ++y)
        for (int x = 41; x <= 798; ++x) ASSERT_EQ(img.color(x, y), White) << x << "," << y;
    for (int y = 0; y < 430; ++y) EXPECT_EQ(img.color(799, y), y >= 10 && y <= 410 ? Black : Green) << y;
    // The polyline passes through its points but leaves out the last one.
    EXPECT_EQ(img.color(86, 210), Black);
    EXPECT_EQ(img.color(575, 110), Black);  // halfway down the second segment
    EXPECT_EQ(img.color(738, 210), White);
    // y ticks and labels.
    for (int j = 0; j <= 10; ++j) {
        for (int x = 31; x <= 40; ++x) EXPECT_EQ(img.color(x, 10 + 40 * j), Black) << j;
        EXPECT_EQ(img.color(30, 10 + 40 * j), Green) << j;
    }
    EXPECT_TRUE(yLabelShows(img, templ, 0, "100"));
    EXPECT_TRUE(yLabelShows(img, templ, 3, "70"));
    EXPECT_TRUE(yLabelShows(img, templ, 10, "0"));

    // What the image control shows is what was saved.
    ASSERT_TRUE(picture.bitmap.has_value());
    EXPECT_EQ(picture.bitmap->encode(), img.encode());
}

// The values are bits per pixel, handed to useTemplate().
INSTANTIATE_TEST_SUITE_P(Depths, ChartLayout, ::testing::Values(8, 24));

struct SpanCase {
    double span, step;
};

// The step depends on last minus first wavelength: 10 up to and including 100, 50 below 600, 100
// below 2000, and 200 from there on. A falling spectrum has a negative span and gets 10.
TEST_F(Chart, TickStepFollowsTheDataSpan) {
    const SpanCase cases[] = {{0, 10},         {99.5, 10},  {100, 10},   {100.5, 50},  {199.5, 50},
                              {200, 50},       {599.5, 50}, {600, 100},  {1999.5, 100}, {2000, 200},
                              {2000.5, 200},   {-5000, 10}};
    useTemplate();
    for (const SpanCase& k : cases) {
        SCOPED_TRACE("span " + number(k.span));
        ASSERT_EQ(chartOf({10000, 10000 + k.span / 2, 10000 + k.span}, {1, 2, 1}, 2), "(no error)");
        EXPECT_EQ(chart->TickStep, k.step);
    }
}

struct RangeCase {
    std::vector<double> waves;
    double step;
    std::int32_t first, last;
    double start, end;
};

// The first tick is trunc(first / step) and the last trunc(last / step) + 1. For 300 to 1000 with
// step 100 that gives 3 and 11, and for -250 to -50 with step 50 it gives -5 and 0.
TEST_F(Chart, TickRangeFromFirstAndLastWavelength) {
    const RangeCase cases[] = {
        {{350, 1050}, 100, 3, 11, 300, 1100},
        {{300, 1000}, 100, 3, 11, 300, 1100},  // an exact multiple still gets a tick beyond it
        {{19, 15, 11}, 10, 1, 2, 10, 20},      // descending within one step
        {{-250, -50}, 50, -5, 0, -250, 0},     // truncated toward zero
        {{1234.5, 1234.5}, 10, 123, 124, 1230, 1240},
    };
    useTemplate();
    for (const RangeCase& k : cases) {
        SCOPED_TRACE("from " + number(k.waves.front()) + " to " + number(k.waves.back()));
        // The intensities are all equal to the ceiling, since only the horizontal axis matters
        // here.
        ASSERT_EQ(chartOf(k.waves, std::vector<double>(k.waves.size(), 1.0), 1), "(no error)");
        EXPECT_EQ(chart->TickStep, k.step);
        EXPECT_EQ(chart->FirstTick, k.first);
        EXPECT_EQ(chart->LastTick, k.last);
        EXPECT_EQ(chart->AxisStart, k.start);
        EXPECT_EQ(chart->AxisEnd, k.end);
        EXPECT_EQ(chart->AxisRange, k.end - k.start);
        EXPECT_EQ(chart->FirstTickLabel, k.start);
        EXPECT_EQ(chart->LastTickLabel, k.end);
    }
}

// Ticks 50 and 51 leave a single interval, which takes all 750 columns. The point lies on the
// first tick and, being equal to the ceiling, on the top row.
TEST_F(Chart, SinglePointSpansTwoTicks) {
    ASSERT_EQ(chartOf({500}, {7}, 7), "(no error)");
    EXPECT_EQ(chart->TickStep, 10);
    EXPECT_EQ(chart->TickSpacing, 750);
    EXPECT_EQ(chart->AxisX0, 40);
    EXPECT_EQ(chart->AxisX1, 790);
    EXPECT_EQ(chart->AxisWidth, 750);
    EXPECT_EQ(chart->PixX[1], 40);
    EXPECT_EQ(chart->PixY[1], 10);
    // Column 0 is not part of the map, which begins at 1.
    for (int col = 0; col <= 1000; ++col) ASSERT_EQ(chart->ColumnLine[col], col == 0 ? 0 : 1) << col;
    const Bitmap img = working();
    for (int px : {40, 790}) EXPECT_EQ(img.color(px, 415), Black) << px;
    EXPECT_EQ(img.color(415, 415), Green);
}

TEST_F(Chart, DescendingDataWithinOneStep) {
    // The ticks are 10 and 20, 750 columns apart, so 19 lies at 40 + 675 = 715, 15 at 415 and 11
    // at 115.
    ASSERT_EQ(chartOf({19, 15, 11}, {1, 2, 1}, 2), "(no error)");
    EXPECT_EQ((std::vector<int>{chart->PixX[1], chart->PixX[2], chart->PixX[3]}), (std::vector<int>{715, 415, 115}));
    // The columns right of the last point go to it, over the earlier points.
    for (int col = 1; col <= 1000; ++col) ASSERT_EQ(chart->ColumnLine[col], col < 115 ? 1 : 3) << col;
    EXPECT_TRUE(saved());
}

TEST_F(Chart, DescendingDataAcrossStepsFailsAfterTheFrame) {
    // Planted so that the checks below can show the failing draw did not reach these fields.
    chart->TickSpacing = 93;
    chart->AxisX0 = 40;
    // trunc(25 / 10) = 2 and trunc(15 / 10) + 1 = 2 leave no interval to divide the 750 columns
    // by.
    EXPECT_EQ(chartOf({25, 20, 15}, {1, 2, 1}, 2), "Division by zero");
    ASSERT_TRUE(picture.bitmap.has_value());
    EXPECT_EQ(picture.bitmap->color(40, 10), Black);
    EXPECT_EQ(picture.bitmap->color(799, 410), Black);
    EXPECT_EQ(picture.bitmap->color(400, 200), White);
    EXPECT_EQ(picture.bitmap->color(40, 415), Green);  // no tick
    EXPECT_EQ(chart->TickSpacing, 93);
    EXPECT_EQ(chart->AxisX0, 40);
    EXPECT_EQ(chart->FirstTick, 2);
    EXPECT_EQ(chart->LastTick, 2);
    EXPECT_FALSE(saved());
}

// Truncation toward zero makes -1 the first tick, so the axis starts at -10, right of the point.
// The point lands at 40 - 5 * 750 / 10 = -335, and the whole map still goes to it.
TEST_F(Chart, NegativeWavelengthLiesLeftOfTheImage) {
    ASSERT_EQ(chartOf({-15}, {1}, 1), "(no error)");
    EXPECT_EQ(chart->AxisStart, -10);
    EXPECT_EQ(chart->AxisEnd, 0);
    EXPECT_EQ(chart->FirstTickLabel, -10);
    EXPECT_EQ(chart->LastTickLabel, 0);
    EXPECT_EQ(chart->PixX[1], -335);
    for (int col = 0; col <= 1000; ++col) ASSERT_EQ(chart->ColumnLine[col], col == 0 ? 0 : 1) << col;
    const Bitmap img = working();
    EXPECT_TRUE(shows(img, templ, 30, 430, "-10", 30, 430, 60, 450));
    EXPECT_TRUE(shows(img, templ, 780, 430, "0", 780, 430, 800, 450));
}

// Ticks 4 and 2 give the spacing 750 / -2 = -375 and no tick to draw. The planted labels therefore
// stay, the axis columns are 0, and all three points fall on column 0, where the last one wins the
// map.
TEST_F(Chart, NoTickWhenTheLastTickLiesBeforeTheFirst) {
    chart->FirstTickLabel = 5;
    chart->LastTickLabel = 6;
    ASSERT_EQ(chartOf({45, 30, 15}, {1, 2, 1}, 2), "(no error)");
    EXPECT_EQ(chart->FirstTick, 4);
    EXPECT_EQ(chart->LastTick, 2);
    EXPECT_EQ(chart->TickSpacing, -375);
    EXPECT_EQ(chart->AxisX0, 0);
    EXPECT_EQ(chart->AxisX1, 0);
    EXPECT_EQ(chart->FirstTickLabel, 5);
    EXPECT_EQ(chart->LastTickLabel, 6);
    EXPECT_EQ(chart->AxisRange, -20);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(chart->PixX[i], 0) << i;
    for (int col = 0; col <= 1000; ++col) ASSERT_EQ(chart->ColumnLine[col], col == 0 ? 0 : 3) << col;
    const Bitmap img = working();
    // Starts at column 30 because the lowest y label reaches below row 410 in the columns left of
    // it.
    for (int y = 411; y < 480; ++y)
        for (int x = 30; x < 800; ++x) ASSERT_EQ(img.color(x, y), Green) << x << "," << y;
}

// Only the first and last points set the axis: 11 intervals of 68 columns, 748 in all, for 100 to
// 210. The middle point lands at 40 + 4900 * 748 / 110 = 33360, past the map's 1000 columns, so
// none of them may go to it.
TEST_F(Chart, PointFarRightOfTheMapLeavesItAlone) {
    ASSERT_EQ(chartOf({100, 5000, 200}, {1, 2, 1}, 2), "(no error)");
    EXPECT_EQ(chart->AxisWidth, 748);
    EXPECT_EQ((std::vector<int>{chart->PixX[1], chart->PixX[2], chart->PixX[3]}), (std::vector<int>{40, 33360, 720}));
    for (int col = 0; col <= 1000; ++col) ASSERT_EQ(chart->ColumnLine[col], col == 0 ? 0 : col < 720 ? 1 : 3) << col;
    EXPECT_TRUE(saved());
}

// With a zero ceiling the first intensity decides the message: 0 / 0 is an invalid operation, -3 /
// 0 a division by zero.
TEST_F(Chart, ZeroCeilingFailsAtTheFirstPoint) {
    const struct {
        double first;
        const char* message;
    } cases[] = {{0, "Invalid floating point operation"}, {-3, "Floating point division by zero"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.message);
        // Planted to show that the probe and the map are reset before the division fails: 4
        // becomes 0 and 9 becomes 1.
        chart->ProbeWave = 4;
        chart->ColumnLine[500] = 9;
        EXPECT_EQ(chartOf({350, 1050}, {k.first, 5}, 0), k.message);
        EXPECT_EQ(chart->ProbeWave, 0);
        EXPECT_EQ(chart->ColumnLine[500], 1);
        // The division fails before its result is stored, so the intensity keeps the value read
        // from the file.
        EXPECT_EQ(store->Inten[1], k.first);
        EXPECT_EQ(chart->PixY[1], 0);
        EXPECT_EQ(chart->TickStep, 0);
        EXPECT_FALSE(picture.bitmap.has_value());
        EXPECT_FALSE(saved());
    }
}

// The template is loaded after the data is scaled and the tick range found, but before anything is
// drawn. Those results are therefore new, while the spacing, the axis column and the shown picture
// keep what was planted.
TEST_F(Chart, BadTemplateStopsBeforeDrawing) {
    const struct {
        bool present;
        const char* message;
    } cases[] = {{false, "Cannot open file C:\\QVIX\\initialBMP.bmp"}, {true, "Bitmap image is not valid"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.message);
        // Each round starts without a template; removing one that is not there is no error.
        std::filesystem::remove(root / "QVIX/initialBMP.bmp");
        if (k.present) put("QVIX/initialBMP.bmp", "this is no picture");
        picture.bitmap = Bitmap::make(10, 10, 24);
        chart->TickSpacing = 11;
        chart->AxisX0 = 12;
        data({350, 1050}, {2, 4});
        // Calls draw() itself, since chartOf() would write a valid template first.
        EXPECT_EQ(draw(4), k.message);
        EXPECT_EQ(store->Inten[1], 0.5);
        EXPECT_EQ(chart->PixY[1], 210);
        EXPECT_EQ(chart->TickStep, 100);
        EXPECT_EQ(chart->FirstTick, 3);
        EXPECT_EQ(chart->LastTick, 11);
        EXPECT_EQ(chart->AxisStart, 300);
        EXPECT_EQ(chart->AxisEnd, 1100);
        EXPECT_EQ(chart->TickSpacing, 11);
        EXPECT_EQ(chart->AxisX0, 12);
        ASSERT_TRUE(picture.bitmap.has_value());
        EXPECT_EQ(picture.bitmap->width(), 10);
        EXPECT_FALSE(saved());
    }
}

TEST_F(Chart, EmptyDataFileIsReported) {
    useTemplate();
    put("QVIX/F.txt", "");
    EXPECT_EQ(draw(1), "Data file holds no points");
    EXPECT_EQ(store->LineCount, 0);
    EXPECT_FALSE(picture.bitmap.has_value());
    EXPECT_FALSE(saved());
}

// No data() call here, so the template exists and F.txt does not.
TEST_F(Chart, MissingDataFileStopsBeforeDrawing) {
    useTemplate();
    EXPECT_EQ(draw(1), "File not found");
    EXPECT_FALSE(picture.bitmap.has_value());
    EXPECT_FALSE(saved());
}

TEST_F(Chart, YLabelsInDisplayFormWithZeroAtTheBottom) {
    // 0.7 - 10 * (0.7 / 10) leaves a residue of about 3E-17.
    ASSERT_NE(0.7L - 10.0L * double(0.7L / 10), 0.0L);
    ASSERT_EQ(chartOf({350, 1050}, {0.7, 0.35}, 0.7, ","), "(no error)");
    EXPECT_EQ(chart->YTop, 0.7);
    const Bitmap img = working();
    EXPECT_TRUE(yLabelShows(img, templ, 0, "0,7"));
    // One tenth of the ceiling below it: 0.7 - 0.07.
    EXPECT_TRUE(yLabelShows(img, templ, 1, "0,63"));
    EXPECT_TRUE(yLabelShows(img, templ, 10, "0"));
    EXPECT_FALSE(yLabelShows(img, templ, 0, "0.7"));  // the comparison can tell them apart
}

// Dividing by a negative ceiling turns the values positive: -10 / -5 = 2 lies on row 410 - 800 =
// -390 and -20 / -5 = 4 on row -1190, both above the image.
TEST_F(Chart, AllNegativeDataWithNegativeCeiling) {
    ASSERT_EQ(chartOf({350, 700, 1050}, {-10, -5, -20}, -5), "(no error)");
    EXPECT_EQ((std::vector<int>{chart->PixY[1], chart->PixY[2], chart->PixY[3]}), (std::vector<int>{-390, 10, -1190}));
    EXPECT_EQ(store->Inten[3], 4);
    EXPECT_EQ(chart->YTop, -5);
    const Bitmap img = working();
    EXPECT_TRUE(yLabelShows(img, templ, 0, "-5"));
    EXPECT_TRUE(yLabelShows(img, templ, 1, "-4.5"));
    EXPECT_TRUE(yLabelShows(img, templ, 10, "0"));
}

TEST_F(Chart, TenThousandPoints) {
    std::vector<double> w, v;
    for (int i = 0; i < MaxPoints; ++i) {
        // The last wavelength is about 7500, so far more points than columns share the axis and
        // most columns hold several.
        w.push_back(4000 + 0.35 * i);
        // The values stay between 10 and 90, so with the ceiling 90 no point leaves the frame.
        v.push_back(50 + 40 * std::sin(i / 300.0));
    }
    ASSERT_EQ(chartOf(w, v, 90), "(no error)");
    ASSERT_EQ(store->LineCount, MaxPoints);
    const ChartState& c = *chart;
    for (int i = 1; i <= MaxPoints; ++i) {
        ASSERT_GE(c.PixX[i], 40) << i;
        ASSERT_LE(c.PixX[i], 799) << i;
        ASSERT_GE(c.PixY[i], 10) << i;
        ASSERT_LE(c.PixY[i], 410) << i;
        if (i > 1) {
            ASSERT_GE(c.PixX[i], c.PixX[i - 1]) << i;
        }
        // A column holding several points belongs to the last of them.
        if (i == MaxPoints || c.PixX[i + 1] != c.PixX[i]) {
            ASSERT_EQ(c.ColumnLine[c.PixX[i]], i) << i;
        }
    }
    for (int col = 2; col <= 1000; ++col) ASSERT_GE(c.ColumnLine[col], c.ColumnLine[col - 1]) << col;
    EXPECT_EQ(c.ColumnLine[1000], MaxPoints);
    EXPECT_EQ(working().encode(), picture.bitmap->encode());
}

TEST_F(Chart, MoreThan750IntervalsStackOnColumn40LikeTheFullLoop) {
    // Step 200 from -200000 to 200200: 2001 intervals, labels of lengths 7 down to 4,
    // then "0", then 3 up to 6.
    ASSERT_EQ(chartOf({-200000, 0, 200000}, {1, 2, 1}, 2), "(no error)");
    // 750 / 2001 is 0 in whole columns, so every tick, label and point lands on column 40.
    EXPECT_EQ(chart->FirstTick, -1000);
    EXPECT_EQ(chart->LastTick, 1001);
    EXPECT_EQ(chart->TickSpacing, 0);
    EXPECT_EQ(chart->AxisX0, 40);
    EXPECT_EQ(chart->AxisX1, 40);
    EXPECT_EQ(chart->AxisWidth, 0);
    EXPECT_EQ(chart->FirstTickLabel, -200000);
    EXPECT_EQ(chart->LastTickLabel, 200200);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(chart->PixX[i], 40) << i;
    for (int col = 1; col <= 1000; ++col) ASSERT_EQ(chart->ColumnLine[col], col < 40 ? 1 : 3) << col;

    Bitmap ref = templ;
    Canvas canvas;
    canvas.reset();
    // Draws each label over the one before, in tick order, because the result depends on which
    // label comes last.
    for (int label = -200000; label <= 200200; label += 200) canvas.textOut(ref, 30, 430, decimalForm(label));
    const Bitmap img = working();
    for (int y = 421; y < 480; ++y)
        for (int x = 0; x < 800; ++x) ASSERT_EQ(img.color(x, y), ref.color(x, y)) << x << "," << y;
    for (int y = 411; y <= 420; ++y) EXPECT_EQ(img.color(40, y), Black) << y;
    EXPECT_EQ(img.color(41, 415), Green);
}

TEST_F(Chart, TicksAcrossTheWholeLabelRange) {
    // 21474836 ticks at step 200, labels from -2147483600 to 2147483400.
    ASSERT_EQ(chartOf({-2147483600, 2147483200}, {1, 1}, 1), "(no error)");
    EXPECT_EQ(chart->TickSpacing, 0);
    EXPECT_EQ(chart->AxisX0, 40);
    EXPECT_EQ(chart->AxisX1, 40);
    EXPECT_EQ(chart->FirstTickLabel, -2147483600);
    EXPECT_EQ(chart->LastTickLabel, 2147483400);
    const Bitmap img = working();
    // The last label is drawn last; the last of the longest ones shows past its end.
    EXPECT_TRUE(shows(img, templ, 30, 430, "2147483400", 30, 430, 30 + int(textWidth("2147483400")), 450));
    // This is the last label with 11 characters; the later ones are shorter and leave its end
    // uncovered.
    EXPECT_TRUE(shows(img, templ, 30, 430, "-1000000000", 30 + int(textWidth("2147483400")), 430,
                      30 + int(textWidth("-1000000000")), 450));
}

// An optical survey spectrum's range puts its ticks 26 px apart: each label
// still ends before the next begins, with a column of the template between.
TEST_F(Chart, XLabelsOfAWideSpectrumStandApart) {
    ASSERT_EQ(chartOf({3803.644825753192, 9202.378439492784}, {1, 1}, 1), "(no error)");
    // The ticks run from 19 to 47, 28 intervals at step 200, and 750 / 28 gives 26.
    ASSERT_EQ(chart->TickSpacing, 26);
    ASSERT_EQ(chart->FirstTickLabel, 3800);
    ASSERT_EQ(chart->LastTickLabel, 9400);
    const Bitmap img = working();
    // Stops before 9400, the last label, which has no neighbour to its right.
    for (int label = 3800, px = 40; label < 9400; label += 200, px += 26) {
        const int end = px - 10 + int(textWidth(std::to_string(label)));
        ASSERT_LT(end, px + 26 - 10) << label;
        for (int y = 430; y < 430 + textHeight(); ++y) EXPECT_EQ(img.color(end, y), Green) << label << " row " << y;
    }
}

// Tick indices are 32-bit, the labels (index times step) are not: wavelengths
// near or past the 32-bit limit get their whole axis and labels.
TEST_F(Chart, TickLabelsPastThe32BitRangeAreDrawnInFull) {
    const struct {
        double first, last;
        std::int32_t tickSpacing, axisX1;
        double firstLabel, lastLabel;
    } cases[] = {
        {2147480000, 2147490000, 14, 754, 2147480000, 2147490200},
        {2147483000, 2147483600, 107, 789, 2147483000, 2147483700},
        // 2418 intervals on one column, every label within 32 bits.
        {2147000000, 2147483500, 0, 40, 2147000000, 2147483600},
        // Tick indices the whole 32-bit range apart: their count needs 33 bits.
        {-400000000000, 400000000000, 0, 40, -400000000000, 400000000200},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(number(k.first));
        ASSERT_EQ(chartOf({k.first, k.last}, {1, 1}, 1), "(no error)");
        EXPECT_EQ(chart->TickSpacing, k.tickSpacing);
        EXPECT_EQ(chart->AxisX0, 40);
        EXPECT_EQ(chart->AxisX1, k.axisX1);
        EXPECT_EQ(chart->AxisWidth, k.axisX1 - 40);
        EXPECT_EQ(chart->FirstTickLabel, k.firstLabel);
        EXPECT_EQ(chart->LastTickLabel, k.lastLabel);
        EXPECT_EQ(chart->AxisStart, k.firstLabel);
        EXPECT_EQ(chart->AxisEnd, k.lastLabel);
        const Bitmap img = working();
        // The last label is drawn last, in full.
        const std::string last = number(k.lastLabel);
        // A label starts 10 columns left of its tick, so the last one may run over the image's
        // edge; the box is cut at column 800.
        const int x = k.axisX1 - 10;
        EXPECT_TRUE(shows(img, templ, x, 430, last, x, 430, std::min(800, x + int(textWidth(last))), 450)) << last;
    }
}

TEST_F(Chart, LastTickIndexPastThe32BitRangeIsRefusedBeforeDrawing) {
    // trunc(429496729400 / 200) is the largest 32-bit value; the tick after it is not.
    chart->LastTick = 7;
    EXPECT_EQ(chartOf({429496727400, 429496729400}, {1, 1}, 1), "Invalid floating point operation");
    EXPECT_EQ(chart->TickStep, 200);
    EXPECT_EQ(chart->FirstTick, 2147483637);
    EXPECT_EQ(chart->LastTick, 7);
    EXPECT_FALSE(picture.bitmap.has_value());
    EXPECT_FALSE(saved());
}

// The calibration and map that the spectrum 350..1050 of ChartLayout leaves:
// axis 300..1100 on columns 40..784, points on columns 86, 412 and 738.
ChartState probedChart() {
    ChartState c;
    c.AxisX0 = 40;
    c.AxisX1 = 784;
    c.AxisWidth = 744;
    c.AxisStart = 300;
    c.AxisEnd = 1100;
    c.AxisRange = 800;
    for (int col = 1; col <= MapColumns; ++col) c.ColumnLine[col] = col < 412 ? 1 : col < 738 ? 2 : 3;
    return c;
}

// The wavelength is AxisStart + (x - AxisX0) * AxisRange / AxisWidth and runs on past both ends of
// the axis, while the line lookup clamps x to columns 1 to 1000. Column 412 gives 300 + 372 * 800
// / 744 = 700.
TEST(ProbeReading, WavelengthByTheCalibrationAndLineByTheMap) {
    const ChartState c = probedChart();
    const struct {
        std::int32_t x;
        double wave;
        std::int32_t line;
    } rows[] = {
        {40, 300, 1},                   // AxisX0 is AxisStart
        {784, 1100, 3},                 // AxisX1 is AxisEnd
        {1, double(300 - 39 * 800.0L / 744), 1},
        {0, double(300 - 40 * 800.0L / 744), 1},  // left of the map: column 1
        {-2000000000, double(300 - 2000000040 * 800.0L / 744), 1},
        {411, double(300 + 371 * 800.0L / 744), 1},  // between points: the left-hand one
        {412, 700, 2},
        {1000, double(300 + 960 * 800.0L / 744), 3},
        {1001, double(300 + 961 * 800.0L / 744), 3},  // right of the map: column 1000
        {2000000000, double(300 + 1999999960 * 800.0L / 744), 3},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.x);
        // Compared exactly: the table computes in long double and narrows once at the end.
        EXPECT_EQ(waveAtColumn(c, r.x), r.wave);
        EXPECT_EQ(lineAtColumn(c, r.x), r.line);
    }
}

TEST(ProbeReading, NoAxisRaisesTheDivisionFault) {
    ChartState c;  // no chart drawn: every calibration value 0
    EXPECT_EQ(errorOf([&] { waveAtColumn(c, 100); }), "Invalid floating point operation");
    // The dividend is now 100 * 800 over a zero width, so the fault changes from invalid operation
    // to division by zero.
    c.AxisRange = 800;
    EXPECT_EQ(errorOf([&] { waveAtColumn(c, 100); }), "Floating point division by zero");
    c.AxisX0 = 40;  // on the axis's first column the dividend is 0 as well
    EXPECT_EQ(errorOf([&] { waveAtColumn(c, 40); }), "Invalid floating point operation");
}

// The points sit at indices 1 to LineCount; with no points the result is simply Inten[1], which
// the loop has cleared.
TEST(ProbeReading, LargestIntensityIsTheFirstOfTheLargest) {
    auto owned = std::make_unique<SpectrumStore>();
    SpectrumStore& store = *owned;
    const struct {
        std::vector<double> intens;
        double largest;
    } rows[] = {
        {{}, 0},  // no points: the untouched first element
        {{-3}, -3},
        {{1, 5, 2}, 5},
        {{-7, -2, -9}, -2},
    };
    for (const auto& r : rows) {
        store.Inten = {};
        store.LineCount = std::int32_t(r.intens.size());
        for (std::size_t i = 0; i < r.intens.size(); ++i) store.Inten[i + 1] = r.intens[i];
        EXPECT_EQ(largestIntensity(store), r.largest);
    }
    // Equal largest values: the first one found, told apart by the sign of zero.
    store.Inten = {};
    store.LineCount = 2;
    // The two zeros compare equal, so only the sign can show that a later equal value does not
    // replace the first.
    store.Inten[1] = -0.0;
    store.Inten[2] = 0.0;
    EXPECT_TRUE(std::signbit(largestIntensity(store)));
    // Points past the count are not looked at.
    store.LineCount = 1;
    store.Inten[2] = 9;
    EXPECT_TRUE(std::signbit(largestIntensity(store)));
}

}  // namespace
}  // namespace qvix
