#include "data/spectrum.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <span>
#include <stdexcept>
#include <string>

#include "base/errors.h"
#include "data/history.h"
#include "system/drive.h"
#include "system/files.h"
#include "textforms/textforms.h"

namespace qvix {

void SpectrumStore::FreeBlock::operator()(unsigned char* block) const noexcept { std::free(block); }

// A block of empty records. From calloc, because the system's fresh pages are
// zero already: a block is then touched only where records are written.
static unsigned char* emptyRecords() {
    void* block = std::calloc(MaxPoints, RecordSize);
    if (!block) throw std::bad_alloc();
    return static_cast<unsigned char*>(block);
}

void SpectrumStore::allocateLineStore() {
    if (!lineStore_) lineStore_.reset(emptyRecords());
}

unsigned char* SpectrumStore::pendingRecords() {
    if (!pending_) pending_.reset(emptyRecords());
    return pending_.get();
}

static void checkRecordIndex(std::int32_t i) {
    if (i < 1 || i > MaxPoints) throw std::out_of_range("line store record " + std::to_string(i));
}

std::string_view SpectrumStore::record(std::int32_t i) const {
    checkRecordIndex(i);
    if (!lineStore_) return {};
    const unsigned char* r = lineStore_.get() + std::size_t(i - 1) * RecordSize;
    // The block is writable by callers; never trust a length byte beyond the record.
    std::size_t len = r[0] > RecordTextMax ? RecordTextMax : r[0];
    return {reinterpret_cast<const char*>(r + 1), len};
}

void SpectrumStore::setRecord(std::int32_t i, std::string_view text) {
    checkRecordIndex(i);
    allocateLineStore();
    unsigned char* r = lineStore_.get() + std::size_t(i - 1) * RecordSize;
    std::size_t len = text.size() > RecordTextMax ? RecordTextMax : text.size();
    r[0] = static_cast<unsigned char>(len);
    if (len) std::memcpy(r + 1, text.data(), len);
}

namespace {

constexpr std::size_t MaxToken = 64;
constexpr unsigned char CtrlZ = 26;
// A file is read in pieces of this size, so a load's memory stays the same
// whatever the file's size.
constexpr std::size_t PieceSize = std::size_t(64) << 10;
// What a piece keeps of the one before: an unfinished token, or the start of
// the line a point's record is taken from.
constexpr std::size_t CarryMax = 128;
static_assert(MaxToken <= CarryMax && RecordTextMax <= CarryMax);
constexpr std::size_t ReadBufferSize = CarryMax + PieceSize;

bool isLineEnd(unsigned char c) { return c == '\r' || c == '\n'; }

// The first byte in [p, limit) that is a blank or a control code (0..32), or limit.
const unsigned char* tokenEnd(const unsigned char* p, const unsigned char* limit) {
    while (p != limit && *p > 32) ++p;
    return p;
}

// The first CR or LF in [p, limit), or limit.
const unsigned char* lineEnd(const unsigned char* p, const unsigned char* limit) {
    while (p != limit && !isLineEnd(*p)) ++p;
    return p;
}

// The program's own point line, as the redshift rewrite writes it: two fixed
// real forms three blanks apart, then CR LF or the end of the file.
constexpr std::size_t kPointLineText = 2 * FixedFormWidth + 3;

// A cursor over the readable part of the file (everything before a Ctrl-Z),
// which it holds either whole or one piece at a time.
//
// Between the start of the current line and the cursor there is never a line
// end: only skips pass over line ends, and each one moves the line start. So
// once the cursor is 80 bytes into a line, the line's record is known, and it
// is kept aside when the piece holding it goes.
class Reader {
public:
    // A file held whole.
    explicit Reader(std::string_view bytes) {
        p_ = reinterpret_cast<const unsigned char*>(bytes.data());
        end_ = p_ + bytes.size();
        lineStart_ = p_;
        finished_ = true;
        if (const void* z = bytes.empty() ? nullptr : std::memchr(p_, CtrlZ, bytes.size()))
            end_ = static_cast<const unsigned char*>(z);
    }
    // A file that `read` gives a piece at a time, into `buffer` (ReadBufferSize bytes).
    Reader(const ReadPiece& read, unsigned char* buffer) : read_(&read), buffer_(buffer) {
        p_ = end_ = lineStart_ = buffer_;
    }

    // Only after a skip, which reads on until it finds a byte or the file ends.
    bool atEnd() const { return p_ == end_ && finished_; }

    // Skips codes 0..32 across lines, keeping track of where the current line
    // begins; `forRecord` while a point's record is still to be taken.
    void skipBlanks(bool forRecord) {
        for (;;) {
            while (p_ != end_) {
                if (*p_ > 32) return;
                if (isLineEnd(*p_++)) newLine();
            }
            if (finished_) return;
            fetch(forRecord);
        }
    }

