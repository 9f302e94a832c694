#include "chart/chart.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

#include "base/checked.h"
#include "base/errors.h"
#include "raster/font.h"
#include "textforms/textforms.h"

namespace qvix {

namespace {

using i64 = std::int64_t;
using ld = long double;

constexpr std::int32_t FrameLeft = 40, FrameTop = 10, FrameRight = 800, FrameBottom = 411;
constexpr std::int32_t BaseRow = 410;
constexpr ld AxisHeight = 400;
constexpr std::int32_t TickRoom = 750;
constexpr std::int32_t TickTop = 411, TickBottom = 421;
constexpr std::int32_t XLabelRow = 430, XLabelBack = 10;
constexpr std::int32_t YTicks = 10, YTickGap = 40, YTickLeft = 30, YLabelLeft = 1, YLabelUp = 5;
constexpr std::size_t LabelMax = 20;

// The first `n` characters of UTF-8 text (the decimal separator may be more
// than one byte).
std::string firstChars(std::string text, std::size_t n) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
        if (chars == n) {
            text.resize(i);
            break;
        }
        ++chars;
    }
    return text;
}

// Sets ColumnLine[c] := line for c in [from, to], keeping to columns 1..1000.
void fillColumns(ChartState& chart, i64 from, i64 to, std::int32_t line) {
    from = std::max<i64>(from, 1);
    to = std::min<i64>(to, MapColumns);
    for (i64 c = from; c <= to; ++c) chart.ColumnLine[std::size_t(c)] = line;
}

// Whether every digit has the same advance, so that two decimal labels of the
// same length and sign fill the same box. Asked once: the font never changes.
bool digitsAreTabular() {
    static const bool tabular = [] {
        const std::int64_t w = textWidth("0");
        for (char d = '1'; d <= '9'; ++d)
            if (textWidth(std::string_view(&d, 1)) != w) return false;
        return true;
    }();
    return tabular;
}

// The largest value whose decimal form has the same length and sign as v's.
i64 lastOfSameDecimalLength(i64 v) {
    if (v == 0) return 0;
    i64 p = 1;  // 10^(digits - 1)
    for (i64 a = v < 0 ? -v : v; a >= 10; a /= 10) p *= 10;
    return v > 0 ? p * 10 - 1 : -p;
}

void drawTickMark(Picture& picture, std::int32_t px) {
    picture.canvas.moveTo(px, TickTop);
    picture.canvas.lineTo(*picture.bitmap, px, TickBottom);
}

// The decimal integer form of a tick label. Labels are tick indices times the
// label step, so they reach about 200 times the 32-bit range.
std::string labelText(i64 label) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, label);
    return std::string(buf, r.ptr);
}

void drawTickLabel(Picture& picture, std::int32_t px, i64 label) {
    picture.canvas.textOut(*picture.bitmap, isub(px, XLabelBack), XLabelRow, firstChars(labelText(label), LabelMax));
}

// The x ticks one by one.
void drawTicks(ChartState& chart, Picture& picture, i64 label, i64 step) {
    std::int32_t offset = 0;
    for (i64 k = chart.FirstTick; k <= chart.LastTick; ++k) {
        const std::int32_t px = iadd(40, offset);
        if (k == chart.FirstTick) chart.AxisX0 = px;
        if (k == chart.LastTick) chart.AxisX1 = px;
        drawTickMark(picture, px);
        if (k == chart.FirstTick) chart.FirstTickLabel = double(label);
        if (k == chart.LastTick) chart.LastTickLabel = double(label);
        drawTickLabel(picture, px, label);
        if (k == chart.LastTick) break;
        offset = iadd(offset, chart.TickSpacing);
        label += step;
    }
}

// The x ticks when they all stand on the first column (more intervals than
// columns): there may be billions of them, and the result must be the one the
// tick-by-tick loop leaves. Every mark is the same line, so one is drawn. Every
// label fills an opaque box at the same place, and with tabular digits labels
// of the same length and sign fill the same box, so of each run of such labels
// only the last can be seen; drawing just those, in order, leaves the same
// pixels. The labels count up, so a run is a range of values.
void drawStackedTicks(ChartState& chart, Picture& picture, i64 label, i64 step) {
    const std::int32_t px = 40;
    const i64 passes = i64(chart.LastTick) - chart.FirstTick + 1;
    chart.AxisX0 = px;
    chart.AxisX1 = px;
    drawTickMark(picture, px);
    chart.FirstTickLabel = double(label);
    chart.LastTickLabel = double(label + (passes - 1) * step);
    for (i64 p = 0; p < passes;) {
        const i64 v = label + p * step;
        const i64 last = std::min(passes - 1, p + (lastOfSameDecimalLength(v) - v) / step);
        drawTickLabel(picture, px, label + last * step);
        p = last + 1;
    }
}

