#pragma once
// The spectra of one file, found once for the list and the import alike: a
// FITS file's by the layout table, a text table's one.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/layout.h"

namespace qvix::importer {

class FileSpectra {
public:
    virtual ~FileSpectra() = default;
    std::vector<Entry> entries;  // in file order
    bool apertures = false;      // a layout of numbered apertures claimed an HDU
    // The points of entries[i], as its layout reads them, in batches. An
    // entry's notes and x unit may be final only after its read.
    virtual void read(std::size_t i, const PointsSink& sink) = 0;
    // About how many points entries[i] holds, where that is known without a
    // read; 0 where it is not.
    virtual std::size_t pointsEstimate(std::size_t) const { return 0; }
};

// A file to read: on disk, or its bytes held in memory, which outlive its spectra.
struct Input {
    const std::string* path = nullptr;
    std::string_view bytes;
};

// The one dispatch, for the list and the import alike: a plain FITS file is
// read in place, a gzip-compressed one inflated into memory (within 256 MiB,
// since CFITSIO reads it there), anything else as a text table, in pieces.
// A FITS file's HDUs are each offered to the layouts in the table's order, its
// entries by the first that claims it; with `aperture`, a multispec layout
// lists that aperture only. A text table is one entry, read from the table
// again on each read. Throws QvixError with the reason.
std::unique_ptr<FileSpectra> openSpectra(const Input& in, std::optional<int> aperture);

}  // namespace qvix::importer
