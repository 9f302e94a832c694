#include "import/import.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <functional>
#include <memory>

#include "base/errors.h"
#include "data/spectrum.h"
#include "import/choice.h"
#include "import/layout.h"
#include "import/spectra.h"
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

// What a walk over an entry's points tells of its data: a point is data
// when x and y are finite and y is not 0.
struct Tally {
    std::size_t read = 0, finite = 0, data = 0;
    double firstX = 0, lastX = 0;  // of the finite points
    void add(double x, double y) {
        ++read;
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        if (finite++ == 0) firstX = x;
        lastX = x;
        if (y != 0) ++data;
    }
    // Why the entry of `claimed` points (as its header says) holds no data,
    // or nullopt when it holds some. The points its layout did not pass on
    // were masked or of zero weight.
    std::optional<NoData> none(LONGLONG claimed) const {
        if (data > 0) return std::nullopt;
        if (read == 0) {
            if (claimed <= 0) return NoData{};
            return NoData{"its " + points(std::size_t(claimed)) + " are all masked or of zero weight"};
        }
        if (finite == 0) return NoData{"none of its " + points(read) + " is a finite number"};
        return NoData{"its " + points(finite) + " are all 0", true};
    }
};

// Whether entry i holds data: its points are walked up to the first that is
// data, so an entry with data costs the read of its first batch, an empty one
// a walk.
std::optional<NoData> probe(FileSpectra& spectra, std::size_t i) {
    struct Found {};
    Tally t;
    try {
        spectra.read(i, [&](std::span<const Point> batch) {
            for (const Point& p : batch) {
                t.add(p.wave, p.inten);
                if (t.data) throw Found{};
            }
        });
    } catch (const Found&) {
        return std::nullopt;
    }
    return t.none(spectra.entries[i].count);
}

// One spectrum of a file, read again on each walk, so that its points are
// never all held at once.
struct Opened {
    std::unique_ptr<FileSpectra> spectra;
    std::size_t index = 0;
    std::optional<std::string> choiceNote;
    void forEach(const PointsSink& sink) const { spectra->read(index, sink); }
    const Entry& entry() const { return spectra->entries[index]; }
    // Final only after a walk: a text table knows its notes once read.
    std::vector<std::string> notes() const {
        std::vector<std::string> out = entry().notes;
        if (choiceNote) out.push_back(*choiceNote);
        return out;
    }
};

Opened choose(const Input& in, const SpectrumChoice& choice) {
    Opened out{openSpectra(in, choice.aperture), 0, {}};
    FileQuestions ask;
    ask.empty = [&](std::size_t i) { return probe(*out.spectra, i); };
    // A multispec layout lists the chosen aperture only: the others are
    // found again, to name them, when it is not there.
    ask.apertures = [&] {
        std::vector<long> present;
        try {
            const auto all = openSpectra(in, std::nullopt);
            for (const Entry& e : all->entries)
                if (e.aperture) present.push_back(*e.aperture);
        } catch (const QvixError&) {
        }
        return present;
    };
    const auto picked = chooseEntry(out.spectra->entries, choice, out.spectra->apertures, ask);
    out.index = picked.index;
    out.choiceNote = picked.note;
    return out;
}

RawSpectrum collect(const Opened& src) {
    RawSpectrum out;
    src.forEach([&](std::span<const Point> batch) { out.points.insert(out.points.end(), batch.begin(), batch.end()); });
    out.notes = src.notes();
    return out;
}

// One walk over each entry, for its range and whether it holds data.
std::vector<SpectrumEntry> list(const Input& in) {
    const std::unique_ptr<FileSpectra> spectra = openSpectra(in, std::nullopt);
    // A file the import refuses is refused by the list in the same words.
    if (spectra->entries.empty()) chooseEntry(spectra->entries, {}, spectra->apertures);
    std::vector<SpectrumEntry> out;
    for (std::size_t i = 0; i < spectra->entries.size(); ++i) {
        const Entry& found = spectra->entries[i];
        Tally t;
        spectra->read(i, [&](std::span<const Point> batch) {
            for (const Point& p : batch) t.add(p.wave, p.inten);
        });
        const bool noData = found.noData || t.none(found.count).has_value();
        // found.xUnit only now: a text table's is known after its read.
        out.push_back(SpectrumEntry{int(i) + 1, found.where, found.object, t.finite, t.firstX, t.lastX,
                                    std::string(found.layout), found.xUnit, noData});
    }
    return out;
}

bool kept(double x, double y) {
    return std::isfinite(x) && std::isfinite(y) && std::fabs(x) < LargestReadable && std::fabs(y) < LargestReadable;
}

