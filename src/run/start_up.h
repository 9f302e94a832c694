#pragma once
// The start-up's file work, AUTO_OPEN, which touches no control: it runs on a
// thread of its own from before the toolkit's set-up (or, where no thread can
// be had, in finish()), on a state of its own that finish() hands back. A
// start-up that goes unfinished waits for its work.

#include <exception>
#include <future>
#include <memory>
#include <string>

#include "run/run_state.h"

namespace qvix {

class StartUp {
public:
    using Work = void (*)(RunState& state, const std::string& decimalSeparator);
    // The start-up handler: reads the data and draws the first chart.
    static void AUTO_OPEN(RunState& state, const std::string& decimalSeparator);

    // With the user's decimal separator for the chart's labels. Tests give
    // another work, or std::launch::deferred for a start without a thread.
    explicit StartUp(std::string decimalSeparator, Work work = AUTO_OPEN,
                     std::launch policy = std::launch::async | std::launch::deferred);

    // The state as the work left it, and the error that ended the work, if one did.
    struct Finished {
        std::unique_ptr<RunState> state;
        std::exception_ptr error;
    };
    // Waits for the work; once only.
    Finished finish() { return work_.get(); }
    const std::string& decimalSeparator() const { return decimalSeparator_; }

private:
    std::string decimalSeparator_;
    std::future<Finished> work_;
};

}  // namespace qvix
