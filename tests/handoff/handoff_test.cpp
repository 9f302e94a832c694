/*
 * Checks the bytes that rebuildRange, rewriteRedshift and exportChart leave on a temporary drive,
 * both when they succeed and when they fail. A test fills the store or chart by hand instead of
 * loading a file, puts an older file in place where its replacement or survival matters, then
 * makes the call and compares bytes. Failures are compared as message text through errorOf. The
 * export tests extend the same fixture with a chart and a picture and leave the store unused.
 */
#include "handoff/handoff.h"

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "raster/bitmap.h"
#include "base/errors.h"
#include "support/temp_drive.h"
#include "textforms/textforms.h"

namespace qvix {
namespace {

using test::errorOf;

struct Point {
    double wave, initial;
};

class HandoffTest : public test::TempDrive {
protected:
    // A store as a completed load leaves it.
    void fill(const std::vector<std::string>& records, const std::vector<Point>& points = {}) {
        store->allocateLineStore();
        // The count comes from the records alone, so a test of the range rebuild can leave the
        // points out. Records and points both go in from index 1.
        store->LineCount = std::int32_t(records.size());
        for (std::size_t i = 0; i < records.size(); ++i) store->setRecord(std::int32_t(i + 1), records[i]);
        for (std::size_t i = 0; i < points.size(); ++i) {
            store->Wave[i + 1] = points[i].wave;
            store->InitialInten[i + 1] = points[i].initial;
            store->Inten[i + 1] = 0.25;  // what the chart builder leaves: never written
        }
        // Both data file rewrites raise MsgLoadIncomplete while this is false, so tests of other
        // failures need it true.
        store->loadComplete = true;
    }
    // Root can open a 0444 file for writing, so under root the refusals expected below need a
    // check of the mode itself.
    void readOnly(const std::string& rel) { ::chmod((root / rel).c_str(), 0444); }

