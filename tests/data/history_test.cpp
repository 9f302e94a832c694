// The data file's history: the journal's lines, the report, the restore.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "data/history.h"
#include "data/spectrum.h"
#include "support/temp_drive.h"

namespace qvix::test {
namespace {

namespace fs = std::filesystem;
using Points = std::vector<DataPoint>;

TEST(HistoryLine, ReadsBackAsWrittenWithTheNameEscaped) {
    HistoryRecord r{{1797551412, 5000}, 38250, 750, 1000.5, 1749.25, 3,
                    escapeControls("import of a\nb\\c\x7f.fits, spectrum 3")};
    const std::string line = historyLine(r);
    EXPECT_EQ(line,
              "time=1797551412.000005000 size=38250 points=750 range=1000.5..1749.25 backup=3 "
              "what=import of a\\x0Ab\\x5Cc\\x7F.fits, spectrum 3");
    const auto back = parseHistoryLine(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(historyLine(*back), line);

    r.points = 0;
    r.backup.reset();
    const std::string empty = historyLine(r);
    EXPECT_EQ(empty.substr(empty.find("points=")), "points=0 range=none backup=none what=" + r.what);
    EXPECT_TRUE(parseHistoryLine(empty));
}

TEST(HistoryLine, ALineThatIsNoRecordIsRefused) {
    const char* lines[] = {
        "",
        "garbage",
        "time=1797551412.5 size=1 points=1 range=1..1 backup=none what=x",           // not nine digits
        "time=1797551412.000000000 size=-1 points=1 range=1..1 backup=none what=x",  // negative size
        "time=1797551412.000000000 size=1 points=1 range=1 backup=none what=x",
        "time=1797551412.000000000 size=1 points=1 range=1..1 backup=x what=x",
        "time=1797551412.000000000 size=1 points=1 range=1..1 what=x",                // a field left out
        "size=1 time=1797551412.000000000 points=1 range=1..1 backup=none what=x",    // out of order
        "time=1797551412.000000000 size=1 points=1 range=1..1 backup=none what=a\tb", // a raw control
    };
    for (const char* line : lines) EXPECT_FALSE(parseHistoryLine(line)) << line;
}

class DataFileHistory : public TempDrive {
protected:
    // The report with each file's time taken out, which the test cannot know.
    static std::vector<std::string> report() {
        static const std::regex time(" \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  ");
        std::vector<std::string> lines;
        std::string text = historyReport();
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(std::regex_replace(text.substr(at, end - at), time, " | "));
        return lines;
    }
    std::vector<std::string> journalLines() {
        std::vector<std::string> lines;
        const std::string text = get("QVIX/F.txt.history");
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(text.substr(at, end - at));
        return lines;
    }
    // A rebuild, a redshift rewrite and an import after a data file made by hand.
    void threeRewrites() {
        put("QVIX/F.txt", "5000 1\r\n5001 2\r\n5002 3\r\n");
        SpectrumStore store;
        store.allocateLineStore();
        std::int32_t b1 = 0, b2 = 0;
        parseDataFile(get("QVIX/F.txt"), store, b1, b2, CaptureInitial::No);
        writeRangeFile(store, 3, 2);
        writePointFile(Points{{3334, 2}, {3334.5, 3}}, "redshift z=0.5");
        writePointFile(Points{{6562.8, 1.5}}, "import of x\x01.fits, spectrum 3");
    }
};

TEST_F(DataFileHistory, NamesWhatMadeTheDataFileAndEachBackupNewestFirst) {
    threeRewrites();
    EXPECT_EQ(report(), (std::vector<std::string>{
                            "F.txt   | import of x\\x01.fits, spectrum 3; 1 point, 6562.8 to 6562.8",
                            "~3~     | redshift z=0.5; 2 points, 3334 to 3334.5",
                            "~2~     | rebuild lines 2-3; 2 points, 5001 to 5002",
                            "~1~     | unknown; 3 points, 5000 to 5002",
                        }));
    EXPECT_EQ(journalLines().size(), 3u);
}

// A restore goes through the same replace: the file it replaces becomes a
// backup, the restore is in the history, and the data file is the backup's
// bytes exactly.
TEST_F(DataFileHistory, ARestoreIsTheBackupByteForByteAndKeepsTheFileItReplaced) {
    threeRewrites();
    put("QVIX/F.txt.~1~", "5000 1\r\n\x1a trailing bytes after Ctrl-Z");
    const std::string backup = get("QVIX/F.txt.~2~"), replaced = get("QVIX/F.txt");
    EXPECT_EQ(restoreBackup(2), "C:\\QVIX\\F.txt is now the file of backup ~2~; the file it replaced is kept as backup ~4~.");
    EXPECT_EQ(get("QVIX/F.txt"), backup);
    EXPECT_EQ(get("QVIX/F.txt.~4~"), replaced);
    EXPECT_EQ(get("QVIX/F.txt.~2~"), backup);
    const std::vector<std::string> lines = report();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "F.txt   | restore of ~2~; 2 points, 5001 to 5002");
    EXPECT_EQ(lines[1], "~4~     | import of x\\x01.fits, spectrum 3; 1 point, 6562.8 to 6562.8");
    EXPECT_EQ(lines[4], "~1~     | unknown; 1 point, 5000 to 5000");

    EXPECT_EQ(errorOf([] { restoreBackup(9); }), "There is no backup ~9~ of C:\\QVIX\\F.txt.");
}

// Only the file a record's replace wrote matches it: the same bytes written
// again, a backup number taken by another file, a journal made by hand.
TEST_F(DataFileHistory, ARecordMatchesOnlyTheFileItsReplaceWrote) {
    threeRewrites();
    const std::string bytes = get("QVIX/F.txt.~3~");
    fs::remove(root / "QVIX/F.txt.~3~");
    put("QVIX/F.txt.~3~", bytes);  // same size, another time
    fs::remove(root / "QVIX/F.txt.~2~");
    fs::copy_file(root / "QVIX/F.txt", root / "QVIX/F.txt.~2~", fs::copy_options::none);
    struct stat st;
    ASSERT_EQ(::stat((root / "QVIX/F.txt").c_str(), &st), 0);
    // The data file's record, with the time and size a backup copied from it
    // keeps, names no replace that moved a file to ~2~ after it.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root / "QVIX/F.txt.~2~").c_str(), times, 0), 0);
    const std::vector<std::string> lines = report();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "~3~     | unknown; 2 points, 3334 to 3334.5");
    EXPECT_EQ(lines[2], "~2~     | unknown; 1 point, 6562.8 to 6562.8");
}

TEST_F(DataFileHistory, AJournalMissingDamagedOrUnwritableNeverFailsARewrite) {
    threeRewrites();
    const std::string journal = get("QVIX/F.txt.history");
    put("QVIX/F.txt.history", "damaged\n" + journal + std::string(3, '\0') + "time=12");
    writePointFile(Points{{1, 1}}, "import of y.csv");
    std::vector<std::string> lines = journalLines();
    ASSERT_EQ(lines.size(), 4u) << "the damaged lines are dropped, every record kept";
    EXPECT_EQ(get("QVIX/F.txt.history"), journal + lines[3] + "\n");

    fs::remove(root / "QVIX/F.txt.history");
    fs::create_directory(root / "QVIX/F.txt.history");
    EXPECT_EQ(errorOf([] { writePointFile(Points{{2, 2}}, "import of z.csv"); }), "(no error)");
    EXPECT_EQ(get("QVIX/F.txt"), pointFileBytes(Points{{2, 2}}));
    EXPECT_EQ(report().front(), "F.txt   | unknown; 1 point, 2 to 2");
}

TEST_F(DataFileHistory, TheJournalKeepsOnlyTheRecordsOfFilesThatStillExist) {
    put("QVIX/F.txt", "1 1\r\n");
    for (int i = 1; i <= 14; ++i) writePointFile(Points{{double(i), 1}}, "import of " + std::to_string(i) + ".csv");
    // The ten backups and the data file, and the record of the backup the
    // last replace removed after its record was written.
    const std::vector<std::string> lines = journalLines();
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_NE(lines.front().find("what=import of 3.csv"), std::string::npos);
    EXPECT_NE(lines.back().find("what=import of 14.csv"), std::string::npos);
    EXPECT_EQ(report().back(), "~5~     | import of 4.csv; 1 point, 4 to 4");
}

}  // namespace
}  // namespace qvix::test
