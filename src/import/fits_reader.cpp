#include "import/fits_reader.h"

#include <fitsio.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>

#include "base/errors.h"
#include "import/multispec.h"
#include "import/units.h"
#include "system/files.h"

namespace qvix::importer {
namespace {

// Pixels are read this many at a time, so memory follows the points really
// read, never a count a header claims.
constexpr LONGLONG Chunk = 1 << 16;
// Far beyond any spectrum; a header claiming more is refused before reading.
constexpr LONGLONG MaxClaimedPoints = 1000000000;
// A compressed image is decompressed a tile at a time, each tile whole in
// memory: a forged tile size must not ask for gigabytes.
constexpr LONGLONG MaxTilePixels = LONGLONG(1) << 22;
// CFITSIO keeps one decompressed tile for each tile along the first axis
// until the file is closed: for a 1-D image, all of them, in doubles. The
// file is opened anew after this many pixels (2 MiB of doubles) of a
// compressed image are read.
constexpr LONGLONG TileCacheBound = LONGLONG(1) << 18;
// A file is listed with at most this many spectra; a forged header could
// otherwise claim millions of one-pixel rows.
constexpr std::size_t MaxSpectra = 10000;
// A file CFITSIO cannot read in place is read into memory, up to this size.
constexpr std::uint64_t MaxMendedBytes = std::uint64_t(256) << 20;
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

[[noreturn]] void tooLarge(LONGLONG claimed) {
    throw QvixError("its header claims " + std::to_string(claimed) +
                    " values, more than the import reads (1000000000)");
}

struct Closer {
    void operator()(fitsfile* f) const {
        int status = 0;
        fits_close_file(f, &status);
        fits_clear_errmsg();
    }
};
using FitsPtr = std::unique_ptr<fitsfile, Closer>;

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

std::string trimmed(std::string_view s) {
    const std::size_t a = s.find_first_not_of(' ');
    if (a == std::string_view::npos) return {};
    const std::size_t b = s.find_last_not_of(' ');
    return std::string(s.substr(a, b - a + 1));
}

// a * b when it stays within `limit`.
bool mulWithin(LONGLONG a, LONGLONG b, LONGLONG limit, LONGLONG& out) {
    if (a < 0 || b < 0) return false;
    if (a != 0 && b > limit / a) return false;
    out = a * b;
    return out <= limit;
}

// The cards of one HDU by keyword. Some writers indent the keyword in its
// card ("    CRVAL1  = ..."), which CFITSIO's key lookup does not find; here
// such a card is read by its keyword. The first card of a keyword counts.
class Header {
public:
    void load(fitsfile* f) {
        values_.clear();
        int keys = 0, more = 0, status = 0;
        if (fits_get_hdrspace(f, &keys, &more, &status)) damaged(status);
        for (int i = 1; i <= keys; ++i) {
            char card[FLEN_CARD] = {};
            if (fits_read_record(f, i, card, &status)) damaged(status);
            add(card);
        }
    }
    bool has(const std::string& key) const { return values_.count(key) != 0; }
    std::optional<std::string> str(const std::string& key) const {
        const auto it = values_.find(key);
        if (it == values_.end()) return std::nullopt;
        const std::string& v = it->second;
        if (v.empty() || v[0] != '\'') return trimmed(v.substr(0, v.find('/')));
        std::string out = quotedString(v);
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }
    std::optional<double> num(const std::string& key) const {
        const auto it = values_.find(key);
        if (it == values_.end()) return std::nullopt;
        std::string t = trimmed(std::string_view(it->second).substr(0, it->second.find('/')));
        if (t.empty()) return std::nullopt;  // an undefined value
        if (t[0] == '+') t.erase(0, 1);
        for (char& c : t)
            if (c == 'D' || c == 'd') c = 'E';
        double v = 0;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v))
            throw QvixError("its keyword " + key + " is not a number");
        return v;
    }
    // The WAT2_nnn strings joined in the order of their numbers.
    const std::string& wat2() const { return wat2_; }

private:
    std::map<std::string, std::string> values_;  // keyword -> the text after '='
    std::map<int, std::string> watPieces_;
    std::string wat2_;

    void add(std::string_view card) {
        const std::size_t start = card.find_first_not_of(' ');
        if (start == std::string_view::npos) return;
        std::size_t end = start;
        while (end < card.size() && card[end] != '=' && card[end] != ' ') ++end;
        const std::string key(card.substr(start, end - start));
        std::size_t eq = end;
        while (eq < card.size() && card[eq] == ' ') ++eq;
        if (eq >= card.size() || card[eq] != '=' || key.empty()) return;  // COMMENT, HISTORY, blank
        std::string value = trimmed(card.substr(eq + 1));
        if (key.size() == 8 && key.starts_with("WAT2_") && start == 0) {
            int n = 0;
            bool digits = true;
            for (char d : key.substr(5)) {
                if (d < '0' || d > '9') digits = false;
                n = n * 10 + (d - '0');
            }
            if (digits) {
                std::string text = cardString(card);
                if (text.size() < WatPiece) text.resize(WatPiece, ' ');
                watPieces_.emplace(n, std::move(text));
                wat2_.clear();
                int next = 1;
                for (const auto& [k, t] : watPieces_) {
                    if (k != next) break;  // the strings are numbered from 001 without gaps
                    wat2_ += t;
                    ++next;
                }
            }
        }
        values_.emplace(key, std::move(value));
    }
};

// How the x value of pixel p (counted from 1 along the spectrum) is had.
struct XRule {
    enum Kind { Pixel, Linear, Log10, Ln } kind = Pixel;
    double w0 = 0, p0 = 1, step = 1, scale = 1;
    double at(double p) const {
        const double w = step * (p - p0);
        switch (kind) {
        case Pixel: return p;
        case Linear: return (w0 + w) * scale;
        case Log10: return std::pow(10.0, w0 + w) * scale;
        case Ln: return w0 * std::exp(w / w0) * scale;
        }
        return p;
    }
};

// One spectrum of the file and how to read it.
struct Candidate {
    enum Kind { ImageAxis, ImageData, Multispec, TableColumns } kind = ImageAxis;
    int hdu = 1;
    std::string where, object;
    LONGLONG count = 0;  // points the header claims
    bool pixelX = false; // the pixel number is its x: the last resort
    std::vector<std::string> notes;
    // Images: the flux from pixel `first` on; x by `x`, or for ImageData from
    // the pixels of HDU `xhdu` from `xfirst` on, times `xscale`.
    LONGLONG first = 1;
    XRule x;
    int xhdu = 0;
    LONGLONG xfirst = 1;
    double xscale = 1;
    bool xlog10 = false;
    // Multispec.
    std::string spec;
    long aperture = 0;
    double ltv = 0, ltm = 1;
    // Tables: columns, and `row` 0 for a pixel a row, else the row of cells.
    int wcol = 0, fcol = 0, mcol = 0;
    int dcol = 0;        // DELTAW: the wavelength column holds the start
    LONGLONG row = 0;
};

