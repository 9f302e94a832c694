// libFuzzer target: the import of outside spectra, FITS through CFITSIO from
// memory and text tables, and the multispec strings on their own.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "import/import.h"
#include "import/multispec.h"

namespace {

constexpr std::size_t DataFileBound = 10000;
constexpr std::size_t PointLineBytes = 51;

void fail(const std::string& what) {
    std::fprintf(stderr, "import: %s\n", what.c_str());
    std::abort();
}

// An accepted import must be writable as the data file.
void checkImport(std::string_view bytes, std::optional<int> aperture) {
    qvix::importer::ImportResult r;
    try {
        r = qvix::importer::importSpectrumBytes("fuzz", bytes, aperture);
    } catch (const qvix::QvixError&) {
        return;
    }
    if (r.points.empty() || r.points.size() > DataFileBound) fail("point count " + std::to_string(r.points.size()));
    for (const auto& p : r.points)
        if (!std::isfinite(p.wave) || !std::isfinite(p.inten)) fail("a point that is not finite");
    if (qvix::pointFileBytes(r.points).size() != r.points.size() * PointLineBytes) fail("point form length");
}

void checkMultispec(std::string_view bytes) {
    try {
        for (const auto& [n, value] : qvix::importer::specAttributes(bytes)) {
            try {
                const qvix::importer::SpecLine spec = qvix::importer::parseSpecLine(value);
                for (double p : {1.0, 0.5 * double(spec.nw), double(spec.nw), -1e300, 1e300})
                    (void)qvix::importer::specWavelength(spec, p);
            } catch (const qvix::QvixError&) {
            }
        }
    } catch (const qvix::QvixError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Inputs of odd length also ask for an aperture, named by their last byte.
    std::optional<int> aperture;
    if (size % 2 == 1) aperture = data[size - 1] % 64;
    checkImport(bytes, aperture);
    checkMultispec(bytes);
    return 0;
}