// The points walked, in runs of at most BatchPoints, each within one piece:
// the source's points come in `sizes` pieces in the order walked, and any
// past them belong to the last.
class PieceRuns {
public:
    explicit PieceRuns(const std::vector<LONGLONG>& sizes) : sizes_(sizes), left_(sizes.empty() ? 0 : sizes[0]) {}
    // Calls run(piece, points) for each run of `batch`.
    template <class Run>
    void split(std::span<const Point> batch, Run run) {
        while (!batch.empty()) {
            while (left_ == 0 && piece_ + 1 < sizes_.size()) left_ = sizes_[++piece_];
            std::size_t n = std::min(batch.size(), BatchPoints);
            if (piece_ + 1 < sizes_.size()) n = std::min(n, std::size_t(left_));
            run(piece_, batch.first(n));
            left_ -= LONGLONG(n);
            batch = batch.subspan(n);
        }
    }

private:
    const std::vector<LONGLONG>& sizes_;
    std::size_t piece_ = 0;
    LONGLONG left_;
};

// Sums of blocks of points, each summed in long double in the order walked.
// The points added come block after block: `room` more go into block `at`,
// then `length` into each next one (or, going `down`, each one before).
struct BlockSums {
    std::vector<long double> w, i;
    std::vector<std::size_t> in;
    std::size_t at = 0, room = 0, length = 1;
    bool down = false;

    explicit BlockSums(std::size_t blocks) : w(blocks), i(blocks), in(blocks) {}
    // False when the points need a block past the last; the sums are then incomplete.
    bool add(std::span<const Point> points) {
        while (!points.empty()) {
            if (room == 0) {
                if (down) --at;
                else if (at + 1 == w.size()) return false;
                else ++at;
                room = length;
            }
            const std::size_t n = std::min(room, points.size());
            long double sw = w[at], si = i[at];
            for (const Point& p : points.first(n)) {
                sw += p.wave;
                si += p.inten;
            }
            w[at] = sw;
            i[at] = si;
            in[at] += n;
            room -= n;
            points = points.subspan(n);
        }
        return true;
    }
};

// What the first walk learns of an entry's points: what they hold, how many
// are kept and in which order they stand.
struct Survey {
    Tally tally;
    std::size_t notFinite = 0, tooLarge = 0, keptPoints = 0;
    bool rising = true, falling = true, strict = false;
    double prev = 0;

    // Takes the next points, copying those kept to `out`; returns how many.
    std::size_t take(std::span<const Point> points, Point* out) {
        // Worked on a copy, which the compiler keeps in registers: the points
        // written to `out` might otherwise alias these fields.
        Survey s = *this;
        std::size_t m = 0;
        for (const Point& point : points) {
            const double x = point.wave, y = point.inten;
            s.tally.add(x, y);
            if (!std::isfinite(x) || !std::isfinite(y)) ++s.notFinite;
            else if (!kept(x, y)) ++s.tooLarge;
            else {
                if (s.keptPoints + m > 0) {
                    s.rising = s.rising && x >= s.prev;
                    s.falling = s.falling && x <= s.prev;
                    s.strict = s.strict || x != s.prev;
                }
                s.prev = x;
                out[m++] = point;
            }
        }
        s.keptPoints += m;
        *this = s;
        return m;
    }
};

