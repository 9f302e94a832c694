#pragma once
// Brings a spectrum from outside the tool chain into the data file's form:
// a FITS file (image, IRAF multispec image or binary table) read through
// CFITSIO, or a text table of numbers. Only qvix-import runs it; the window
// starts that program and reads what it writes.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/spectrum.h"
#include "import/points.h"
#include "import_protocol/spectrum_list.h"

namespace qvix::importer {

// A spectrum as its file holds it: every point in the file's order, finite or
// not, and what the reader had to assume about its x axis.
struct RawSpectrum {
    std::vector<Point> points;
    std::vector<std::string> notes;
};

struct ImportResult {
    std::vector<Point> points;  // at most the data file's 10000
    std::string notice;         // lines for the user, empty when nothing was changed
};

// Which spectrum of a file that holds several: `aperture` a multispec
// aperture by its number, `spectrum` the N-th in file order, counted from 1.
// Neither: the first.
struct SpectrumChoice {
    std::optional<int> aperture;
    std::optional<int> spectrum;
};

// The spectra a file holds, in file order (a text table holds one).
// Throws QvixError("<file name>: <reason>").
// Its lines: listLine of import_protocol/spectrum_list.h.
std::vector<SpectrumEntry> listSpectra(const std::string& localPath);

// The first bytes of a FITS file: the card "SIMPLE  =" with the value T.
bool isFits(std::string_view head);

// Reads a spectrum file, also gzip-compressed. Throws
// QvixError("<file name>: <reason>").
RawSpectrum readSpectrum(const std::string& localPath, const SpectrumChoice& choice = {});
RawSpectrum readSpectrum(const std::string& localPath, std::optional<int> aperture);
// The same for a file's bytes held in memory; `name` stands for the file.
RawSpectrum readSpectrumBytes(std::string_view name, std::string_view bytes, const SpectrumChoice& choice = {});

// The smallest block length k that brings n points within the data file's bound.
std::size_t blockFactor(std::size_t n);
// Means of consecutive blocks of k points (the last may be shorter), each
// summed in long double and rounded once.
std::vector<Point> averageBlocks(std::span<const Point> points, std::size_t k);

// Leaves out points that are not finite (or too large for the data file to
// read back), writes a falling spectrum rising, averages to the data file's
// bound and words the notice. Throws QvixError("<name>: ...") when no point
// is left.
ImportResult finishImport(std::string_view name, const RawSpectrum& raw);

// readSpectrum and finishImport, reading the file twice (once to count the
// points kept, once to average them) so its points are never all held.
ImportResult importSpectrum(const std::string& localPath, const SpectrumChoice& choice = {});
ImportResult importSpectrum(const std::string& localPath, std::optional<int> aperture);
ImportResult importSpectrumBytes(std::string_view name, std::string_view bytes, const SpectrumChoice& choice = {});
ImportResult importSpectrumBytes(std::string_view name, std::string_view bytes, std::optional<int> aperture);

}  // namespace qvix::importer
