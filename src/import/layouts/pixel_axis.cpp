// A one-dimensional image without dispersion keywords: the pixel number is
// its x. Asked last of the one-dimensional images, and kept only when nothing
// else of the file has a real x.

#include "import/image_reads.h"

namespace qvix::importer {
namespace {

bool identify(const Hdu& h) { return h.info.type == IMAGE_HDU && h.info.length > 0; }

std::vector<Entry> entries(const Hdu& h) {
    Entry e = onAxis(h, h.info.length, 1, XRule{});
    e.xUnit = "pixel";
    e.lastResort = true;
    e.notes.push_back("no dispersion keywords: the pixel number is the x value");
    return {e};
}

}  // namespace

extern const Layout pixelAxisLayout{"pixel_axis", identify, entries, readOnAxis};

}  // namespace qvix::importer