// A tick index past the 32-bit range is refused as the truncation that gives
// the indices refuses a quotient past it.
std::int32_t tickIndex(i64 k) {
    if (k < std::numeric_limits<std::int32_t>::min() || k > std::numeric_limits<std::int32_t>::max())
        throw QvixError(MsgInvalidOp);
    return std::int32_t(k);
}

// The last probe is forgotten, and every column shows line 1 until the
// points are placed.
void resetProbeAndMap(ChartState& chart) {
    chart.ProbeWave = 0;
    for (std::int32_t c = 1; c <= MapColumns; ++c) chart.ColumnLine[std::size_t(c)] = 1;
}

// The points of the reloaded file. A chart needs at least one point to lay out
// its axis from; an empty file is reported here, before anything is normalised
// or drawn, rather than reading past the points that exist.
std::int32_t pointCount(const SpectrumStore& store) {
    const std::int32_t n = store.LineCount;
    if (n < 1) throw QvixError("Data file holds no points");
    if (n > MaxPoints) throw QvixError("Data file holds too many points");
    return n;
}

// Intensities as fractions of the ceiling, and the row of each point.
void normalise(SpectrumStore& store, ChartState& chart, std::int32_t n, double ceiling) {
    auto& inten = store.Inten;
    for (std::int32_t i = 1; i <= n; ++i) {
        inten[i] = toDouble(fdiv(inten[i], ceiling));
        chart.PixY[i] = roundInt(ld(BaseRow) - AxisHeight * ld(inten[i]));
    }
}

// The tick step from the data span, and the ticks that enclose
// the first and the last wavelength.
void layOutXAxis(const SpectrumStore& store, ChartState& chart, std::int32_t n) {
    const auto& wave = store.Wave;
    chart.AxisRange = toDouble(ld(wave[n]) - ld(wave[1]));
    const double span = chart.AxisRange;
    double tickStep = 50;
    if (!(span > 100)) tickStep = 10;
    if (span >= 200) tickStep = 50;
    if (span >= 600) tickStep = 100;
    if (span >= 2000) tickStep = 200;
    chart.TickStep = tickStep;

    chart.FirstTick = truncInt(fdiv(wave[1], chart.TickStep));
    chart.LastTick = tickIndex(i64(truncInt(fdiv(wave[n], chart.TickStep))) + 1);
    chart.AxisStart = toDouble(ld(chart.FirstTick) * ld(chart.TickStep));
    chart.AxisEnd = toDouble(ld(chart.LastTick) * ld(chart.TickStep));
    if (chart.AxisEnd < wave[n]) {
        chart.AxisEnd = toDouble(ld(chart.AxisEnd) + ld(chart.TickStep));
        chart.LastTick = tickIndex(i64(chart.LastTick) + 1);
    }
}

// The template, with the frame drawn and filled on it.
void drawFrame(Picture& picture) {
    picture.loadFromFile(TemplatePath);
    picture.canvas.rectangle(*picture.bitmap, FrameLeft, FrameTop, FrameRight, FrameBottom);
}

// The x ticks with their labels, and the axis columns.
void drawXTicks(ChartState& chart, Picture& picture) {
    // Counted wide: the indices may lie up to the whole 32-bit range apart,
    // and then no column is left between ticks.
    const i64 intervals = i64(chart.LastTick) - chart.FirstTick;
    const bool countFits = intervals >= std::numeric_limits<std::int32_t>::min() &&
                           intervals <= std::numeric_limits<std::int32_t>::max();
    chart.TickSpacing = countFits ? idiv(TickRoom, std::int32_t(intervals)) : 0;
    // AxisStart is the first tick index times a whole step, so this product is
    // round(AxisStart) exactly; the labels count on from it in 64 bits.
    const i64 labelStep = roundInt(chart.TickStep);
    const i64 firstLabel = i64(chart.FirstTick) * labelStep;
    if (chart.LastTick >= chart.FirstTick) {
        if (chart.TickSpacing == 0 && digitsAreTabular())
            drawStackedTicks(chart, picture, firstLabel, labelStep);
        else
            drawTicks(chart, picture, firstLabel, labelStep);
    }
    chart.AxisWidth = isub(chart.AxisX1, chart.AxisX0);
}

