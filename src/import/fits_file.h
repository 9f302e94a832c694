#pragma once
// A FITS file opened through CFITSIO, from disk or from bytes in memory, after
// the header guard has walked it: its HDUs' kinds and shapes checked against
// its size, and reading its pixels and cells a chunk at a time.

#include <fitsio.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "import/fits_header.h"

namespace qvix {
class InputFile;
}

namespace qvix::importer {

// Values are read this many at a time, so memory follows the points really
// read, never a count a header claims.
inline constexpr LONGLONG Chunk = 1 << 16;

// The refusal of a file CFITSIO reports damaged, with its words for `status`.
[[noreturn]] void damaged(int status);

struct HduInfo {
    int type = IMAGE_HDU;
    std::string name;  // EXTNAME in upper case
    int naxis = 0;     // 0 also for an image with an empty axis
    std::array<LONGLONG, 9> naxes{};
    LONGLONG length = 0;  // of a 1-D image (other axes of length 1), else 0
    bool compressed = false;
};

class FitsFile {
public:
    // Throw QvixError with the reason only; the caller names the file.
    static std::unique_ptr<FitsFile> openDisk(const std::string& localPath, std::uint64_t fileSize);
    static std::unique_ptr<FitsFile> openMemory(std::string bytes);
    ~FitsFile();

    // The HDUs in file order, from 1.
    const std::vector<HduInfo>& hdus() const { return hdus_; }
    const HduInfo& hdu(int number) const { return hdus_[std::size_t(number - 1)]; }
    Header header(int hdu);

    // Pixels `first` to first+count-1 (counted from 1 through the whole
    // image) of image HDU `hdu`, each to take(k, value) with k from 1.
    template <typename Take>
    void readImage(int hdu, LONGLONG first, LONGLONG count, Take take) {
        std::vector<double> buf(std::size_t(std::max<LONGLONG>(0, std::min(count, Chunk))));
        for (LONGLONG done = 0; done < count;) {
            const LONGLONG n = std::min(Chunk, count - done);
            readPixels(hdu, first + done, n, buf.data());
            for (LONGLONG k = 0; k < n; ++k) take(done + k + 1, buf[std::size_t(k)]);
            done += n;
        }
    }

    // Binary tables.
    void tableShape(int hdu, int& columns, LONGLONG& rows);
    int columnType(int hdu, int col, LONGLONG& repeat, LONGLONG& width);
    bool numericColumn(int hdu, int col, LONGLONG& repeat);
    // `n` elements of type `type` (TDOUBLE: undefined ones NaN) from element
    // `first` of row `row`'s cell; in a column of single values, rows
    // `first` on.
    void readColumn(int hdu, int col, int type, LONGLONG row, LONGLONG first, LONGLONG n, void* buf);
    double cell(int hdu, int col, LONGLONG row);  // 0 when not finite
    std::string cellText(int hdu, int col, LONGLONG row);

private:
    FitsFile() = default;
    void guard();
    void scan(int hduCount);
    void move(int hdu);
    void reopen();
    void dataWithinFile(LONGLONG dataBytes);
    void checkImage(int bitpix, HduInfo& info);
    void checkTiles(int naxis);
    void checkHeap();
    void checkTable();
    void readPixels(int hdu, LONGLONG first, LONGLONG n, double* buf);

    struct Closer {
        void operator()(fitsfile* f) const;
    };
    std::unique_ptr<fitsfile, Closer> file_;
    std::string buffer_;  // a file read into memory; CFITSIO reads it in place
    // CFITSIO keeps the addresses of these two and reads them on every access.
    void* memAddr_ = nullptr;
    std::size_t memSize_ = 0;
    std::string path_;  // of a file read from disk
    std::unique_ptr<InputFile> input_;  // the file on disk, for the guard
    std::uint64_t size_ = 0;
    LONGLONG limit_ = 0;  // the size, as CFITSIO counts
    LONGLONG sinceOpen_ = 0;  // compressed pixels read since the file was opened
    std::vector<HduInfo> hdus_;
};

}  // namespace qvix::importer
