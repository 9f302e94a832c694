/*
 * Keeps a journal beside the data file that tells which action made the data file and each backup.
 * Replacing the data file rewrites the journal from a callback under the replace's lock: records
 * that still match a present file stay, and the new one goes last. Records and files are matched
 * by size and modification time, and the report uses the same match but reads points and ranges
 * from the files themselves. A restore is an ordinary replace with a backup's bytes, so it is
 * journaled too and the file it displaces can be restored in turn.
 */
#include "data/history.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <memory>
#include <span>
#include <vector>

#include "base/errors.h"
#include "data/spectrum.h"
#include "system/drive.h"
#include "system/files.h"
#include "textforms/textforms.h"

namespace qvix {

namespace {

// A journal past this size is no journal of ours: it is started afresh
// rather than read into memory.
constexpr std::uint64_t MaxJournalSize = std::uint64_t(1) << 20;

// to_chars ignores the locale and writes a floating-point value in the shortest form that reads
// back to the same value, so a range survives the round trip through the journal.
void appendNumber(std::string& out, auto n) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr);
}

// "name=" at the start of `rest`, then the text up to the next blank, which
// is taken off `rest` with its blank. The last field takes the rest.
std::optional<std::string_view> field(std::string_view& rest, std::string_view name, bool last = false) {
    // The size test comes before the index, so a `rest` that is just the name is not read past its
    // end.
    if (!rest.starts_with(name) || rest.size() <= name.size() || rest[name.size()] != '=') return {};
    rest.remove_prefix(name.size() + 1);
    if (last) return std::exchange(rest, {});
    const std::size_t blank = rest.find(' ');
    // By now the name is already off `rest`, so after a failure the whole line has to be given up,
    // as parseHistoryLine does.
    if (blank == std::string_view::npos) return {};
    const std::string_view value = rest.substr(0, blank);
    rest.remove_prefix(blank + 1);
    return value;
}

template <class T>
bool number(std::string_view text, T& out) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && !text.empty();
}

// What identifies a file here. A rename changes neither value, so a record still fits its file
// after the data file has become a backup.
struct FileFacts {
    std::uint64_t size = 0;
    timespec time{};
};

bool sameFile(const HistoryRecord& r, const FileFacts& f) {
    return r.size == f.size && r.time.tv_sec == f.time.tv_sec && r.time.tv_nsec == f.time.tv_nsec;
}

