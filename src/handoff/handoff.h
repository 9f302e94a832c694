#pragma once
// The hand-offs to the sibling programs: the rewritten data file, the exported
// chart image and its calibration file.

#include <cstdint>
#include <string>
#include <string_view>

#include "chart/chart.h"
#include "data/spectrum.h"
#include "raster/canvas.h"

namespace qvix {

inline constexpr const char* GraphBuilderCommand = "C:\\QVIX\\VELDRAN.exe";
inline constexpr const char* NextProgramCommand = "C:\\QVIX\\HAVO.EXE xsx";
inline constexpr const char* ExportImagePath = "C:\\QVIX\\xxxx.bmp";
inline constexpr const char* CalibrationPath = "C:\\QVIX\\CCCC.TXT";
inline constexpr const char* MsgLoadIncomplete = "Data file was not loaded completely; it is left unchanged";

// Range rebuild: refuses a store whose load did not complete, then replaces
// C:\QVIX\F.txt crash-safely with the range form, keeping the old file as a
// numbered backup beside it (as the redshift rewrite does).
void rebuildRange(const SpectrumStore& store, std::int32_t b1, std::int32_t b2);

// Redshift rewrite from the text of the redshift box. Returns false, with
// nothing changed, when the text is not a number; then refuses a store whose
// load did not complete; raises the arithmetic and I/O errors otherwise, always
// before the file is touched; true when the data file has been rewritten.
bool rewriteRedshift(std::string_view text, const SpectrumStore& store);

// The 11 lines of the calibration file, each ended by CR LF.
std::string calibrationBytes(const ChartState& chart, std::int32_t exportMark);
void WRITE_CALIBRATION(const ChartState& chart, std::int32_t exportMark);

// Saves the chart picture as C:\QVIX\xxxx.bmp, then writes the calibration file.
// A picture without a bitmap raises "Bitmap image is not valid" and writes nothing;
// a failed image save leaves the calibration file untouched.
void exportChart(const Picture& picture, const ChartState& chart, std::int32_t exportMark);

}  // namespace qvix
