// The first run's folder: the white template, the sample, nothing overwritten.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "chart/first_run.h"
#include "raster/bitmap.h"
#include "support/temp_drive.h"

namespace qvix::test {
namespace {

namespace fs = std::filesystem;

class FirstRun : public TempDrive {};

TEST_F(FirstRun, MakesAWhiteTemplateAndTheSampleAsTheDataFile) {
    // The CRLF line ends are part of the check: the copy made below must match byte for byte.
    put("share/qvix-spectrum/F.txt", "6400 100\r\n6401 101\r\n");
    fs::create_directories(root / "bin");
    // Paths are compared as text, so the .. has to stay in the result as joined. From bin the
    // share folder is found one level up, from root directly below.
    EXPECT_EQ(sampleDataFile((root / "bin").string()), (root / "bin/../share/qvix-spectrum/F.txt").string());
    EXPECT_EQ(sampleDataFile(root.string()), (root / "share/qvix-spectrum/F.txt").string());
    EXPECT_EQ(sampleDataFile((root / "QVIX").string()), (root / "QVIX/../share/qvix-spectrum/F.txt").string());
    // With no share folder below or beside the given one, the answer is an empty string, not an
    // error.
    EXPECT_EQ(sampleDataFile((root / "nowhere/bin").string()), "");

    // The parent folder new does not exist yet either, so missing parents have to be made too.
    makeFirstRunFolder((root / "new/QVIX").string(), (root / "share/qvix-spectrum/F.txt").string());
    EXPECT_EQ(get("new/QVIX/F.txt"), "6400 100\r\n6401 101\r\n");
    const Bitmap templ = Bitmap::decode(get("new/QVIX/initialBMP.bmp"));
    EXPECT_EQ(templ.width(), 800);
    EXPECT_EQ(templ.height(), 480);
    EXPECT_EQ(templ.bitCount(), 24);
    // Opposite corners, the last pixel being 800 - 1 and 480 - 1, compared in the bitmap's own
    // encoding of white.
    EXPECT_EQ(templ.pixel(0, 0), templ.encodeColor({255, 255, 255}));
    EXPECT_EQ(templ.pixel(799, 479), templ.encodeColor({255, 255, 255}));
}

TEST_F(FirstRun, KeepsWhatIsThereAndNamesWhatCannotBeMade) {
    put("QVIX/F.txt", "mine");
    put("QVIX/initialBMP.bmp", "my template");
    // Both files exist already, so an empty sample name does no harm and neither file is
    // rewritten.
    makeFirstRunFolder((root / "QVIX").string(), "");
    EXPECT_EQ(get("QVIX/F.txt"), "mine");
    EXPECT_EQ(get("QVIX/initialBMP.bmp"), "my template");

    const std::string folder = (root / "other").string();
    EXPECT_EQ(errorOf([&] { makeFirstRunFolder(folder, (root / "no-sample").string()); }),
              folder + "/F.txt could not be made (File not found)");
    // The failed sample does not cost the user the template, which is still made.
    EXPECT_TRUE(fs::exists(root / "other/initialBMP.bmp"));
    // A plain file stands where a parent folder is needed. The reason in brackets is left out of
    // the comparison, so only the text before it is fixed.
    put("a-file", "x");
    EXPECT_NE(errorOf([&] { makeFirstRunFolder((root / "a-file/QVIX").string(), ""); }).find("a-file/QVIX could not be made ("),
              std::string::npos);
}

}  // namespace
}  // namespace qvix::test