    // Brings the first 80 bytes of the line holding the cursor into the piece
    // (or as many as the file has), unless they are kept aside already.
    void bringLineStart() {
        while (!headKept_ && std::size_t(end_ - lineStart_) < RecordTextMax && !finished_) fetch(true);
    }

    // Writes the record of the point starting at the cursor: the first (up
    // to 80) characters of its line, up to the line end. Needs bringLineStart.
    void takeRecord(unsigned char* r) {
        if (headKept_) {
            r[0] = static_cast<unsigned char>(RecordTextMax);
            std::memcpy(r + 1, head_, RecordTextMax);
            return;
        }
        const unsigned char* limit =
            std::size_t(end_ - lineStart_) > RecordTextMax ? lineStart_ + RecordTextMax : end_;
        const unsigned char* e = p_ < limit ? lineEnd(p_, limit) : limit;
        const std::size_t length = std::size_t(e - lineStart_);
        r[0] = static_cast<unsigned char>(length);
        std::memcpy(r + 1, lineStart_, length);
    }

    // The point at the cursor as a line in the program's own form, read by
    // position: it gives what the token reader gives for it, and its record.
    // Any other line, or a number the shortcut does not take, is left to the
    // token reader. Needs bringLineStart.
    bool readPointLine(double& wave, double& inten, unsigned char* r) {
        if (headKept_) return false;
        const unsigned char* const line = lineStart_;
        if (p_ != line + (line[0] == ' ' ? 1 : 0)) return false;
        const std::size_t left = std::size_t(end_ - line);
        if (left < kPointLineText) return false;
        const unsigned char* next = line + kPointLineText;
        if (left == kPointLineText) {
            if (!finished_) return false;
        } else if (left < kPointLineText + 2 || next[0] != '\r' || next[1] != '\n') {
            return false;
        } else {
            next += 2;
        }
        const unsigned char* gap = line + FixedFormWidth;
        if (gap[0] != ' ' || gap[1] != ' ' || gap[2] != ' ') return false;
        // Each field is blanks and one number, or the line is not this form.
        const char* text = reinterpret_cast<const char*>(line);
        const RealParse w = parseReal({text, FixedFormWidth});
        const RealParse v = parseReal({text + FixedFormWidth + 3, FixedFormWidth});
        if (!w.ok() || !v.ok()) return false;
        wave = w.value;
        inten = v.value;
        r[0] = static_cast<unsigned char>(kPointLineText);
        std::memcpy(r + 1, line, kPointLineText);
        p_ = next;
        newLine();
        return true;
    }

    // Reads one number token. Nothing but blanks and line ends before the end
    // gives 0. Returns false on a syntax fault; an overflow raises at once.
    bool readNumber(double& out) {
        skipBlanks(false);
        if (atEnd()) {
            out = 0.0;
            return true;
        }
        while (std::size_t(end_ - p_) < MaxToken && !finished_) fetch(false);
        const unsigned char* start = p_;
        const unsigned char* limit = std::size_t(end_ - p_) > MaxToken ? p_ + MaxToken : end_;
        p_ = tokenEnd(p_, limit);
        RealParse r = parseReal({reinterpret_cast<const char*>(start), std::size_t(p_ - start)});
        switch (r.status) {
            case RealParse::Status::Ok: out = r.value; return true;
            case RealParse::Status::Overflow: throw QvixError(MsgOverflow);
            case RealParse::Status::Syntax: break;
        }
        out = 0.0;
        return false;
    }

    // The rest of the current line and its line end.
    void skipLine() {
        for (;;) {
            p_ = lineEnd(p_, end_);
            if (p_ != end_) break;
            if (finished_) return;
            fetch(false);
        }
        // The LF of a CR LF is a line end of its own to the next skip.
        ++p_;
        newLine();
    }

private:
    void newLine() {
        lineStart_ = p_;
        headKept_ = false;
    }

    // Brings in the next piece behind what is still needed of this one: the
    // bytes from the cursor on, which the callers keep below MaxToken, and,
    // `forRecord`, the start of the line, which is then less than 80 bytes
    // back (or else kept aside).
    void fetch(bool forRecord) {
        const unsigned char* keep = p_;
        if (forRecord && !headKept_) {
            if (std::size_t(p_ - lineStart_) >= RecordTextMax) {
                std::memcpy(head_, lineStart_, RecordTextMax);
                headKept_ = true;
            } else {
                keep = lineStart_;
            }
        }
        unsigned char* const b = buffer_;
        const std::size_t carry = std::size_t(end_ - keep);
        const std::size_t cursor = std::size_t(p_ - keep);
        const bool lineKept = keep == lineStart_;
        std::memmove(b, keep, carry);
        p_ = b + cursor;
        // A line start not kept is not needed before the next line end moves it.
        lineStart_ = lineKept ? b : p_;
        const std::size_t got = std::min((*read_)(reinterpret_cast<char*>(b + carry), PieceSize), PieceSize);
        end_ = b + carry + got;
        if (got == 0) finished_ = true;
        if (const void* z = got == 0 ? nullptr : std::memchr(b + carry, CtrlZ, got)) {
            end_ = static_cast<const unsigned char*>(z);
            finished_ = true;
        }
    }

