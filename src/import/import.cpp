#include "import/import.h"

#include <cerrno>
#include <cmath>
#include <memory>

#include "base/errors.h"
#include "data/spectrum.h"
#include "import/byte_source.h"
#include "import/choice.h"
#include "import/fits_file.h"
#include "import/gzip.h"
#include "import/spectra.h"
#include "import/text_table.h"
#include "system/files.h"
#include "textforms/textforms.h"

namespace qvix::importer {
namespace {

// The fixed real text form of anything larger rounds up to 1.79769313486232E+0308,
// which overflows when the data file is read back.
constexpr double LargestReadable = 1.797693134862315e308;

std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string points(std::size_t n) { return std::to_string(n) + (n == 1 ? " point" : " points"); }

template <typename Read>
auto named(std::string_view name, Read read) {
    try {
        return read();
    } catch (const QvixError& e) {
        throw QvixError(std::string(name) + ": " + e.what());
    }
}

// A file to read: on disk, or its bytes held in memory.
struct Input {
    const std::string* path = nullptr;
    std::string_view bytes;
};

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
    Gunzip plain(compressed);
    char card[80];
    return isFits({card, plain.read(card, sizeof card)});
}

bool gzipFits(const std::string& head, const std::string& localPath) {
    if (!isGzip(head)) return false;
    FileBytes compressed(localPath);
    return holdsFits(compressed);
}

std::string inflatedFits(const std::string& localPath) {
    FileBytes compressed(localPath);
    return gunzip(compressed, MaxInflatedFitsBytes);
}

// The one dispatch, for the list and the import alike: a plain FITS file is
// read in place, a gzip-compressed one inflated into memory, anything else
// as a text table, in pieces.
std::unique_ptr<FileSpectra> openSpectra(const Input& in, std::optional<int> aperture) {
    if (in.path) {
        std::uint64_t size = 0;
        const std::string head = readHead(*in.path, size);
        if (isFits(head)) return fitsSpectra(FitsFile::openDisk(*in.path, size), aperture);
        if (gzipFits(head, *in.path)) return fitsSpectra(FitsFile::openMemory(inflatedFits(*in.path)), aperture);
        return tableSpectra(openTextTable(*in.path));
    }
    if (MemoryBytes compressed(in.bytes); isGzip(in.bytes) && holdsFits(compressed))
        return fitsSpectra(FitsFile::openMemory(gunzip(in.bytes, MaxInflatedFitsBytes)), aperture);
    if (isFits(in.bytes)) return fitsSpectra(FitsFile::openMemory(std::string(in.bytes)), aperture);
    return tableSpectra(openTextTable(in.bytes));
}

// Points already read, as one entry.
class HeldSpectra : public FileSpectra {
public:
    explicit HeldSpectra(const RawSpectrum& raw) : raw_(raw) {
        Entry e;
        e.notes = raw.notes;
        entries.push_back(std::move(e));
    }
    void read(std::size_t, const PointSink& sink) override {
        for (const Point& p : raw_.points) sink(p.wave, p.inten);
    }

private:
    const RawSpectrum& raw_;
};

// One spectrum of a file, read again on each walk, so that its points are
// never all held at once.
struct Opened {
    std::unique_ptr<FileSpectra> spectra;
    std::size_t index = 0;
    std::optional<std::string> choiceNote;
    void forEach(const PointSink& sink) const { spectra->read(index, sink); }
    std::size_t pointsEstimate() const { return spectra->pointsEstimate(index); }
    // Final only after a walk: a text table knows its notes once read.
    std::vector<std::string> notes() const {
        std::vector<std::string> out = spectra->entries[index].notes;
        if (choiceNote) out.push_back(*choiceNote);
        return out;
    }
};

Opened choose(const Input& in, const SpectrumChoice& choice) {
    Opened out{openSpectra(in, choice.aperture), 0, {}};
    const auto picked = chooseEntry(out.spectra->entries, choice, out.spectra->apertures);
    out.index = picked.index;
    out.choiceNote = picked.note;
    return out;
}

RawSpectrum collect(const Opened& src) {
    RawSpectrum out;
    src.forEach([&](double x, double y) { out.points.push_back({x, y}); });
    out.notes = src.notes();
    return out;
}

std::vector<SpectrumEntry> list(const Input& in) {
    const std::unique_ptr<FileSpectra> spectra = openSpectra(in, std::nullopt);
    // A file the import refuses is refused by the list in the same words.
    if (spectra->entries.empty()) chooseEntry(spectra->entries, {}, spectra->apertures);
    std::vector<SpectrumEntry> out;
    for (std::size_t i = 0; i < spectra->entries.size(); ++i) {
        const Entry& found = spectra->entries[i];
        SpectrumEntry e{int(i) + 1, found.where, found.object, 0, 0, 0, std::string(found.layout), "", found.noData};
        spectra->read(i, [&](double x, double y) {
            if (!std::isfinite(x) || !std::isfinite(y)) return;
            if (e.points++ == 0) e.firstX = x;
            e.lastX = x;
        });
        e.xUnit = found.xUnit;  // a text table's is known after its read
        e.noData = e.noData || e.points == 0;
        out.push_back(std::move(e));
    }
    return out;
}

bool kept(double x, double y) {
    return std::isfinite(x) && std::isfinite(y) && std::fabs(x) < LargestReadable && std::fabs(y) < LargestReadable;
}

// The import's rules over a source walked twice: the first walk counts the
// points kept and sees their order, the second forms the block means.
ImportResult finish(std::string_view name, const Opened& src) {
    const std::string prefix = std::string(name) + ": ";
    auto walk = [&](const PointSink& sink) {
        try {
            src.forEach(sink);
        } catch (const QvixError& e) {
            throw QvixError(prefix + e.what());
        }
    };
    // A source that knows about how many points it holds has them summed in
    // blocks in the first walk already; a second walk is needed only when the
    // count gives another block length, or when the points are written reversed.
    const std::size_t estimate = src.pointsEstimate(), bound = std::size_t(MaxPoints);
    std::size_t early = estimate ? blockFactor(estimate) : 0, filling = early;
    std::vector<long double> w, i;
    long double sumX = 0, sumY = 0;  // of the block being filled
    std::size_t total = 0, notFinite = 0, tooLarge = 0, n = 0;
    bool rising = true, falling = true, strict = false;
    double prev = 0;
    walk([&](double x, double y) {
        ++total;
        if (!std::isfinite(x) || !std::isfinite(y)) ++notFinite;
        else if (!kept(x, y)) ++tooLarge;
        else {
            if (n > 0) {
                rising = rising && x >= prev;
                falling = falling && x <= prev;
                strict = strict || x != prev;
            }
            prev = x;
            // A block past the bound: the count gave too short a block length.
            if (early && filling == early && w.size() == bound) early = 0;
            if (early) {
                sumX += x;
                sumY += y;
                if (--filling == 0) {
                    w.push_back(sumX);
                    i.push_back(sumY);
                    sumX = sumY = 0;
                    filling = early;
                }
            }
            ++n;
        }
    });
    if (n == 0) {
        if (total == 0) throw QvixError(prefix + "no points in it");
        throw QvixError(prefix + "no points in it (none of its " + points(total) + " is a finite number)");
    }
    const bool reverse = falling && !rising && strict;
    const std::size_t k = blockFactor(n), blocks = (n - 1) / k + 1;
    if (early && filling != early) {
        w.push_back(sumX);
        i.push_back(sumY);
    }
    if (early != k || reverse) {
        w.assign(blocks, 0);
        i.assign(blocks, 0);
        std::size_t at = 0;
        walk([&](double x, double y) {
            if (!kept(x, y) || at >= n) return;
            const std::size_t b = (reverse ? n - 1 - at : at) / k;
            w[b] += x;
            i[b] += y;
            ++at;
        });
        if (at != n) throw QvixError(prefix + "it changed while it was read");
    }
    ImportResult result;
    result.points.resize(blocks);
    for (std::size_t b = 0; b < blocks; ++b) {
        const long double count = static_cast<long double>(std::min(k, n - b * k));
        result.points[b] = {double(w[b] / count), double(i[b] / count)};
    }
    std::vector<std::string> lines;
    for (const std::string& note : src.notes()) lines.push_back(prefix + note);
    if (notFinite) lines.push_back(prefix + points(notFinite) + " left out (not a finite number)");
    if (tooLarge) lines.push_back(prefix + points(tooLarge) + " left out (too large for the data file)");
    if (reverse) lines.push_back(prefix + "its x values fall: written in rising order");
    else if (!rising) lines.push_back(prefix + "its x values neither rise nor fall: written in the file's order");
    if (k > 1)
        lines.push_back(prefix + points(n) + " averaged " + std::to_string(k) + " to 1 into " + points(blocks));
    for (const std::string& line : lines) result.notice += (result.notice.empty() ? "" : "\n") + line;
    return result;
}

}  // namespace

