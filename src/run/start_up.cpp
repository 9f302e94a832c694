#include "run/start_up.h"

#include <cstdint>
#include <utility>

#include "raster/font.h"

namespace qvix {

StartUp::StartUp(std::string decimalSeparator, Work work, std::launch policy)
    : decimalSeparator_(std::move(decimalSeparator)) {
    // The font configuration is loaded here, once, for the canvas and the
    // toolkit alike: the work then draws text with FreeType alone and uses
    // nothing that the toolkit's set-up of the locale changes.
    CanvasFont::instance();
    // Where no thread can be had, the work is deferred to finish().
    work_ = std::async(policy, [work, state = std::make_unique<RunState>(), sep = decimalSeparator_]() mutable {
        Finished done{std::move(state), nullptr};
        try {
            work(*done.state, sep);
        } catch (...) {
            done.error = std::current_exception();
        }
        return done;
    });
}

void StartUp::AUTO_OPEN(RunState& s, const std::string& decimalSeparator) {
    SpectrumStore& store = s.store;
    ChartState& chart = s.chart;
    double& MaxInten = s.MaxInten;
    s.ExportMark = 1;
    store.allocateLineStore();
    chart.ProbeWave = 0;
    for (std::int32_t c = 1; c <= MapColumns; ++c) chart.ColumnLine[c] = 1;
    LOAD_DATA(store, s.b1, s.b2, CaptureInitial::Yes);
    MaxInten = largestIntensity(store);
    DRAW_CHART(MaxInten, store, s.b1, s.b2, chart, s.picture, decimalSeparator);
}

}  // namespace qvix
