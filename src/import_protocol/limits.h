#pragma once
// The bounds qvix-import keeps and the window relies on when it reads the
// import's output.

#include <cstddef>

namespace qvix::importer {

// The most entries a file's list holds: the import looks no further.
inline constexpr std::size_t MaxListedSpectra = 10000;

// The most bytes of one list line: its names come from header values of at
// most 68 characters each.
inline constexpr std::size_t MaxListLineBytes = 512;

}  // namespace qvix::importer