bool isFits(std::string_view head) {
    if (head.substr(0, 9) != "SIMPLE  =") return false;
    const std::string_view value = head.substr(9, 80 - 9);
    const std::size_t at = value.find_first_not_of(' ');
    return at != std::string_view::npos && value[at] == 'T';
}

std::vector<SpectrumEntry> listSpectra(const std::string& localPath) {
    return named(baseName(localPath), [&] { return list(Input{&localPath, {}}); });
}

RawSpectrum readSpectrum(const std::string& localPath, const SpectrumChoice& choice) {
    return named(baseName(localPath), [&] { return collect(choose(Input{&localPath, {}}, choice)); });
}
RawSpectrum readSpectrum(const std::string& localPath, std::optional<int> aperture) {
    return readSpectrum(localPath, SpectrumChoice{aperture, std::nullopt});
}

RawSpectrum readSpectrumBytes(std::string_view name, std::string_view bytes, const SpectrumChoice& choice) {
    return named(name, [&] { return collect(choose(Input{nullptr, bytes}, choice)); });
}

std::size_t blockFactor(std::size_t n) {
    const std::size_t bound = std::size_t(MaxPoints);
    return n <= bound ? 1 : (n - 1) / bound + 1;
}

std::vector<Point> averageBlocks(std::span<const Point> pts, std::size_t k) {
    std::vector<Point> out;
    if (k == 0) return out;
    out.reserve(pts.size() / k + 1);
    for (std::size_t start = 0; start < pts.size(); start += k) {
        const std::size_t end = std::min(pts.size(), start + k);
        long double w = 0, i = 0;
        for (std::size_t j = start; j < end; ++j) {
            w += pts[j].wave;
            i += pts[j].inten;
        }
        const long double n = static_cast<long double>(end - start);
        out.push_back({double(w / n), double(i / n)});
    }
    return out;
}

ImportResult finishImport(std::string_view name, const RawSpectrum& raw) {
    return finish(name, Opened{std::make_unique<HeldSpectra>(raw), 0, {}});
}

ImportResult importSpectrum(const std::string& localPath, const SpectrumChoice& choice) {
    const std::string name = baseName(localPath);
    const Opened src = named(name, [&] { return choose(Input{&localPath, {}}, choice); });
    return finish(name, src);
}
ImportResult importSpectrum(const std::string& localPath, std::optional<int> aperture) {
    return importSpectrum(localPath, SpectrumChoice{aperture, std::nullopt});
}

ImportResult importSpectrumBytes(std::string_view name, std::string_view bytes, const SpectrumChoice& choice) {
    const Opened src = named(name, [&] { return choose(Input{nullptr, bytes}, choice); });
    return finish(name, src);
}
ImportResult importSpectrumBytes(std::string_view name, std::string_view bytes, std::optional<int> aperture) {
    return importSpectrumBytes(name, bytes, SpectrumChoice{aperture, std::nullopt});
}

}  // namespace qvix::importer