struct HduInfo {
    int type = IMAGE_HDU;
    std::string name;  // EXTNAME in upper case
    int naxis = 0;
    std::array<LONGLONG, 9> naxes{};
    LONGLONG length = 0;  // of a 1-D image (other axes of length 1), else 0
    bool compressed = false;
};

bool isWavelengthName(const std::string& n) { return n == "WAVELENGTH" || n == "WAVE" || n == "LAMBDA"; }

// "B_FLUX" -> "B_"; the primary and "FLUX" -> "".
std::optional<std::string> fluxPrefix(const std::string& name) {
    if (name.empty()) return std::string();
    if (name.ends_with("FLUX")) return name.substr(0, name.size() - 4);
    return std::nullopt;
}
std::optional<std::string> wavePrefix(const std::string& name) {
    for (const char* w : {"WAVELENGTH", "WAVE", "LAMBDA"})
        if (name.ends_with(w)) return name.substr(0, name.size() - std::string_view(w).size());
    return std::nullopt;
}

// Names of the x axis that are not wavelengths.
constexpr std::array<const char*, 9> NotWavelength{"FREQ", "ENER", "WAVN", "VRAD", "VOPT", "ZOPT", "VELO", "BETA", "FELO"};

// The `units=` of IRAF's WAT1_001, or empty.
std::string watUnits(const Header& h) {
    const std::string wat = h.str("WAT1_001").value_or("");
    const std::size_t at = wat.find("units=");
    if (at == std::string::npos) return {};
    const std::size_t end = wat.find(' ', at + 6);
    return wat.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6);
}

// The Angstrom per unit of a stated x unit, with the notice of an axis that
// is not a wavelength. `axis` names the axis in the notice.
double unitScale(const std::string& unit, const std::string& axis, std::vector<std::string>& notes) {
    if (trimmed(unit).empty()) return 1;
    if (const auto a = angstromsPerUnit(unit)) {
        if (*a != 1) notes.push_back("wavelengths converted from " + trimmed(unit) + " to Angstrom");
        return *a;
    }
    notes.push_back("the x axis is " + axis + " in " + trimmed(unit) + ", taken as it stands");
    return 1;
}

class Reader {
public:
    // `reopen` closes the file and opens it again, returning the new handle.
    // `hdus` is how many HDUs the file's bytes hold (checkStructure).
    Reader(fitsfile* f, std::uint64_t fileSize, int hdus, std::function<fitsfile*()> reopen = {})
        : f_(f), fileSize_(LONGLONG(std::min<std::uint64_t>(fileSize, std::uint64_t(1) << 62))), hduCount_(hdus),
          reopen_(std::move(reopen)) {}

    // Every spectrum of the file in file order; with `aperture`, the
    // multispec rows with that aperture only.
    std::vector<Candidate> candidates(std::optional<int> aperture) {
        aperture_ = aperture;
        scan();
        std::vector<Candidate> all;
        for (std::size_t i = 0; i < hdus_.size(); ++i) {
            const int hdu = int(i) + 1;
            move(hdu);
            header_.load(f_);
            if (hdu == 1) primaryObject_ = objectName();
            if (hdus_[i].type == IMAGE_HDU) image(hdu, all);
            else if (hdus_[i].type == BINARY_TBL) table(hdu, all);
        }
        // A pixel number as x only when nothing of the file has a real x.
        if (std::any_of(all.begin(), all.end(), [](const Candidate& c) { return !c.pixelX; }))
            std::erase_if(all, [](const Candidate& c) { return c.pixelX; });
        return all;
    }

    bool multispecSeen = false;

    void stream(const Candidate& c, const PointSink& sink) {
        move(c.hdu);
        switch (c.kind) {
        case Candidate::ImageAxis:
            readImage(c.hdu, c.first, c.count, [&](LONGLONG k, double v) { sink(c.x.at(double(k)), v); });
            break;
        case Candidate::ImageData: streamPair(c, sink); break;
        case Candidate::Multispec: {
            const SpecLine spec = parseSpecLine(c.spec);
            const LONGLONG count = std::min<LONGLONG>(spec.nw, c.count);
            readImage(c.hdu, c.first, count, [&](LONGLONG l, double v) {
                sink(specWavelength(spec, (double(l) - c.ltv) / c.ltm) * c.xscale, v);
            });
            break;
        }
        case Candidate::TableColumns: streamTable(c, sink); break;
        }
    }

private:
    fitsfile* f_;
    LONGLONG fileSize_;
    int hduCount_;
    std::function<fitsfile*()> reopen_;
    LONGLONG sinceOpen_ = 0;  // compressed pixels read since the file was opened
    std::optional<int> aperture_;
    std::vector<HduInfo> hdus_;
    Header header_;
    std::string primaryObject_;

    void move(int hdu) {
        int type = 0, status = 0;
        if (fits_movabs_hdu(f_, hdu, &type, &status)) damaged(status);
    }

    // The HDUs' kinds, names and shapes, checked against the file's size.
    void scan() {
        hdus_.clear();
        for (int hdu = 1; hdu <= hduCount_; ++hdu) {
            int type = 0, status = 0;
            if (fits_movabs_hdu(f_, hdu, &type, &status)) {
                fits_clear_errmsg();
                if (status == END_OF_FILE) break;
                damaged(status);
            }
            HduInfo info;
            info.type = type;
            char name[FLEN_VALUE] = {};
            if (fits_read_key(f_, TSTRING, "EXTNAME", name, nullptr, &status)) {
                fits_clear_errmsg();
                status = 0;
            }
            info.name = upper(trimmed(name));
            if (type == IMAGE_HDU) {
                int bitpix = 0;
                if (fits_get_img_paramll(f_, int(info.naxes.size()), &bitpix, &info.naxis, info.naxes.data(), &status))
                    damaged(status);
                if (info.naxis > int(info.naxes.size())) info.naxis = 0;
                checkImage(bitpix, info);
            } else if (type == BINARY_TBL) {
                checkTable();
            }
            hdus_.push_back(info);
        }
    }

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

