#pragma once
// The choice of one spectrum among those a file holds: --aperture, --spectrum
// or the first, with one wording of each refusal.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "import/import.h"
#include "import/layout.h"

namespace qvix::importer {

struct Chosen {
    std::size_t index = 0;            // into the entries
    std::optional<std::string> note;  // said when the first of several was taken
};

// `apertures`: the file has a layout of numbered apertures, even where none
// of them was listed. Throws QvixError with the refusal.
Chosen chooseEntry(const std::vector<Entry>& entries, const SpectrumChoice& choice, bool apertures);

// "1 spectrum", "3 spectra".
std::string spectraText(std::size_t n);

}  // namespace qvix::importer