// The intensity axis from the ceiling down to exactly 0.
void drawYTicks(ChartState& chart, Picture& picture, double ceiling, std::string_view decimalSeparator) {
    Bitmap& bmp = *picture.bitmap;
    const ld yStep = toDouble(fdiv(ceiling, 10));
    for (std::int32_t j = 0; j <= YTicks; ++j) {
        const double value = j == YTicks ? 0.0 : toDouble(ld(ceiling) - ld(j) * yStep);
        chart.YTop = ceiling;
        const std::string text = firstChars(displayForm(value, decimalSeparator), LabelMax);
        const std::int32_t row = FrameTop + YTickGap * j;
        picture.canvas.moveTo(FrameLeft, row);
        picture.canvas.lineTo(bmp, YTickLeft, row);
        picture.canvas.textOut(bmp, YLabelLeft, row - YLabelUp, text);
    }
}

// The column of every point by the x calibration.
void placePoints(const SpectrumStore& store, ChartState& chart, std::int32_t n) {
    chart.AxisRange = toDouble(ld(chart.AxisEnd) - ld(chart.AxisStart));
    for (std::int32_t i = 1; i <= n; ++i)
        chart.PixX[i] = roundInt(fdiv((ld(store.Wave[i]) - ld(chart.AxisStart)) * ld(chart.AxisWidth),
                                      chart.AxisRange) +
                                 ld(chart.AxisX0));
}

// The polyline and the column map; points off columns 1..1000 leave
// the map alone.
void drawPoints(ChartState& chart, Picture& picture, std::int32_t n) {
    Bitmap& bmp = *picture.bitmap;
    picture.canvas.moveTo(chart.PixX[1], chart.PixY[1]);
    fillColumns(chart, chart.PixX[1], chart.PixX[1], 1);
    for (std::int32_t i = 2; i <= n; ++i) {
        fillColumns(chart, chart.PixX[i], chart.PixX[i], i);
        if (i64(chart.PixX[i]) > i64(chart.PixX[i - 1]) + 1)
            fillColumns(chart, i64(chart.PixX[i - 1]) + 1, i64(chart.PixX[i]) - 1, i - 1);
        picture.canvas.lineTo(bmp, chart.PixX[i], chart.PixY[i]);
    }
    fillColumns(chart, i64(chart.PixX[n]) + 1, MapColumns, n);
}

}  // namespace

void DRAW_CHART(double ceiling, SpectrumStore& store, std::int32_t& b1, std::int32_t& b2, ChartState& chart,
                Picture& picture, std::string_view decimalSeparator) {
    resetProbeAndMap(chart);
    LOAD_DATA(store, b1, b2, CaptureInitial::No);
    const std::int32_t n = pointCount(store);
    normalise(store, chart, n, ceiling);
    layOutXAxis(store, chart, n);
    drawFrame(picture);
    drawXTicks(chart, picture);
    drawYTicks(chart, picture, ceiling, decimalSeparator);
    placePoints(store, chart, n);
    drawPoints(chart, picture, n);
    // Not waited for on the disk: the chart is made anew from the data file
    // and the template at every start before anything reads it, so a power
    // loss takes nothing with it, while the wait for the disk would come
    // before the first frame.
    picture.bitmap->save(WorkingImagePath, Flush::No);
}

double waveAtColumn(const ChartState& chart, std::int32_t x) {
    const long double dividend = (static_cast<long double>(x) - chart.AxisX0) * chart.AxisRange;
    return toDouble(fdiv(dividend, chart.AxisWidth) + chart.AxisStart);
}

std::int32_t lineAtColumn(const ChartState& chart, std::int32_t x) {
    return chart.ColumnLine[std::size_t(std::clamp(x, std::int32_t(1), MapColumns))];
}

double largestIntensity(const SpectrumStore& store) {
    double largest = store.Inten[1];
    const std::int32_t n = std::clamp(store.LineCount, std::int32_t(0), MaxPoints);
    for (std::int32_t i = 2; i <= n; ++i)
        if (store.Inten[i] > largest) largest = store.Inten[i];
    return largest;
}

}  // namespace qvix