    void checkImage(int bitpix, HduInfo& info) {
        int status = 0;
        for (int i = 0; i < info.naxis; ++i)
            if (info.naxes[std::size_t(i)] < 1) {
                info.naxis = 0;  // no data
                return;
            }
        if (info.naxis == 0) return;
        const int compressed = fits_is_compressed_image(f_, &status);
        if (status) damaged(status);
        const LONGLONG bytesPer = std::max(1, std::abs(bitpix) / 8);
        LONGLONG total = 1;
        for (int i = 0; i < info.naxis; ++i)
            if (!mulWithin(total, info.naxes[std::size_t(i)], std::numeric_limits<LONGLONG>::max() / 16, total))
                tooLarge(std::numeric_limits<LONGLONG>::max());
        if (total > MaxClaimedPoints) tooLarge(total);
        info.compressed = compressed != 0;
        if (compressed) {
            checkTiles(info.naxis);
            checkHeap();
            dataWithinFile(0);
        } else {
            if (total > fileSize_ / bytesPer) tooMany();
            dataWithinFile(total * bytesPer);
        }
        int longAxes = 0;
        for (int i = 0; i < info.naxis; ++i)
            if (info.naxes[std::size_t(i)] > 1) {
                ++longAxes;
                info.length = info.naxes[std::size_t(i)];
            }
        if (longAxes != 1) info.length = 0;
    }

    void checkTiles(int naxis) {
        LONGLONG tile = 1;
        for (int i = 1; i <= naxis; ++i) {
            LONGLONG n = 0;
            int status = 0;
            const std::string key = "ZTILE" + std::to_string(i);
            if (fits_read_key(f_, TLONGLONG, key.c_str(), &n, nullptr, &status)) {
                fits_clear_errmsg();
                n = i == 1 ? 0 : 1;  // the default: one row a tile
                if (i == 1) {
                    status = 0;
                    if (fits_read_key(f_, TLONGLONG, "ZNAXIS1", &n, nullptr, &status)) fits_clear_errmsg();
                }
            }
            if (n < 1 || !mulWithin(tile, n, MaxTilePixels, tile))
                throw QvixError("its compressed tiles are larger than the import reads");
        }
    }

    // Each row's arrays of varying length (a compressed image's tiles among
    // them) must lie within the heap: CFITSIO allocates what a descriptor claims.
    void checkHeap() {
        LONGLONG rows = 0, pcount = 0;
        int status = 0, cols = 0;
        if (fits_read_key(f_, TLONGLONG, "NAXIS2", &rows, nullptr, &status) ||
            fits_read_key(f_, TLONGLONG, "PCOUNT", &pcount, nullptr, &status) || fits_get_num_cols(f_, &cols, &status))
            damaged(status);
        for (int c = 1; c <= cols; ++c) {
            int type = 0;
            LONGLONG repeat = 0, width = 0;
            if (fits_get_coltypell(f_, c, &type, &repeat, &width, &status)) damaged(status);
            if (type >= 0) continue;
            for (LONGLONG r = 1; r <= rows; ++r) {
                LONGLONG length = 0, offset = 0, bytes = 0;
                if (fits_read_descriptll(f_, c, r, &length, &offset, &status)) damaged(status);
                const LONGLONG per = -type == TBIT ? 1 : std::max<LONGLONG>(width, 1);
                if (!mulWithin(length, per, pcount, bytes) || offset < 0 || offset > pcount - bytes) tooMany();
            }
        }
    }

    // A table's rows, and its heap, must lie within the file before CFITSIO
    // allocates anything for them.
    void checkTable() {
        LONGLONG rowBytes = 0, rows = 0, pcount = 0, tableBytes = 0;
        int status = 0;
        if (fits_read_key(f_, TLONGLONG, "NAXIS1", &rowBytes, nullptr, &status) ||
            fits_read_key(f_, TLONGLONG, "NAXIS2", &rows, nullptr, &status))
            damaged(status);
        if (fits_read_key(f_, TLONGLONG, "PCOUNT", &pcount, nullptr, &status)) {
            fits_clear_errmsg();
            status = 0;
            pcount = 0;
        }
        if (!mulWithin(rowBytes, rows, fileSize_, tableBytes) || pcount < 0 || pcount > fileSize_ - tableBytes)
            tooMany();
        dataWithinFile(tableBytes + pcount);
        checkHeap();
        int cols = 0;
        if (fits_get_num_cols(f_, &cols, &status)) damaged(status);
        for (int c = 1; c <= cols; ++c) {
            int type = 0;
            LONGLONG repeat = 0, width = 0, cell = 0;
            if (fits_get_coltypell(f_, c, &type, &repeat, &width, &status)) damaged(status);
            if (type < 0) continue;  // rows of varying length live in the heap, checked above
            const LONGLONG bytes = type == TBIT ? (repeat + 7) / 8
                                 : type == TSTRING ? repeat
                                 : mulWithin(repeat, std::max<LONGLONG>(width, 1), fileSize_, cell) ? cell : -1;
            if (bytes < 0 || bytes > rowBytes) tooMany();
        }
    }

    std::string where(int hdu) const {
        const std::string& n = hdus_[std::size_t(hdu - 1)].name;
        return "HDU " + std::to_string(hdu) + (n.empty() ? "" : " " + n);
    }
    std::string object() const {
        const std::string o = objectName();
        return o.empty() ? primaryObject_ : o;
    }
    std::string objectName() const {
        for (const char* key : {"OBJECT", "OBJNAME", "TARGNAME", "TARGET"})
            if (const auto o = header_.str(key); o && !o->empty()) return *o;
        return {};
    }

    Candidate make(int hdu, Candidate::Kind kind, LONGLONG count) const {
        Candidate c;
        c.kind = kind;
        c.hdu = hdu;
        c.where = where(hdu);
        c.object = object();
        c.count = count;
        return c;
    }

    // The x rule of image axis `axis` (from 1), by the standard's keywords;
    // nullopt when the header gives no dispersion for it.
    std::optional<XRule> axisRule(int axis, std::vector<std::string>& notes) const {
        const std::string n = std::to_string(axis);
        const auto crval = header_.num("CRVAL" + n), crpix = header_.num("CRPIX" + n);
        const auto cdelt = header_.num("CDELT" + n), cd = header_.num("CD" + n + "_" + n);
        const auto pc = header_.num("PC" + n + "_" + n);
        if (!crval && !cdelt && !cd) return std::nullopt;
        XRule r;
        r.w0 = crval.value_or(0);
        r.p0 = crpix.value_or(1);
        r.step = cd ? *cd : pc ? *pc * cdelt.value_or(1) : cdelt.value_or(1);
        const std::string ctype = upper(header_.str("CTYPE" + n).value_or(""));
        const auto dcflag = header_.num("DC-FLAG");
        r.kind = XRule::Linear;
        if (dcflag && *dcflag == 1) r.kind = XRule::Log10;
        else if (ctype.size() > 4 && ctype.ends_with("-LOG")) r.kind = XRule::Ln;
        if (r.kind == XRule::Ln && r.w0 == 0) throw QvixError("its logarithmic axis has CRVAL" + n + " = 0");
        for (const char* t : NotWavelength)
            if (ctype.starts_with(t)) {
                const auto unit = header_.str("CUNIT" + n);
                notes.push_back("the x axis is " + ctype +
                                (unit && !unit->empty() ? " in " + *unit : " (no unit given)") + ", taken as it stands");
                return r;
            }
        std::string unit = header_.str("CUNIT" + n).value_or("");
        if (unit.empty()) unit = watUnits(header_);
        if (unit.empty()) unit = header_.str("XUNITS").value_or("");
        r.scale = unitScale(unit, ctype.empty() ? "axis " + n : ctype, notes);
        return r;
    }

