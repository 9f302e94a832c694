#pragma once
// Text tables: plain tables of numbers (text/plain_table.h) and IPAC tables
// (text/ipac_table.h), either of them gzip-compressed, read in pieces from
// their bytes again on each walk, so that a table of any size is read in
// bounded memory.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "import/byte_source.h"
#include "import/import.h"
#include "import/text/plain_table.h"
#include "import/text/tokens.h"

namespace qvix::importer {

class TextTable {
public:
    // A new source of the table's bytes, for each reading.
    using Open = std::function<std::unique_ptr<ByteSource>()>;
    // Reads the lines up to the first row, so that a fault in them is found
    // here; throws QvixError with the reason.
    explicit TextTable(Open open);
    // Each row in file order, in batches; once walked, `notes` says what was assumed.
    void forEach(const PointsSink& sink);
    bool hasRows() const { return hasRows_; }
    // Its lines, counted when it was opened: about as many as its rows.
    std::size_t pointsEstimate() const { return lines_; }
    // The list line's layout field.
    std::string_view layout() const { return ipac_ ? "ipac_table" : "text_table"; }
    // After a walk: the unit of its x, "Angstrom" for a wavelength, empty for
    // another quantity of no stated unit.
    const std::string& xUnit() const { return xUnit_; }
    std::vector<std::string> notes;  // what the reader had to assume

private:
    Open open_;
    bool ipac_ = false, hasRows_ = false;
    text::Commas commas_ = text::Commas::None;
    std::size_t lines_ = 0;
    std::string xUnit_;
};

// The table of a file, or of bytes that outlive it, plain or gzip-compressed.
// Throws QvixError with the reason, "not a FITS file or a table of numbers"
// when it holds no row.
std::unique_ptr<TextTable> openTextTable(const std::string& localPath);
std::unique_ptr<TextTable> openTextTable(std::string_view bytes);

// Its rows and notes, also none.
RawSpectrum readTextTable(std::string_view bytes);

}  // namespace qvix::importer
