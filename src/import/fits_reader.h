#pragma once
// FITS spectra through CFITSIO. Every HDU is looked at, and each spectrum
// the file holds (an image, a row of an image, a table, a row of a table, a
// multispec aperture) becomes one entry, in file order.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "import/import.h"

namespace qvix::importer {

using PointSink = std::function<void(double x, double y)>;

// One spectrum of a file, read again from the file on each walk, so that its
// points are never all held at once.
class PointSource {
public:
    virtual ~PointSource() = default;
    // Calls `sink` with each point in the file's order; masked pixels are
    // left out, non-finite values are passed on.
    virtual void forEach(const PointSink& sink) = 0;
    // About how many points a walk hands on, where the source knows it without
    // a walk; 0 where it does not.
    virtual std::size_t pointsEstimate() const { return 0; }
    std::vector<std::string> notes;  // what the reader had to assume or choose
};

// Throw QvixError with the reason only; the caller names the file.
std::unique_ptr<PointSource> openFitsFile(const std::string& localPath, std::uint64_t fileSize,
                                          const SpectrumChoice& choice);
// The bytes are kept for the source's reading.
std::unique_ptr<PointSource> openFitsMemory(std::string bytes, const SpectrumChoice& choice);

std::vector<SpectrumEntry> listFitsFile(const std::string& localPath, std::uint64_t fileSize);
std::vector<SpectrumEntry> listFitsMemory(std::string bytes);

}  // namespace qvix::importer