    // The x unit a header names for wavelengths stored as data.
    double dataUnitScale(std::vector<std::string>& notes) const {
        std::string unit = header_.str("XUNITS").value_or("");
        if (unit.empty()) unit = header_.str("CUNIT1").value_or("");
        if (unit.empty()) unit = watUnits(header_);
        return unitScale(unit, "XUNITS", notes);
    }

    void image(int hdu, std::vector<Candidate>& out) {
        if (out.size() >= MaxSpectra) return;
        const HduInfo& info = hdus_[std::size_t(hdu - 1)];
        if (info.naxis < 1) return;
        const std::string wat0 = header_.str("WAT0_001").value_or("");
        if (wat0.find("system=multispec") != std::string::npos) return multispec(hdu, info, out);
        if (info.length > 0) return oneDimensional(hdu, info, out);
        if (info.naxis == 2 || (info.naxis == 3 && info.naxes[2] == 1)) rows(hdu, info, out);
    }

    void oneDimensional(int hdu, const HduInfo& info, std::vector<Candidate>& out) {
        if (info.length < 2) return;
        // A wavelength image is the x of a flux image, not a spectrum.
        if (wavePrefix(info.name) && hdu > 1) return;
        int axis = 1;
        while (info.naxes[std::size_t(axis - 1)] != info.length) ++axis;
        if (const auto prefix = fluxPrefix(info.name)) {
            for (std::size_t j = 0; j < hdus_.size(); ++j) {
                const HduInfo& w = hdus_[j];
                if (int(j) + 1 == hdu || w.type != IMAGE_HDU || w.length != info.length) continue;
                if (wavePrefix(w.name) != prefix || !isWavelengthName(w.name.substr(prefix->size()))) continue;
                Candidate c = make(hdu, Candidate::ImageData, info.length);
                c.xhdu = int(j) + 1;
                // The wavelength image's own unit (its pixels' BUNIT, or an
                // x unit keyword), else one the flux header names.
                move(c.xhdu);
                Header waves;
                waves.load(f_);
                move(hdu);
                std::string unit;
                for (const char* key : {"BUNIT", "XUNITS", "CUNIT1"})
                    if (unit.empty()) unit = waves.str(key).value_or("");
                c.xscale = unit.empty() ? dataUnitScale(c.notes) : unitScale(unit, w.name, c.notes);
                out.push_back(std::move(c));
                return;
            }
        }
        Candidate c = make(hdu, Candidate::ImageAxis, info.length);
        if (const auto rule = axisRule(axis, c.notes)) {
            c.x = *rule;
        } else if (const auto coeff0 = header_.num("COEFF0"), coeff1 = header_.num("COEFF1"); coeff0 && coeff1) {
            c.x = {XRule::Log10, *coeff0, 1, *coeff1, 1};
        } else {
            c.pixelX = true;
            c.notes.push_back("no dispersion keywords: the pixel number is the x value");
        }
        out.push_back(std::move(c));
    }

    // The name of each row of a 2-D image, from EXTEN0 or BANDIDn.
    std::vector<std::string> rowNames(LONGLONG rows) const {
        std::vector<std::string> names;
        if (const auto exten = header_.str("EXTEN0")) {
            std::string_view s = *exten;
            while (!s.empty()) {
                const std::size_t comma = s.find(',');
                names.push_back(upper(trimmed(s.substr(0, comma))));
                if (comma == std::string_view::npos) break;
                s.remove_prefix(comma + 1);
            }
        } else {
            for (LONGLONG r = 1; r <= rows && r <= 999; ++r) {
                const auto b = header_.str("BANDID" + std::to_string(r));
                if (!b) break;
                names.push_back(upper(trimmed(*b)));
            }
        }
        return names;
    }

    void rows(int hdu, const HduInfo& info, std::vector<Candidate>& out) {
        const LONGLONG width = info.naxes[0], rows = info.naxes[1];
        if (width < 2) return;
        std::vector<std::string> notes;
        // Rows named as quantities: one of them the wavelength.
        const std::vector<std::string> names = rowNames(rows);
        std::optional<LONGLONG> waveRow, fluxRow;
        for (std::size_t r = 0; r < names.size() && LONGLONG(r) < rows; ++r) {
            if (!waveRow && (names[r].starts_with("WAVE") || names[r].starts_with("LAMBDA"))) waveRow = LONGLONG(r);
            if (!fluxRow && (names[r].starts_with("FLUX") || names[r].starts_with("SPECTRUM"))) fluxRow = LONGLONG(r);
        }
        auto pair = [&](LONGLONG w, LONGLONG f, double scale) {
            Candidate c = make(hdu, Candidate::ImageData, width);
            c.first = f * width + 1;
            c.xhdu = hdu;
            c.xfirst = w * width + 1;
            c.xscale = scale;
            c.notes = notes;
            out.push_back(std::move(c));
        };
        if (waveRow) return pair(*waveRow, fluxRow.value_or(*waveRow == 0 ? 1 : 0), dataUnitScale(notes));
        const bool crval = header_.has("CRVAL1");
        const auto coeff0 = header_.num("COEFF0"), coeff1 = header_.num("COEFF1");
        if (coeff0 && coeff1) {
            // SDSS and LAMOST: log10 of the wavelength from pixel 0; the flux is the first row.
            Candidate c = make(hdu, Candidate::ImageAxis, width);
            c.x = {XRule::Log10, *coeff0, 1, *coeff1, 1};
            out.push_back(std::move(c));
            return;
        }
        if (!names.empty()) {
            // Rows of quantities on the header's axis: the first is the spectrum.
            Candidate c = make(hdu, Candidate::ImageAxis, width);
            if (const auto rule = axisRule(1, c.notes)) c.x = *rule;
            else return;
            out.push_back(std::move(c));
            return;
        }
        const std::string ctype = upper(header_.str("CTYPE1").value_or(""));
        if (!crval && (header_.has("XUNITS") || ctype.starts_with("WAVE") || ctype.starts_with("AWAV") ||
                       ctype.starts_with("LAMBDA"))) {
            // Reduction tools' layout: row 1 the x, row 2 the flux, row 3 its error.
            const double scale = header_.has("XUNITS") ? dataUnitScale(notes)
                                                       : unitScale(header_.str("CUNIT1").value_or(""), ctype, notes);
            return pair(0, 1, scale);
        }
        // Rows sharing the header's spectral axis: a spectrum each.
        std::vector<std::string> axisNotes;
        const auto rule = axisRule(1, axisNotes);
        if (!rule) return;
        for (LONGLONG r = 0; r < rows && out.size() < MaxSpectra; ++r) {
            Candidate c = make(hdu, Candidate::ImageAxis, width);
            c.first = r * width + 1;
            c.x = *rule;
            c.notes = axisNotes;
            c.where += ", row " + std::to_string(r + 1);
            if (const auto line = header_.str("LINE" + std::to_string(r + 1)); line && !line->empty())
                c.where += " " + *line;
            out.push_back(std::move(c));
        }
    }

