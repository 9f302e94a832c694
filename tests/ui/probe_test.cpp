/*
 * Clicks on the chart image of a running window and checks what a probe leaves behind: two
 * read-outs, the current line, and a blue cross in the picture in memory. The working image on
 * disk is the baseline: a probe compares clean against it except for its own cross, and a label
 * press writes the picture back to it, so whatever was on screen then becomes part of the next
 * baseline. The line a probe stores in the form's state is what the range buttons later take as
 * start or end. The fixtures share one set-up, which starts the window and pins the columns the
 * expected values rest on.
 */
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

#include "chart/chart.h"
#include "ui_fixture.h"

namespace qvix::test {
namespace {

namespace fs = std::filesystem;

// The pixels of a probe cross at (x, y): four 30-pixel strokes without their ends.
std::set<std::pair<int, int>> cross(int x, int y) {
    // A set keeps the centre single and lets results be compared without regard to drawing order.
    // With d from 1 to 29 an unclipped cross has 1 + 4 x 29 = 117 pixels; those at distance 30 are
    // left out.
    std::set<std::pair<int, int>> px{{x, y}};
    for (int d = 1; d < 30; ++d) px.insert({{x + d, y}, {x - d, y}, {x, y + d}, {x, y - d}});
    return px;
}

// The expected captions and line numbers below hold for the fixture's own spectrum, whose four
// points must land on columns 86, 133, 412 and 738. A fatal assertion in the set-up keeps the test
// body from running, so a shifted layout fails there and not as a series of puzzling caption
// mismatches.
class Probe : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        putDrive();
        start();
        ASSERT_TRUE(reports().empty());
        // The columns the fixture's points land on.
        ASSERT_EQ((std::vector{form->state().chart.PixX[1], form->state().chart.PixX[2], form->state().chart.PixX[3], form->state().chart.PixX[4]}),
                  (std::vector{86, 133, 412, 738}));
    }
};

TEST_F(Probe, ReadsTheCalibratedWavelengthAndTheLineOfTheColumn) {
    struct Row {
        int x;
        Qt::MouseButton button;
        const char* wave;
        const char* line;
    };
    const Row rows[] = {
        {40, Qt::LeftButton, "WAVE LENGTH=300", "NUMBER OF LINE IN FILE=1"},  // AxisX0: AxisStart
        {784, Qt::RightButton, "WAVE LENGTH=1100", "NUMBER OF LINE IN FILE=4"},  // AxisX1: AxisEnd
        {1, Qt::MiddleButton, "WAVE LENGTH=258.064516129032", "NUMBER OF LINE IN FILE=1"},
        {0, Qt::LeftButton, "WAVE LENGTH=256.989247311828", "NUMBER OF LINE IN FILE=1"},  // reads column 1
        {86, Qt::RightButton, "WAVE LENGTH=349.462365591398", "NUMBER OF LINE IN FILE=1"},
        {132, Qt::LeftButton, "WAVE LENGTH=398.924731182796", "NUMBER OF LINE IN FILE=1"},
        {133, Qt::MiddleButton, "WAVE LENGTH=400", "NUMBER OF LINE IN FILE=2"},
        {411, Qt::LeftButton, "WAVE LENGTH=698.924731182796", "NUMBER OF LINE IN FILE=2"},
        {412, Qt::LeftButton, "WAVE LENGTH=700", "NUMBER OF LINE IN FILE=3"},
        {738, Qt::LeftButton, "WAVE LENGTH=1050.5376344086", "NUMBER OF LINE IN FILE=4"},
        {799, Qt::RightButton, "WAVE LENGTH=1116.12903225806", "NUMBER OF LINE IN FILE=4"},
    };
    // Runs parallel to the rows by index, so a row added above needs its entry here at the same
    // place.
    const int expectedLine[] = {1, 4, 1, 1, 1, 1, 2, 2, 3, 4, 4};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].x);
        probe(rows[i].x, 300, rows[i].button);
        EXPECT_EQ(caption("StaticText1"), rows[i].wave);
        EXPECT_EQ(caption("StaticText2"), rows[i].line);
        EXPECT_EQ(form->state().CurrentLine, expectedLine[i]);
        // The read-outs grow to the right from their fixed left edges.
        EXPECT_EQ(form->StaticText1->x(), 40);
        EXPECT_EQ(form->StaticText2->x(), 232);
        EXPECT_EQ(form->StaticText2->width(), form->StaticText2->sizeHint().width());
    }
    EXPECT_TRUE(reports().empty());
}

