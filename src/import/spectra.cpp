/*
 * Decides what kind of file the input is and presents its spectra through one interface.
 * openSpectra tests the first bytes, inflates where needed, and builds either a FITS object, whose
 * entries come from the layout table, or a text table object with a single entry. Entries are
 * listed when the object is made, while points are read on request and handed to the caller's sink
 * in batches. A text table's notes and x unit are filled in by its read.
 */
#include "import/spectra.h"

#include <algorithm>

#include "base/errors.h"
#include "import/byte_source.h"
#include "import/gzip.h"
#include "import/import.h"
#include "import/text_table.h"
#include "import_protocol/limits.h"
#include "system/files.h"

namespace qvix::importer {
namespace {

// A forged header could otherwise claim millions of one-pixel rows.
constexpr std::size_t MaxSpectra = MaxListedSpectra;

// entries[i] and readers_[i] belong together: the reader is the function of the layout that made
// the entry. Whatever adds or removes one must do the same to the other.
class FitsSpectra : public FileSpectra {
public:
    explicit FitsSpectra(std::unique_ptr<FitsFile> file) : file_(std::move(file)) {}

    // Fills `entries`, so it runs once, right after construction and before a read; a second call
    // would append the same spectra again.
    void find(std::optional<int> aperture) {
        std::string primaryObject;
        for (int hdu = 1; hdu <= int(file_->hdus().size()); ++hdu) {
            const Header header = file_->header(hdu);
            // The primary HDU's object name serves later HDUs that state none of their own.
            if (hdu == 1) primaryObject = header.objectName();
            if (entries.size() >= MaxSpectra) continue;
            const HduInfo& info = file_->hdu(hdu);
            std::string object = header.objectName();
            const Hdu h{*file_, hdu, info, header,
                        "HDU " + std::to_string(hdu) + (info.name.empty() ? "" : " " + info.name),
                        object.empty() ? primaryObject : object, aperture, MaxSpectra - entries.size()};
            const auto& table = fitsLayouts();
            // The first layout that accepts the HDU gets it, so the table's order decides when
            // several would.
            const auto layout = std::find_if(table.begin(), table.end(), [&](const Layout& l) { return l.identify(h); });
            if (layout == table.end()) continue;
            apertures = apertures || layout->apertures;
            for (Entry& e : layout->entries(h)) {
                e.layout = layout->name;
                readers_.push_back(layout->read);
                entries.push_back(std::move(e));
            }
        }
        // A pixel number as x only when nothing of the file has a real x.
        if (std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return !e.lastResort; })) {
            // Going from the back, an erase shifts just the elements already visited, so the
            // indices still to come stay right.
            for (std::size_t i = entries.size(); i-- > 0;)
                if (entries[i].lastResort) {
                    entries.erase(entries.begin() + std::ptrdiff_t(i));
                    readers_.erase(readers_.begin() + std::ptrdiff_t(i));
                }
        }
    }

    // The layout's reader gives single points, which are gathered here. 2500 points reach the sink
    // as batches of 1024, 1024 and 452, the last one by flush().
    void read(std::size_t i, const PointsSink& sink) override {
        PointBatches batches(sink);
        readers_.at(i)(*file_, entries.at(i), [&](double x, double y) { batches.add(x, y); });
        batches.flush();
    }

private:
    std::unique_ptr<FitsFile> file_;
    std::vector<void (*)(FitsFile&, const Entry&, const PointSink&)> readers_;  // beside `entries`
};

class TableSpectra : public FileSpectra {
public:
    explicit TableSpectra(std::unique_ptr<TextTable> table) : table_(std::move(table)) {
        Entry e;
        e.layout = table_->layout();
        e.where = "table";
        entries.push_back(std::move(e));
    }
    void read(std::size_t, const PointsSink& sink) override {
        // The read must come before the two assignments below, which copy what it found out. If it
        // throws, the entry keeps its earlier notes and unit.
        table_->forEach(sink);
        // Known only once the table's header and rows were read.
        entries[0].notes = table_->notes;
        entries[0].xUnit = table_->xUnit();
    }
    std::size_t pointsEstimate(std::size_t) const override { return table_->pointsEstimate(); }

private:
    std::unique_ptr<TextTable> table_;
};

std::unique_ptr<FileSpectra> fitsSpectra(std::unique_ptr<FitsFile> file, std::optional<int> aperture) {
    auto s = std::make_unique<FitsSpectra>(std::move(file));
    s->find(aperture);
    return s;
}

// Reads up to 80 bytes, the length of one FITS header card, enough for the tests on the file's
// kind. A shorter file gives a shorter string, and `size` is set to the whole file's length.
std::string readHead(const std::string& localPath, std::uint64_t& size) {
    InputFile in;
    if (const int err = in.open(localPath)) throw QvixError(ioReasonInWords(err));
    char head[80];
    iovec part{head, sizeof head};
    std::size_t got = 0;
    if (const int err = in.readAt(0, &part, 1, got)) throw QvixError(ioReasonInWords(err));
    size = in.size();
    return std::string(head, got);
}

// A gzip-compressed FITS file is read by CFITSIO from memory, within this bound.
constexpr std::size_t MaxInflatedFitsBytes = std::size_t(256) << 20;

// Whether gzip-compressed bytes hold a FITS file, by their first card.
bool holdsFits(ByteSource& compressed) {
    // Asks for one card's worth of plain bytes, so a large file need not be inflated whole just to
    // learn its kind.
    Gunzip plain(compressed);
    char card[80];
    return isFits({card, plain.read(card, sizeof card)});
}

// The gzip test on the bytes already read comes first, so other files are not opened a second time
// here.
bool gzipFits(const std::string& head, const std::string& localPath) {
    if (!isGzip(head)) return false;
    FileBytes compressed(localPath);
    return holdsFits(compressed);
}

// Opens the file anew, because gzipFits has already read from its own source and inflating has to
// start at the first byte.
std::string inflatedFits(const std::string& localPath) {
    FileBytes compressed(localPath);
    return gunzip(compressed, MaxInflatedFitsBytes);
}

}  // namespace

// A path takes precedence over bytes. Gzip data that holds no FITS file is not refused here but
// goes on to the text table reader.
std::unique_ptr<FileSpectra> openSpectra(const Input& in, std::optional<int> aperture) {
    if (in.path) {
        std::uint64_t size = 0;
        const std::string head = readHead(*in.path, size);
        if (isFits(head)) return fitsSpectra(FitsFile::openDisk(*in.path, size), aperture);
        if (gzipFits(head, *in.path)) return fitsSpectra(FitsFile::openMemory(inflatedFits(*in.path)), aperture);
        return std::make_unique<TableSpectra>(openTextTable(*in.path));
    }
    // holdsFits reads from `compressed`, so the inflation proper starts again from in.bytes.
    if (MemoryBytes compressed(in.bytes); isGzip(in.bytes) && holdsFits(compressed))
        return fitsSpectra(FitsFile::openMemory(gunzip(in.bytes, MaxInflatedFitsBytes)), aperture);
    if (isFits(in.bytes)) return fitsSpectra(FitsFile::openMemory(std::string(in.bytes)), aperture);
    return std::make_unique<TableSpectra>(openTextTable(in.bytes));
}

}  // namespace qvix::importer
