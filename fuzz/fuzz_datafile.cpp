// libFuzzer target: the data file reader.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "drivers.h"

// Passes each input to checkDataFile as a view with its own length, and aborts on a non-empty
// answer so that libFuzzer records a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string broken =
        qvix::fuzz::checkDataFile(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!broken.empty()) {
        std::fprintf(stderr, "datafile: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