TEST_F(Probe, ShowsScientificValuesWithTheUsersSeparator) {
    // A calibration of 1.5E-5 per column from 0.
    form->state().chart.AxisX0 = 40;
    form->state().chart.AxisStart = 0;
    form->state().chart.AxisRange = 0.0015;
    form->state().chart.AxisWidth = 100;
    // One column right of the axis start: 1/100 x 0.0015 = 1.5E-5.
    probe(41, 300);
    EXPECT_EQ(caption("StaticText1"), "WAVE LENGTH=1.5E-5");
    form->setDecimalSeparator(",");
    probe(41, 300);
    EXPECT_EQ(caption("StaticText1"), "WAVE LENGTH=1,5E-5");
    // Positions off the map read its nearest column, never past it.
    form->CL(40 + 100 * 1000, 300);
    // The wavelength is carried on past the axis, 1000 x 0.0015 = 1.5, while the line is held at
    // that of the last column.
    EXPECT_EQ(caption("StaticText1"), "WAVE LENGTH=1,5");
    EXPECT_EQ(caption("StaticText2"), "NUMBER OF LINE IN FILE=4");
    form->CL(-2000, 300);
    EXPECT_EQ(caption("StaticText2"), "NUMBER OF LINE IN FILE=1");
}

TEST_F(Probe, CommaSeparatorAndItsReturnOnALocaleChange) {
    form->setDecimalSeparator(",");
    probe(86, 300);
    EXPECT_EQ(caption("StaticText1"), "WAVE LENGTH=349,462365591398");
    QEvent change(QEvent::LocaleChange);
    // sendEvent delivers at once, so the separator can be checked on return without running the
    // event loop.
    QCoreApplication::sendEvent(form.get(), &change);
    const std::string system = QLocale::system().decimalPoint().toStdString();
    EXPECT_EQ(form->decimalSeparator(), system.empty() ? "." : system);
}

TEST_F(Probe, DrawsABlueCrossInMemoryOnly) {
    const std::string saved = get("QVIX/initialBMPX.bmp");
    probe(250, 350);
    // Comparing whole sets catches stray pixels as well as missing ones.
    EXPECT_EQ(differenceFromWorkingImage(), cross(250, 350));
    for (auto [x, y] : cross(250, 350)) EXPECT_EQ(form->state().picture.bitmap->color(x, y), Blue);
    EXPECT_EQ(get("QVIX/initialBMPX.bmp"), saved);
    // The pixel right of the centre, read from the control, shows that the screen follows the
    // picture in memory.
    EXPECT_EQ(form->Image1->shownImage().pixel(251, 350), qRgb(0, 0, 255));
}

TEST_F(Probe, SecondProbeRemovesTheFirstCross) {
    probe(250, 350);
    probe(600, 330, Qt::RightButton);
    EXPECT_EQ(differenceFromWorkingImage(), cross(600, 330));
}

TEST_F(Probe, CrossNearTheEdgeIsClipped) {
    probe(5, 470);
    // Here the left and bottom edges cut the cross: it would reach x = 5 - 29 = -24 and y = 470 +
    // 29 = 499. Its right and top arms end at x = 34 and y = 441, inside the image.
    std::set<std::pair<int, int>> inside;
    for (auto [x, y] : cross(5, 470))
        if (x >= 0 && y < 480) inside.insert({x, y});
    EXPECT_EQ(differenceFromWorkingImage(), inside);
}

TEST_F(Probe, AxisWidthZeroFailsBeforeAnythingChanges) {
    // 1001 tick intervals of 200 do not fit: every tick on column 40.
    putSpectrum({{0, 5}, {200000, 10}});
    // Column 100 divides a nonzero distance from column 40 by zero; column 40 itself divides zero
    // by zero, which is reported differently.
    for (auto [x, message] : {std::pair{100, "Floating point division by zero."},
                              std::pair{40, "Invalid floating point operation."}}) {
        SCOPED_TRACE(x);
        start();
        ASSERT_TRUE(reports().empty());
        ASSERT_EQ(form->state().chart.AxisWidth, 0);
        const std::string before = form->state().picture.bitmap->encode();
        probe(x, 300);
        EXPECT_EQ(reports(), std::vector{errorReport(message)});
        // The captions still hold their initial text: the division fails before the read-outs, the
        // current line or the picture are touched.
        EXPECT_EQ(caption("StaticText1"), "WAVE LENGTH");
        EXPECT_EQ(caption("StaticText2"), "NUMBER OF LINE IN FILE");
        EXPECT_EQ(form->state().CurrentLine, 0);
        EXPECT_EQ(form->state().picture.bitmap->encode(), before);
        // The next round asserts that its start reports nothing, so this round's error has to go
        // first.
        recordedReports().clear();
    }
}

