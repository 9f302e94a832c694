/*
 * Checks the main window from creation to closing: its controls, tab order and size, the chart
 * drawn at start-up, and what is reported when start-up fails. Most tests fill the temporary drive
 * first and then call start(), because the data and template are read while the window is being
 * created; a file left out is how a failure is provoked. Results are read from the form's state,
 * the picture shown, the files on the drive and the recorded reports.
 */
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>

#include <map>
#include <new>

#include "chart/chart.h"
#include "ui/ole_container.h"
#include "ui_fixture.h"

namespace qvix::test {
namespace {

namespace fs = std::filesystem;

class Window : public FormTest {};

// Selects the class a control must have; StaticText also changes how its size is checked.
enum class Kind { Image, Edit, Button, StaticText, Frame };

// One expected control, with its geometry relative to the form.
struct ControlRow {
    const char* name;
    Kind kind;
    QRect geometry;  // static texts: the width follows the caption
    const char* text;
};

// The order of the rows matters: it is the stacking order from bottom to top, and the tab order
// test expects the focusable controls in the same sequence. Insert a new control at its place in
// both.
const ControlRow Controls[] = {
    {"Image1", Kind::Image, {8, 48, 800, 480}, ""},
    {"Edit1", Kind::Edit, {40, 544, 425, 21}, ""},
    {"Button1", Kind::Button, {488, 544, 97, 25}, "ADD TEXT"},
    {"StaticText1", Kind::StaticText, {40, 584, 83, 17}, "WAVE LENGTH"},
    {"StaticText2", Kind::StaticText, {232, 584, 134, 17}, "NUMBER OF LINE IN FILE"},
    {"Button2", Kind::Button, {616, 544, 201, 25}, "REBUILD GRAPH FROM L1 TO L2"},
    {"Button3", Kind::Button, {464, 584, 161, 25}, "SET REBUILD START b1"},
    {"Button4", Kind::Button, {736, 584, 161, 25}, "SET REBUILD END b2"},
    {"StaticText3", Kind::StaticText, {648, 584, 58, 17}, "StaticText3"},
    {"StaticText4", Kind::StaticText, {856, 456, 58, 17}, "StaticText4"},
    {"Button5", Kind::Button, {832, 224, 57, 49}, "GO ON"},
    {"Button6", Kind::Button, {824, 64, 73, 25}, "HELP"},
    {"OleContainer1", Kind::Frame, {824, 120, 89, 73}, ""},
    {"Button7", Kind::Button, {840, 136, 57, 49}, "Edit data"},
    {"Button8", Kind::Button, {816, 360, 169, 49}, "REWRITE DATA - RED SHIFT"},
    {"Edit2", Kind::Edit, {824, 304, 137, 21}, "Z(Red Shift)"},
};

TEST_F(Window, EveryControlWithItsNameKindPlaceAndText) {
    putDrive();
    start();
    // Qt keeps child widgets in stacking order, the topmost last, so an index in this list can
    // stand for height.
    const QObjectList& stack = form->children();
    int previous = -1;
    for (const ControlRow& row : Controls) {
        SCOPED_TRACE(row.name);
        QWidget* w = form->findChild<QWidget*>(row.name);
        ASSERT_NE(w, nullptr);
        // findChild also searches deeper levels, so this makes sure the control sits directly on
        // the form and its geometry is in the form's coordinates.
        EXPECT_EQ(w->parentWidget(), form.get());
        EXPECT_TRUE(w->isVisible());
        switch (row.kind) {
            case Kind::Image: EXPECT_NE(qobject_cast<qvix::ui::ImageView*>(w), nullptr); break;
            case Kind::Edit: EXPECT_EQ(qobject_cast<QLineEdit*>(w)->text().toStdString(), row.text); break;
            case Kind::Button: EXPECT_EQ(qobject_cast<QPushButton*>(w)->text().toStdString(), row.text); break;
            case Kind::StaticText: EXPECT_EQ(qobject_cast<QLabel*>(w)->text().toStdString(), row.text); break;
            case Kind::Frame:
                ASSERT_NE(qobject_cast<qvix::ui::OleContainer*>(w), nullptr);
                EXPECT_FALSE(qobject_cast<qvix::ui::OleContainer*>(w)->holdsObject());  // an empty box
                EXPECT_NE(qobject_cast<QFrame*>(w)->frameShape(), QFrame::NoFrame);
                break;
        }
        if (row.kind == Kind::StaticText) {
            EXPECT_EQ(w->pos(), row.geometry.topLeft());
            EXPECT_EQ(w->height(), row.geometry.height());
            // The text width depends on the font the machine supplies, so it is compared with the
            // label's own hint and not with the table.
            EXPECT_EQ(w->width(), w->sizeHint().width());
        } else {
            EXPECT_EQ(w->geometry(), row.geometry);
        }
        // Stacking follows the table: a later control lies above an earlier one.
        const int index = int(stack.indexOf(w));
        EXPECT_GT(index, previous);
        previous = index;
    }
    // The point lies in both OleContainer1 (x 824 to 912, y 120 to 192) and Button7 (x 840 to 896,
    // y 136 to 184). The button must win, or the container would take its clicks.
    EXPECT_EQ(form->childAt(850, 150), form->Button7);
}

TEST_F(Window, TabOrderFollowsTheTable) {
    putDrive();
    start();
    // Once round the chain from Edit1; the image and the static texts take no focus.
    std::vector<std::string> order;
    QWidget* w = form->Edit1;
    // The chain is a ring that also holds widgets Tab does not stop at, hence the filter. The
    // limit of 20 names ends the walk if focusable widgets keep coming without a return to Edit1.
    do {
        if (w->focusPolicy() & Qt::TabFocus) order.push_back(w->objectName().toStdString());
        w = w->nextInFocusChain();
    } while (w != form->Edit1 && order.size() < 20);
    EXPECT_EQ(order, (std::vector<std::string>{"Edit1", "Button1", "Button2", "Button3", "Button4", "Button5",
                                               "Button6", "OleContainer1", "Button7", "Button8", "Edit2"}));
    // Tab itself walks the same way, from HELP onto the container and on.
    form->Button6->setFocus();
    QTest::keyClick(form->Button6, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->OleContainer1);
    QTest::keyClick(form->OleContainer1, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->Button7);
}

TEST_F(Window, CaptionPlaceFixedSizeFontAndBackground) {
    putDrive();
    start();
    EXPECT_EQ(form->windowTitle(), "Form1");
    EXPECT_EQ(form->frameGeometry().topLeft(), QPoint(2, 49));
    // With a frame the outer size is kept; without one the documented client size.
    if (form->frameGeometry() == form->geometry())
        EXPECT_EQ(form->size(), QSize(1002, 620));
    else
        EXPECT_EQ(form->frameGeometry().size(), QSize(1010, 647));
    // Equal limits are what keep the user from resizing the window.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    // Qt returns the family asked for here, not the one substituted, so this holds on machines
    // without that font.
    EXPECT_EQ(form->font().family(), "MS Sans Serif");
    EXPECT_EQ(form->font().pixelSize(), 11);
    EXPECT_EQ(form->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
}

// The client size is the outer 1010 x 647 less the frame's margins, given as left, top, right,
// bottom. Margins of 4, 23, 4, 4 leave 1010 - 8 = 1002 by 647 - 27 = 620; margins of 1, 30, 1, 1
// leave 1008 by 616. Empty margins mean no frame is known and give 1002 x 620, not the full outer
// size.
TEST(WindowOuterSize, ClientSizeKeepsTheOuterSizeForTheFrameReported) {
    EXPECT_EQ(TForm1::clientSizeFor({}), QSize(1002, 620));
    EXPECT_EQ(TForm1::clientSizeFor({4, 23, 4, 4}), QSize(1002, 620));
    EXPECT_EQ(TForm1::clientSizeFor({1, 30, 1, 1}), QSize(1008, 616));
}

TEST_F(Window, StartUpShowsTheChartAndWritesTheWorkingImage) {
    putDrive();
    start();
    EXPECT_TRUE(reports().empty());
    ASSERT_TRUE(form->state().picture.bitmap);
    const Bitmap& bmp = *form->state().picture.bitmap;
    const Rgb black{0, 0, 0}, white{255, 255, 255};
    EXPECT_EQ(bmp.color(40, 10), black);    // frame outline, top-left
    EXPECT_EQ(bmp.color(799, 410), black);  // and bottom-right
    EXPECT_EQ(bmp.color(41, 11), white);    // filled inside
    // One pixel outside the outline's corner, where the template must be left as it was.
    EXPECT_EQ(bmp.color(39, 9), TemplateGrey);
    // Byte equality shows that nothing was drawn on the picture after it was saved.
    EXPECT_EQ(get("QVIX/initialBMPX.bmp"), bmp.encode());
    EXPECT_EQ(form->state().MaxInten, 100.0);  // the largest intensity is the last point's
    EXPECT_EQ(form->state().chart.YTop, 100.0);
    EXPECT_EQ(form->state().ExportMark, 1);
    EXPECT_EQ(form->state().CurrentLine, 0);
    EXPECT_EQ(form->state().store.LineCount, 4);

    // The same two places again in the image the control shows, which proves the conversion from
    // the bitmap as well.
    const QImage shown = form->Image1->shownImage();
    EXPECT_EQ(shown.size(), QSize(800, 480));
    EXPECT_EQ(shown.pixel(40, 10), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(39, 9), qRgb(200, 200, 200));
}

TEST_F(Window, SmallerTemplateLeavesTheWindowBackgroundShowing) {
    putSpectrum(Spectrum);
    put("QVIX/initialBMP.bmp", Bitmap::make(200, 100, 24).encode());
    start();
    EXPECT_EQ(form->Image1->shownImage().size(), QSize(200, 100));
    const QImage window = form->grab().toImage();
    // The offsets 8 and 48 are Image1's position in the form. Row 5 is above the chart's top edge
    // at row 10, so the template itself is seen there.
    EXPECT_EQ(window.pixelColor(8 + 50, 48 + 5), QColor(0, 0, 0));  // the black template
    // Inside the 800 x 480 control but outside the 200 x 100 picture.
    EXPECT_EQ(window.pixelColor(8 + 400, 48 + 300), form->palette().color(QPalette::Window));
}

TEST_F(Window, MissingDataFileIsReportedAndTheWindowOpensWithoutChart) {
    putTemplate();
    start();
    EXPECT_EQ(reports(), std::vector{errorReport("File not found.")});
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->state().picture.bitmap);
    EXPECT_TRUE(form->Image1->shownImage().isNull());
    EXPECT_FALSE(exists("QVIX/initialBMPX.bmp"));
    EXPECT_EQ(form->state().ExportMark, 1);

    // No chart was built: a probe meets a zero calibration (0 / 0).
    probe(300, 200);
    // The missing file was reported earlier, so only the last report belongs to the probe. It
    // fails before the caption or the current line changes.
    EXPECT_EQ(reports().back(), errorReport("Invalid floating point operation."));
    EXPECT_EQ(caption("StaticText1"), "WAVE LENGTH");
    EXPECT_EQ(form->state().CurrentLine, 0);
}

// A drive C: without any QVIX folder: the report, then the first run's
// question (answered No by the recorder), and the window as before.
TEST_F(Window, NoQvixFolderIsReportedThenTheFolderIsOffered) {
    fs::remove_all(root / "QVIX");
    start();
    // With the folder gone the error is "Invalid filename." and not the "File not found." given
    // when only the data file is absent.
    EXPECT_EQ(reports(), (std::vector<Report>{errorReport("Invalid filename."),
                                              {Report::Kind::Question, app().title(),
                                               "C:\\QVIX is " + (root / "QVIX").string() +
                                                   ", which does not exist. Create it with a blank chart template "
                                                   "and a sample spectrum?"}}));
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(exists("QVIX"));
}

// Without a thread for the start-up (none could be started) the work runs
// when the window is created, with the same result.
TEST_F(Window, StartUpWithoutItsOwnThreadDrawsTheChart) {
    putDrive();
    // A deferred launch runs the work on the thread that asks for its result. start() cannot be
    // used, as it creates the form with the default start-up.
    form = TForm1::create(app(), StartUp(qvix::ui::userDecimalSeparator(), StartUp::AUTO_OPEN, std::launch::deferred));
    form->show();
    settle();
    EXPECT_TRUE(reports().empty());
    ASSERT_TRUE(form->state().picture.bitmap);
    EXPECT_EQ(get("QVIX/initialBMPX.bmp"), form->state().picture.bitmap->encode());
    EXPECT_EQ(form->state().MaxInten, 100.0);
    EXPECT_EQ(form->state().ExportMark, 1);
}

TEST_F(Window, StartUpOutOfMemoryIsReportedAndTheWindowOpens) {
    putDrive();
    // The function passed in takes the place of the usual opening work and does nothing but run
    // out of memory.
    form = TForm1::create(app(), StartUp(qvix::ui::userDecimalSeparator(), [](RunState&, const std::string&) {
#if defined(__SANITIZE_ADDRESS__)
        throw std::bad_alloc();  // AddressSanitizer would end the process instead
#else
        std::vector<char> v;
        // On 64-bit systems 2^62 bytes is still below the vector's maximum size, so the allocator
        // is asked and throws std::bad_alloc, not std::length_error.
        v.reserve(std::size_t(1) << 62);
#endif
    }));
    // Checked before show(): the failure must already be reported when create() returns.
    EXPECT_EQ(reports(), std::vector{errorReport("Not enough memory.")});
    form->show();
    settle();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->state().picture.bitmap);
}

TEST_F(Window, MissingTemplateIsReportedWithItsPath) {
    putSpectrum(Spectrum);
    start();
    // The path is given in its drive C: form, not as the place on the host where the temporary
    // drive lies.
    EXPECT_EQ(reports(), std::vector{errorReport("Cannot open file C:\\QVIX\\initialBMP.bmp.")});
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->state().picture.bitmap);
    EXPECT_FALSE(exists("QVIX/initialBMPX.bmp"));
    // The spectrum is read before the template is opened, so its maximum is known even though no
    // chart was drawn.
    EXPECT_EQ(form->state().MaxInten, 100.0);

