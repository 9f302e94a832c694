/*
 * Runs ViewCopy::make against a temporary drive and checks the place, name, permissions, bytes and
 * lifetime of the copy. The fixture points TMPDIR into that drive, so what a copy creates there,
 * or leaves behind, can be inspected. A failing source is tested as well, for its error text and
 * for leftovers.
 */
#include "system/view_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/temp_drive.h"

using namespace qvix;
using qvix::test::errorOf;
namespace fs = std::filesystem;

class ViewCopyTest : public qvix::test::TempDrive {
protected:
    void SetUp() override {
        TempDrive::SetUp();
        // Under the drive, which exists only from here on: a folder beside
        // the test binary would be shared by tests running in parallel.
        tmp = root / "tmp";
        fs::create_directories(tmp);
        ::setenv("TMPDIR", tmp.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("TMPDIR");
        TempDrive::TearDown();
    }
    fs::path tmp;
};

TEST_F(ViewCopyTest, IsAPrivateByteCopyThatNeverReachesTheOriginal) {
    // Longer than one piece of the copy, ending inside one.
    std::string original = std::string("1 2\r\n3 4\r\n\x1a tail", 15);
    // The i / 251 term shifts the pattern as it goes on. With i * 7 alone the bytes would repeat
    // every 256, and blocks copied in the wrong order could still compare equal.
    for (std::size_t i = 0; original.size() < 200003; ++i) original += char(i * 7 + i / 251);
    put("QVIX/F.txt", original);
    std::string path;
    {
        // The copy lives only in this inner block, while `path` outlives it for the checks on
        // removal.
        ViewCopy copy = ViewCopy::make("c:\\QVIX\\F.txt");
        path = copy.path();
        EXPECT_EQ(fs::path(path).parent_path().parent_path(), tmp);
        EXPECT_EQ(fs::path(path).filename(), "F.txt");
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(fs::path(path).parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_TRUE(bytes == original) << bytes.size();
        std::ofstream(path, std::ios::binary) << "changed by the viewer";
    }
    EXPECT_TRUE(get("QVIX/F.txt") == original);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(fs::path(path).parent_path()));
}

TEST_F(ViewCopyTest, AFailedCopyHasTheReadErrorAndLeavesNoFolder) {
    EXPECT_EQ(errorOf([] { ViewCopy::make("c:\\QVIX\\F.txt"); }), "File not found");
    // A folder under the file's name exists but cannot be read as a file, which gives the second
    // error.
    fs::create_directories(root / "QVIX/F.txt");
    EXPECT_EQ(errorOf([] { ViewCopy::make("c:\\QVIX\\F.txt"); }), "File access denied");
    EXPECT_TRUE(fs::is_empty(tmp));
}
