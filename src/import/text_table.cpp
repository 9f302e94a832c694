/*
 * Turns a table's bytes, plain or inflated, into batches of points. opener() probes the first
 * bytes once and returns a factory for fresh sources. The TextTable constructor spends one source
 * on each pass: to tell the format, count the lines, settle what commas mean and look for a first
 * row. forEach then walks the rows by those stored findings, so the factory has to yield the same
 * bytes each time.
 */
#include "import/text_table.h"

#include "base/errors.h"
#include "import/gzip.h"
#include "import/text/ipac_table.h"
#include "import/text/lines.h"

namespace qvix::importer {
namespace {

// The bytes of a gzip member inflated as they are read.
template <class Raw>
class Inflated : public ByteSource {
public:
    template <class Arg>
    explicit Inflated(const Arg& arg) : raw_(arg), gunzip_(raw_) {}
    std::size_t read(char* out, std::size_t n) override { return gunzip_.read(out, n); }

private:
    // Declared before gunzip_, which is constructed from it: members are initialised in
    // declaration order.
    Raw raw_;
    Gunzip gunzip_;
};

std::string head(ByteSource& in) {
    char bytes[80];
    return std::string(bytes, in.read(bytes, sizeof bytes));
}

// Plain bytes, or inflated ones where they are gzip-compressed.
template <class Raw, class Arg>
TextTable::Open opener(const Arg& arg) {
    // Used for the probe alone, since reading advances it. The lambdas capture arg by value: a
    // path is copied whole, a string_view only as a view.
    Raw raw(arg);
    if (!isGzip(head(raw))) return [arg] { return std::make_unique<Raw>(arg); };
    Inflated<Raw> inflated(arg);
    const std::string plain = head(inflated);
    if (isGzip(plain)) throw QvixError("it is compressed twice over");
    if (isFits(plain)) throw QvixError("it is a gzip-compressed FITS file; decompress it first");
    return [arg] { return std::make_unique<Inflated<Raw>>(arg); };
}

std::unique_ptr<TextTable> withRows(std::unique_ptr<TextTable> table) {
    if (!table->hasRows()) throw QvixError("not a FITS file or a table of numbers");
    return table;
}

}  // namespace

TextTable::TextTable(Open open) : open_(std::move(open)) {
    {
        text::Lines lines(open_());
        std::string_view line;
        while (lines.next(line))
            if (!text::trimmed(line).empty()) {
                // The first line that isn't blank decides; with none, the table counts as plain.
                ipac_ = text::isIpacLine(line);
                break;
            }
    }
    // Counted to its end, so that damaged gzip data are found before any row.
    // Only where a comma stands does the table's evidence for its separator
    // decide how a line reads.
    text::Lines count(open_());
    const text::Lines::Rest rest = count.rest();
    lines_ = rest.lines;
    // Otherwise commas_ stays None, and the survey pass is saved.
    if (!ipac_ && rest.comma) {
        text::Lines survey(open_());
        commas_ = text::commaSeparated(survey) ? text::Commas::Separators : text::Commas::Decimal;
    }
    text::Lines first(open_());
    // Runs only when a reader hands over points, so a table without rows leaves hasRows_ false.
    auto sink = [&](std::span<const Point>) { hasRows_ = true; };
    if (ipac_) text::readIpac(first, sink, true);
    else text::readPlain(first, commas_, sink, true);
}

void TextTable::forEach(const PointsSink& sink) {
    text::Lines lines(open_());
    text::TableEnd end = ipac_ ? text::readIpac(lines, sink) : text::readPlain(lines, commas_, sink);
    notes = std::move(end.notes);
    xUnit_ = std::move(end.xUnit);
}

std::unique_ptr<TextTable> openTextTable(const std::string& localPath) {
    return withRows(std::make_unique<TextTable>(opener<FileBytes>(localPath)));
}

std::unique_ptr<TextTable> openTextTable(std::string_view bytes) {
    return withRows(std::make_unique<TextTable>(opener<MemoryBytes>(bytes)));
}

RawSpectrum readTextTable(std::string_view bytes) {
    // Constructed directly, without withRows(), so a table of no rows gives an empty spectrum
    // instead of an error.
    TextTable table(opener<MemoryBytes>(bytes));
    RawSpectrum out;
    table.forEach([&](std::span<const Point> rows) { out.points.insert(out.points.end(), rows.begin(), rows.end()); });
    out.notes = std::move(table.notes);
    return out;
}

}  // namespace qvix::importer