    void multispec(int hdu, const HduInfo& info, std::vector<Candidate>& out) {
        // Rows are apertures; a third axis holds quantities beside the
        // spectrum (sky, sigma), of which the first is the spectrum itself.
        if (info.naxis > 3) return;
        multispecSeen = true;
        const LONGLONG width = info.naxes[0], rows = info.naxis >= 2 ? info.naxes[1] : 1;
        const std::map<long, std::string> specs = specAttributes(header_.wat2());
        const double ltv = header_.num("LTV1").value_or(0), ltm = header_.num("LTM1_1").value_or(1);
        if (ltm == 0) throw QvixError("its keyword LTM1_1 is 0");
        std::vector<std::string> notes;
        const double scale = unitScale(watUnits(header_), "multispec", notes);
        auto add = [&](long row, const std::string& value) {
            if (info.naxis == 1) row = 1;
            if (row < 1 || row > rows)
                throw QvixError("the multispec keywords are damaged (spec" + std::to_string(row) +
                                " names a row the image does not have)");
            Candidate c = make(hdu, Candidate::Multispec, width);
            c.first = LONGLONG(row - 1) * width + 1;
            c.spec = value;
            c.aperture = specAperture(value).value_or(0);
            c.ltv = ltv;
            c.ltm = ltm;
            c.xscale = scale;
            c.notes = notes;
            c.where += ", aperture " + std::to_string(c.aperture) + " (row " + std::to_string(row) + ")";
            out.push_back(std::move(c));
        };
        if (aperture_) {
            // The chosen aperture's row must exist; the others are listed.
            for (const auto& [n, v] : specs)
                if (specAperture(v) == *aperture_) return add(n, v);
            return;
        }
        if (info.naxis == 1) {
            if (specs.empty())
                throw QvixError("the multispec keywords are damaged (no dispersion for its first row)");
            return add(specs.begin()->first, specs.begin()->second);
        }
        if (!specs.count(1)) throw QvixError("the multispec keywords are damaged (no dispersion for its first row)");
        for (const auto& [n, v] : specs)
            if (n >= 1 && n <= rows && out.size() < MaxSpectra) add(n, v);
    }

