#include <QLineEdit>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "ui/ole_container.h"
#include "ui_fixture.h"

namespace qvix::test {
namespace {

namespace fs = std::filesystem;

// A stand-in for the desktop's opener, alone on PATH (the machine's wine would
// take the help file): it records the path it was given and the bytes it
// found there, then changes the file as an editor might.
class HelpAndView : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        fs::create_directories(root / "bin");
        put("bin/xdg-open",
            "#!/bin/sh\n/bin/cat \"$1\" > \"" + (root / "opened.bytes").string() + "\"\necho \"$1\" > \"" +
                (root / "opened.tmp").string() + "\"\n/bin/mv \"" + (root / "opened.tmp").string() + "\" \"" +
                (root / "opened.path").string() + "\"\necho edited >> \"$1\"\n");
        fs::permissions(root / "bin/xdg-open", fs::perms::owner_all);
        ::setenv("PATH", (root / "bin").c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", oldPath.c_str(), 1);
        FormTest::TearDown();
    }
    // The path the opener was given, once it has run (it runs detached).
    std::string openedPath() {
        for (int i = 0; i < 100 && !exists("opened.path"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::string p = get("opened.path");
        if (!p.empty() && p.back() == '\n') p.pop_back();
        return p;
    }
    std::string oldPath;
};

TEST_F(HelpAndView, HelpHandsTheHelpFileToTheOpenerAndShowsNothingItself) {
    putDrive();
    put("QVIX/orbelin.HLP", "help");
    start();
    press(form->Button6);
    EXPECT_EQ(openedPath(), (root / "QVIX/orbelin.HLP").string());
    EXPECT_TRUE(reports().empty());

    fs::remove(root / "QVIX/orbelin.HLP");
    fs::remove(root / "opened.path");
    press(form->Button6);  // every press, also without the file
    EXPECT_EQ(openedPath(), (root / "QVIX/ORBELIN.hlp").string());
    EXPECT_TRUE(reports().empty());
}

TEST_F(HelpAndView, EditDataShowsAPrivateCopyAndNeverTouchesTheDataFile) {
    putDrive();
    start();
    const std::string data = get("QVIX/F.txt");
    const Bitmap before = *form->state().picture.bitmap;
    press(form->Button7);
    const std::string opened = openedPath();
    EXPECT_NE(opened, (root / "QVIX/F.txt").string());
    EXPECT_EQ(fs::path(opened).filename(), "F.txt");
    EXPECT_EQ(get("opened.bytes"), data);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the stand-in edits its copy
    EXPECT_EQ(get("QVIX/F.txt"), data);
    EXPECT_FALSE(form->OleContainer1->isVisible());
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(form->state().picture.bitmap->encode(), before.encode());  // the chart is not reloaded
    form.reset();
    EXPECT_FALSE(fs::exists(opened));  // the copy goes with the program
}

TEST_F(HelpAndView, EditDataWithoutTheDataFileReportsAndKeepsTheContainerShown) {
    putDrive();
    start();
    fs::remove(root / "QVIX/F.txt");
    press(form->Button7);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0], errorReport("File not found."));
    EXPECT_TRUE(form->OleContainer1->isVisible());
}

TEST_F(HelpAndView, EditDataWithoutAnOpenerReportsClassNotRegisteredAndStillHides) {
    putDrive();
    start();
    ::setenv("PATH", (root / "QVIX").c_str(), 1);  // a PATH without any opener
    press(form->Button7);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0], errorReport("OLE error 80040154."));
    EXPECT_FALSE(form->OleContainer1->isVisible());
}

TEST_F(HelpAndView, DoubleClickOnTheEmptyContainerIsRefused) {
    putDrive();
    start();
    EXPECT_TRUE(form->OleContainer1->isVisible());
    QTest::mouseDClick(form->OleContainer1, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    settle();
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0], errorReport("Operation not allowed on an empty OLE container."));
}

}  // namespace
}  // namespace qvix::test
