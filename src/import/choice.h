#pragma once
// The choice of one spectrum among those a file holds: --aperture, --spectrum
// or the first that holds data, with one wording of each refusal.

#include <cstddef>
#include <functional>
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

// Why an entry holds no data: "its 5 points are all 0".
struct NoData {
    std::string why;        // empty when it has no points at all
    bool allZero = false;   // its points are there and finite, but all 0
};

// What the choice asks of the file beyond its entries, each only as far as it
// needs: whether entries[i] holds data (of several, asked in order up to the
// first that does, or of the one --spectrum names), and every aperture the
// file holds (to word a refusal of --aperture).
struct FileQuestions {
    std::function<std::optional<NoData>(std::size_t)> empty;
    std::function<std::vector<long>()> apertures;
};

// The refusal of a file's one spectrum that holds no data: "no points in it
// (none of its 3 points is a finite number)".
std::string noDataRefusal(const NoData& none);

// `apertures`: the file has a layout of numbered apertures, even where none
// of them was listed. Throws QvixError with the refusal.
Chosen chooseEntry(const std::vector<Entry>& entries, const SpectrumChoice& choice, bool apertures,
                   const FileQuestions& ask = {});

// "1 spectrum", "3 spectra".
std::string spectraText(std::size_t n);
// "apertures 1 to 20, 22", "aperture 5".
std::string aperturesText(std::vector<long> numbers);

}  // namespace qvix::importer
