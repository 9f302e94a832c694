#include "import/text/lines.h"

#include <algorithm>
#include <cstring>

#include "base/errors.h"

namespace qvix::importer::text {
namespace {

constexpr char CtrlZ = 26;
constexpr std::size_t Unknown = std::size_t(-1);

// How often `c` stands in the n bytes at `b`: counted in runs short enough
// for a byte to hold each run's count, which the compiler turns into vector
// instructions.
std::size_t count(const char* b, std::size_t n, char c) {
    std::size_t total = 0;
    for (std::size_t at = 0; at < n; at += 255) {
        const std::size_t run = std::min<std::size_t>(255, n - at);
        unsigned char k = 0;
        for (std::size_t j = 0; j < run; ++j) k = static_cast<unsigned char>(k + (b[at + j] == c));
        total += k;
    }
    return total;
}

}  // namespace

Lines::Lines(std::unique_ptr<ByteSource> in, std::size_t maxLine)
    : in_(std::move(in)), buf_(new char[2 * maxLine]), maxLine_(maxLine), size_(2 * maxLine) {
    fill();
    const std::string_view head(buf_.get(), end_);
    if (head.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    else if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF"))
        throw QvixError("it is UTF-16 text; a table of numbers must be ASCII or UTF-8");
}

// More bytes after those not yet read; false when none came.
bool Lines::fill() {
    if (ended_) return false;
    const std::size_t kept = end_ - pos_;
    if (pos_ > 0 && kept) std::memmove(buf_.get(), buf_.get() + pos_, kept);
    pos_ = 0;
    end_ = kept;
    lf_ = cr_ = Unknown;
    // The source hands over fewer bytes than asked only at its end.
    const std::size_t want = size_ - kept, got = in_->read(buf_.get() + kept, want);
    ended_ = got < want;
    if (const void* z = std::memchr(buf_.get() + kept, CtrlZ, got)) {
        end_ = std::size_t(static_cast<const char*>(z) - buf_.get());
        ended_ = true;
        return end_ > kept;
    }
    end_ = kept + got;
    return got > 0;
}

// Each line end is looked for once per piece, so that a text of lone CRs is
// not searched to its end for each line.
std::size_t Lines::nextOf(char c, std::size_t& cached) {
    if (cached == Unknown || cached < pos_) {
        const void* at = std::memchr(buf_.get() + pos_, c, end_ - pos_);
        cached = at ? std::size_t(static_cast<const char*>(at) - buf_.get()) : end_;
    }
    return cached;
}

bool Lines::next(std::string_view& line) {
    for (;;) {
        if (afterCr_) {
            if (pos_ == end_ && !fill()) return false;
            afterCr_ = false;
            if (buf_[pos_] == '\n') ++pos_;
        }
        const std::size_t stop = std::min(nextOf('\n', lf_), nextOf('\r', cr_));
        if (stop < end_) {
            const std::size_t start = pos_;
            pos_ = stop + 1;
            afterCr_ = buf_[stop] == '\r';
            if (skipping_) {
                skipping_ = false;
                continue;
            }
            line = std::string_view(buf_.get() + start, std::min(stop - start, maxLine_));
            ++number_;
            return true;
        }
        // No line end in the buffer.
        if (skipping_) {
            pos_ = end_;
            if (!fill()) return false;
            continue;
        }
        if (end_ - pos_ >= maxLine_) {
            line = std::string_view(buf_.get() + pos_, maxLine_);
            pos_ += maxLine_;
            skipping_ = true;
            ++number_;
            return true;
        }
        if (ended_) {
            if (pos_ == end_) return false;
            line = std::string_view(buf_.get() + pos_, end_ - pos_);
            pos_ = end_;
            ++number_;
            return true;
        }
        fill();
    }
}

Lines::Rest Lines::rest() {
    std::size_t lfs = 0, crs = 0;
    bool comma = false, unended = false;  // the text's last line has no end
    do {
        const char* b = buf_.get() + pos_;
        const std::size_t n = end_ - pos_;
        lfs += count(b, n, '\n');
        if (std::memchr(b, '\r', n)) crs += count(b, n, '\r');
        comma = comma || std::memchr(b, ',', n);
        if (n) unended = b[n - 1] != '\n' && b[n - 1] != '\r';
        pos_ = end_;
    } while (fill());
    return {std::max(lfs, crs) + (unended ? 1 : 0), comma};
}

}  // namespace qvix::importer::text
