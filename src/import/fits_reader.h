#pragma once
// FITS spectra through CFITSIO: the first HDU that holds a spectrum is read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "import/import.h"

namespace qvix::importer {

// Throw QvixError with the reason only; the caller names the file.
RawSpectrum readFitsFile(const std::string& localPath, std::uint64_t fileSize, std::optional<int> aperture);
RawSpectrum readFitsMemory(std::string_view bytes, std::optional<int> aperture);

}  // namespace qvix::importer