    // The column of a table by its name, 0 when none.
    int column(const std::vector<std::string>& names, std::string_view name) const {
        for (std::size_t c = 0; c < names.size(); ++c)
            if (names[c] == name) return int(c) + 1;
        return 0;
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

    void table(int hdu, std::vector<Candidate>& out) {
        if (out.size() >= MaxSpectra) return;
        int cols = 0, status = 0;
        LONGLONG rows = 0;
        if (fits_get_num_cols(f_, &cols, &status) || fits_get_num_rowsll(f_, &rows, &status)) damaged(status);
        std::vector<std::string> names;
        for (int c = 1; c <= cols; ++c) names.push_back(upper(header_.str("TTYPE" + std::to_string(c)).value_or("")));
        // Plain names first, then an extraction's optimal and boxcar columns;
        // radio spectra give a velocity or frequency in place of a wavelength.
        struct Layout {
            std::vector<std::string_view> x, y;
            std::string_view mask;
            bool wavelength;
            bool byName;  // the first of the intensity names present, else the file's first such column
        };
        const std::vector<Layout> layouts = {
            {{"WAVELENGTH", "WAVE", "LAMBDA", "LAM", "LOGLAM"}, {"FLUX", "INTENSITY", "SPEC", "FLUX_DENSITY", "COUNTS"}, "", true, false},
            {{"OPT_WAVE"}, {"OPT_FLAM", "OPT_COUNTS"}, "OPT_MASK", true, true},
            {{"BOX_WAVE"}, {"BOX_FLAM", "BOX_COUNTS"}, "BOX_MASK", true, true},
            {{"VHELIO", "VELOCITY", "FREQ"}, {"FLUXDENS", "FLUX"}, "", false, true},
        };
        int wcol = 0, fcol = 0, mcol = 0;
        bool wavelength = true;
        for (const Layout& l : layouts) {
            wcol = fcol = 0;
            // The first column of the file that has one of the names.
            for (int c = 1; c <= cols && !wcol; ++c)
                for (std::string_view n : l.x)
                    if (names[std::size_t(c - 1)] == n) wcol = c;
            if (l.byName) {
                for (std::string_view n : l.y)
                    if (!fcol) fcol = column(names, n);
            } else {
                for (int c = 1; c <= cols && !fcol; ++c)
                    for (std::string_view n : l.y)
                        if (names[std::size_t(c - 1)] == n) fcol = c;
            }
            if (wcol && fcol) {
                mcol = l.mask.empty() ? 0 : column(names, l.mask);
                wavelength = l.wavelength;
                break;
            }
        }
        if (!wcol || !fcol) return;
        LONGLONG wrepeat = 0, frepeat = 0;
        if (!numericColumn(wcol, wrepeat) || !numericColumn(fcol, frepeat)) return;
        if (mcol) {
            int type = 0;
            LONGLONG mrepeat = 0, width = 0;
            if (fits_get_coltypell(f_, mcol, &type, &mrepeat, &width, &status)) damaged(status);
            if (type != TLOGICAL || mrepeat != frepeat) mcol = 0;
        }
        const std::string wname = names[std::size_t(wcol - 1)];
        const bool startStep = wrepeat == 1 && frepeat > 1 && wname == "WAVELENGTH" && column(names, "DELTAW");
        if (wrepeat != frepeat && !startStep) throw QvixError("its wavelength and intensity cells differ in length");
        std::vector<std::string> notes;
        double scale = 1;
        const std::string unit = header_.str("TUNIT" + std::to_string(wcol)).value_or("");
        if (wname == "LOGLAM") {
            // log10 of Angstrom by the surveys' convention, whatever TUNIT spells
        } else if (wavelength) {
            scale = unitScale(unit, wname, notes);
        } else {
            notes.push_back("the x axis is " + wname + (unit.empty() ? " (no unit given)" : " in " + unit) +
                            ", taken as it stands");
        }
        Candidate c = make(hdu, Candidate::TableColumns, 0);
        c.wcol = wcol;
        c.fcol = fcol;
        c.mcol = mcol;
        c.xscale = scale;
        c.xlog10 = wname == "LOGLAM";
        c.notes = notes;
        if (frepeat == 1) {
            c.count = rows;  // a pixel a row
            if (rows > 0) out.push_back(std::move(c));
            return;
        }
        // A row of cells a spectrum: an order, an aperture or a detector segment.
        const int label = [&] {
            for (const char* n : {"SPORDER", "ORDER", "APERTURE", "SEGMENT", "FIBER", "FIBERID"})
                if (const int k = column(names, n)) return k;
            return 0;
        }();
        for (LONGLONG r = 1; r <= rows && out.size() < MaxSpectra; ++r) {
            Candidate row = c;
            row.row = r;
            row.count = frepeat;
            if (startStep) {
                row.dcol = column(names, "DELTAW");
                const int np = column(names, "NPOINTS");
                if (np) row.count = std::min<LONGLONG>(frepeat, std::max<LONGLONG>(0, LONGLONG(cell(np, r))));
            }
            if (rows > 1) row.where += ", row " + std::to_string(r);
            if (label) row.where += ", " + names[std::size_t(label - 1)] + " " + cellText(label, r);
            out.push_back(std::move(row));
        }
    }

    double cell(int col, LONGLONG row) {
        double v = std::nan(""), nul = std::nan("");
        int anynul = 0, status = 0;
        if (fits_read_col(f_, TDOUBLE, col, row, 1, 1, &nul, &v, &anynul, &status)) damaged(status);
        return std::isfinite(v) ? v : 0;
    }

    std::string cellText(int col, LONGLONG row) {
        int type = 0, status = 0;
        LONGLONG repeat = 0, width = 0;
        if (fits_get_coltypell(f_, col, &type, &repeat, &width, &status)) damaged(status);
        if (type == TSTRING) {
            if (width < 1 || width > 68) return {};
            char text[80] = {};
            char* p = text;
            if (fits_read_col(f_, TSTRING, col, row, 1, 1, nullptr, &p, nullptr, &status)) damaged(status);
            return trimmed(text);
        }
        const double v = cell(col, row);
        if (std::fabs(v) < 1e15 && v == std::floor(v)) return std::to_string(static_cast<long long>(v));
        return std::to_string(v);
    }

    // Reads `count` values in chunks; `read(done, n, buffer, status)` fills a
    // buffer with values done+1 to done+n, `take(k, value)` gets the k-th (from 1).
    template <typename Read, typename Take>
    void readValues(LONGLONG count, Read read, Take take) {
        std::vector<double> buf(std::size_t(std::max<LONGLONG>(0, std::min(count, Chunk))));
        for (LONGLONG done = 0; done < count;) {
            const LONGLONG n = std::min(Chunk, count - done);
            int status = 0;
            read(done, n, buf.data(), status);
            if (status) damaged(status);
            for (LONGLONG k = 0; k < n; ++k) take(done + k + 1, buf[std::size_t(k)]);
            done += n;
        }
    }

    template <typename Take>
    void readImage(int hdu, LONGLONG first, LONGLONG count, Take take) {
        move(hdu);
        const bool compressed = hdus_[std::size_t(hdu - 1)].compressed;
        readValues(count, [&](LONGLONG done, LONGLONG n, double* buf, int& status) {
            if (compressed && reopen_ && sinceOpen_ >= TileCacheBound) {
                f_ = reopen_();
                move(hdu);
                sinceOpen_ = 0;
            }
            double nul = std::nan("");
            int anynul = 0;
            fits_read_img(f_, TDOUBLE, first + done, n, &nul, buf, &anynul, &status);
            if (compressed) sinceOpen_ += n;
        }, take);
    }

    // Flux and x both from pixels, a chunk of each in turn.
    void streamPair(const Candidate& c, const PointSink& sink) {
        std::vector<double> xs;
        for (LONGLONG done = 0; done < c.count; done += Chunk) {
            const LONGLONG n = std::min(Chunk, c.count - done);
            xs.clear();
            readImage(c.xhdu, c.xfirst + done, n, [&](LONGLONG, double v) { xs.push_back(v * c.xscale); });
            readImage(c.hdu, c.first + done, n, [&](LONGLONG k, double v) { sink(xs[std::size_t(k - 1)], v); });
        }
    }

    void streamTable(const Candidate& c, const PointSink& sink) {
        // Pixel k of the spectrum is, in a pixel-a-row table, row k's cell; in
        // a row of cells, the k-th element of that row's cell.
        auto readCol = [&](int col, int type, LONGLONG done, LONGLONG n, void* buf, int& status) {
            double nul = std::nan("");
            int anynul = 0;
            if (c.row == 0) fits_read_col(f_, type, col, done + 1, 1, n, type == TDOUBLE ? &nul : nullptr, buf, &anynul, &status);
            else fits_read_col(f_, type, col, c.row, done + 1, n, type == TDOUBLE ? &nul : nullptr, buf, &anynul, &status);
        };
        const bool startStep = c.dcol != 0;
        double w0 = 0, dw = 0;
        if (startStep) {
            w0 = cell(c.wcol, c.row);
            dw = cell(c.dcol, c.row);
        }
        std::vector<double> xs(std::size_t(std::min(Chunk, std::max<LONGLONG>(c.count, 1)))), ys(xs.size());
        std::vector<char> mask(c.mcol ? xs.size() : 0);
        for (LONGLONG done = 0; done < c.count; done += Chunk) {
            const LONGLONG n = std::min(Chunk, c.count - done);
            int status = 0;
            if (!startStep) readCol(c.wcol, TDOUBLE, done, n, xs.data(), status);
            readCol(c.fcol, TDOUBLE, done, n, ys.data(), status);
            if (c.mcol) readCol(c.mcol, TLOGICAL, done, n, mask.data(), status);
            if (status) damaged(status);
            for (LONGLONG k = 0; k < n; ++k) {
                if (c.mcol && !mask[std::size_t(k)]) continue;  // a pixel the extraction left out
                double x = startStep ? w0 + dw * double(done + k) : xs[std::size_t(k)];
                if (c.xlog10) x = std::pow(10.0, x);
                sink(x * c.xscale, ys[std::size_t(k)]);
            }
        }
    }
};


// Reads `n` bytes at `offset`; false when the file ends before.
using ReadAt = std::function<bool(std::uint64_t offset, char* buf, std::size_t n)>;

// The integer value of a mandatory card, as CFITSIO reads it; nullopt when it
// is no integer (CFITSIO then refuses the header itself).
std::optional<long long> cardInteger(std::string_view card) {
    if (card.size() < 11 || card.substr(8, 2) != "= ") return std::nullopt;
    std::string_view v = card.substr(10);
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    long long out = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec == std::errc::result_out_of_range) return std::numeric_limits<long long>::max();
    if (ec != std::errc() || (end != v.data() + v.size() && *end != ' ' && *end != '/')) return std::nullopt;
    return out;
}

