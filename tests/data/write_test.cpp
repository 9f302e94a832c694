// The two write forms of the data file.
#include <gtest/gtest.h>

#include <vector>

#include "data/spectrum.h"
#include "support/temp_drive.h"

namespace qvix::test {
namespace {

using Points = std::vector<DataPoint>;

TEST(PointForm, BytesReadBackAsTheSamePoints) {
    const Points points{{4844.37468858993, 100}, {-0.5, 1e-7}, {0, -1.79769313486231e308}, {6562.8, 4.94e-324}};
    const std::string bytes = pointFileBytes(points);
    EXPECT_EQ(bytes.substr(0, 51), " 4.84437468858993E+0003    1.00000000000000E+0002\r\n");
    EXPECT_EQ(bytes.size(), points.size() * 51);
    SpectrumStore store;
    store.allocateLineStore();
    std::int32_t b1 = 0, b2 = 0;
    parseDataFile(bytes, store, b1, b2, CaptureInitial::Yes);
    ASSERT_EQ(store.LineCount, 4);
    for (std::size_t k = 0; k < points.size(); ++k) {
        EXPECT_DOUBLE_EQ(store.Wave[k + 1], points[k].wave);
        EXPECT_DOUBLE_EQ(store.Inten[k + 1], points[k].inten);
    }
}

// The range form repeats the records as they were read, whichever end comes
// first and however far past the points the ends lie.
TEST(RangeForm, RecordsBetweenTheEndsInFileOrder) {
    SpectrumStore store;
    store.allocateLineStore();
    std::int32_t b1 = 0, b2 = 0;
    parseDataFile("1 10\r\n  2 20 x\n3 30\r\n", store, b1, b2, CaptureInitial::No);
    EXPECT_EQ(rangeFileBytes(store, 2, 3), "  2 20 x\r\n3 30\r\n");
    EXPECT_EQ(rangeFileBytes(store, 3, 2), "  2 20 x\r\n3 30\r\n");
    EXPECT_EQ(rangeFileBytes(store, -5, 99), "1 10\r\n  2 20 x\r\n3 30\r\n");
    store.LineCount = 0;
    EXPECT_EQ(rangeFileBytes(store, 1, 3), "");
}

class WriteDataFile : public TempDrive {};

// Both forms replace the data file keeping the old one as its next backup.
TEST_F(WriteDataFile, BothFormsKeepTheOldFileAsABackup) {
    put("QVIX/F.txt", "1 2\r\n");
    writePointFile(Points{{6562.8, 1.5}}, "import of x.csv");
    EXPECT_EQ(get("QVIX/F.txt"), " 6.56280000000000E+0003    1.50000000000000E+0000\r\n");
    EXPECT_EQ(get("QVIX/F.txt.~1~"), "1 2\r\n");
    SpectrumStore store;
    store.allocateLineStore();
    std::int32_t b1 = 0, b2 = 0;
    parseDataFile("5 6\r\n7 8\r\n", store, b1, b2, CaptureInitial::No);
    writeRangeFile(store, 2, 2);
    EXPECT_EQ(get("QVIX/F.txt"), "7 8\r\n");
    EXPECT_EQ(get("QVIX/F.txt.~2~"), " 6.56280000000000E+0003    1.50000000000000E+0000\r\n");
}

// Files larger than a piece are written whole, in order, as their bytes read.
TEST_F(WriteDataFile, LargeFilesAreWrittenWhole) {
    Points points;
    for (int i = 0; i < 5000; ++i) points.push_back({4000 + i * 0.37, 1e-3 * i - 2});
    writePointFile(points, "redshift z=0.5");
    const std::string written = get("QVIX/F.txt");
    EXPECT_EQ(written, pointFileBytes(points));

    SpectrumStore store;
    store.allocateLineStore();
    std::int32_t b1 = 0, b2 = 0;
    parseDataFile(written, store, b1, b2, CaptureInitial::No);
    writeRangeFile(store, 4999, 2);
    EXPECT_EQ(get("QVIX/F.txt"), rangeFileBytes(store, 2, 4999));
    EXPECT_EQ(get("QVIX/F.txt").size(), 4998u * 51);
}

}  // namespace
}  // namespace qvix::test