std::optional<FileFacts> factsOf(const std::string& local) {
    struct stat st;
    if (::stat(local.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return FileFacts{std::uint64_t(st.st_size), st.st_mtim};
}

// `dataFile` is a local path, not DataFilePath itself: historyReport resolves it first, and
// appendRecord builds it from the pending replace.
std::string journalOf(const std::string& dataFile) { return dataFile + ".history"; }

// The records of a journal in file order; lines that are not records (a
// damaged journal) are passed over.
std::vector<HistoryRecord> readJournal(const std::string& journal) {
    std::vector<HistoryRecord> records;
    InputFile f;
    // A journal that is absent, too large or unreadable counts as empty, so the next appendRecord
    // writes one that holds its own record alone.
    if (f.open(journal) != 0 || f.size() > MaxJournalSize) return records;
    std::string bytes;
    if (readFileRaw(journal, bytes) != 0) return records;
    std::string_view rest = bytes;
    while (!rest.empty()) {
        // Both min calls cover a last line without a newline: for "a\nb" the first pass takes 2
        // characters off, and the second finds no newline, uses end = 1 and takes off the 1 that
        // is left.
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        if (auto r = parseHistoryLine(rest.substr(0, end))) records.push_back(std::move(*r));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return records;
}

// The facts of the data file at `dataFile` and of each of its backups.
std::vector<FileFacts> presentFiles(const std::string& dataFile) {
    std::vector<FileFacts> present;
    if (auto f = factsOf(dataFile)) present.push_back(*f);
    std::vector<BackupFile> backups;
    (void)listBackupFiles(dataFile, backups);
    for (const BackupFile& b : backups)
        if (auto f = factsOf(b.path)) present.push_back(*f);
    return present;
}

// Under the replace's lock: the records of files still there, then the new one.
void appendRecord(const PendingReplace& pending, const DataFileChange& change) {
    const std::string dataFile = pending.folder + "/" + pending.name;
    const std::string journal = journalOf(dataFile);
    const std::vector<FileFacts> present = presentFiles(dataFile);
    std::string out;
    for (const HistoryRecord& r : readJournal(journal)) {
        // Dropping the records of files that are gone keeps the journal from growing with every
        // replace.
        if (std::none_of(present.begin(), present.end(), [&](const FileFacts& f) { return sameFile(r, f); })) continue;
        out += historyLine(r);
        out += '\n';
    }
    // The fields are filled by position, so this list follows the member order of HistoryRecord.
    // Time and size come from the pending replace because they must equal what factsOf later reads
    // from the new file. Escaping `what` keeps the record on one line.
    HistoryRecord record{pending.time,        pending.size,   change.points, change.lowestWave,
                         change.highestWave, pending.backup, escapeControls(change.what)};
    out += historyLine(record);
    out += '\n';
    // The replace flushes the folder after the data file's rename.
    const std::string_view parts[] = {out};
    (void)replaceFileRaw(journal, parts, Flush::FileOnly);
}

// The record that made the file with `facts`: the newest one of its size and
// time; for backup `number`, only one that a later record names as moved to
// that backup.
const HistoryRecord* recordOf(const std::vector<HistoryRecord>& records, const std::optional<FileFacts>& facts,
                              std::optional<std::uint64_t> number) {
    // The pointer returned points into `records` and lasts only as long as that vector is
    // unchanged.
    if (!facts) return nullptr;
    for (std::size_t i = records.size(); i-- > 0;) {
        if (!sameFile(records[i], *facts)) continue;
        if (!number) return &records[i];
        // Size and time alone can fit two files. For backup 3, a matching record counts only if a
        // later one says backup=3; otherwise the search goes on to older records.
        for (std::size_t later = i + 1; later < records.size(); ++later)
            if (records[later].backup == number) return &records[i];
    }
    return nullptr;
}

std::string localTime(const timespec& t) {
    struct tm parts;
    char buf[32];
    // localtime_r fails for a time whose year does not fit, and strftime returns 0 when the text
    // does not fit; either way the row still gets a mark.
    if (!::localtime_r(&t.tv_sec, &parts) || std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &parts) == 0)
        return "?";
    return buf;
}

// Points and range of data-file bytes, as the data file's reader reads them.
std::optional<DataFileChange> readPoints(std::string_view bytes, SpectrumStore& scratch) {
    std::int32_t b1 = 0, b2 = 0;
    try {
        // `scratch` is overwritten and b1 and b2 are dropped. CaptureInitial::No is passed because
        // this reading is only for the summary.
        parseDataFile(bytes, scratch, b1, b2, CaptureInitial::No);
    } catch (const QvixError&) {
        return std::nullopt;
    }
    DataFileChange c;
    c.points = readablePoints(scratch);
    if (c.points > 0) {
        // Points count from 1, so 3 points are Wave[1] to Wave[3]. The extremes are searched for
        // rather than taken from the ends, so the order of the points does not matter.
        const auto first = scratch.Wave.begin() + 1, last = first + c.points;
        c.lowestWave = *std::min_element(first, last);
        c.highestWave = *std::max_element(first, last);
    }
    return c;
}

std::string pointsInWords(const std::optional<DataFileChange>& read) {
    // An empty optional means the bytes could not be read as a data file, which is kept apart from
    // a data file with 0 points.
    if (!read) return "not a data file";
    if (read->points == 0) return "no points";
    return std::to_string(read->points) + (read->points == 1 ? " point, " : " points, ") +
           displayForm(read->lowestWave) + " to " + displayForm(read->highestWave);
}

}  // namespace

std::string escapeControls(std::string_view text) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Where char is signed, a byte from 0x80 up would be negative, pass the test below and
        // give a negative index into Hex. As unsigned it goes through unchanged, so UTF-8 text
        // stays readable.
        const auto c = static_cast<unsigned char>(ch);
        // A newline, 0x0A, becomes "\x0A". The backslash is escaped as well, so one in the output
        // always starts an escape.
        if (c < 0x20 || c == 0x7F || c == '\\') {
            out += "\\x";
            out += Hex[c >> 4];
            out += Hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// Writes the fields in the order parseHistoryLine takes them, without a newline; `what` has to be
// escaped already.
std::string historyLine(const HistoryRecord& r) {
    std::string out = "time=";
    appendNumber(out, std::int64_t(r.time.tv_sec));
    std::string ns = std::to_string(r.time.tv_nsec);
    out += '.';
    // Pads the nanoseconds to nine digits, the length the parser insists on: 5000000 has seven, so
    // it becomes 005000000. The min keeps the subtraction from wrapping round.
    out.append(9 - std::min<std::size_t>(ns.size(), 9), '0');
    out += ns;
    out += " size=";
    appendNumber(out, r.size);
    out += " points=";
    appendNumber(out, r.points);
    out += " range=";
    if (r.points > 0) {
        appendNumber(out, r.lowestWave);
        out += "..";
        appendNumber(out, r.highestWave);
    } else {
        out += "none";
    }
    out += " backup=";
    if (r.backup) appendNumber(out, *r.backup);
    else out += "none";
    out += " what=";
    out += r.what;
    return out;
}

std::optional<HistoryRecord> parseHistoryLine(std::string_view line) {
    HistoryRecord r;
    std::string_view rest = line;
    // The initialisers run from left to right, each taking its field off `rest`, so the order here
    // is part of the format. Only `what` may hold blanks, being last.
    const auto time = field(rest, "time"), size = field(rest, "size"), points = field(rest, "points"),
               range = field(rest, "range"), backup = field(rest, "backup"), what = field(rest, "what", true);
    if (!time || !size || !points || !range || !backup || !what) return {};
    const std::size_t dot = time->find('.');
    std::int64_t sec = 0;
    long nsec = 0;
    // size - dot is 10 for the point and nine digits: "12.005000000" has size 12 and its point at
    // 2. The sign test is needed because "-12345678" is nine characters too.
    if (dot == std::string_view::npos || time->size() - dot != 10 || !number(time->substr(0, dot), sec) ||
        !number(time->substr(dot + 1), nsec) || nsec < 0)
        return {};
    r.time = {time_t(sec), nsec};
    if (!number(*size, r.size) || !number(*points, r.points) || r.points < 0) return {};
    if (*range != "none") {
        // The first ".." is the separator even beside decimals: in "400.5..700" it is found at 5,
        // leaving "400.5" and "700".
        const std::size_t dots = range->find("..");
        if (dots == std::string_view::npos || !number(range->substr(0, dots), r.lowestWave) ||
            !number(range->substr(dots + 2), r.highestWave))
            return {};
    }
    if (*backup != "none") {
        std::uint64_t n = 0;
        if (!number(*backup, n)) return {};
        r.backup = n;
    }
    // A journal's line never holds a control character: escapeControls wrote it.
    if (std::any_of(what->begin(), what->end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return {};
    r.what = std::string(*what);
    return r;
}

namespace {

// The replace of the data file by `content` (its bytes or its pieces), with
// the change appended to the journal.
template <class Content>
std::optional<std::uint64_t> replaceRecorded(const Content& content, const DataFileChange& change) {
    std::optional<std::uint64_t> backup;
    replaceFileKeepingBackups(DataFilePath, content, [&](const PendingReplace& pending) {
        // Taken before the try, so the caller learns the backup's number even when the journal
        // could not be written.
        backup = pending.backup;
        try {
            appendRecord(pending, change);
        } catch (const std::exception&) {
            // The journal is a help to the user, never a reason to keep the
            // old data file (memory for its lines aside, nothing here throws).
        }
    });
    return backup;
}

}  // namespace

std::optional<std::uint64_t> replaceDataFile(std::string_view bytes, const DataFileChange& change) {
    return replaceRecorded(bytes, change);
}

std::optional<std::uint64_t> replaceDataFile(const NextPiece& next, const DataFileChange& change) {
    return replaceRecorded(next, change);
}

std::string historyReport() {
    const std::string dataFile = resolvePath(DataFilePath);
    const std::vector<HistoryRecord> records = readJournal(journalOf(dataFile));
    std::vector<BackupFile> backups;
    if (int err = listBackupFiles(dataFile, backups)) throwErrno(err);
    auto scratch = std::make_unique<SpectrumStore>();

    struct Row {
        std::string name, path;
        std::optional<std::uint64_t> number;
    };
    std::vector<Row> rows;
    std::string shownName = dataFile.substr(dataFile.rfind('/') + 1);
    rows.push_back({shownName, dataFile, std::nullopt});
    for (auto b = backups.rbegin(); b != backups.rend(); ++b)
        rows.push_back({"~" + std::to_string(b->number) + "~", b->path, b->number});

    std::string out;
    for (const Row& row : rows) {
        const std::optional<FileFacts> facts = factsOf(row.path);
        std::string line = row.name;
        // Pads the name to 8 columns but always leaves a blank: "F.txt" gets three, a name of ten
        // characters gets one.
        line.resize(std::max<std::size_t>(line.size() + 1, 8), ' ');
        if (!facts) {
            out += line + "(missing)\n";
            continue;
        }
        std::string bytes;
        std::optional<DataFileChange> read;
        // A file that cannot be read leaves `read` empty and keeps its row, worded like one that
        // does not parse.
        if (readFileRaw(row.path, bytes) == 0) read = readPoints(bytes, *scratch);
        // The record supplies only the `what` text; without a match the row says "unknown" but
        // still shows the file's own time and points.
        const HistoryRecord* r = recordOf(records, facts, row.number);
        out += line + localTime(facts->time) + "  " + (r ? r->what : std::string("unknown")) + "; " +
               pointsInWords(read) + "\n";
    }
    return out;
}

std::string restoreBackup(std::uint64_t number) {
    const std::string dataFile = resolvePath(DataFilePath);
    std::vector<BackupFile> backups;
    if (int err = listBackupFiles(dataFile, backups)) throwErrno(err);
    const auto found = std::find_if(backups.begin(), backups.end(), [&](const BackupFile& b) { return b.number == number; });
    const std::string name = "~" + std::to_string(number) + "~";
    if (found == backups.end())
        throw QvixError(std::string("There is no backup ") + name + " of " + DataFilePath + ".");
    std::string bytes;
    if (int err = readFileRaw(found->path, bytes)) throwErrno(err);
    auto scratch = std::make_unique<SpectrumStore>();
    // A backup that does not parse as a data file is still restored byte for byte; its record then
    // carries the defaults instead of a points count and range.
    DataFileChange change = readPoints(bytes, *scratch).value_or(DataFileChange{});
    change.what = "restore of " + name;
    // The bytes are already in memory here, so the replace does not depend on the backup file
    // staying where it was found.
    const std::optional<std::uint64_t> kept = replaceDataFile(bytes, change);
    std::string said = std::string(DataFilePath) + " is now the file of backup " + name + "; ";
    if (kept) said += "the file it replaced is kept as backup ~" + std::to_string(*kept) + "~.";
    else said += "there was no file to keep.";
    return said;
}

}  // namespace qvix
