#include "data/spectrum.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "base/errors.h"
#include "system/files.h"
#include "textforms/textforms.h"

namespace qvix {

void SpectrumStore::allocateLineStore() {
    if (!lineStore_) lineStore_ = std::make_unique<unsigned char[]>(std::size_t(MaxPoints) * RecordSize);
}

unsigned char* SpectrumStore::pendingRecords() {
    if (!pending_) pending_ = std::make_unique<unsigned char[]>(std::size_t(MaxPoints) * RecordSize);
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
constexpr char CtrlZ = 26;

bool isLineEnd(unsigned char c) { return c == '\r' || c == '\n'; }

// The first byte in [p, limit) that is a blank or a control code (0..32), or limit.
const unsigned char* tokenEnd(const unsigned char* p, const unsigned char* limit) {
    if constexpr (std::endian::native == std::endian::little) {
        while (limit - p >= 8) {
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            // The high bit of each byte below 33. A borrow only runs upwards from
            // such a byte, so the lowest flag is always the first one.
            const std::uint64_t low = (v - 0x2121212121212121u) & ~v & 0x8080808080808080u;
            if (low) return p + std::countr_zero(low) / 8;
            p += 8;
        }
    }
    while (p != limit && *p > 32) ++p;
    return p;
}

// A cursor over the readable part of the file (everything before a Ctrl-Z).
struct Reader {
    const unsigned char* p;
    const unsigned char* end;
    const unsigned char* lineStart;  // start of the physical line holding p, after a skip

    bool atEnd() const { return p == end; }

    // Skips codes 0..32 across lines, keeping track of where the current line begins.
    void skipBlanks() {
        while (p != end && *p <= 32) {
            const unsigned char c = *p++;
            if (isLineEnd(c)) lineStart = p;
        }
    }

    // The rest of the current line and its line end (CR, CR LF or a lone LF).
    // Returns where the line's text ends.
    const unsigned char* skipLine() {
        while (p != end && !isLineEnd(*p)) ++p;
        const unsigned char* textEnd = p;
        if (p != end) {
            if (*p++ == '\r' && p != end && *p == '\n') ++p;
        }
        lineStart = p;
        return textEnd;
    }

    // Reads one number token. Nothing but blanks and line ends before the end
    // gives 0. Returns false on a syntax fault; an overflow raises at once.
    bool readNumber(double& out) {
        skipBlanks();
        if (atEnd()) {
            out = 0.0;
            return true;
        }
        const unsigned char* start = p;
        const unsigned char* limit = std::size_t(end - p) > MaxToken ? p + MaxToken : end;
        p = tokenEnd(p, limit);
        RealParse r = parseReal({reinterpret_cast<const char*>(start), std::size_t(p - start)});
        switch (r.status) {
            case RealParse::Status::Ok: out = r.value; return true;
            case RealParse::Status::Overflow: throw QvixError(MsgOverflow);
            case RealParse::Status::Syntax: break;
        }
        out = 0.0;
        return false;
    }
};

// A point's record length when its numbers span lines: the record, the text
// of the line the point begins on, then needs that line's end looked for.
constexpr std::size_t kLengthUnknown = std::size_t(-1);

// The program's own point line, as the redshift rewrite writes it: two fixed
// real forms three blanks apart, then CR LF or the end of the file. Read by
// position, it gives what the token reader gives for it; any other line, or
// a number the shortcut does not take, is left to the token reader.
constexpr std::size_t kPointLineText = 2 * FixedFormWidth + 3;

bool readPointLine(Reader& in, const unsigned char* line, double& wave, double& inten) {
    if (in.p != line + (line[0] == ' ' ? 1 : 0)) return false;
    const std::size_t left = std::size_t(in.end - line);
    if (left < kPointLineText) return false;
    const unsigned char* next = line + kPointLineText;
    if (left != kPointLineText) {
        if (left < kPointLineText + 2 || next[0] != '\r' || next[1] != '\n') return false;
        next += 2;
    }
    const unsigned char* gap = line + FixedFormWidth;
    if (gap[0] != ' ' || gap[1] != ' ' || gap[2] != ' ') return false;
    double w, v;
    const char* text = reinterpret_cast<const char*>(line);
    if (!parseFixedForm(text, w) || !parseFixedForm(text + FixedFormWidth + 3, v)) return false;
    wave = w;
    inten = v;
    in.p = next;
    in.lineStart = next;
    return true;
}

// Any other point: two number tokens, wherever the blanks and line ends put
// them, then the rest of the line. Returns the record's length, or
// kLengthUnknown when the numbers span lines.
std::size_t readTokenLine(Reader& in, const unsigned char* line, double& wave, double& inten) {
    // After a fault the run time ignores the further reads of the line.
    bool ok = in.readNumber(wave);
    if (ok) {
        ok = in.readNumber(inten);
    } else {
        inten = 0.0;
    }
    if (!ok) throwIoError(ioerr::InvalidNumericInput);
    const bool sameLine = in.lineStart == line;
    const unsigned char* const textEnd = in.skipLine();
    return sameLine ? std::min<std::size_t>(std::size_t(textEnd - line), RecordTextMax) : kLengthUnknown;
}

// Copies n <= 80 bytes with a few fixed-size moves; a variable-length memcpy
// of a short record costs more than the move itself.
void copyShort(unsigned char* d, const unsigned char* s, std::size_t n) {
    if (n >= 16) {
        for (std::size_t i = 0; i + 16 < n; i += 16) std::memcpy(d + i, s + i, 16);
        std::memcpy(d + n - 16, s + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(d, s, 8);
        std::memcpy(d + n - 8, s + n - 8, 8);
    } else {
        for (std::size_t i = 0; i < n; ++i) d[i] = s[i];
    }
}

}  // namespace

void parseDataFile(std::string_view bytes, SpectrumStore& store, std::int32_t& b1, std::int32_t& b2,
                   CaptureInitial capture) {
    store.loadComplete = false;
    store.LineCount = 0;

    // The records go into the second block as the points are read, and take
    // the place of the first only once the whole file has been read.
    unsigned char* const records = store.pendingRecords();

    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* fileEnd = begin + bytes.size();
    // The readable part ends at the first Ctrl-Z.
    if (const void* z = bytes.empty() ? nullptr : std::memchr(begin, CtrlZ, bytes.size()))
        fileEnd = static_cast<const unsigned char*>(z);

    Reader in{begin, fileEnd, begin};
    for (;;) {
        // Blanks and line ends after the last number start no further point.
        in.skipBlanks();
        if (in.atEnd()) break;
        if (store.LineCount == MaxPoints) throw QvixError("Data file has more than 10000 points");
        const std::int32_t i = store.LineCount + 1;
        const unsigned char* const line = in.lineStart;
        std::size_t length;
        if (readPointLine(in, line, store.Wave[i], store.Inten[i])) {
            length = kPointLineText;
        } else {
            length = readTokenLine(in, line, store.Wave[i], store.Inten[i]);
        }
        if (length == kLengthUnknown) {
            const unsigned char* e = line;
            while (e != in.end && std::size_t(e - line) < RecordTextMax && !isLineEnd(*e)) ++e;
            length = std::size_t(e - line);
        }
        unsigned char* r = records + std::size_t(i - 1) * RecordSize;
        r[0] = static_cast<unsigned char>(length);
        copyShort(r + 1, line, length);
        if (capture == CaptureInitial::Yes) store.InitialInten[i] = store.Inten[i];
        store.LineCount = i;
    }

    b1 = 1;
    b2 = store.LineCount;
    store.commitRecords();
    store.loadComplete = true;
}

void LOAD_DATA(SpectrumStore& store, std::int32_t& b1, std::int32_t& b2, CaptureInitial capture) {
    store.loadComplete = false;
    store.LineCount = 0;
    FileBytes bytes;
    readFile(DataFilePath, bytes);
    parseDataFile(bytes.view(), store, b1, b2, capture);
}

}  // namespace qvix