// FITS headers are ASCII text. CFITSIO copies keyword names and unquoted
// values into fixed buffers and has been seen to overrun them on other bytes;
// only strings and comments may carry other bytes, as some writers put them there.
bool cardIsText(std::string_view card) {
    const auto text = [](char ch) { return ch >= 0x20 && ch <= 0x7e; };
    for (char ch : card)
        if ((ch >= 0 && ch < 0x20) || ch == 0x7f) return false;
    for (char ch : card.substr(0, 8))
        if (!text(ch)) return false;
    if (card[8] != '=') return true;
    std::string_view value = card.substr(9);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (!value.empty() && value.front() == '\'') return true;
    for (char ch : value.substr(0, value.find('/')))
        if (!text(ch)) return false;
    return true;
}

// Walks the headers in the file's own bytes before CFITSIO is asked to move
// to any of them: CFITSIO allocates what TFIELDS and the sizes claim when it
// moves to an HDU, so a forged count would make it ask for petabytes. Each
// HDU's data must lie within the file. Returns the number of HDUs: what
// follows the last (bytes that are no extension) CFITSIO is never asked to read.
int checkStructure(std::uint64_t size, const ReadAt& read) {
    constexpr std::uint64_t Block = 2880;
    std::uint64_t pos = 0;
    char block[Block];
    int hdu = 1;
    for (; pos < size; ++hdu) {
        std::map<std::string, long long> keys;
        bool end = false, extension = false, table = false;
        // The keywords in their order, each with whether its value is an integer.
        std::vector<std::pair<std::string, bool>> order;
        std::uint64_t at = pos;
        while (!end) {
            if (!read(at, block, Block)) {
                if (at >= size) break;
                std::fill(block + (size - at), block + Block, ' ');  // the last block cut short
            }
            for (std::size_t c = 0; c < Block && !end; c += 80) {
                const std::string_view card(block + c, 80);
                std::string key(card.substr(0, 8));
                while (!key.empty() && key.back() == ' ') key.pop_back();
                if (at == pos && c == 0) {
                    extension = key == "XTENSION";
                    if (hdu > 1 && !extension) return hdu - 1;  // not an HDU: the file ends before
                    table = card.substr(8, 14).find("TABLE") != std::string_view::npos;
                }
                if (!cardIsText(card))
                    throw QvixError("the header of its HDU " + std::to_string(hdu) +
                                    " is damaged (it holds bytes that are not text)");
                const auto v = cardInteger(card);
                if (order.size() < 1010) order.push_back({key, v.has_value()});
                if (key == "END") end = true;
                else if (v && !keys.count(key)) keys.emplace(key, *v);
            }
            at += Block;
            if (at >= size) break;
        }
        // CFITSIO, looking for the end of such a header, reads on through the
        // data after it and has been seen to allocate what that data claims.
        if (!end) throw QvixError("the header of its HDU " + std::to_string(hdu) + " has no end (no END card)");
        if (hdu > 1) {
            // An extension's required cards, in the order FITS prescribes; CFITSIO
            // reads them by position, and has been seen to go on with a count it
            // never read when one was damaged.
            std::vector<std::string> required{"XTENSION", "BITPIX", "NAXIS"};
            const auto naxis = keys.find("NAXIS");
            const long long axes = naxis == keys.end() ? -1 : naxis->second;
            if (axes >= 0 && axes <= 999)
                for (long long i = 1; i <= axes; ++i) required.push_back("NAXIS" + std::to_string(i));
            required.push_back("PCOUNT");
            required.push_back("GCOUNT");
            if (table) required.push_back("TFIELDS");
            bool inOrder = axes >= 0 && order.size() > required.size();
            for (std::size_t i = 0; inOrder && i < required.size(); ++i)
                inOrder = order[i].first == required[i] && (i == 0 || order[i].second);
            if (!inOrder)
                throw QvixError("the header of its HDU " + std::to_string(hdu) +
                                " is damaged (its required keywords are missing or out of order)");
        }
        const auto get = [&](const std::string& k, long long otherwise) {
            const auto it = keys.find(k);
            return it == keys.end() ? otherwise : it->second;
        };
        if (get("TFIELDS", 0) < 0 || get("TFIELDS", 0) > 999)
            throw QvixError("its table header claims " + std::to_string(get("TFIELDS", 0)) +
                            " columns, more than FITS allows (999)");
        const long long naxis = get("NAXIS", 0);
        if (naxis < 0 || naxis > 999) throw QvixError("its header claims " + std::to_string(naxis) + " axes");
        const long long bitpix = get("BITPIX", 8);
        LONGLONG bytes = naxis > 0 ? 1 : 0;
        const LONGLONG limit = LONGLONG(std::min<std::uint64_t>(size, std::uint64_t(1) << 62));
        for (long long i = 1; i <= naxis; ++i)
            if (!mulWithin(bytes, get("NAXIS" + std::to_string(i), -1), limit, bytes)) tooMany();
        const long long pcount = get("PCOUNT", 0), gcount = get("GCOUNT", 1);
        if (pcount < 0 || pcount > limit || bytes > limit - pcount) tooMany();
        if (naxis > 0 || pcount > 0) {
            LONGLONG per = std::abs(bitpix) / 8;
            if (!mulWithin(bytes + pcount, per, limit, bytes) || !mulWithin(bytes, gcount, limit, bytes)) tooMany();
        }
        if (std::uint64_t(bytes) > size - std::min(size, at)) tooMany();
        pos = at + (std::uint64_t(bytes) + Block - 1) / Block * Block;
    }
    return hdu - 1;
}

class FitsSource : public PointSource {
public:
    std::string buffer;  // a file read into memory; CFITSIO reads it in place
    // CFITSIO keeps the addresses of these two and reads them on every access.
    void* memAddr = nullptr;
    std::size_t memSize = 0;
    FitsPtr file;
    std::uint64_t size = 0;
    std::optional<Reader> reader;
    Candidate chosen;
    std::unique_ptr<InputFile> input;  // the file on disk, for checkStructure