    std::unique_ptr<SpectrumStore> store = std::make_unique<SpectrumStore>();
};

// ---- range rebuild ----

TEST_F(HandoffTest, RebuildWritesTheClampedRangeInFileOrder) {
    struct Case {
        std::int32_t b1, b2;
        std::string expected;
    };
    // Ends outside 1..3 are pulled to the nearest record: -5..0 holds no record, yet both ends
    // become 1 and record 1 is written.
    const Case cases[] = {
        {1, 3, "a 1\r\nb 2\r\nc 3\r\n"},  // the default range: the whole file as stored
        {2, 3, "b 2\r\nc 3\r\n"},
        {2, 2, "b 2\r\n"},
        {3, 1, "a 1\r\nb 2\r\nc 3\r\n"},  // start after end
        {3, 2, "b 2\r\nc 3\r\n"},
        {0, 2, "a 1\r\nb 2\r\n"},         // a range end of 0 names no record
        {2, 99, "b 2\r\nc 3\r\n"},
        {-5, 0, "a 1\r\n"},
    };
    fill({"a 1", "b 2", "c 3"});
    for (const Case& c : cases) {
        // Reset for every case, so a call that writes nothing can't pass on the bytes of the case
        // before.
        put("QVIX/F.txt", "old");
        rebuildRange(*store, c.b1, c.b2);
        EXPECT_EQ(get("QVIX/F.txt"), c.expected) << c.b1 << ".." << c.b2;
    }
}

TEST_F(HandoffTest, RebuildKeepsRecordBytesAndCutsLongLines) {
    const std::string longLine(100, 'x');
    // A tab and a bare line feed inside a record pass through unchanged; the 100-character record
    // comes out as its first 80 characters plus CR LF.
    fill({"1\t2 tab", longLine, "3 4\nlf"});
    rebuildRange(*store, 1, 3);
    EXPECT_EQ(get("QVIX/F.txt"), "1\t2 tab\r\n" + std::string(80, 'x') + "\r\n3 4\nlf\r\n");
}

TEST_F(HandoffTest, RebuildOfAnEmptyStoreWritesAnEmptyFile) {
    put("QVIX/F.txt", "1 2\r\n");
    fill({});
    rebuildRange(*store, 1, 0);
    EXPECT_TRUE(exists("QVIX/F.txt"));
    EXPECT_EQ(get("QVIX/F.txt"), "");
}

TEST_F(HandoffTest, RebuildFailuresLeaveTheFileAsItWas) {
    fill({"a 1", "b 2"});
    put("QVIX/F.txt", "old\r\n");
    readOnly("QVIX/F.txt");
    EXPECT_EQ(errorOf([&] { rebuildRange(*store, 1, 2); }), "File access denied");
    EXPECT_EQ(get("QVIX/F.txt"), "old\r\n");

    ::chmod((root / "QVIX/F.txt").c_str(), 0644);
    // Writable again, so that the next refusal can come only from the load flag.
    store->loadComplete = false;
    EXPECT_EQ(errorOf([&] { rebuildRange(*store, 1, 2); }), MsgLoadIncomplete);
    EXPECT_EQ(get("QVIX/F.txt"), "old\r\n");

    store->loadComplete = true;
    std::filesystem::remove_all(root / "QVIX");
    EXPECT_EQ(errorOf([&] { rebuildRange(*store, 1, 2); }), "Invalid filename");
}

// ---- redshift rewrite ----

TEST_F(HandoffTest, RedshiftDividesWavelengthsAndWritesInitialIntensities) {
    // The divisor is 1 + z: 6562.8 / 1.5 = 4375.2. The second column must be the initial
    // intensity, 100, and not the 0.25 that fill puts in Inten.
    const std::vector<Point> points = {{6562.8, 100}, {4861.33, -2.5}, {0, 0}};
    fill({"r1", "r2", "r3"}, points);
    put("QVIX/F.txt", "old");
    ASSERT_TRUE(rewriteRedshift("0.5", *store));
    const std::string bytes = get("QVIX/F.txt");
    // A line is 23 characters of wavelength, 3 spaces, 23 of intensity and CR LF: 51 bytes.
    ASSERT_EQ(bytes.size(), 3u * 51);
    EXPECT_EQ(bytes.substr(0, 51), " 4.37520000000000E+0003    1.00000000000000E+0002\r\n");
    std::string expected;
    for (const Point& p : points) expected += fixedForm(p.wave / 1.5) + "   " + fixedForm(p.initial) + "\r\n";
    EXPECT_EQ(bytes, expected);
    // The store keeps its loaded wavelengths, so a second rewrite starts from the originals and
    // shifts don't add up.
    EXPECT_EQ(store->Wave[1], 6562.8);
}

TEST_F(HandoffTest, RedshiftAcceptsNumbersInTheRealSyntax) {
    struct Case {
        const char* text;
        double factor;
    };
    // Leading spaces, a sign, an exponent and a missing digit before the point are accepted. "-.5"
    // gives 1 - 0.5 = 0.5, which doubles the wavelengths.
    const Case cases[] = {{"0", 1.0}, {" 0.5", 1.5}, {"  +1e0", 2.0}, {"-.5", 0.5}};
    fill({"r1", "r2"}, {{6562.8, 1}, {4861.33, 7}});
    for (const Case& c : cases) {
        ASSERT_TRUE(rewriteRedshift(c.text, *store)) << c.text;
        EXPECT_EQ(get("QVIX/F.txt"), fixedForm(6562.8 / c.factor) + "   " + fixedForm(1) + "\r\n" +
                                         fixedForm(4861.33 / c.factor) + "   " + fixedForm(7) + "\r\n")
            << c.text;
    }
}

TEST_F(HandoffTest, RedshiftRefusesTextThatIsNotANumber) {
    fill({"r1"}, {{500, 1}});
    put("QVIX/F.txt", "500 1\r\n");
    // Leading spaces are fine before a number, but a trailing space, a leading tab or a decimal
    // comma is not. Refused text returns false instead of raising an error.
    for (const char* text : {"Z(Red Shift)", "", "   ", "+", "1,5", "0.5 ", "\t0.5"}) {
        EXPECT_FALSE(rewriteRedshift(text, *store)) << '"' << text << '"';
        EXPECT_EQ(get("QVIX/F.txt"), "500 1\r\n") << '"' << text << '"';
    }
    store->loadComplete = false;  // the dialog comes before the refusal
    EXPECT_FALSE(rewriteRedshift("x", *store));
}

TEST_F(HandoffTest, RedshiftErrorsComeBeforeTheFileIsTouched) {
    struct Case {
        const char* text;
        double firstWave;
        const char* message;
    };
    // With z = -1 the divisor is 0, so the wavelength decides the error: 500 / 0 is a division by
    // zero, 0 / 0 an invalid operation. 1e400 is a well-formed number beyond the range of a
    // double, so it raises an overflow where bad text would return false.
    const Case cases[] = {
        {"-1", 500, MsgFloatDivByZero},
        {"-1", 0, MsgInvalidOp},
        {"1e400", 500, MsgOverflow},
    };
    for (const Case& c : cases) {
        fill({"r1", "r2"}, {{c.firstWave, 1}, {600, 2}});
        put("QVIX/F.txt", "old\r\n");
        EXPECT_EQ(errorOf([&] { rewriteRedshift(c.text, *store); }), c.message) << c.text;
        EXPECT_EQ(get("QVIX/F.txt"), "old\r\n") << c.text;
        EXPECT_EQ(store->Wave[1], c.firstWave);
    }
}

TEST_F(HandoffTest, RedshiftOverflowOfAQuotientWritesNothing) {
    // The first quotient fits, 1 / 0.1 = 10, and the second, about 1e309, does not. The old bytes
    // survive only if the quotients are tested before the file is replaced.
    fill({"r1", "r2"}, {{1, 1}, {1e308, 2}});
    put("QVIX/F.txt", "old\r\n");
    EXPECT_EQ(errorOf([&] { rewriteRedshift("-0.9", *store); }), MsgOverflow);
    EXPECT_EQ(get("QVIX/F.txt"), "old\r\n");
}

TEST_F(HandoffTest, RedshiftOfAnEmptyStoreWritesAnEmptyFile) {
    put("QVIX/F.txt", "old\r\n");
    fill({});
    EXPECT_TRUE(rewriteRedshift("0.5", *store));
    EXPECT_EQ(get("QVIX/F.txt"), "");
}

TEST_F(HandoffTest, RedshiftRefusalsLeaveTheFileAsItWas) {
    fill({"r1"}, {{500, 1}});
    put("QVIX/F.txt", "old\r\n");
    store->loadComplete = false;
    EXPECT_EQ(errorOf([&] { rewriteRedshift("0.5", *store); }), MsgLoadIncomplete);
    EXPECT_EQ(get("QVIX/F.txt"), "old\r\n");

    store->loadComplete = true;
    readOnly("QVIX/F.txt");
    EXPECT_EQ(errorOf([&] { rewriteRedshift("0.5", *store); }), "File access denied");
    EXPECT_EQ(get("QVIX/F.txt"), "old\r\n");
}

// ---- calibration export ----

class ExportTest : public HandoffTest {
protected:
    void SetUp() override {
        // Runs first because the base class prepares the drive the tests write to.
        HandoffTest::SetUp();
        chart->FirstTickLabel = 300;
        chart->LastTickLabel = 1100;
        chart->AxisX0 = 40;
        chart->AxisX1 = 784;
        chart->YTop = 2552.176;
        image.bitmap = Bitmap::make(8, 4, 24);
        // One off-centre pixel with three different colour bytes: a flipped picture or swapped
        // channels would change what is read back at (3, 1).
        image.bitmap->setPixel(3, 1, 0x123456);
    }
    std::unique_ptr<ChartState> chart = std::make_unique<ChartState>();
    Picture image;
};

// The tick labels and YTop appear in the 23-character number form, the axis positions as plain
// integers, and the last line is the mark passed as the final argument.
constexpr const char* ExpectedCalibration =
    "2\r\nC:\\QVIX\\xxxx.bmp\r\n 3.00000000000000E+0002\r\n 1.10000000000000E+0003\r\n0\r\n"
    " 2.55217600000000E+0003\r\n40\r\n784\r\n410\r\n10\r\n1\r\n";

TEST_F(ExportTest, WritesTheImageAndTheCalibration) {
    put("QVIX/CCCC.TXT", "old calibration");
    exportChart(image, *chart, 1);
    EXPECT_EQ(get("QVIX/CCCC.TXT"), ExpectedCalibration);
    Bitmap saved = Bitmap::decode(get("QVIX/xxxx.bmp"));
    EXPECT_EQ(saved.width(), 8);
    EXPECT_EQ(saved.height(), 4);
    EXPECT_EQ(saved.pixel(3, 1), 0x123456u);
}

TEST_F(ExportTest, CalibrationWritesNegativeAndOtherMarks) {
    chart->AxisX0 = -3;
    chart->FirstTickLabel = -0.5;
    const std::string bytes = calibrationBytes(*chart, 7);
    // The minus sign takes the place of the leading space, so the width stays the same.
    EXPECT_NE(bytes.find("\r\n-5.00000000000000E-0001\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("\r\n-3\r\n784\r\n"), std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 3), "7\r\n");
}

TEST_F(ExportTest, AFailedImageSaveWritesNoCalibration) {
    put("QVIX/xxxx.bmp", "old image");
    put("QVIX/CCCC.TXT", "old calibration");
    readOnly("QVIX/xxxx.bmp");
    // The image is saved before the calibration, so a failure here leaves the old image and old
    // calibration together.
    EXPECT_EQ(errorOf([&] { exportChart(image, *chart, 1); }), "Cannot create file C:\\QVIX\\xxxx.bmp");
    EXPECT_EQ(get("QVIX/xxxx.bmp"), "old image");
    EXPECT_EQ(get("QVIX/CCCC.TXT"), "old calibration");

    std::filesystem::remove_all(root / "QVIX");
    EXPECT_EQ(errorOf([&] { exportChart(image, *chart, 1); }), "Cannot create file C:\\QVIX\\xxxx.bmp");
    // Called directly, the calibration step reports the missing folder with its own message;
    // neither step creates the folder.
    EXPECT_EQ(errorOf([&] { WRITE_CALIBRATION(*chart, 1); }), "Invalid filename");
    EXPECT_FALSE(exists("QVIX"));
}

TEST_F(ExportTest, AReadOnlyCalibrationKeepsItsBytes) {
    put("QVIX/CCCC.TXT", "old calibration");
    readOnly("QVIX/CCCC.TXT");
    // The error comes after the image has been saved, and that image is not taken back.
    EXPECT_EQ(errorOf([&] { exportChart(image, *chart, 1); }), "File access denied");
    EXPECT_EQ(get("QVIX/CCCC.TXT"), "old calibration");
    EXPECT_TRUE(exists("QVIX/xxxx.bmp"));  // the image comes first
}

TEST_F(ExportTest, APictureWithoutBitmapWritesNothing) {
    // The missing bitmap is reported before either file is created.
    image.bitmap.reset();
    EXPECT_EQ(errorOf([&] { exportChart(image, *chart, 1); }), MsgBitmapInvalid);
    EXPECT_FALSE(exists("QVIX/xxxx.bmp"));
    EXPECT_FALSE(exists("QVIX/CCCC.TXT"));
}

}  // namespace
}  // namespace qvix
