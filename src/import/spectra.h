#pragma once
// The spectra of one file, found once for the list and the import alike: a
// FITS file's by the layout table, a text table's one.

#include <memory>
#include <optional>
#include <vector>

#include "import/layout.h"

namespace qvix::importer {

struct RawSpectrum;

class FileSpectra {
public:
    virtual ~FileSpectra() = default;
    std::vector<Entry> entries;  // in file order
    bool apertures = false;      // a layout of numbered apertures claimed an HDU
    // The points of entries[i], as its layout reads them.
    virtual void read(std::size_t i, const PointSink& sink) = 0;
};

// Each HDU offered to the layouts in the table's order, its entries by the
// first that claims it. With `aperture`, a multispec layout lists that
// aperture only.
std::unique_ptr<FileSpectra> fitsSpectra(std::unique_ptr<FitsFile> file, std::optional<int> aperture);
// A text table's points as its one entry.
std::unique_ptr<FileSpectra> tableSpectra(RawSpectrum table);

}  // namespace qvix::importer
