#include "import/fits_file.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "base/errors.h"
#include "import/header_guard.h"
#include "system/files.h"

namespace qvix::importer {
namespace {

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
// A file CFITSIO cannot read in place is read into memory, up to this size.
constexpr std::uint64_t MaxMendedBytes = std::uint64_t(256) << 20;
// CFITSIO reads whole blocks of this many bytes.
constexpr std::uint64_t Block = 2880;

std::string statusText(int status) {
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    return text;
}

[[noreturn]] void tooLarge(LONGLONG claimed) {
    throw QvixError("its header claims " + std::to_string(claimed) +
                    " values, more than the import reads (1000000000)");
}

}  // namespace

void damaged(int status) {
    fits_clear_errmsg();
    throw QvixError("the FITS file is damaged (" + statusText(status) + ")");
}

void FitsFile::Closer::operator()(fitsfile* f) const {
    int status = 0;
    fits_close_file(f, &status);
    fits_clear_errmsg();
}

FitsFile::~FitsFile() = default;

std::unique_ptr<FitsFile> FitsFile::openMemory(std::string bytes) {
    std::unique_ptr<FitsFile> f(new FitsFile);
    f->size_ = bytes.size();
    f->buffer_ = std::move(bytes);
    // A file whose last block is cut short is read from a copy that fills it
    // up with zeros.
    if (f->size_ % Block != 0) f->buffer_.resize((f->size_ / Block + 1) * Block, '\0');
    auto open = [&](int& status) {
        // CFITSIO wants a writable pointer; opened read-only, it never writes.
        f->memAddr_ = f->buffer_.data();
        f->memSize_ = f->buffer_.size();
        fitsfile* raw = nullptr;
        if (fits_open_memfile(&raw, "import", READONLY, &f->memAddr_, &f->memSize_, 0, nullptr, &status) && raw) {
            Closer{}(raw);
            raw = nullptr;
        }
        f->file_.reset(raw);
    };
    int status = 0;
    open(status);
    if (!f->file_) {
        const int first = status;
        if (std::optional<std::string> copy = withRequiredCardsFirst(f->buffer_)) {
            f->buffer_ = std::move(*copy);
            status = 0;
            open(status);
        }
        if (!f->file_) damaged(first);
    }
    f->guard();
    return f;
}

std::unique_ptr<FitsFile> FitsFile::openDisk(const std::string& localPath, std::uint64_t fileSize) {
    // A file whose last block is cut short, or one that CFITSIO refuses (perhaps
    // for a header out of order), is read from a copy in memory that mends it.
    auto fromMemory = [&] {
        if (fileSize > MaxMendedBytes)
            throw QvixError("it is not made of whole FITS blocks, and too large to be mended in memory");
        std::string bytes;
        if (const int err = readFileRaw(localPath, bytes)) throw QvixError(ioReasonInWords(err));
        return openMemory(std::move(bytes));
    };
    if (fileSize % Block != 0) return fromMemory();
    fitsfile* raw = nullptr;
    int status = 0;
    if (fits_open_diskfile(&raw, localPath.c_str(), READONLY, &status)) {
        if (raw) Closer{}(raw);
        fits_clear_errmsg();
        return fromMemory();
    }
    std::unique_ptr<FitsFile> f(new FitsFile);
    f->file_.reset(raw);
    f->size_ = fileSize;
    f->path_ = localPath;
    f->input_ = std::make_unique<InputFile>();
    if (const int err = f->input_->open(localPath)) throw QvixError(ioReasonInWords(err));
    f->guard();
    return f;
}

// The structure checked in the file's own bytes, then its HDUs through CFITSIO.
void FitsFile::guard() {
    limit_ = LONGLONG(std::min<std::uint64_t>(size_, std::uint64_t(1) << 62));
    const int hdus = checkStructure(size_, [&](std::uint64_t offset, char* buf, std::size_t n) {
        if (input_) {
            iovec part{buf, n};
            std::size_t got = 0;
            if (input_->readAt(offset, &part, 1, got)) return false;
            return got == n;
        }
        if (offset > size_ || n > size_ - offset) {
            if (offset < size_) std::memcpy(buf, buffer_.data() + offset, size_ - offset);
            return false;
        }
        std::memcpy(buf, buffer_.data() + offset, n);
        return true;
    });
    scan(hdus);
}

void FitsFile::reopen() {
    file_.reset();
    fitsfile* raw = nullptr;
    int status = 0;
    if (path_.empty()) {
        memAddr_ = buffer_.data();
        memSize_ = buffer_.size();
        fits_open_memfile(&raw, "import", READONLY, &memAddr_, &memSize_, 0, nullptr, &status);
    } else {
        fits_open_diskfile(&raw, path_.c_str(), READONLY, &status);
    }
    if (status) {
        if (raw) Closer{}(raw);
        damaged(status);
    }
    file_.reset(raw);
}

void FitsFile::move(int hdu) {
    int type = 0, status = 0;
    if (fits_movabs_hdu(file_.get(), hdu, &type, &status)) damaged(status);
}

Header FitsFile::header(int hdu) {
    move(hdu);
    Header h;
    int keys = 0, more = 0, status = 0;
    if (fits_get_hdrspace(file_.get(), &keys, &more, &status)) damaged(status);
    for (int i = 1; i <= keys; ++i) {
        char card[FLEN_CARD] = {};
        if (fits_read_record(file_.get(), i, card, &status)) damaged(status);
        h.add(card);
    }
    return h;
}

// The HDUs' kinds, names and shapes, checked against the file's size.
void FitsFile::scan(int hduCount) {
    hdus_.clear();
    for (int hdu = 1; hdu <= hduCount; ++hdu) {
        int type = 0, status = 0;
        if (fits_movabs_hdu(file_.get(), hdu, &type, &status)) {
            fits_clear_errmsg();
            if (status == END_OF_FILE) break;
            damaged(status);
        }
        HduInfo info;
        info.type = type;
        char name[FLEN_VALUE] = {};
        if (fits_read_key(file_.get(), TSTRING, "EXTNAME", name, nullptr, &status)) {
            fits_clear_errmsg();
            status = 0;
        }
        info.name = upper(trimmed(name));
        if (type == IMAGE_HDU) {
            int bitpix = 0;
            if (fits_get_img_paramll(file_.get(), int(info.naxes.size()), &bitpix, &info.naxis, info.naxes.data(), &status))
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
void FitsFile::dataWithinFile(LONGLONG dataBytes) {
    LONGLONG head = 0, data = 0, end = 0;
    int status = 0;
    if (fits_get_hduaddrll(file_.get(), &head, &data, &end, &status)) damaged(status);
    if (dataBytes < 0 || data < 0 || dataBytes > limit_ || data > limit_ - dataBytes) tooMany();
    // Nor may the blocks CFITSIO reads (a compressed image's heap among them).
    if (end < 0 || end > (limit_ + 2879) / 2880 * 2880) tooMany();
}

void FitsFile::checkImage(int bitpix, HduInfo& info) {
    int status = 0;
    for (int i = 0; i < info.naxis; ++i)
        if (info.naxes[std::size_t(i)] < 1) {
            info.naxis = 0;  // no data
            return;
        }
    if (info.naxis == 0) return;
    const int compressed = fits_is_compressed_image(file_.get(), &status);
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
        if (total > limit_ / bytesPer) tooMany();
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

void FitsFile::checkTiles(int naxis) {
    LONGLONG tile = 1;
    for (int i = 1; i <= naxis; ++i) {
        LONGLONG n = 0;
        int status = 0;
        const std::string key = "ZTILE" + std::to_string(i);
        if (fits_read_key(file_.get(), TLONGLONG, key.c_str(), &n, nullptr, &status)) {
            fits_clear_errmsg();
            n = i == 1 ? 0 : 1;  // the default: one row a tile
            if (i == 1) {
                status = 0;
                if (fits_read_key(file_.get(), TLONGLONG, "ZNAXIS1", &n, nullptr, &status)) fits_clear_errmsg();
            }
        }
        if (n < 1 || !mulWithin(tile, n, MaxTilePixels, tile))
            throw QvixError("its compressed tiles are larger than the import reads");
    }
}

// Each row's arrays of varying length (a compressed image's tiles among
// them) must lie within the heap: CFITSIO allocates what a descriptor claims.
void FitsFile::checkHeap() {
    LONGLONG rows = 0, pcount = 0;
    int status = 0, cols = 0;
    if (fits_read_key(file_.get(), TLONGLONG, "NAXIS2", &rows, nullptr, &status) ||
        fits_read_key(file_.get(), TLONGLONG, "PCOUNT", &pcount, nullptr, &status) || fits_get_num_cols(file_.get(), &cols, &status))
        damaged(status);
    for (int c = 1; c <= cols; ++c) {
        int type = 0;
        LONGLONG repeat = 0, width = 0;
        if (fits_get_coltypell(file_.get(), c, &type, &repeat, &width, &status)) damaged(status);
        if (type >= 0) continue;
        for (LONGLONG r = 1; r <= rows; ++r) {
            LONGLONG length = 0, offset = 0, bytes = 0;
            if (fits_read_descriptll(file_.get(), c, r, &length, &offset, &status)) damaged(status);
            const LONGLONG per = -type == TBIT ? 1 : std::max<LONGLONG>(width, 1);
            if (!mulWithin(length, per, pcount, bytes) || offset < 0 || offset > pcount - bytes) tooMany();
        }
    }
}

// A table's rows, and its heap, must lie within the file before CFITSIO
// allocates anything for them.
void FitsFile::checkTable() {
    LONGLONG rowBytes = 0, rows = 0, pcount = 0, tableBytes = 0;
    int status = 0;
    if (fits_read_key(file_.get(), TLONGLONG, "NAXIS1", &rowBytes, nullptr, &status) ||
        fits_read_key(file_.get(), TLONGLONG, "NAXIS2", &rows, nullptr, &status))
        damaged(status);
    if (fits_read_key(file_.get(), TLONGLONG, "PCOUNT", &pcount, nullptr, &status)) {
        fits_clear_errmsg();
        status = 0;
        pcount = 0;
    }
    if (!mulWithin(rowBytes, rows, limit_, tableBytes) || pcount < 0 || pcount > limit_ - tableBytes)
        tooMany();
    dataWithinFile(tableBytes + pcount);
    checkHeap();
    int cols = 0;
    if (fits_get_num_cols(file_.get(), &cols, &status)) damaged(status);
    for (int c = 1; c <= cols; ++c) {
        int type = 0;
        LONGLONG repeat = 0, width = 0, cell = 0;
        if (fits_get_coltypell(file_.get(), c, &type, &repeat, &width, &status)) damaged(status);
        if (type < 0) continue;  // rows of varying length live in the heap, checked above
        const LONGLONG bytes = type == TBIT ? (repeat + 7) / 8
                             : type == TSTRING ? repeat
                             : mulWithin(repeat, std::max<LONGLONG>(width, 1), limit_, cell) ? cell : -1;
        if (bytes < 0 || bytes > rowBytes) tooMany();
    }
}


void FitsFile::readPixels(int hdu, LONGLONG first, LONGLONG n, double* buf) {
    move(hdu);
    const bool compressed = this->hdu(hdu).compressed;
    if (compressed && sinceOpen_ >= TileCacheBound) {
        reopen();
        move(hdu);
        sinceOpen_ = 0;
    }
    double nul = std::nan("");
    int anynul = 0, status = 0;
    fits_read_img(file_.get(), TDOUBLE, first, n, &nul, buf, &anynul, &status);
    if (compressed) sinceOpen_ += n;
    if (status) damaged(status);
}

void FitsFile::tableShape(int hdu, int& columns, LONGLONG& rows) {
    move(hdu);
    int status = 0;
    if (fits_get_num_cols(file_.get(), &columns, &status) || fits_get_num_rowsll(file_.get(), &rows, &status))
        damaged(status);
}

int FitsFile::columnType(int hdu, int col, LONGLONG& repeat, LONGLONG& width) {
    move(hdu);
    int type = 0, status = 0;
    if (fits_get_coltypell(file_.get(), col, &type, &repeat, &width, &status)) damaged(status);
    return type;
}

bool FitsFile::numericColumn(int hdu, int col, LONGLONG& repeat) {
    LONGLONG width = 0;
    switch (columnType(hdu, col, repeat, width)) {
    case TBYTE: case TSBYTE: case TSHORT: case TUSHORT: case TINT: case TUINT:
    case TLONG: case TULONG: case TLONGLONG: case TULONGLONG: case TFLOAT: case TDOUBLE:
        return true;
    default:
        return false;  // text, logical, bits, complex, rows of varying length
    }
}

void FitsFile::readColumn(int hdu, int col, int type, LONGLONG row, LONGLONG first, LONGLONG n, void* buf) {
    move(hdu);
    double nul = std::nan("");
    int anynul = 0, status = 0;
    fits_read_col(file_.get(), type, col, row, first, n, type == TDOUBLE ? &nul : nullptr, buf, &anynul, &status);
    if (status) damaged(status);
}

double FitsFile::cell(int hdu, int col, LONGLONG row) {
    double v = std::nan("");
    readColumn(hdu, col, TDOUBLE, row, 1, 1, &v);
    return std::isfinite(v) ? v : 0;
}

std::string FitsFile::cellText(int hdu, int col, LONGLONG row) {
    LONGLONG repeat = 0, width = 0;
    if (columnType(hdu, col, repeat, width) == TSTRING) {
        if (width < 1 || width > 68) return {};
        char text[80] = {};
        char* p = text;
        readColumn(hdu, col, TSTRING, row, 1, 1, &p);
        return trimmed(text);
    }
    const double v = cell(hdu, col, row);
    if (std::fabs(v) < 1e15 && v == std::floor(v)) return std::to_string(static_cast<long long>(v));
    return std::to_string(v);
}

}  // namespace qvix::importer
