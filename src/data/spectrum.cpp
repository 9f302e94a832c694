#include "data/spectrum.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "textforms/textforms.h"

namespace qvix {

void SpectrumStore::allocateLineStore() {
    if (!lineStore_) lineStore_ = std::make_unique<unsigned char[]>(std::size_t(MaxPoints) * RecordSize);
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

// A cursor over the readable part of the file (everything before a Ctrl-Z).
struct Reader {
    const unsigned char* p;
    const unsigned char* end;
    const unsigned char* lineStart;  // start of the physical line holding p, after a skip

    bool atEnd() const { return p == end; }

    // Skips codes 0..32 across lines, keeping track of where the current line begins.
    void skipBlanks() {
        while (p != end && *p <= 32) {
            if (isLineEnd(*p)) lineStart = p + 1;
            ++p;
        }
    }

    // The rest of the current line and its line end (CR, CR LF or a lone LF).
    void skipLine() {
        while (p != end && !isLineEnd(*p)) ++p;
        if (p != end) {
            if (*p++ == '\r' && p != end && *p == '\n') ++p;
        }
        lineStart = p;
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
        while (p != limit && *p > 32) ++p;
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

}  // namespace

void parseDataFile(std::string_view bytes, SpectrumStore& store, std::int32_t& b1, std::int32_t& b2,
                   bool captureInitial) {
    store.loadComplete = false;
    store.LineCount = 0;

    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const void* z = bytes.empty() ? nullptr : std::memchr(bytes.data(), CtrlZ, bytes.size());
    const auto* end = z ? static_cast<const unsigned char*>(z) : begin + bytes.size();

    // Where each point's wavelength line begins, for the text pass.
    std::vector<const unsigned char*> lineOf;
    lineOf.reserve(std::min<std::size_t>(MaxPoints, bytes.size() / 2 + 1));

    Reader in{begin, end, begin};
    for (;;) {
        // Blanks and line ends after the last number start no further point.
        in.skipBlanks();
        if (in.atEnd()) break;
        if (store.LineCount == MaxPoints) throw QvixError("Data file has more than 10000 points");
        std::int32_t i = store.LineCount + 1;
        lineOf.push_back(in.lineStart);
        // After a fault the run time ignores the further reads of the line.
        bool ok = in.readNumber(store.Wave[i]);
        if (ok) {
            ok = in.readNumber(store.Inten[i]);
        } else {
            store.Inten[i] = 0.0;
        }
        if (!ok) throwIoError(ioerr::InvalidNumericInput);
        in.skipLine();
        if (captureInitial) store.InitialInten[i] = store.Inten[i];
        store.LineCount = i;
    }

    b1 = 1;
    b2 = store.LineCount;

    store.allocateLineStore();
    for (std::int32_t i = 1; i <= store.LineCount; ++i) {
        const unsigned char* s = lineOf[std::size_t(i - 1)];
        const unsigned char* e = s;
        while (e != end && std::size_t(e - s) < RecordTextMax && !isLineEnd(*e)) ++e;
        store.setRecord(i, {reinterpret_cast<const char*>(s), std::size_t(e - s)});
    }
    store.loadComplete = true;
}

void LOAD_DATA(SpectrumStore& store, std::int32_t& b1, std::int32_t& b2, bool captureInitial) {
    store.loadComplete = false;
    store.LineCount = 0;
    const std::string bytes = readFile(DataFilePath);
    parseDataFile(bytes, store, b1, b2, captureInitial);
}

}  // namespace qvix
