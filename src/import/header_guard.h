#pragma once
// The guard over a FITS file's own header bytes, walked before CFITSIO is
// asked to move to any HDU, and the mend of a primary header whose required
// cards stand out of their order.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qvix::importer {

// Reads `n` bytes at `offset`; false when the file ends before.
using ReadAt = std::function<bool(std::uint64_t offset, char* buf, std::size_t n)>;

// Walks the headers: each must be text and end, an extension's required
// cards must stand in their order, and each HDU's data must lie within the
// file. Returns the number of HDUs: what follows the last (bytes that are no
// extension) CFITSIO is never asked to read. Throws QvixError with the reason.
int checkStructure(std::uint64_t size, const ReadAt& read);

// Some writers put NAXISn (or BITPIX, NAXIS) later in the primary header than
// FITS allows, and CFITSIO refuses the file. The same cards with these moved
// to their places make a header of the same length before the same data;
// nullopt when there is nothing to move or the header cannot be so mended.
std::optional<std::string> withRequiredCardsFirst(std::string_view bytes);

// a * b when it stays within `limit`.
bool mulWithin(long long a, long long b, long long limit, long long& out);

// The refusal of a header claiming more values than the file holds.
[[noreturn]] void tooMany();

}  // namespace qvix::importer
