#include "handoff/handoff.h"

#include <string>

#include "raster/bitmap.h"
#include "base/checked.h"
#include "base/errors.h"
#include "system/files.h"
#include "textforms/textforms.h"

namespace qvix {

namespace {

constexpr const char* CrLf = "\r\n";

// A store from a failed load holds only part of the file; writing it back
// would silently lose the rest.
void refuseIncompleteLoad(const SpectrumStore& store) {
    if (!store.loadComplete) throw QvixError(MsgLoadIncomplete);
}

}  // namespace

void rebuildRange(const SpectrumStore& store, std::int32_t b1, std::int32_t b2) {
    refuseIncompleteLoad(store);
    writeRangeFile(store, b1, b2);
}

bool rewriteRedshift(std::string_view text, const SpectrumStore& store) {
    const RealParse z = parseReal(text);
    if (z.status == RealParse::Status::Syntax) return false;
    refuseIncompleteLoad(store);
    if (z.status == RealParse::Status::Overflow) throw QvixError(MsgOverflow);

    const double f = toDouble(static_cast<long double>(z.value) + 1.0L);
    // Every quotient is made once before the file is touched, so a division
    // fault leaves both the file and the store as they were; they are made
    // again as the lines are written rather than kept (160 KB of fresh pages
    // in the hand-off at 10000 points). The intensities are those read at
    // start-up.
    const auto n = static_cast<std::size_t>(readablePoints(store));
    writePointFile(
        n,
        [&](std::size_t i) {
            return DataPoint{toDouble(fdiv(store.Wave[i + 1], f)), store.InitialInten[i + 1]};
        },
        "redshift z=" + std::string(text));
    return true;
}

std::string calibrationBytes(const ChartState& chart, std::int32_t exportMark) {
    const std::string lines[] = {
        "2",
        ExportImagePath,
        fixedForm(chart.FirstTickLabel),
        fixedForm(chart.LastTickLabel),
        "0",
        fixedForm(chart.YTop),
        decimalForm(chart.AxisX0),
        decimalForm(chart.AxisX1),
        "410",
        "10",
        decimalForm(exportMark),
    };
    std::string out;
    for (const std::string& line : lines) {
        out += line;
        out += CrLf;
    }
    return out;
}

void WRITE_CALIBRATION(const ChartState& chart, std::int32_t exportMark) {
    replaceFile(CalibrationPath, calibrationBytes(chart, exportMark));
}

void exportChart(const Picture& picture, const ChartState& chart, std::int32_t exportMark) {
    // Without a loaded picture there is no chart to hand on, and a calibration
    // without its image would mislead the next program.
    if (!picture.bitmap) throw QvixError(MsgBitmapInvalid);
    picture.bitmap->save(ExportImagePath);
    WRITE_CALIBRATION(chart, exportMark);
}

}  // namespace qvix
