#pragma once
// The spectra of one file, found once for the list and the import alike: a
// FITS file's by the layout table, a text table's one.

#include <memory>
#include <optional>
#include <vector>

#include "import/layout.h"

namespace qvix::importer {

class TextTable;

class FileSpectra {
public:
    virtual ~FileSpectra() = default;
    std::vector<Entry> entries;  // in file order
    bool apertures = false;      // a layout of numbered apertures claimed an HDU
    // The points of entries[i], as its layout reads them. An entry's notes and
    // x unit may be final only after its read.
    virtual void read(std::size_t i, const PointSink& sink) = 0;
    // About how many points entries[i] holds, where that is known without a
    // read; 0 where it is not.
    virtual std::size_t pointsEstimate(std::size_t) const { return 0; }
};

// Each HDU offered to the layouts in the table's order, its entries by the
// first that claims it. With `aperture`, a multispec layout lists that
// aperture only.
std::unique_ptr<FileSpectra> fitsSpectra(std::unique_ptr<FitsFile> file, std::optional<int> aperture);
// A text table as its one entry, read from the table again on each read.
std::unique_ptr<FileSpectra> tableSpectra(std::unique_ptr<TextTable> table);

}  // namespace qvix::importer
