// The three hand-off buttons pressed as a user presses them: the window runs
// in the application's own event loop on a temporary drive, and stand-ins for
// the sibling programs log how they were started.

#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>

#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <functional>

#include "handoff/handoff.h"
#include "ui_fixture.h"

namespace qvix::test {
namespace {

namespace fs = std::filesystem;

const Rgb White{255, 255, 255};

// Line k (from 1) of a spectrum spanning 350..1050 in 71 lines: wavelength
// 340 + 10k, intensity 9.25 + k (the largest, 80.25, on the last line) and a
// comment that only the text copy keeps.
constexpr int SpanLines = 71;
double spanWave(int k) { return 340.0 + 10.0 * k; }
double spanInten(int k) { return 9.25 + k; }
std::string spanLines(int from, int to) {
    std::string out;
    char buf[64];
    for (int k = from; k <= to; ++k) {
        std::snprintf(buf, sizeof buf, "%g %.2f p%d\r\n", spanWave(k), spanInten(k), k);
        out += buf;
    }
    return out;
}
const std::string SpanData = spanLines(1, SpanLines);
// Columns 40 + (w - 300) * 744 / 800, where lines 6 (400) and 66 (1000) are plotted.
constexpr int ColumnOfLine6 = 133, ColumnOfLine66 = 691;

class HandOff : public FormTest {
protected:
    // How a run of the event loop ended besides 0, the program's own end.
    static constexpr int StillOpen = 3;  // the handler is done and the window is open
    static constexpr int TimedOut = 4;

    struct Outcome {
        int loop;
        int lastWindowClosed;
    };

    void SetUp() override {
        FormTest::SetUp();
        putTemplate();
        putSiblings();
        // The program's end: the loop ends when its last window closes.
        app().setQuitOnLastWindowClosed(true);
    }
    void TearDown() override {
        app().setQuitOnLastWindowClosed(false);
        FormTest::TearDown();
    }

    // A fresh window on `data`, started as the program starts it.
    void start(const std::string& data) {
        recordedReports().clear();
        fs::remove(root / "started.log");
        put("QVIX/F.txt", data);
        FormTest::start();
    }

    // Presses a hand-off button inside the application's event loop. The loop
    // ends with 0 when the last window closes, or with StillOpen once the
    // handler is done and has left the window open. `before` runs just before
    // the press and `after` just after the handler.
    Outcome handOff(QPushButton* button, const std::function<void()>& before = {},
                    const std::function<void()>& after = {}) {
        return inOneTurn(
            [&] {
                if (before) before();
                QTest::mouseClick(button, Qt::LeftButton);
            },
            after);
    }
    // Runs `actions` in one turn of the application's event loop: each click
    // among them posts its handler behind the ones posted before. `after` runs
    // behind all of them; the loop then ends as for handOff.
    Outcome inOneTurn(const std::function<void()>& actions, const std::function<void()>& after = {}) {
        settle();
        QSignalSpy closed(&app(), &QGuiApplication::lastWindowClosed);
        QObject guard;
        QPointer<TForm1> window = form.get();
        QTimer::singleShot(0, &guard, [&] {
            actions();
            QMetaObject::invokeMethod(
                &guard,
                [&] {
                    if (after) after();
                    if (window && window->isVisible()) app().exit(StillOpen);
                },
                Qt::QueuedConnection);
        });
        QTimer::singleShot(20000, &guard, [] { app().exit(TimedOut); });
        const int loop = app().exec();
        return {loop, int(closed.count())};
    }

    void expectEnded(const Outcome& o) {
        EXPECT_EQ(o.loop, 0);
        EXPECT_EQ(o.lastWindowClosed, 1);
        EXPECT_FALSE(form->isVisible());
    }
    void expectRunsOn(const Outcome& o) {
        EXPECT_EQ(o.loop, StillOpen);
        EXPECT_EQ(o.lastWindowClosed, 0);
        EXPECT_TRUE(form->isVisible());
    }

