#pragma once
// The lines of a text table, read in pieces of bounded size.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "import/byte_source.h"

namespace qvix::importer::text {

// What a reader knows once it has read the whole table.
struct TableEnd {
    std::vector<std::string> notes;  // on its x column, its rows left out
    std::string xUnit;               // the unit of the x handed on, as a list entry names it
};

// The most of a line that is kept: a longer line is read as its first
// MaxLineBytes, so that memory stays bounded whatever the text holds.
inline constexpr std::size_t MaxLineBytes = std::size_t(1) << 20;

// Lines ending at LF, CR LF or a lone CR, numbered from 1. A UTF-8 byte-order
// mark in front is skipped; the text ends at a Ctrl-Z, since DOS programs end
// a text file there and what follows it is no data.
class Lines {
public:
    // Throws QvixError when the text is UTF-16. The pieces read hold twice
    // `maxLine` bytes.
    explicit Lines(std::unique_ptr<ByteSource> in, std::size_t maxLine = MaxLineBytes);
    // The next line, valid until the next call; false at the end.
    bool next(std::string_view& line);
    std::size_t number() const { return number_; }
    // The lines still to come, counted by their ends without being read as
    // lines (a text that mixes CR LF with other line ends is counted short),
    // the last also without its end, and whether a comma stands in them.
    struct Rest {
        std::size_t lines = 0;
        bool comma = false;
    };
    Rest rest();

private:
    bool fill();
    std::size_t nextOf(char c, std::size_t& cached);
    std::unique_ptr<ByteSource> in_;
    std::unique_ptr<char[]> buf_;
    std::size_t maxLine_, size_;
    std::size_t pos_ = 0, end_ = 0;
    std::size_t lf_ = 0, cr_ = 0;  // where the next LF and CR stand, end_ where none does
    std::size_t number_ = 0;
    bool ended_ = false, skipping_ = false, afterCr_ = false;
};

}  // namespace qvix::importer::text
