#pragma once
// Runs of lines in the program's own point form, read 64 bytes at a time with
// the processor's 512-bit vector instructions. A data file the redshift
// rewrite wrote is all such lines; reading them this way keeps a reload of
// the largest spectrum within a small multiple of reading its bytes.

#include <cstddef>

#include "textforms/textforms.h"

namespace qvix::pointlines {

// Two fixed real forms three blanks apart, then CR LF.
inline constexpr std::size_t LineText = 2 * FixedFormWidth + 3;
inline constexpr std::size_t LineBytes = LineText + 2;
// A line is looked at in one load of this many bytes from its start.
inline constexpr std::size_t Window = 64;

// True when this processor and system run readRun; otherwise it reads nothing.
bool available();

struct Out {
    double* wave;             // the k-th line read goes to wave[k], inten[k]
    double* inten;
    double* initial;          // a copy of inten, or null
    unsigned char* records;   // the first line's record; the records follow each other
};

// Reads the lines from p on while each is in the form, lies wholly before
// `end` with at least Window bytes from its start to `end` (so never the
// last line of a file), and no more than `room` of them. A line read gives
// exactly what parseFixedForm gives for its two numbers, and its record: the
// length LineText and the line's text, the record's later bytes overwritten.
// Stops at the first line that is not in the form or whose numbers need more
// than one exact operation. Returns the number of lines read.
std::size_t readRun(const unsigned char* p, const unsigned char* end, std::size_t room, const Out& out);

}  // namespace qvix::pointlines