// The import's rules over a source walked twice: the first walk counts the
// points kept, sees their order and whether they hold data (of `claimed`
// points the header claims), the second forms the block means. The
// source may join pieces (its points in `pieces` runs, in the order walked):
// no block takes points of two. A source of one piece that knows about how
// many points it holds (`estimate`, else 0) has them summed in blocks in the
// first walk already; the second walk is then needed only when the count
// gives another block length, or when the points are written reversed.
// `notes` is asked after the walks.
ImportResult finish(std::string_view name, const std::function<void(const PointsSink&)>& forEach,
                    const std::function<std::vector<std::string>()>& notes, LONGLONG claimed,
                    const std::vector<LONGLONG>& pieces = {}, std::size_t estimate = 0) {
    const std::string prefix = std::string(name) + ": ";
    auto walk = [&](const PointsSink& sink) {
        try {
            forEach(sink);
        } catch (const QvixError& e) {
            throw QvixError(prefix + e.what());
        }
    };
    std::vector<std::size_t> keptIn(std::max<std::size_t>(1, pieces.size()), 0);
    Survey survey;
    std::size_t early = estimate && pieces.size() <= 1 ? blockFactor(estimate) : 0;
    BlockSums earlySums(early ? std::size_t(MaxPoints) : 0);
    earlySums.room = earlySums.length = early;
    std::array<Point, BatchPoints> keptRun;  // the kept points of one run
    PieceRuns firstRuns(pieces);
    walk([&](std::span<const Point> batch) {
        firstRuns.split(batch, [&](std::size_t p, std::span<const Point> run) {
            const std::size_t m = survey.take(run, keptRun.data());
            keptIn[p] += m;
            // A block past the bound: the count gave too short a block length.
            if (early && !earlySums.add({keptRun.data(), m})) early = 0;
        });
    });
    const std::size_t n = survey.keptPoints;
    if (const auto none = survey.tally.none(claimed)) throw QvixError(prefix + noDataRefusal(*none));
    if (n == 0)
        throw QvixError(prefix + "no points in it (none of its " + points(survey.tally.read) + " is a finite number)");
    const bool reverse = survey.falling && !survey.rising && survey.strict;
    // Each piece in blocks of k, k the least that keeps the blocks within bound.
    std::size_t k = blockFactor(n), blocks = 0;
    auto count = [&] {
        blocks = 0;
        for (std::size_t c : keptIn) blocks += c == 0 ? 0 : (c - 1) / k + 1;
    };
    for (count(); blocks > std::size_t(MaxPoints); count()) ++k;
    // The first block of each piece, in the order written.
    std::vector<std::size_t> firstBlock(keptIn.size(), 0);
    for (std::size_t q = 0, b = 0; q < keptIn.size(); ++q) {
        const std::size_t p = reverse ? keptIn.size() - 1 - q : q;
        firstBlock[p] = b;
        b += keptIn[p] == 0 ? 0 : (keptIn[p] - 1) / k + 1;
    }
    auto secondWalk = [&] {
        BlockSums sums(blocks);
        sums.length = k;
        sums.down = reverse;
        std::vector<std::size_t> seen(keptIn.size(), 0);
        std::size_t at = 0, piece = keptIn.size();
        PieceRuns runs(pieces);
        walk([&](std::span<const Point> batch) {
            runs.split(batch, [&](std::size_t p, std::span<const Point> run) {
                if (p != piece) {
                    // Written reversed, a piece's first points walked are its
                    // last block, which may be the shorter.
                    piece = p;
                    const std::size_t c = keptIn[p];
                    sums.at = firstBlock[p] + (reverse && c ? (c - 1) / k : 0);
                    sums.room = reverse && c ? (c - 1) % k + 1 : k;
                }
                // No more than the first walk kept.
                const std::size_t room = std::min(keptIn[p] - seen[p], n - at);
                std::size_t m = 0;
                for (const Point& point : run)
                    if (m < room && kept(point.wave, point.inten)) keptRun[m++] = point;
                seen[p] += m;
                at += m;
                sums.add({keptRun.data(), m});
            });
        });
        if (at != n) throw QvixError(prefix + "it changed while it was read");
        return sums;
    };
    const BlockSums sums = early == k && !reverse ? std::move(earlySums) : secondWalk();
    ImportResult result;
    result.points.resize(blocks);
    for (std::size_t b = 0; b < blocks; ++b) {
        const long double c = static_cast<long double>(sums.in[b]);
        result.points[b] = {double(sums.w[b] / c), double(sums.i[b] / c)};
    }
    std::vector<std::string> lines;
    for (const std::string& note : notes()) lines.push_back(prefix + note);
    if (survey.notFinite) lines.push_back(prefix + points(survey.notFinite) + " left out (not a finite number)");
    if (survey.tooLarge) lines.push_back(prefix + points(survey.tooLarge) + " left out (too large for the data file)");
    if (reverse) lines.push_back(prefix + "its x values fall: written in rising order");
    else if (!survey.rising) lines.push_back(prefix + "its x values neither rise nor fall: written in the file's order");
    if (k > 1)
        lines.push_back(prefix + points(n) + " averaged " + std::to_string(k) + " to 1 into " + points(blocks));
    for (const std::string& line : lines) result.notice += (result.notice.empty() ? "" : "\n") + line;
    return result;
}

ImportResult finishOpened(std::string_view name, const Opened& src) {
    return finish(
        name, [&](const PointsSink& sink) { src.forEach(sink); }, [&] { return src.notes(); }, src.entry().count,
        src.entry().pieces, src.spectra->pointsEstimate(src.index));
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
    auto forEach = [&](const PointsSink& sink) { sink(raw.points); };
    return finish(name, forEach, [&] { return raw.notes; }, LONGLONG(raw.points.size()));
}

ImportResult importSpectrum(const std::string& localPath, const SpectrumChoice& choice) {
    const std::string name = baseName(localPath);
    const Opened src = named(name, [&] { return choose(Input{&localPath, {}}, choice); });
    return finishOpened(name, src);
}
ImportResult importSpectrum(const std::string& localPath, std::optional<int> aperture) {
    return importSpectrum(localPath, SpectrumChoice{aperture, std::nullopt});
}

ImportResult importSpectrumBytes(std::string_view name, std::string_view bytes, const SpectrumChoice& choice) {
    const Opened src = named(name, [&] { return choose(Input{nullptr, bytes}, choice); });
    return finishOpened(name, src);
}
ImportResult importSpectrumBytes(std::string_view name, std::string_view bytes, std::optional<int> aperture) {
    return importSpectrumBytes(name, bytes, SpectrumChoice{aperture, std::nullopt});
}

}  // namespace qvix::importer
