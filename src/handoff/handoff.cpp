#include "handoff/handoff.h"

#include <string>
#include <vector>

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
    // Every quotient is known before the file is touched, so a division fault
    // leaves both the file and the store as they were. The intensities are
    // those read at start-up.
    const std::int32_t n = readablePoints(store);
    std::vector<DataPoint> corrected(static_cast<std::size_t>(n));
    for (std::int32_t i = 1; i <= n; ++i)
        corrected[std::size_t(i - 1)] = {toDouble(fdiv(store.Wave[std::size_t(i)], f)), store.InitialInten[std::size_t(i)]};

    writePointFile(corrected, "redshift z=" + std::string(text));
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
