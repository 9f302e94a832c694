#pragma once
// Material for the benchmarks and the start-up measurement: a drive folder
// with a generated spectrum and an 800x480 template picture.

#include <cstdint>
#include <filesystem>
#include <string>

namespace qvix::bench {

// Data file bytes in the program's point form, one CR LF line per point:
// wavelengths from 6400 in steps of 0.25, a sloping continuum with an
// absorption and an emission line, so the chart has some shape to draw.
std::string spectrumBytes(std::int32_t points);

// An 800x480 template, filled with a light grey. At 8 bits it carries a
// 256-entry colour table (a 6x6x6 cube and a grey ramp) that holds black,
// white and pure blue, so the chart and the cross draw in exact colours.
std::string templateBytes(int bitCount);

// Writes <root>/QVIX/F.txt and <root>/QVIX/initialBMP.bmp, creating the folders.
void makeDrive(const std::filesystem::path& root, std::int32_t points, int bitCount);

// Writes bytes to a file, replacing it; throws std::runtime_error on failure.
void writeFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace qvix::bench
