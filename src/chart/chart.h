#pragma once
// The chart builder, its calibration state, and the probe's reading of it.

#include <array>
#include <cstdint>

#include "data/spectrum.h"
#include "raster/canvas.h"

namespace qvix {

inline constexpr const char* TemplatePath = "C:\\QVIX\\initialBMP.bmp";
inline constexpr const char* WorkingImagePath = "C:\\QVIX\\initialBMPX.bmp";
inline constexpr std::int32_t MapColumns = 1000;

struct ChartState {
    std::array<std::int32_t, MaxPoints + 1> PixX{};   // from 1
    std::array<std::int32_t, MaxPoints + 1> PixY{};   // from 1
    std::array<std::int32_t, MapColumns + 1> ColumnLine{};  // columns 1..1000
    double TickStep = 0;
    std::int32_t FirstTick = 0, LastTick = 0, TickSpacing = 0;
    std::int32_t AxisX0 = 0, AxisX1 = 0, AxisWidth = 0;
    double AxisStart = 0, AxisEnd = 0, AxisRange = 0;
    double FirstTickLabel = 0, LastTickLabel = 0;
    double YTop = 0;
    double ProbeWave = 0;
};

// Draws the chart of the data file onto the template in `picture` with the
// intensity axis from 0 to `ceiling`, and saves the working image. The display
// form of the y labels uses `decimalSeparator`. The x calibration (AxisX0,
// AxisX1, FirstTickLabel, LastTickLabel) is set only where an x tick is drawn
// and is otherwise left as found: a new chart starts on a fresh ChartState.
void DRAW_CHART(double ceiling, SpectrumStore& store, std::int32_t& b1, std::int32_t& b2, ChartState& chart,
                Picture& picture, std::string_view decimalSeparator = ".");

// The wavelength at pixel column `x` by the chart's linear x calibration. With
// no axis (AxisWidth 0) it raises "Floating point division by zero", or
// "Invalid floating point operation" when the dividend is 0 as well.
double waveAtColumn(const ChartState& chart, std::int32_t x);

// The data line the chart shows at pixel column `x`. The map covers columns
// 1..1000; a column left of it reads column 1, one right of it column 1000.
std::int32_t lineAtColumn(const ChartState& chart, std::int32_t x);

// The largest intensity of the loaded points, the ceiling of the first chart.
// With no points it is the untouched Inten[1].
double largestIntensity(const SpectrumStore& store);

}  // namespace qvix
