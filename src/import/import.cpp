#include "import/import.h"

#include <cerrno>
#include <cmath>
#include <memory>

#include "base/errors.h"
#include "data/spectrum.h"
#include "import/fits_reader.h"
#include "import/byte_source.h"
#include "import/gzip.h"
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

// A spectrum held in memory: a text table or an already read RawSpectrum.
class VectorSource : public PointSource {
public:
    explicit VectorSource(RawSpectrum raw) : points_(std::move(raw.points)) { notes = std::move(raw.notes); }
    void forEach(const PointSink& sink) override {
        for (const Point& p : points_) sink(p.wave, p.inten);
    }

private:
    std::vector<Point> points_;
};

// A gzip-compressed FITS file is read by CFITSIO from memory, within this bound.
constexpr std::size_t MaxInflatedFitsBytes = std::size_t(256) << 20;

// Whether gzip-compressed bytes hold a FITS file, by their first card.
bool holdsFits(ByteSource& compressed) {
    Gunzip plain(compressed);
    char card[80];
    return isFits({card, plain.read(card, sizeof card)});
}

std::unique_ptr<PointSource> textSource(std::unique_ptr<TextTable> table, const SpectrumChoice& choice) {
    if (choice.aperture)
        throw QvixError("no aperture " + std::to_string(*choice.aperture) + " in it (it holds a single spectrum)");
    if (choice.spectrum && *choice.spectrum != 1)
        throw QvixError("no spectrum " + std::to_string(*choice.spectrum) + " in it (it holds 1 spectrum)");
    return table;
}

std::unique_ptr<PointSource> bytesSource(std::string_view bytes, const SpectrumChoice& choice) {
    if (MemoryBytes compressed(bytes); isGzip(bytes) && holdsFits(compressed))
        return openFitsMemory(gunzip(bytes, MaxInflatedFitsBytes), choice);
    if (isFits(bytes)) return openFitsMemory(std::string(bytes), choice);
    return textSource(openTextTable(bytes), choice);
}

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

bool gzipFits(const std::string& head, const std::string& localPath) {
    if (!isGzip(head)) return false;
    FileBytes compressed(localPath);
    return holdsFits(compressed);
}

std::string inflatedFits(const std::string& localPath) {
    FileBytes compressed(localPath);
    return gunzip(compressed, MaxInflatedFitsBytes);
}

std::unique_ptr<PointSource> fileSource(const std::string& localPath, const SpectrumChoice& choice) {
    std::uint64_t size = 0;
    const std::string head = readHead(localPath, size);
    if (isFits(head)) return openFitsFile(localPath, size, choice);
    if (gzipFits(head, localPath)) return openFitsMemory(inflatedFits(localPath), choice);
    return textSource(openTextTable(localPath), choice);
}

RawSpectrum collect(std::unique_ptr<PointSource> src) {
    RawSpectrum out;
    src->forEach([&](double x, double y) { out.points.push_back({x, y}); });
    out.notes = std::move(src->notes);
    return out;
}

bool kept(double x, double y) {
    return std::isfinite(x) && std::isfinite(y) && std::fabs(x) < LargestReadable && std::fabs(y) < LargestReadable;
}

// The import's rules over a source walked twice: the first walk counts the
// points kept and sees their order, the second forms the block means.
ImportResult finish(std::string_view name, PointSource& src) {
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
    for (const std::string& note : src.notes) lines.push_back(prefix + note);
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
    return named(baseName(localPath), [&] {
        std::uint64_t size = 0;
        const std::string head = readHead(localPath, size);
        if (isFits(head)) return listFitsFile(localPath, size);
        if (gzipFits(head, localPath)) return listFitsMemory(inflatedFits(localPath));
        return std::vector<SpectrumEntry>{listTextTable(localPath)};
    });
}

RawSpectrum readSpectrum(const std::string& localPath, const SpectrumChoice& choice) {
    return named(baseName(localPath), [&] { return collect(fileSource(localPath, choice)); });
}
RawSpectrum readSpectrum(const std::string& localPath, std::optional<int> aperture) {
    return readSpectrum(localPath, SpectrumChoice{aperture, std::nullopt});
}

RawSpectrum readSpectrumBytes(std::string_view name, std::string_view bytes, const SpectrumChoice& choice) {
    return named(name, [&] { return collect(bytesSource(bytes, choice)); });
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
    VectorSource src(raw);
    return finish(name, src);
}

ImportResult importSpectrum(const std::string& localPath, const SpectrumChoice& choice) {
    const std::string name = baseName(localPath);
    const std::unique_ptr<PointSource> src = named(name, [&] { return fileSource(localPath, choice); });
    return finish(name, *src);
}
ImportResult importSpectrum(const std::string& localPath, std::optional<int> aperture) {
    return importSpectrum(localPath, SpectrumChoice{aperture, std::nullopt});
}

ImportResult importSpectrumBytes(std::string_view name, std::string_view bytes, const SpectrumChoice& choice) {
    const std::unique_ptr<PointSource> src = named(name, [&] { return bytesSource(bytes, choice); });
    return finish(name, *src);
}
ImportResult importSpectrumBytes(std::string_view name, std::string_view bytes, std::optional<int> aperture) {
    return importSpectrumBytes(name, bytes, SpectrumChoice{aperture, std::nullopt});
}

}  // namespace qvix::importer