    std::set<std::string> folderNames() {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(root / "QVIX")) names.insert(e.path().filename().string());
        return names;
    }
};

// ---- each hand-off on the fixture's four-point spectrum ----

TEST_F(HandOff, RebuildWritesTheChosenLinesStartsTheGraphBuilderAndCloses) {
    start(pointFile(Spectrum));
    probe(form->state().chart.PixX[2], 300);
    press(form->Button3);
    probe(form->state().chart.PixX[3], 300);
    press(form->Button4);
    press(form->Button2);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(get("QVIX/F.txt"), pointFile({Spectrum[1], Spectrum[2]}));
    EXPECT_EQ(started(), "VELDRAN.exe|\n");
    EXPECT_FALSE(form->isVisible());
}

TEST_F(HandOff, RefusedRedshiftShowsTheMessageDialogAndKeepsRunning) {
    start(pointFile(Spectrum));
    press(form->Button8);  // Edit2 still reads "Z(Red Shift)"
    EXPECT_EQ(reports(), Reports{messageReport("ERROR DATA Z, Red Shift")});
    EXPECT_EQ(get("QVIX/F.txt"), pointFile(Spectrum));
    EXPECT_TRUE(form->isVisible());
    expectNothingStarted();
}

TEST_F(HandOff, RedshiftRewritesTheDataStartsTheGraphBuilderAndCloses) {
    start(pointFile(Spectrum));
    form->Edit2->setText(" 1");
    press(form->Button8);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(get("QVIX/F.txt"), pointFile({{175, 10}, {200, 50}, {350, 30}, {525, 100}}));
    EXPECT_EQ(started(), "VELDRAN.exe|\n");
    EXPECT_FALSE(form->isVisible());
}

TEST_F(HandOff, GoOnExportsImageAndCalibrationStartsTheNextProgramAndCloses) {
    start(pointFile(Spectrum));
    probe(500, 300);
    press(form->Button5);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(get("QVIX/xxxx.bmp"), form->state().picture.bitmap->encode());  // cross included
    EXPECT_EQ(get("QVIX/CCCC.TXT"), qvix::calibrationBytes(form->state().chart, 1));
    EXPECT_EQ(started(), "HAVO.EXE|xsx\n");
    EXPECT_FALSE(form->isVisible());
}

// ---- REBUILD GRAPH FROM L1 TO L2 ----

TEST_F(HandOff, RebuildWithoutARangeWritesTheFileBackAsStoredWithCrLf) {
    const std::string longLine = "450 2 " + std::string(94, 'x');  // 100 characters
    struct Case {
        const char* what;
        std::string in, out;
    };
    const Case cases[] = {
        {"CR LF, a tab, a long line", "350 1\tfirst\r\n" + longLine + "\r\n550 3\r\n",
         "350 1\tfirst\r\n" + longLine.substr(0, 80) + "\r\n550 3\r\n"},
        {"lone CRs", "350 1\r450 2\r550 3\r", "350 1\r\n450 2\r\n550 3\r\n"},
        {"LFs", "350 1\n450 2\n550 3\n", "350 1\r\n450 2\r\n550 3\r\n"},
        {"no final line end", "350 1\r\n450 2", "350 1\r\n450 2\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.in);
        EXPECT_EQ(reports(), Reports{});
        expectEnded(handOff(form->Button2));
        EXPECT_EQ(get("QVIX/F.txt"), c.out);
        EXPECT_EQ(started(), "VELDRAN.exe|\n");
        EXPECT_EQ(seen("F.txt"), c.out);  // complete before the start
        EXPECT_EQ(reports(), Reports{});
    }
}

TEST_F(HandOff, RebuildKeepsTheProbedRangeInFileOrder) {
    struct Case {
        const char* what;
        int startColumn, endColumn;
        int from, to;
    };
    const Case cases[] = {
        {"start before end", ColumnOfLine6, ColumnOfLine66, 6, 66},
        {"start after end", ColumnOfLine66, ColumnOfLine6, 6, 66},
        {"one line", ColumnOfLine66, ColumnOfLine66, 66, 66},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(SpanData);
        ASSERT_EQ(reports(), Reports{});
        probe(c.startColumn, 300);
        press(form->Button3);
        probe(c.endColumn, 300);
        press(form->Button4);
        ASSERT_EQ(std::minmax(form->state().b1, form->state().b2), std::minmax(c.from, c.to));
        expectEnded(handOff(form->Button2));
        EXPECT_EQ(get("QVIX/F.txt"), spanLines(c.from, c.to));
        EXPECT_EQ(started(), "VELDRAN.exe|\n");
        EXPECT_EQ(reports(), Reports{});
    }
}

// No points: both rewrites leave a file of zero bytes and still hand on. A
// leading Ctrl-Z makes a file with content that holds no point, so the
// written file differs from the one read.
TEST_F(HandOff, AFileWithoutPointsIsRewrittenEmpty) {
    for (const std::string& in : {std::string(), std::string("\x1A" "350 1\r\n")}) {
        for (QPushButton* TForm1::*button : {&TForm1::Button2, &TForm1::Button8}) {
            SCOPED_TRACE(testing::Message() << in.size() << " bytes, " << (button == &TForm1::Button2 ? "rebuild" : "redshift"));
            start(in);
            // Start-up has no axis to lay out; the load itself completed.
            EXPECT_EQ(reports(), Reports{errorReport("Data file holds no points.")});
            EXPECT_EQ(form->state().store.LineCount, 0);
            recordedReports().clear();
            form->Edit2->setText("0.5");
            expectEnded(handOff(form.get()->*button));
            EXPECT_TRUE(exists("QVIX/F.txt"));
            EXPECT_EQ(get("QVIX/F.txt"), "");
            EXPECT_EQ(started(), "VELDRAN.exe|\n");
            EXPECT_EQ(reports(), Reports{});
        }
    }
}

// ---- REWRITE DATA - RED SHIFT ----

std::string dividedSpan(double f) {
    std::string out;
    for (int k = 1; k <= SpanLines; ++k) out += fixedForm(spanWave(k) / f) + "   " + fixedForm(spanInten(k)) + "\r\n";
    return out;
}

TEST_F(HandOff, RedshiftDividesEveryWavelengthAndWritesTheIntensitiesReadAtStartUp) {
    const std::pair<const char*, double> cases[] = {{"0.5", 1.5}, {" 0.5", 1.5}, {"0", 1.0}};
    for (auto [text, f] : cases) {
        SCOPED_TRACE(text);
        start(SpanData);
        ASSERT_EQ(reports(), Reports{});
        // The chart has normalised the intensities in the store.
        ASSERT_NE(form->state().store.Inten[1], spanInten(1));
        form->Edit2->setText(text);
        expectEnded(handOff(form->Button8));
        EXPECT_EQ(get("QVIX/F.txt"), dividedSpan(f));
        EXPECT_EQ(started(), "VELDRAN.exe|\n");
        EXPECT_EQ(seen("F.txt"), dividedSpan(f));
        EXPECT_EQ(reports(), Reports{});
    }
}

TEST_F(HandOff, RedshiftTextThatIsNoNumberIsRefusedWithTheMessage) {
    start(SpanData);
    ASSERT_EQ(form->Edit2->text().toStdString(), "Z(Red Shift)");
    for (const char* text : {"Z(Red Shift)", "", "   ", "+", "1,5", "0.5 "}) {
        SCOPED_TRACE(text);
        recordedReports().clear();
        form->Edit2->setText(text);
        expectRunsOn(handOff(form->Button8));
        EXPECT_EQ(reports(), Reports{messageReport("ERROR DATA Z, Red Shift")});
        EXPECT_EQ(get("QVIX/F.txt"), SpanData);
    }
    expectNothingStarted();
}

TEST_F(HandOff, RedshiftArithmeticErrorsWriteNothingAndALaterPressDividesOnce) {
    start(SpanData);
    const std::pair<const char*, const char*> cases[] = {
        {"-1", "Floating point division by zero."},
        {"1e400", "Floating point overflow."},
    };
    for (auto [text, message] : cases) {
        SCOPED_TRACE(text);
        recordedReports().clear();
        form->Edit2->setText(text);
        expectRunsOn(handOff(form->Button8));
        EXPECT_EQ(reports(), Reports{errorReport(message)});
        EXPECT_EQ(get("QVIX/F.txt"), SpanData);
    }
    expectNothingStarted();

    recordedReports().clear();
    form->Edit2->setText("1");
    expectEnded(handOff(form->Button8));
    EXPECT_EQ(get("QVIX/F.txt"), dividedSpan(2.0));
    EXPECT_EQ(started(), "VELDRAN.exe|\n");
    EXPECT_EQ(reports(), Reports{});
}

// ---- one hand-off per run ----

// A second press already queued when the first hand-off closes the window
// runs nothing: only the first one's files are written and its program started.
TEST_F(HandOff, OnlyTheFirstOfTwoQueuedHandOffsRuns) {
    const std::string rebuilt = spanLines(6, 66);
    struct Case {
        const char* what;
        QPushButton* TForm1::*first;
        QPushButton* TForm1::*second;
        std::string data;  // F.txt afterwards
        bool exported;     // xxxx.bmp and CCCC.TXT written
        const char* started;
    };
    const Case cases[] = {
        {"rebuild, then GO ON", &TForm1::Button2, &TForm1::Button5, rebuilt, false, "VELDRAN.exe|\n"},
        {"GO ON, then rebuild", &TForm1::Button5, &TForm1::Button2, SpanData, true, "HAVO.EXE|xsx\n"},
        {"redshift, then rebuild", &TForm1::Button8, &TForm1::Button2, dividedSpan(1.5), false, "VELDRAN.exe|\n"},
        {"rebuild twice", &TForm1::Button2, &TForm1::Button2, rebuilt, false, "VELDRAN.exe|\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(root / "QVIX/xxxx.bmp");
        fs::remove(root / "QVIX/CCCC.TXT");
        start(SpanData);
        ASSERT_EQ(reports(), Reports{});
        probe(ColumnOfLine6, 300);
        press(form->Button3);
        probe(ColumnOfLine66, 300);
        press(form->Button4);
        form->Edit2->setText("0.5");
        QPushButton* first = form.get()->*c.first;
        QPushButton* second = form.get()->*c.second;
        expectEnded(inOneTurn([&] {
            QTest::mouseClick(first, Qt::LeftButton);
            QTest::mouseClick(second, Qt::LeftButton);
        }));
        EXPECT_EQ(started(), c.started);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // no second line comes
        EXPECT_EQ(get("started.log"), c.started);
        EXPECT_EQ(get("QVIX/F.txt"), c.data);
        EXPECT_EQ(exists("QVIX/xxxx.bmp"), c.exported);
        EXPECT_EQ(exists("QVIX/CCCC.TXT"), c.exported);
        EXPECT_EQ(reports(), Reports{});
    }
}

// Closing through the frame with handlers still queued: none of them runs.
TEST_F(HandOff, HandlersQueuedBeforeTheFrameClosesRunNothing) {
    start(SpanData);
    ASSERT_EQ(reports(), Reports{});
    const std::string workingImage = get("QVIX/initialBMPX.bmp");
    form->Edit1->setText("LABEL");
    expectEnded(inOneTurn([&] {
        QTest::mouseClick(form->Image1, Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
        QTest::mouseClick(form->Button1, Qt::LeftButton);  // ADD TEXT would save the working image
        QTest::mouseClick(form->Button5, Qt::LeftButton);
        ASSERT_TRUE(form->windowHandle()->close());  // the way the frame's close button goes
    }));
    expectNothingStarted();
    EXPECT_TRUE(get("QVIX/initialBMPX.bmp") == workingImage);
    EXPECT_EQ(get("QVIX/F.txt"), SpanData);
    EXPECT_FALSE(exists("QVIX/xxxx.bmp"));
    EXPECT_FALSE(exists("QVIX/CCCC.TXT"));
    EXPECT_EQ(form->state().CurrentLine, 0);  // not even the probe ran
    EXPECT_EQ(reports(), Reports{});
}

// ---- GO ON ----

TEST_F(HandOff, GoOnWritesTheCalibrationOfTheChartAndStartsTheNextProgram) {
    start(SpanData);
    ASSERT_EQ(reports(), Reports{});
    expectEnded(handOff(form->Button5));
    EXPECT_EQ(get("QVIX/CCCC.TXT"),
              "2\r\n"
              "C:\\QVIX\\xxxx.bmp\r\n"
              " 3.00000000000000E+0002\r\n"
              " 1.10000000000000E+0003\r\n"
              "0\r\n"
              " 8.02500000000000E+0001\r\n"
              "40\r\n"
              "784\r\n"
              "410\r\n"
              "10\r\n"
              "1\r\n");
    // Nothing was drawn since start-up: the export is the chart as it was saved.
    EXPECT_EQ(get("QVIX/xxxx.bmp"), get("QVIX/initialBMPX.bmp"));
    EXPECT_EQ(started(), "HAVO.EXE|xsx\n");
    // Both files were complete when the next program started.
    EXPECT_EQ(seen("CCCC.TXT"), get("QVIX/CCCC.TXT"));
    EXPECT_EQ(seen("xxxx.bmp"), get("QVIX/xxxx.bmp"));
    EXPECT_EQ(reports(), Reports{});
}

// Wavelengths near the 32-bit limit chart like any others: probes read the
// axis and GO ON exports its calibration.
TEST_F(HandOff, AChartNearThe32BitLimitIsProbedAndExported) {
    start("2147480000 1\r\n2147490000 2\r\n");
    ASSERT_EQ(reports(), Reports{});
    probe(754, 300);
    EXPECT_EQ(caption("StaticText1"), "WAVE LENGTH=2147490200");
    EXPECT_EQ(caption("StaticText2"), "NUMBER OF LINE IN FILE=2");
    probe(40, 300);
    EXPECT_EQ(caption("StaticText1"), "WAVE LENGTH=2147480000");
    EXPECT_EQ(caption("StaticText2"), "NUMBER OF LINE IN FILE=1");
    expectEnded(handOff(form->Button5));
    EXPECT_EQ(get("QVIX/CCCC.TXT"),
              "2\r\n"
              "C:\\QVIX\\xxxx.bmp\r\n"
              " 2.14748000000000E+0009\r\n"
              " 2.14749020000000E+0009\r\n"
              "0\r\n"
              " 2.00000000000000E+0000\r\n"
              "40\r\n"
              "754\r\n"
              "410\r\n"
              "10\r\n"
              "1\r\n");
    EXPECT_EQ(started(), "HAVO.EXE|xsx\n");
    EXPECT_EQ(reports(), Reports{});
}

// The pixels that are not white where ADD TEXT writes its label.
std::set<std::pair<int, int>> labelInk(const Bitmap& b) {
    std::set<std::pair<int, int>> ink;
    for (int y = 12; y < 28; ++y)
        for (int x = 50; x < 130; ++x)
            if (!(b.color(x, y) == White)) ink.insert({x, y});
    return ink;
}

TEST_F(HandOff, GoOnExportsTheLabelAndTheCrossOnScreen) {
    start(SpanData);
    ASSERT_EQ(reports(), Reports{});
    ASSERT_TRUE(labelInk(Bitmap::load("C:\\QVIX\\initialBMPX.bmp")).empty());
    form->Edit1->setText("H alpha");
    press(form->Button1);
    const Bitmap labelled = Bitmap::load("C:\\QVIX\\initialBMPX.bmp");
    ASSERT_FALSE(labelInk(labelled).empty());

    const int x = 400, y = 300;
    probe(x, y);
    expectEnded(handOff(form->Button5));
    const Bitmap exported = Bitmap::load("C:\\QVIX\\xxxx.bmp");
    ASSERT_EQ(exported.width(), 800);
    ASSERT_EQ(exported.height(), 480);
    EXPECT_EQ(labelInk(exported), labelInk(labelled));
    for (auto [dx, dy] : {std::pair{10, 0}, {-10, 0}, {0, 10}, {0, -10}}) {
        EXPECT_EQ(exported.color(x + dx, y + dy), Blue) << dx << "," << dy;
        // The probe draws in memory only.
        EXPECT_EQ(Bitmap::load("C:\\QVIX\\initialBMPX.bmp").color(x + dx, y + dy), White) << dx << "," << dy;
    }
    EXPECT_EQ(started(), "HAVO.EXE|xsx\n");
    EXPECT_EQ(reports(), Reports{});
}

// ---- failures: the old files stay, nothing is started, the window runs on ----

TEST_F(HandOff, AReadOnlyDataFileIsRefusedByBothRewrites) {
    start(SpanData);
    ASSERT_EQ(reports(), Reports{});
    ::chmod((root / "QVIX/F.txt").c_str(), 0444);
    form->Edit2->setText("0.5");
    for (QPushButton* button : {form->Button2, form->Button8}) {
        SCOPED_TRACE(button->text().toStdString());
        recordedReports().clear();
        expectRunsOn(handOff(button));
        EXPECT_EQ(reports(), Reports{errorReport("File access denied.")});
        EXPECT_EQ(get("QVIX/F.txt"), SpanData);
    }
    expectNothingStarted();
}

TEST_F(HandOff, AReadOnlyCalibrationFileKeepsItsBytes) {
    start(SpanData);
    ASSERT_EQ(reports(), Reports{});
    put("QVIX/CCCC.TXT", "2\r\nC:\\QVIX\\old.bmp\r\n");
    ::chmod((root / "QVIX/CCCC.TXT").c_str(), 0444);
    expectRunsOn(handOff(form->Button5));
    EXPECT_EQ(reports(), Reports{errorReport("File access denied.")});
    EXPECT_EQ(get("QVIX/CCCC.TXT"), "2\r\nC:\\QVIX\\old.bmp\r\n");
    // The image comes first and is written.
    EXPECT_EQ(get("QVIX/xxxx.bmp"), get("QVIX/initialBMPX.bmp"));
    expectNothingStarted();
}

TEST_F(HandOff, AFolderRemovedAfterStartUpStopsEveryHandOff) {
    start(SpanData);
    ASSERT_EQ(reports(), Reports{});
    fs::remove_all(root / "QVIX");
    form->Edit2->setText("0.5");
    const std::pair<QPushButton*, const char*> cases[] = {
        {form->Button2, "Invalid filename."},
        {form->Button8, "Invalid filename."},
        {form->Button5, "Cannot create file C:\\QVIX\\xxxx.bmp."},
    };
    for (auto [button, message] : cases) {
        SCOPED_TRACE(button->text().toStdString());
        recordedReports().clear();
        expectRunsOn(handOff(button));
        EXPECT_EQ(reports(), Reports{errorReport(message)});
        EXPECT_FALSE(exists("QVIX"));
    }
    expectNothingStarted();
}

// A file-size limit makes every write fail part way; the old files must come
// through untouched and no half-written file may be left behind.
TEST_F(HandOff, AWriteCutShortLeavesTheOldFilesAsTheyWere) {
    start(SpanData);
    ASSERT_EQ(reports(), Reports{});
    const std::string oldImage = Bitmap::make(4, 4, 24).encode();
    const std::string oldCalibration = "2\r\nC:\\QVIX\\old.bmp\r\n";
    put("QVIX/xxxx.bmp", oldImage);
    put("QVIX/CCCC.TXT", oldCalibration);
    const std::set<std::string> namesBefore = folderNames();
    form->Edit2->setText("0.5");

    rlimit unlimited{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    const auto limit = [&] {
        rlimit small = unlimited;
        small.rlim_cur = 512;  // below every file the hand-offs write here
        ::setrlimit(RLIMIT_FSIZE, &small);
    };
    const auto lift = [&] { ::setrlimit(RLIMIT_FSIZE, &unlimited); };

    const std::pair<QPushButton*, const char*> cases[] = {
        {form->Button2, "I/O error 112."},
        {form->Button8, "I/O error 112."},
        {form->Button5, "Cannot create file C:\\QVIX\\xxxx.bmp."},
    };
    for (auto [button, message] : cases) {
        SCOPED_TRACE(button->text().toStdString());
        recordedReports().clear();
        const Outcome o = handOff(button, limit, lift);
        lift();
        expectRunsOn(o);
        EXPECT_EQ(reports(), Reports{errorReport(message)});
        EXPECT_EQ(get("QVIX/F.txt"), SpanData);
        EXPECT_EQ(get("QVIX/xxxx.bmp"), oldImage);
        EXPECT_EQ(get("QVIX/CCCC.TXT"), oldCalibration);
        EXPECT_EQ(folderNames(), namesBefore);
    }
    ::signal(SIGXFSZ, oldHandler);
    expectNothingStarted();
}

TEST_F(HandOff, AfterAFailedLoadBothRewritesRefuse) {
    const std::string data = spanLines(1, 4) + "390 4.5x p5\r\n" + spanLines(6, 20);
    start(data);
    EXPECT_EQ(reports(), Reports{errorReport("Invalid numeric input.")});
    ASSERT_TRUE(form->isVisible());
    form->Edit2->setText("0.5");
    for (QPushButton* button : {form->Button2, form->Button8}) {
        SCOPED_TRACE(button->text().toStdString());
        recordedReports().clear();
        expectRunsOn(handOff(button));
        EXPECT_EQ(reports(), Reports{errorReport("Data file was not loaded completely; it is left unchanged.")});
        EXPECT_EQ(get("QVIX/F.txt"), data);
    }
    expectNothingStarted();
}

}  // namespace
}  // namespace qvix::test
