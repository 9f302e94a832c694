/*
 * Turns the output of an import into the program's data file. The output is parsed into a store of
 * its own, its points are copied into a vector, and that goes to writePointFile with a line saying
 * where the points came from. Parsing and the check for points come before the write, so output
 * that fails either replaces nothing.
 */
#include "import_run/imported_data_file.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "base/errors.h"
#include "data/spectrum.h"

namespace qvix::import_run {

void writeImportedDataFile(const ImportRequest& request, const std::string& name, const std::string& output) {
    // A scratch store: the window's own store keeps the chart's data.
    auto scratch = std::make_unique<SpectrumStore>();
    std::int32_t b1 = 0, b2 = 0;
    try {
        parseDataFile(output, *scratch, b1, b2, CaptureInitial::No);
    } catch (const QvixError&) {
        throw QvixError(name + ": could not be read: its import wrote something other than a data file");
    }
    if (scratch->LineCount == 0) throw QvixError(name + ": could not be read: its import wrote no points");
    std::vector<DataPoint> points(std::size_t(scratch->LineCount));
    // The store counts its points from 1, the vector from 0.
    for (std::int32_t i = 1; i <= scratch->LineCount; ++i)
        points[std::size_t(i - 1)] = {scratch->Wave[std::size_t(i)], scratch->Inten[std::size_t(i)]};
    std::string what = "import of " + name;
    if (request.spectrum) what += ", spectrum " + std::to_string(*request.spectrum);
    if (request.aperture) what += ", aperture " + std::to_string(*request.aperture);
    try {
        writePointFile(points, what);
    } catch (const QvixError& e) {
        // Only errors that carry an operating system code are reworded with the file's name.
        if (!e.osError()) throw;
        throw QvixError(name + ": not imported: " + DataFilePath + " could not be written (" +
                        ioReasonInWords(e.osError()) + ")");
    }
}

}  // namespace qvix::import_run
