#pragma once
// The state of one run of the program, apart from the window's controls.

#include <cstdint>

#include "chart/chart.h"
#include "data/spectrum.h"
#include "raster/canvas.h"

namespace qvix {

struct RunState {
    SpectrumStore store;
    ChartState chart;
    Picture picture;  // shown in Image1
    std::int32_t b1 = 0, b2 = 0;
    std::int32_t CurrentLine = 0;
    double MaxInten = 0;
    std::int32_t ExportMark = 0;
};

}  // namespace qvix