    // Its structure checked, then every spectrum it holds.
    std::vector<Candidate> candidates(std::optional<int> aperture) {
        const int hdus = checkStructure(size, [&](std::uint64_t offset, char* buf, std::size_t n) {
            if (input) {
                iovec part{buf, n};
                std::size_t got = 0;
                if (input->readAt(offset, &part, 1, got)) return false;
                return got == n;
            }
            if (offset > size || n > size - offset) {
                if (offset < size) std::memcpy(buf, buffer.data() + offset, size - offset);
                return false;
            }
            std::memcpy(buf, buffer.data() + offset, n);
            return true;
        });
        reader.emplace(file.get(), size, hdus, [this] { return reopen(); });
        return reader->candidates(aperture);
    }
    std::string path;  // of a file read from disk

    fitsfile* reopen() {
        file.reset();
        fitsfile* raw = nullptr;
        int status = 0;
        if (path.empty()) {
            memAddr = buffer.data();
            memSize = buffer.size();
            fits_open_memfile(&raw, "import", READONLY, &memAddr, &memSize, 0, nullptr, &status);
        } else {
            fits_open_diskfile(&raw, path.c_str(), READONLY, &status);
        }
        if (status) {
            if (raw) Closer{}(raw);
            damaged(status);
        }
        file.reset(raw);
        return raw;
    }
    void forEach(const PointSink& sink) override { reader->stream(chosen, sink); }
};

std::string spectra(std::size_t n) { return std::to_string(n) + (n == 1 ? " spectrum" : " spectra"); }

std::unique_ptr<PointSource> choose(std::unique_ptr<FitsSource> src, const SpectrumChoice& choice) {
    std::vector<Candidate> all = src->candidates(choice.aperture);
    std::vector<Candidate> pool = all;
    if (choice.aperture) {
        std::erase_if(pool, [&](const Candidate& c) {
            return c.kind != Candidate::Multispec || c.aperture != *choice.aperture;
        });
        if (pool.empty()) {
            const bool multispec = src->reader->multispecSeen;
            const std::string n = std::to_string(*choice.aperture);
            if (multispec) throw QvixError("no aperture " + n + " in it");
            if (all.size() <= 1) throw QvixError("no aperture " + n + " in it (it holds a single spectrum)");
            throw QvixError("no aperture " + n + " in it (it holds " + spectra(all.size()) +
                            ", none of them a multispec aperture; --spectrum N picks one)");
        }
    }
    if (pool.empty()) throw QvixError("no one-dimensional spectrum in it");
    std::size_t pick = 0;
    if (choice.spectrum) {
        if (*choice.spectrum < 1 || std::size_t(*choice.spectrum) > pool.size())
            throw QvixError("no spectrum " + std::to_string(*choice.spectrum) + " in it (it holds " +
                            spectra(pool.size()) + ")");
        pick = std::size_t(*choice.spectrum - 1);
    }
    src->chosen = pool[pick];
    src->notes = src->chosen.notes;
    if (!choice.aperture && !choice.spectrum && pool.size() > 1)
        src->notes.push_back("it holds " + spectra(pool.size()) + "; the first was imported (" + pool[0].where +
                             "); --spectrum N picks the N-th");
    return src;
}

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

namespace {

std::unique_ptr<FitsSource> memorySource(std::string bytes) {
    // CFITSIO reads whole blocks of 2880 bytes; a file whose last block is cut
    // short is read from a copy that fills it up with zeros.
    constexpr std::size_t Block = 2880;
    auto src = std::make_unique<FitsSource>();
    src->size = bytes.size();
    src->buffer = std::move(bytes);
    if (src->size % Block != 0) src->buffer.resize((src->size / Block + 1) * Block, '\0');
    auto open = [&](int& status) {
        // CFITSIO wants a writable pointer; opened read-only, it never writes.
        src->memAddr = src->buffer.data();
        src->memSize = src->buffer.size();
        fitsfile* raw = nullptr;
        if (fits_open_memfile(&raw, "import", READONLY, &src->memAddr, &src->memSize, 0, nullptr, &status) && raw) {
            Closer{}(raw);
            raw = nullptr;
        }
        return FitsPtr(raw);
    };
    int status = 0;
    src->file = open(status);
    if (!src->file) {
        const int first = status;
        if (std::optional<std::string> copy = withRequiredCardsFirst(src->buffer)) {
            src->buffer = std::move(*copy);
            status = 0;
            src->file = open(status);
        }
        if (!src->file) damaged(first);
    }
    return src;
}

std::unique_ptr<FitsSource> fileSource(const std::string& localPath, std::uint64_t fileSize) {
    // A file whose last block is cut short, or one that CFITSIO refuses (perhaps
    // for a header out of order), is read from a copy in memory that mends it.
    auto fromMemory = [&] {
        if (fileSize > MaxMendedBytes)
            throw QvixError("it is not made of whole FITS blocks, and too large to be mended in memory");
        std::string bytes;
        if (const int err = readFileRaw(localPath, bytes)) throw QvixError(ioReasonInWords(err));
        return memorySource(std::move(bytes));
    };
    if (fileSize % 2880 != 0) return fromMemory();
    fitsfile* raw = nullptr;
    int status = 0;
    if (fits_open_diskfile(&raw, localPath.c_str(), READONLY, &status)) {
        if (raw) Closer{}(raw);
        fits_clear_errmsg();
        return fromMemory();
    }
    auto src = std::make_unique<FitsSource>();
    src->file.reset(raw);
    src->size = fileSize;
    src->path = localPath;
    src->input = std::make_unique<InputFile>();
    if (const int err = src->input->open(localPath)) throw QvixError(ioReasonInWords(err));
    return src;
}

std::vector<SpectrumEntry> list(std::unique_ptr<FitsSource> src) {
    std::vector<SpectrumEntry> out;
    const std::vector<Candidate> all = src->candidates(std::nullopt);
    Reader& reader = *src->reader;
    for (const Candidate& c : all) {
        SpectrumEntry e{int(out.size()) + 1, c.where, c.object, 0, 0, 0};
        reader.stream(c, [&](double x, double y) {
            if (!std::isfinite(x) || !std::isfinite(y)) return;
            if (e.points == 0) e.firstX = x;
            e.lastX = x;
            ++e.points;
        });
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace

std::unique_ptr<PointSource> openFitsFile(const std::string& localPath, std::uint64_t fileSize,
                                          const SpectrumChoice& choice) {
    return choose(fileSource(localPath, fileSize), choice);
}

std::unique_ptr<PointSource> openFitsMemory(std::string bytes, const SpectrumChoice& choice) {
    return choose(memorySource(std::move(bytes)), choice);
}

std::vector<SpectrumEntry> listFitsFile(const std::string& localPath, std::uint64_t fileSize) {
    return list(fileSource(localPath, fileSize));
}

std::vector<SpectrumEntry> listFitsMemory(std::string bytes) { return list(memorySource(std::move(bytes))); }

}  // namespace qvix::importer
