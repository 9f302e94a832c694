// What the hand-offs leave when they replace files: backups and the history
// of the data file only, and files this user may not write refused like read-only ones.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "base/errors.h"
#include "handoff/handoff.h"
#include "raster/bitmap.h"
#include "support/child.h"
#include "support/temp_drive.h"

namespace qvix {
namespace {

namespace fs = std::filesystem;
using test::errorOf;

class HandoffFiles : public test::TempDrive {
protected:
    void SetUp() override {
        TempDrive::SetUp();
        store->allocateLineStore();
        store->LineCount = 2;
        store->setRecord(1, "500 1");
        store->setRecord(2, "600 2");
        store->Wave[1] = 500, store->Wave[2] = 600;
        store->InitialInten[1] = 1, store->InitialInten[2] = 2;
        store->loadComplete = true;
        chart->FirstTickLabel = 500;
        chart->LastTickLabel = 600;
        chart->AxisX0 = 40;
        chart->AxisX1 = 784;
        chart->YTop = 2;
        image.bitmap = Bitmap::make(4, 4, 24);
    }
    std::set<std::string> names() {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(root / "QVIX")) out.insert(e.path().filename().string());
        return out;
    }

    std::unique_ptr<SpectrumStore> store = std::make_unique<SpectrumStore>();
    std::unique_ptr<ChartState> chart = std::make_unique<ChartState>();
    Picture image;
};

TEST_F(HandoffFiles, BothRewritesOfTheDataFileKeepBackupsAndTheExportsNone) {
    put("QVIX/F.txt", "original\r\n");
    rebuildRange(*store, 2, 2);
    ASSERT_TRUE(rewriteRedshift("0", *store));
    EXPECT_EQ(get("QVIX/F.txt.~1~"), "original\r\n");
    EXPECT_EQ(get("QVIX/F.txt.~2~"), "600 2\r\n");
    exportChart(image, *chart, 1);
    exportChart(image, *chart, 1);
    EXPECT_EQ(names(),
              (std::set<std::string>{"F.txt", "F.txt.~1~", "F.txt.~2~", "F.txt.history", "xxxx.bmp", "CCCC.TXT"}));
    const std::string history = get("QVIX/F.txt.history");
    EXPECT_NE(history.find(" backup=1 what=rebuild lines 2-2\n"), std::string::npos) << history;
    EXPECT_NE(history.find(" backup=2 what=redshift z=0\n"), std::string::npos) << history;
}

// The quotients are made again as the lines are written: one that cannot be
// made, however late in the file, must still stop the rewrite before anything
// beside the data file is made.
TEST_F(HandoffFiles, ARedshiftWhoseLastQuotientOverflowsLeavesTheFolderAsItWas) {
    put("QVIX/F.txt", "original\r\n");
    store->Wave[2] = 1e308;
    const std::set<std::string> before = names();
    EXPECT_EQ(errorOf([&] { rewriteRedshift("-0.9", *store); }), MsgOverflow);
    EXPECT_EQ(get("QVIX/F.txt"), "original\r\n");
    EXPECT_EQ(names(), before);
}

// The tests run as root, so the user who may not write the files is nobody,
// in a folder nobody may write, with files that belong to someone else.
TEST_F(HandoffFiles, FilesThisUserMayNotWriteAreRefusedAsReadOnlyOnesAre) {
    if (!test::maySwitchUsers()) GTEST_SKIP() << "needs root to act as another user";
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    ASSERT_EQ(::chown((root / "QVIX").c_str(), test::NobodyId, test::NobodyId), 0);
    const std::string oldImage = Bitmap::make(2, 2, 24).encode();
    put("QVIX/F.txt", "original\r\n");
    put("QVIX/CCCC.TXT", "old calibration");
    put("QVIX/xxxx.bmp", oldImage);
    for (const char* f : {"F.txt", "CCCC.TXT", "xxxx.bmp"}) {
        ASSERT_EQ(::chown((root / "QVIX" / f).c_str(), test::OtherId, test::OtherId), 0);
        ASSERT_EQ(::chmod((root / "QVIX" / f).c_str(), 0644), 0);
    }
    const std::set<std::string> before = names();

    struct Case {
        const char* what;
        std::function<void()> step;
        const char* message;
    };
    const Case cases[] = {
        {"range rebuild", [&] { rebuildRange(*store, 1, 2); }, "File access denied"},
        {"redshift rewrite", [&] { rewriteRedshift("0.5", *store); }, "File access denied"},
        {"calibration", [&] { WRITE_CALIBRATION(*chart, 1); }, "File access denied"},
        {"export", [&] { exportChart(image, *chart, 1); }, "Cannot create file C:\\QVIX\\xxxx.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(test::runAs(test::NobodyId, [&] { return errorOf(c.step); }), c.message);
        EXPECT_EQ(get("QVIX/F.txt"), "original\r\n");
        EXPECT_EQ(get("QVIX/CCCC.TXT"), "old calibration");
        EXPECT_EQ(get("QVIX/xxxx.bmp"), oldImage);
        EXPECT_EQ(names(), before);
    }
}

}  // namespace
}  // namespace qvix
