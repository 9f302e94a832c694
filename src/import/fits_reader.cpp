#include "import/fits_reader.h"

#include <fitsio.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>

#include "base/errors.h"
#include "system/files.h"
#include "import/multispec.h"

namespace qvix::importer {
namespace {

// Pixels are read this many at a time, so memory follows the points really
// read, never a count a header claims.
constexpr LONGLONG Chunk = 1 << 16;
// A compressed image may hold far more pixels than bytes; this bound is far
// beyond any spectrum and keeps a forged header from asking for gigabytes.
constexpr LONGLONG CompressedPixelLimit = LONGLONG(1) << 26;
// IRAF splits its long WCS strings into cards of this many characters; FITS
// drops trailing blanks of a card's string, which may be a separator here.
constexpr std::size_t WatPiece = 68;

std::string statusText(int status) {
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    return text;
}

[[noreturn]] void damaged(int status) {
    fits_clear_errmsg();
    throw QvixError("the FITS file is damaged (" + statusText(status) + ")");
}

[[noreturn]] void tooMany() { throw QvixError("its header gives more values than the file holds"); }

struct Closer {
    void operator()(fitsfile* f) const {
        int status = 0;
        fits_close_file(f, &status);
        fits_clear_errmsg();
    }
};
using FitsPtr = std::unique_ptr<fitsfile, Closer>;

std::optional<double> keyDouble(fitsfile* f, const char* key) {
    double v = 0;
    int status = 0;
    if (fits_read_key(f, TDOUBLE, key, &v, nullptr, &status)) {
        fits_clear_errmsg();
        if (status == KEY_NO_EXIST || status == VALUE_UNDEFINED) return std::nullopt;
        throw QvixError("its keyword " + std::string(key) + " is not a number");
    }
    if (!std::isfinite(v)) throw QvixError("its keyword " + std::string(key) + " is not a number");
    return v;
}

std::optional<std::string> keyString(fitsfile* f, const char* key) {
    char v[FLEN_VALUE] = {};
    int status = 0;
    if (fits_read_key(f, TSTRING, key, v, nullptr, &status)) {
        fits_clear_errmsg();
        return std::nullopt;
    }
    return std::string(v);
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// a * b when it stays within `limit`.
bool mulWithin(LONGLONG a, LONGLONG b, LONGLONG limit, LONGLONG& out) {
    if (a < 0 || b < 0) return false;
    if (a != 0 && b > limit / a) return false;
    out = a * b;
    return out <= limit;
}

// Reads `count` values in chunks; `read(done, n, buffer, status)` fills a
// buffer with values done+1 to done+n, `take(k, value)` gets the k-th (from 1).
template <typename Read, typename Take>
void readValues(LONGLONG count, Read read, Take take) {
    std::vector<double> buf(std::size_t(std::min(count, Chunk)));
    for (LONGLONG done = 0; done < count;) {
        const LONGLONG n = std::min(Chunk, count - done);
        int status = 0;
        read(done, n, buf.data(), status);
        if (status) damaged(status);
        for (LONGLONG k = 0; k < n; ++k) take(done + k + 1, buf[std::size_t(k)]);
        done += n;
    }
}

class Reader {
public:
    Reader(fitsfile* f, std::uint64_t fileSize, std::optional<int> aperture)
        : f_(f), fileSize_(LONGLONG(std::min<std::uint64_t>(fileSize, std::uint64_t(1) << 62))), aperture_(aperture) {}

    RawSpectrum read() {
        for (int hdu = 1;; ++hdu) {
            int type = 0, status = 0;
            if (fits_movabs_hdu(f_, hdu, &type, &status)) {
                fits_clear_errmsg();
                if (status == END_OF_FILE) break;
                damaged(status);
            }
            std::optional<RawSpectrum> r;
            if (type == IMAGE_HDU) r = image();
            else if (type == BINARY_TBL) r = table();
            if (r) return std::move(*r);
        }
        throw QvixError("no one-dimensional spectrum in it");
    }

private:
    fitsfile* f_;
    LONGLONG fileSize_;
    std::optional<int> aperture_;

    // CFITSIO's reader in memory trusts the header and reads past the bytes
    // it was given; a data part that does not lie within the file is refused.
    void dataWithinFile(LONGLONG dataBytes) {
        LONGLONG head = 0, data = 0, end = 0;
        int status = 0;
        if (fits_get_hduaddrll(f_, &head, &data, &end, &status)) damaged(status);
        if (dataBytes < 0 || data < 0 || dataBytes > fileSize_ || data > fileSize_ - dataBytes) tooMany();
        // Nor may the blocks CFITSIO reads (a compressed image's heap among them).
        if (end < 0 || end > (fileSize_ + 2879) / 2880 * 2880) tooMany();
    }

    void noApertures() const {
        if (aperture_)
            throw QvixError("no aperture " + std::to_string(*aperture_) + " in it (it holds a single spectrum)");
    }

    std::optional<RawSpectrum> image() {
        int bitpix = 0, naxis = 0, status = 0;
        std::array<LONGLONG, 9> naxes{};
        if (fits_get_img_paramll(f_, int(naxes.size()), &bitpix, &naxis, naxes.data(), &status)) damaged(status);
        if (naxis < 1 || naxis > int(naxes.size())) return std::nullopt;
        for (int i = 0; i < naxis; ++i)
            if (naxes[std::size_t(i)] < 1) return std::nullopt;  // no data
        int compressed = fits_is_compressed_image(f_, &status);
        if (status) damaged(status);
        const LONGLONG limit = compressed ? CompressedPixelLimit : fileSize_ / std::max(1, std::abs(bitpix) / 8);
        LONGLONG total = 1;
        for (int i = 0; i < naxis; ++i)
            if (!mulWithin(total, naxes[std::size_t(i)], limit, total)) tooMany();
        dataWithinFile(compressed ? 0 : total * std::max(1, std::abs(bitpix) / 8));

        const std::optional<std::string> system = keyString(f_, "WAT0_001");
        if (system && system->find("system=multispec") != std::string::npos) return multispec(naxis, naxes);

        for (int i = 1; i < naxis; ++i)
            if (naxes[std::size_t(i)] != 1) return std::nullopt;
        if (naxes[0] < 2) return std::nullopt;
        noApertures();
        return linear(naxes[0]);
    }

    // Pixels `first` to first+count-1 of the image; `x(k)` is the x value of the k-th.
    void readImage(LONGLONG first, LONGLONG count, RawSpectrum& out, auto x) {
        readValues(count, [&](LONGLONG done, LONGLONG n, double* buf, int& status) {
            double nul = std::nan("");
            int anynul = 0;
            fits_read_img(f_, TDOUBLE, first + done, n, &nul, buf, &anynul, &status);
        }, [&](LONGLONG k, double v) { out.points.push_back({x(k), v}); });
    }

    RawSpectrum linear(LONGLONG n) {
        RawSpectrum out;
        const auto crval = keyDouble(f_, "CRVAL1"), crpix = keyDouble(f_, "CRPIX1");
        const auto cdelt = keyDouble(f_, "CDELT1"), cd = keyDouble(f_, "CD1_1");
        const auto dcflag = keyDouble(f_, "DC-FLAG");
        const std::string ctype = upper(keyString(f_, "CTYPE1").value_or(""));
        if (!crval && !cdelt && !cd) {
            out.notes.push_back("no dispersion keywords: the pixel number is the x value");
            readImage(1, n, out, [](LONGLONG p) { return double(p); });
            return out;
        }
        const double w0 = crval.value_or(0), p0 = crpix.value_or(1), step = cd ? *cd : cdelt.value_or(1);
        const bool log = (dcflag && *dcflag == 1) || (ctype.size() >= 4 && ctype.ends_with("-LOG"));
        static constexpr std::array<const char*, 9> NotWavelength{"FREQ", "ENER", "WAVN", "VRAD", "VOPT",
                                                                   "ZOPT", "VELO", "BETA", "FELO"};
        for (const char* t : NotWavelength)
            if (ctype.starts_with(t)) {
                const auto unit = keyString(f_, "CUNIT1");
                out.notes.push_back("the x axis is " + ctype + (unit && !unit->empty() ? " in " + *unit : " (no unit given)") +
                                    ", taken as it stands");
                break;
            }
        readImage(1, n, out, [&](LONGLONG p) {
            const double x = w0 + (double(p) - p0) * step;
            return log ? std::pow(10.0, x) : x;
        });
        return out;
    }

    // The WAT2_nnn strings joined in the order of their numbers.
    std::string wat2() {
        int keys = 0, more = 0, status = 0;
        if (fits_get_hdrspace(f_, &keys, &more, &status)) damaged(status);
        std::map<int, std::string> pieces;
        for (int i = 1; i <= keys; ++i) {
            char card[FLEN_CARD] = {};
            if (fits_read_record(f_, i, card, &status)) damaged(status);
            const std::string_view c(card);
            if (c.size() < 9 || c.substr(0, 5) != "WAT2_") continue;
            int n = 0;
            bool digits = true;
            for (char d : c.substr(5, 3)) {
                if (d < '0' || d > '9') digits = false;
                n = n * 10 + (d - '0');
            }
            if (!digits || c[8] != '=') continue;
            std::string text = cardString(c);
            if (text.size() < WatPiece) text.resize(WatPiece, ' ');
            pieces.emplace(n, std::move(text));
        }
        std::string out;
        int next = 1;
        for (const auto& [n, text] : pieces) {
            if (n != next) break;  // the strings are numbered from 001 without gaps
            out += text;
            ++next;
        }
        return out;
    }

    std::optional<RawSpectrum> multispec(int naxis, const std::array<LONGLONG, 9>& naxes) {
        // Rows are apertures; a third axis holds quantities beside the
        // spectrum (sky, sigma), of which the first is the spectrum itself.
        if (naxis > 3) return std::nullopt;
        const LONGLONG width = naxes[0], rows = naxis >= 2 ? naxes[1] : 1;
        const std::map<long, std::string> specs = specAttributes(wat2());
        long row = 1;
        const std::string* value = nullptr;
        if (aperture_) {
            for (const auto& [n, v] : specs)
                if (specAperture(v) == *aperture_) {
                    row = n;
                    value = &v;
                    break;
                }
            if (!value) throw QvixError("no aperture " + std::to_string(*aperture_) + " in it");
        } else if (naxis == 1) {
            if (!specs.empty()) {
                row = specs.begin()->first;
                value = &specs.begin()->second;
            }
        } else if (auto it = specs.find(1); it != specs.end()) {
            value = &it->second;
        }
        if (!value) throw QvixError("the multispec keywords are damaged (no dispersion for its first row)");
        if (naxis == 1) row = 1;
        if (row < 1 || row > rows) throw QvixError("the multispec keywords are damaged (spec" + std::to_string(row) +
                                                   " names a row the image does not have)");
        const SpecLine spec = parseSpecLine(*value);
        const double ltv = keyDouble(f_, "LTV1").value_or(0), ltm = keyDouble(f_, "LTM1_1").value_or(1);
        if (ltm == 0) throw QvixError("its keyword LTM1_1 is 0");
        const LONGLONG count = std::min<LONGLONG>(spec.nw, width);
        RawSpectrum out;
        readImage(LONGLONG(row - 1) * width + 1, count, out,
                  [&](LONGLONG l) { return specWavelength(spec, (double(l) - ltv) / ltm); });
        return out;
    }

    std::optional<RawSpectrum> table() {
        int cols = 0, status = 0;
        LONGLONG rows = 0;
        if (fits_get_num_cols(f_, &cols, &status) || fits_get_num_rowsll(f_, &rows, &status)) damaged(status);
        static constexpr std::array<const char*, 5> WaveNames{"WAVELENGTH", "WAVE", "LAMBDA", "LAM", "LOGLAM"};
        static constexpr std::array<const char*, 5> FluxNames{"FLUX", "INTENSITY", "SPEC", "FLUX_DENSITY", "COUNTS"};
        int wcol = 0, fcol = 0;
        bool logWave = false;
        for (int c = 1; c <= cols && (!wcol || !fcol); ++c) {
            const std::string key = "TTYPE" + std::to_string(c);
            const std::string name = upper(keyString(f_, key.c_str()).value_or(""));
            for (const char* w : WaveNames)
                if (!wcol && name == w) {
                    wcol = c;
                    logWave = name == "LOGLAM";
                }
            for (const char* i : FluxNames)
                if (!fcol && name == i) fcol = c;
        }
        if (!wcol || !fcol) return std::nullopt;
        LONGLONG wrepeat = 0, frepeat = 0;
        if (!numericColumn(wcol, wrepeat) || !numericColumn(fcol, frepeat)) return std::nullopt;
        if (wrepeat != frepeat) throw QvixError("its wavelength and intensity cells differ in length");
        noApertures();
        // Every value takes at least one byte of the file.
        LONGLONG total = 0;
        if (!mulWithin(rows, wrepeat, fileSize_, total)) tooMany();
        LONGLONG rowBytes = 0, tableBytes = 0;
        if (fits_read_key(f_, TLONGLONG, "NAXIS1", &rowBytes, nullptr, &status)) damaged(status);
        if (!mulWithin(rowBytes, rows, fileSize_, tableBytes)) tooMany();
        dataWithinFile(tableBytes);

        const std::vector<double> waves = readColumn(wcol, wrepeat, total);
        const std::vector<double> values = readColumn(fcol, wrepeat, total);
        RawSpectrum out;
        out.points.reserve(waves.size());
        for (std::size_t k = 0; k < waves.size(); ++k)
            out.points.push_back({logWave ? std::pow(10.0, waves[k]) : waves[k], values[k]});
        return out;
    }

    bool numericColumn(int col, LONGLONG& repeat) {
        int type = 0, status = 0;
        LONGLONG width = 0;
        if (fits_get_coltypell(f_, col, &type, &repeat, &width, &status)) damaged(status);
        switch (type) {
        case TBYTE: case TSBYTE: case TSHORT: case TUSHORT: case TINT: case TUINT:
        case TLONG: case TULONG: case TLONGLONG: case TULONGLONG: case TFLOAT: case TDOUBLE:
            return true;
        default:
            return false;  // text, logical, bits, complex, rows of varying length
        }
    }

    // Each row's cells in turn.
    std::vector<double> readColumn(int col, LONGLONG repeat, LONGLONG total) {
        std::vector<double> out;
        readValues(total, [&](LONGLONG done, LONGLONG n, double* buf, int& status) {
            double nul = std::nan("");
            int anynul = 0;
            fits_read_col(f_, TDOUBLE, col, done / repeat + 1, done % repeat + 1, n, &nul, buf, &anynul, &status);
        }, [&](LONGLONG, double v) { out.push_back(v); });
        return out;
    }
};

// Some writers put NAXISn (or BITPIX, NAXIS) later in the primary header than
// FITS allows, and CFITSIO refuses the file. The same cards with these moved
// to their places make a header of the same length before the same data.
std::optional<std::string> withRequiredCardsFirst(std::string_view bytes) {
    constexpr std::size_t Card = 80;
    std::vector<std::string_view> cards;
    std::map<std::string_view, std::size_t> index;
    for (std::size_t at = 0;; at += Card) {
        if (at + Card > bytes.size()) return std::nullopt;
        const std::string_view card = bytes.substr(at, Card);
        if (card.substr(0, 8) == "END     ") break;
        index.emplace(card.substr(0, 8), cards.size());
        cards.push_back(card);
    }
    auto find = [&](std::string key) -> std::optional<std::size_t> {
        key.resize(8, ' ');
        const auto it = index.find(key);
        return it == index.end() ? std::nullopt : std::optional(it->second);
    };
    const auto bitpix = find("BITPIX"), naxisCard = find("NAXIS");
    if (cards.empty() || !bitpix || !naxisCard) return std::nullopt;
    const std::string_view value = cards[*naxisCard].substr(10, 20);
    int naxis = 0, digits = 0;
    for (char c : value) {
        if (c == ' ') continue;
        if (c < '0' || c > '9' || ++digits > 3) return std::nullopt;
        naxis = naxis * 10 + (c - '0');
    }
    if (digits == 0) return std::nullopt;
    std::vector<std::size_t> order{0, *bitpix, *naxisCard};
    for (int n = 1; n <= naxis; ++n) {
        const auto axis = find("NAXIS" + std::to_string(n));
        if (!axis) return std::nullopt;
        order.push_back(*axis);
    }
    std::vector<bool> moved(cards.size(), false);
    for (std::size_t i : order) {
        if (moved[i]) return std::nullopt;
        moved[i] = true;
    }
    for (std::size_t i = 0; i < cards.size(); ++i)
        if (!moved[i]) order.push_back(i);
    bool same = true;
    for (std::size_t i = 0; i < order.size(); ++i) same = same && order[i] == i;
    if (same) return std::nullopt;
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i : order) out += cards[i];
    out += bytes.substr(cards.size() * Card);
    return out;
}

}  // namespace

RawSpectrum readFitsFile(const std::string& localPath, std::uint64_t fileSize, std::optional<int> aperture) {
    // A file whose last block is cut short, or one that CFITSIO refuses (perhaps
    // for a header out of order), is read from a copy in memory that mends it.
    auto fromMemory = [&] {
        FileBytes bytes;
        if (const int err = readFileRaw(localPath, bytes)) throw QvixError(ioErrorMessage(ioCodeFromErrno(err)));
        return readFitsMemory(bytes.view(), aperture);
    };
    if (fileSize % 2880 != 0) return fromMemory();
    fitsfile* raw = nullptr;
    int status = 0;
    if (fits_open_diskfile(&raw, localPath.c_str(), READONLY, &status)) {
        if (raw) Closer{}(raw);
        return fromMemory();
    }
    FitsPtr f(raw);
    return Reader(f.get(), fileSize, aperture).read();
}

RawSpectrum readFitsMemory(std::string_view bytes, std::optional<int> aperture) {
    // CFITSIO reads whole blocks of 2880 bytes; a file whose last block is cut
    // short is read from a copy that fills it up with zeros.
    constexpr std::size_t Block = 2880;
    std::string padded;
    const std::size_t realSize = bytes.size();
    if (bytes.size() % Block != 0) {
        padded.reserve(bytes.size() + Block);
        padded.assign(bytes);
        padded.resize((bytes.size() / Block + 1) * Block, '\0');
        bytes = padded;
    }
    std::string mended;
    auto open = [](std::string_view b, int& status) {
        // CFITSIO wants a writable pointer; opened read-only, it never writes.
        void* buffer = const_cast<char*>(b.data());
        std::size_t size = b.size();
        fitsfile* raw = nullptr;
        if (fits_open_memfile(&raw, "import", READONLY, &buffer, &size, 0, nullptr, &status) && raw) {
            Closer{}(raw);
            raw = nullptr;
        }
        return FitsPtr(raw);
    };
    int status = 0;
    FitsPtr f = open(bytes, status);
    if (!f) {
        const int first = status;
        if (std::optional<std::string> copy = withRequiredCardsFirst(bytes)) {
            mended = std::move(*copy);
            status = 0;
            f = open(mended, status);
        }
        if (!f) damaged(first);
    }
    return Reader(f.get(), realSize, aperture).read();
}

}  // namespace qvix::importer
