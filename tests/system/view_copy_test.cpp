#include "system/view_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_drive.h"

using namespace qvix;
using qvix::test::errorOf;
namespace fs = std::filesystem;

using ViewCopyTest = qvix::test::TempDrive;

TEST_F(ViewCopyTest, IsAPrivateByteCopyThatNeverReachesTheOriginal) {
    put("QVIX/F.txt", std::string("1 2\r\n3 4\r\n\x1a tail", 15));
    std::string path;
    {
        ViewCopy copy = ViewCopy::make("c:\\QVIX\\F.txt");
        path = copy.path();
        EXPECT_EQ(fs::path(path).filename(), "F.txt");
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(fs::path(path).parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(bytes, get("QVIX/F.txt"));
        std::ofstream(path, std::ios::binary) << "changed by the viewer";
    }
    EXPECT_EQ(get("QVIX/F.txt"), std::string("1 2\r\n3 4\r\n\x1a tail", 15));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(fs::path(path).parent_path()));
}

TEST_F(ViewCopyTest, AMissingOriginalIsFileNotFound) {
    EXPECT_EQ(errorOf([] { ViewCopy::make("c:\\QVIX\\F.txt"); }), "File not found");
}