    // With no picture "ADD TEXT" has nothing to label or save.
    form->Edit1->setText("LABEL");
    press(form->Button1);
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_FALSE(form->state().picture.bitmap);
    EXPECT_FALSE(exists("QVIX/initialBMPX.bmp"));
}

// Name, size and modification time of every file on the drive.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> listing(const fs::path& root) {
    // The time is kept beside the size so that a file rewritten at the same length still shows as
    // a change. Directories are left out.
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[e.path().string()] = {e.file_size(), e.last_write_time()};
    return files;
}

TEST_F(Window, ClosingThroughTheFrameWritesNothingAndStartsNothing) {
    putDrive();
    putSiblings();
    for (bool closeEvent : {false, true}) {
        SCOPED_TRACE(closeEvent ? "close event" : "close()");
        start();
        // Taken after start(), which itself writes the working image.
        const auto before = listing(root);
        if (closeEvent) {
            QCloseEvent event;
            QApplication::sendEvent(form.get(), &event);
            EXPECT_TRUE(event.isAccepted());
            form->hide();  // what the window system does with an accepted close
        } else {
            EXPECT_TRUE(form->close());
        }
        settle();
        EXPECT_FALSE(form->isVisible());
        // Destroyed before the comparison, so that anything the destructor wrote or started would
        // count too.
        form.reset();
        // A started program runs detached and needs a moment to write its log.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(listing(root), before);
        EXPECT_TRUE(reports().empty());
    }
}

}  // namespace
}  // namespace qvix::test
