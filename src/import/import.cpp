#include "import/import.h"

#include <cerrno>
#include <cmath>

#include "base/errors.h"
#include "data/spectrum.h"
#include "import/fits_reader.h"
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
RawSpectrum named(std::string_view name, Read read) {
    try {
        return read();
    } catch (const QvixError& e) {
        throw QvixError(std::string(name) + ": " + e.what());
    }
}

RawSpectrum readBytes(std::string_view bytes, std::optional<int> aperture) {
    if (isFits(bytes)) return readFitsMemory(bytes, aperture);
    RawSpectrum table = readTextTable(bytes);
    if (table.points.empty()) throw QvixError("not a FITS file or a table of numbers");
    if (aperture) throw QvixError("no aperture " + std::to_string(*aperture) + " in it (it holds a single spectrum)");
    return table;
}

}  // namespace

bool isFits(std::string_view head) {
    if (head.substr(0, 9) != "SIMPLE  =") return false;
    const std::string_view value = head.substr(9, 80 - 9);
    const std::size_t at = value.find_first_not_of(' ');
    return at != std::string_view::npos && value[at] == 'T';
}

RawSpectrum readSpectrum(const std::string& localPath, std::optional<int> aperture) {
    const std::string name = baseName(localPath);
    return named(name, [&] {
        InputFile in;
        if (const int err = in.open(localPath)) throw QvixError(ioErrorMessage(ioCodeFromErrno(err)));
        char head[80];
        iovec part{head, sizeof head};
        std::size_t got = 0;
        if (const int err = in.readAt(0, &part, 1, got)) throw QvixError(ioErrorMessage(ioCodeFromErrno(err)));
        if (isFits(std::string_view(head, got))) return readFitsFile(localPath, in.size(), aperture);
        checkTextTableSize(in.size());
        FileBytes bytes;
        if (const int err = readFileRaw(localPath, bytes)) throw QvixError(ioErrorMessage(ioCodeFromErrno(err)));
        return readBytes(bytes.view(), aperture);
    });
}

RawSpectrum readSpectrumBytes(std::string_view name, std::string_view bytes, std::optional<int> aperture) {
    return named(name, [&] { return readBytes(bytes, aperture); });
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
    std::vector<Point> kept;
    kept.reserve(raw.points.size());
    std::size_t notFinite = 0, tooLarge = 0;
    for (const Point& p : raw.points) {
        if (!std::isfinite(p.wave) || !std::isfinite(p.inten)) ++notFinite;
        else if (std::fabs(p.wave) >= LargestReadable || std::fabs(p.inten) >= LargestReadable) ++tooLarge;
        else kept.push_back(p);
    }
    const std::string prefix = std::string(name) + ": ";
    if (kept.empty()) {
        if (raw.points.empty()) throw QvixError(prefix + "no points in it");
        throw QvixError(prefix + "no points in it (none of its " + points(raw.points.size()) + " is a finite number)");
    }
    ImportResult result;
    std::vector<std::string> lines;
    for (const std::string& note : raw.notes) lines.push_back(prefix + note);
    if (notFinite) lines.push_back(prefix + points(notFinite) + " left out (not a finite number)");
    if (tooLarge) lines.push_back(prefix + points(tooLarge) + " left out (too large for the data file)");
    const std::size_t k = blockFactor(kept.size());
    if (k > 1) {
        result.points = averageBlocks(kept, k);
        lines.push_back(prefix + points(kept.size()) + " averaged " + std::to_string(k) + " to 1 into " +
                        points(result.points.size()));
    } else {
        result.points = std::move(kept);
    }
    for (const std::string& line : lines) result.notice += (result.notice.empty() ? "" : "\n") + line;
    return result;
}

ImportResult importSpectrum(const std::string& localPath, std::optional<int> aperture) {
    return finishImport(baseName(localPath), readSpectrum(localPath, aperture));
}

ImportResult importSpectrumBytes(std::string_view name, std::string_view bytes, std::optional<int> aperture) {
    return finishImport(name, readSpectrumBytes(name, bytes, aperture));
}

}  // namespace qvix::importer
