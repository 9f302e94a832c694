#pragma once
// The data file's history: every replace of C:\QVIX\F.txt appends one line to
// the journal C:\QVIX\F.txt.history beside the backups, saying what made the
// new file; the command line lists the data file and its backups with it and
// restores a backup.
//
// A line of the journal, its fields in this order, separated by one blank:
//   time=1797551412.123456789 size=38250 points=750 range=1000..1749 backup=3 what=rebuild lines 1-750
// time is the new file's modification time (seconds and nanoseconds since
// 1970 UTC), which the file keeps through its rename and as a backup; range
// is the smallest and largest wavelength ("none" without points); backup the
// number of the backup that holds the file replaced ("none" when there was
// none); what runs to the line's end, its control characters and backslashes
// written as \xHH.

#include <time.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "system/files.h"

namespace qvix {

struct HistoryRecord {
    timespec time{};
    std::uint64_t size = 0;
    std::int32_t points = 0;
    double lowestWave = 0, highestWave = 0;
    std::optional<std::uint64_t> backup;
    std::string what;  // escaped
};

// The record's line, without its line end, and the record of a line (none
// for a line that is not one).
std::string historyLine(const HistoryRecord& record);
std::optional<HistoryRecord> parseHistoryLine(std::string_view line);

// Text with its control characters (and backslashes) as \xHH, for one line.
std::string escapeControls(std::string_view text);

// What a replace of the data file puts there.
struct DataFileChange {
    std::string what;  // as the user reads it, unescaped
    std::int32_t points = 0;
    double lowestWave = 0, highestWave = 0;
};

// Replaces C:\QVIX\F.txt with `bytes` as replaceFileKeepingBackups does and,
// under its lock before the rename, appends the change to the journal, which
// keeps only the records of files that still exist. A journal that is
// missing, damaged or cannot be written never fails the replace. Returns the
// number of the backup that now holds the file replaced, if there was one.
std::optional<std::uint64_t> replaceDataFile(std::string_view bytes, const DataFileChange& change);
// The same with the file's bytes made piece by piece.
std::optional<std::uint64_t> replaceDataFile(const NextPiece& next, const DataFileChange& change);

// The data file and then each kept backup, newest first, one line each: the
// name (F.txt or ~N~), the file's time, what made it ("unknown" where no
// record matches the file by its size and time, and for a backup by its
// number too) and its points and range as the data file's reader finds them.
std::string historyReport();

// Makes backup N the data file through replaceDataFile and says what it did.
// Throws QvixError when there is no such backup or the replace fails.
std::string restoreBackup(std::uint64_t number);

}  // namespace qvix