TEST_F(Probe, MissingWorkingImageUpdatesTheReadOutsAndKeepsThePicture) {
    probe(250, 350);
    const std::string withFirstCross = form->state().picture.bitmap->encode();
    fs::remove(root / "QVIX" / "initialBMPX.bmp");
    probe(412, 100);
    EXPECT_EQ(reports(), std::vector{errorReport("Cannot open file C:\\QVIX\\initialBMPX.bmp.")});
    EXPECT_EQ(caption("StaticText1"), "WAVE LENGTH=700");
    EXPECT_EQ(caption("StaticText2"), "NUMBER OF LINE IN FILE=3");
    EXPECT_EQ(form->state().CurrentLine, 3);
    // The read-outs and the line are set before the working image is loaded. When loading fails
    // the old picture stays, first cross included, and no second cross is drawn.
    EXPECT_EQ(form->state().picture.bitmap->encode(), withFirstCross);
}

class Label : public Probe {};

TEST_F(Label, AddTextSavesTheLabelWhichLaterProbesKeep) {
    const Bitmap chart = Bitmap::decode(get("QVIX/initialBMPX.bmp"));
    form->Edit1->setText(QString::fromUtf8("H\u03b1 6563"));
    press(form->Button1);
    EXPECT_TRUE(reports().empty());
    const Bitmap labelled = Bitmap::decode(get("QVIX/initialBMPX.bmp"));
    EXPECT_EQ(labelled.encode(), form->state().picture.bitmap->encode());
    int changed = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 800; ++x)
            if (!(labelled.color(x, y) == chart.color(x, y))) {
                ++changed;
                EXPECT_TRUE(x >= 50 && y >= 12) << x << "," << y;  // the box's top-left corner
            }
    // Without this the loop above would also pass if no label had been drawn.
    EXPECT_GT(changed, 0);
    probe(600, 330);
    EXPECT_EQ(differenceFromWorkingImage(), cross(600, 330));
}

TEST_F(Label, CrossOnScreenWhenTheLabelIsAddedStaysInTheWorkingImage) {
    probe(250, 350);
    press(form->Button1);  // an empty Edit1 draws nothing visible, still saves
    const Bitmap saved = Bitmap::decode(get("QVIX/initialBMPX.bmp"));
    for (auto [x, y] : cross(250, 350)) ASSERT_EQ(saved.color(x, y), Blue) << x << "," << y;
    // This probe reloads the working image, which now contains the first cross, so that cross can
    // no longer be removed by probing.
    probe(600, 330);
    for (auto [x, y] : cross(250, 350)) ASSERT_EQ(form->state().picture.bitmap->color(x, y), Blue) << x << "," << y;
}

TEST_F(Label, FailedSaveKeepsTheLabelOnScreen) {
    // A folder in the file's place cannot be replaced, whoever runs the test.
    fs::remove(root / "QVIX" / "initialBMPX.bmp");
    fs::create_directory(root / "QVIX" / "initialBMPX.bmp");
    const std::string before = form->state().picture.bitmap->encode();
    form->Edit1->setText("LABEL");
    press(form->Button1);
    EXPECT_EQ(reports(), std::vector{errorReport("Cannot create file C:\\QVIX\\initialBMPX.bmp.")});
    // The label is drawn into the picture before the save is tried, and a failed save does not
    // take it back.
    EXPECT_NE(form->state().picture.bitmap->encode(), before);
}

class Range : public Probe {};

TEST_F(Range, ButtonsTakeTheLastProbedLineAndChangeNothingBeforeAProbe) {
    press(form->Button3);
    press(form->Button4);
    EXPECT_EQ(std::pair(form->state().b1, form->state().b2), std::pair(1, 4));
    EXPECT_EQ(caption("StaticText3"), "StaticText3");
    EXPECT_EQ(caption("StaticText4"), "StaticText4");

    probe(133, 300);  // line 2
    press(form->Button3);
    probe(412, 300);  // line 3
    press(form->Button3);  // the start twice: the last one wins
    probe(86, 300);   // line 1
    press(form->Button4);  // an end before the start is taken as it is
    EXPECT_EQ(std::pair(form->state().b1, form->state().b2), std::pair(3, 1));
    EXPECT_EQ(caption("StaticText3"), "3");
    EXPECT_EQ(caption("StaticText4"), "1");
    EXPECT_EQ(form->StaticText3->pos(), QPoint(648, 584));
    EXPECT_EQ(form->StaticText4->pos(), QPoint(856, 456));
    EXPECT_EQ(form->StaticText3->width(), form->StaticText3->sizeHint().width());
    EXPECT_TRUE(reports().empty());
}

}  // namespace
}  // namespace qvix::test
