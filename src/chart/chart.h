#pragma once
// The chart builder and its calibration state.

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

// Draws the chart of the data file onto the template in `image1` with the
// intensity axis from 0 to `ceiling`, and saves the working image. The display
// form of the y labels uses `decimalSeparator`.
void DRAW_CHART(double ceiling, SpectrumStore& store, std::int32_t& b1, std::int32_t& b2, ChartState& chart,
                Picture& image1, std::string_view decimalSeparator = ".");

}  // namespace qvix