    const unsigned char* p_;
    const unsigned char* end_;
    const unsigned char* lineStart_;
    bool finished_ = false;  // nothing readable after end_
    bool headKept_ = false;  // the current line's first 80 bytes are in head_
    unsigned char head_[RecordTextMax];
    const ReadPiece* read_ = nullptr;
    unsigned char* buffer_ = nullptr;
};

// Where a load's records go. One equal to the record held is not written
// again, so a reload of the file the store holds (the chart's, at start-up)
// touches no second block. From the first record that differs on, they go
// into the second block, behind a copy of the equal ones before it, which
// takes the place of the held block once the whole file has been read.
class RecordSink {
public:
    explicit RecordSink(SpectrumStore& store) : store_(store), held_(store.LineStore()) {}

    // Record i as a length byte and its text.
    void put(std::int32_t i, const unsigned char* record) {
        const std::size_t at = std::size_t(i - 1) * RecordSize;
        const std::size_t size = 1 + std::size_t(record[0]);
        if (!into_) {
            if (held_ && std::memcmp(held_ + at, record, size) == 0) return;
            into_ = store_.pendingRecords();
            if (at != 0) std::memcpy(into_, held_, at);
        }
        std::memcpy(into_ + at, record, size);
    }

    // After the whole file has been read.
    void commit() {
        if (into_) store_.commitRecords();
    }

private:
    SpectrumStore& store_;
    const unsigned char* const held_;
    unsigned char* into_ = nullptr;
};

// A point that is not an own point line: two number tokens, wherever the
// blanks and line ends put them, then the rest of the line.
void readTokenLine(Reader& in, double& wave, double& inten) {
    // After a fault the run time ignores the further reads of the line.
    bool ok = in.readNumber(wave);
    if (ok) {
        ok = in.readNumber(inten);
    } else {
        inten = 0.0;
    }
    if (!ok) throwIoError(ioerr::InvalidNumericInput);
    in.skipLine();
}

void parse(Reader& in, SpectrumStore& store, std::int32_t& b1, std::int32_t& b2, CaptureInitial capture) {
    store.loadComplete = false;
    store.LineCount = 0;

    RecordSink records(store);
    unsigned char record[RecordSize];

    for (;;) {
        // Blanks and line ends after the last number start no further point.
        in.skipBlanks(true);
        if (in.atEnd()) break;
        if (store.LineCount == MaxPoints) throw QvixError("Data file has more than 10000 points");
        const std::int32_t i = store.LineCount + 1;
        in.bringLineStart();
        if (!in.readPointLine(store.Wave[i], store.Inten[i], record)) {
            in.takeRecord(record);
            readTokenLine(in, store.Wave[i], store.Inten[i]);
        }
        records.put(i, record);
        if (capture == CaptureInitial::Yes) store.InitialInten[i] = store.Inten[i];
        store.LineCount = i;
    }

    b1 = 1;
    b2 = store.LineCount;
    records.commit();
    store.loadComplete = true;
}

}  // namespace

// Left unset: a load reads into it before it reads from it.
unsigned char* SpectrumStore::readBuffer() {
    if (!readBuffer_) readBuffer_ = std::make_unique_for_overwrite<unsigned char[]>(ReadBufferSize);
    return readBuffer_.get();
}

void parseDataFile(std::string_view bytes, SpectrumStore& store, std::int32_t& b1, std::int32_t& b2,
                   CaptureInitial capture) {
    Reader in(bytes);
    parse(in, store, b1, b2, capture);
}

void parseDataPieces(const ReadPiece& read, SpectrumStore& store, std::int32_t& b1, std::int32_t& b2,
                     CaptureInitial capture) {
    Reader in(read, store.readBuffer());
    parse(in, store, b1, b2, capture);
}

void LOAD_DATA(SpectrumStore& store, std::int32_t& b1, std::int32_t& b2, CaptureInitial capture) {
    store.loadComplete = false;
    store.LineCount = 0;
    InputFile file;
    if (int err = file.open(resolvePath(DataFilePath))) throwErrno(err);
    // In sequence, not by position, so that a pipe reads too.
    const ReadPiece read = [&file](char* into, std::size_t size) -> std::size_t {
        for (;;) {
            const ssize_t n = ::read(file.fd(), into, size);
            if (n >= 0) return std::size_t(n);
            if (errno != EINTR) throwErrno(errno);
        }
    };
    parseDataPieces(read, store, b1, b2, capture);
}

namespace {

// A file written piece by piece goes through pieces of about this size.
constexpr std::size_t PieceBytes = std::size_t(1) << 16;

// Appends the lines of points `from`, from + 1, ... of the `count` that
// point(i) makes to `out` until it holds `limit` bytes or more; returns the
// first point not appended.
template <class PointAt>
std::size_t appendPointLines(std::string& out, std::size_t count, const PointAt& point, std::size_t from,
                             std::size_t limit) {
    for (; from < count && out.size() < limit; ++from) {
        const DataPoint p = point(from);
        appendFixedForm(out, p.wave);
        out += "   ";
        appendFixedForm(out, p.inten);
        out += "\r\n";
    }
    return from;
}

// Writes the point form of `count` points made by point(i) as writePointFile
// says; each point is made twice, first for the lowest and highest
// wavelength, so that a point that cannot be made stops the write before the
// data file is touched.
template <class PointAt>
void writePoints(std::size_t count, const PointAt& point, std::string_view what) {
    DataFileChange change{std::string(what), std::int32_t(count), 0, 0};
    // The first lowest and the last highest, as std::minmax_element finds them.
    for (std::size_t i = 0; i < count; ++i) {
        const double wave = point(i).wave;
        if (i == 0 || wave < change.lowestWave) change.lowestWave = wave;
        if (i == 0 || !(wave < change.highestWave)) change.highestWave = wave;
    }
    // In pieces, so the file's bytes are never all in memory at once.
    std::size_t next = 0;
    replaceDataFile(
        [&](std::string& piece) {
            next = appendPointLines(piece, count, point, next, PieceBytes);
            return !piece.empty();
        },
        change);
}

}  // namespace

std::string pointFileBytes(std::span<const DataPoint> points) {
    std::string out;
    out.reserve(points.size() * (2 * FixedFormWidth + 5));
    appendPointLines(out, points.size(), [&](std::size_t i) { return points[i]; }, 0, SIZE_MAX);
    return out;
}

std::int32_t readablePoints(const SpectrumStore& store) {
    return std::clamp(store.LineCount, std::int32_t(0), MaxPoints);
}

namespace {

// The lines the range form holds, lo..hi; none (lo > hi) without points. A
// start after the end still means the lines between them, in file order.
std::pair<std::int32_t, std::int32_t> rangeLines(const SpectrumStore& store, std::int32_t b1, std::int32_t b2) {
    const std::int32_t n = readablePoints(store);
    if (n == 0) return {1, 0};
    return {std::clamp(std::min(b1, b2), std::int32_t(1), n), std::clamp(std::max(b1, b2), std::int32_t(1), n)};
}

// Appends the range form's lines from..hi to `out` until it holds `limit`
// bytes or more; returns the first line not appended.
std::int32_t appendRangeLines(std::string& out, const SpectrumStore& store, std::int32_t from, std::int32_t hi,
                              std::size_t limit) {
    for (; from <= hi && out.size() < limit; ++from) {
        out += store.record(from);
        out += "\r\n";
    }
    return from;
}

}  // namespace

std::string rangeFileBytes(const SpectrumStore& store, std::int32_t b1, std::int32_t b2) {
    std::string out;
    const auto [lo, hi] = rangeLines(store, b1, b2);
    if (lo > hi) return out;
    out.reserve(std::size_t(hi - lo + 1) * (RecordTextMax + 2));
    appendRangeLines(out, store, lo, hi, SIZE_MAX);
    return out;
}

void writePointFile(std::span<const DataPoint> points, std::string_view what) {
    writePoints(points.size(), [&](std::size_t i) { return points[i]; }, what);
}

void writePointFile(std::size_t count, const std::function<DataPoint(std::size_t)>& point, std::string_view what) {
    writePoints(count, point, what);
}

void writeRangeFile(const SpectrumStore& store, std::int32_t b1, std::int32_t b2) {
    const auto [lo, hi] = rangeLines(store, b1, b2);
    DataFileChange change{"rebuild lines " + std::to_string(lo) + "-" + std::to_string(hi), 0, 0, 0};
    if (lo <= hi) {
        const auto first = store.Wave.begin() + lo, last = store.Wave.begin() + hi + 1;
        change.points = hi - lo + 1;
        change.lowestWave = *std::min_element(first, last);
        change.highestWave = *std::max_element(first, last);
    }
    std::int32_t next = lo;
    const std::int32_t end = hi;  // clang before 16 lets no lambda capture a structured binding
    replaceDataFile(
        [&](std::string& piece) {
            next = appendRangeLines(piece, store, next, end, PieceBytes);
            return !piece.empty();
        },
        change);
}

}  // namespace qvix
