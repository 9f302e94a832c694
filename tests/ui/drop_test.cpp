#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QUrl>

#include <sys/stat.h>

#include <cstdlib>

#include "chart/chart.h"
#include "support/shared_testdata.h"
#include "ui_fixture.h"

namespace qvix::test {
namespace {

namespace fs = std::filesystem;

class Drop : public FormTest {
protected:
    // Drags `data` over the window and drops it as a file manager would (a
    // drop goes only to where the drag was taken), then lets the handler run.
    void drop(QMimeData* data) {
        QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &enter);
        if (enter.isAccepted()) {
            QDropEvent event(QPointF(400, 300), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(form.get(), &event);
        }
        settle();
    }
    QMimeData* files(const std::vector<std::string>& rels) {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const auto& rel : rels) urls.push_back(QUrl::fromLocalFile(QString::fromStdString((root / rel).string())));
        data->setUrls(urls);
        return data;
    }
};

// A dropped table becomes the data file and the chart is built anew as at
// start-up: the cross and the read-outs of an earlier probe are gone, the range
// ends are those of a fresh load.
TEST_F(Drop, ADroppedFileIsImportedAndTheChartBuiltAnew) {
    putDrive();
    start();
    probe(300, 200);
    press(form->Button3);
    ASSERT_NE(form->state().CurrentLine, 0);
    const std::string original = get("QVIX/F.txt");

    put("in/table.csv", "wave,flux\n500,5\n600,60\n650,20\n");
    std::unique_ptr<QMimeData> data(files({"in/table.csv"}));
    drop(data.get());

    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(get("QVIX/F.txt"), pointFile({{500, 5}, {600, 60}, {650, 20}}));
    EXPECT_EQ(get("QVIX/F.txt.~1~"), original);
    EXPECT_EQ(form->state().store.LineCount, 3);
    EXPECT_EQ(form->state().store.InitialInten[2], 60);
    EXPECT_EQ(form->state().MaxInten, 60);
    EXPECT_EQ(form->state().CurrentLine, 0);
    EXPECT_EQ(caption("StaticText1"), "WAVE LENGTH");
    EXPECT_EQ(caption("StaticText2"), "NUMBER OF LINE IN FILE");
    EXPECT_EQ(caption("StaticText3"), "StaticText3");
    EXPECT_EQ(caption("StaticText4"), "StaticText4");
    EXPECT_TRUE(differenceFromWorkingImage().empty()) << "no cross on the new chart";
}

// After a drop, the probe and GO ON see the new chart alone, as a start-up on
// the dropped file has it. A table whose last x lies below its first, and which
// neither rises nor falls (so it is written in its own order), draws no x
// tick, which sets no x calibration: the earlier chart's must not be found in
// its place.
TEST_F(Drop, TheChartOfADropIsTheChartOfAStartUpOnTheSameFile) {
    struct Seen {
        Reports probe;
        std::string wave, line, calibration;
        std::int32_t axisX0, axisX1, axisWidth;
        double firstLabel, lastLabel;
        std::vector<std::int32_t> columns;
    };
    // A probe at image column 300, then GO ON.
    auto probeAndGoOn = [&] {
        Seen seen;
        recordedReports().clear();
        probe(300, 200);
        seen.probe = reports();
        seen.wave = caption("StaticText1");
        seen.line = caption("StaticText2");
        const ChartState& c = form->state().chart;
        seen.axisX0 = c.AxisX0;
        seen.axisX1 = c.AxisX1;
        seen.axisWidth = c.AxisWidth;
        seen.firstLabel = c.FirstTickLabel;
        seen.lastLabel = c.LastTickLabel;
        seen.columns.assign(c.ColumnLine.begin(), c.ColumnLine.end());
        press(form->Button5);
        seen.calibration = get("QVIX/CCCC.TXT");
        EXPECT_EQ(started(), "HAVO.EXE|xsx\n");  // the stand-in is done with the drive
        fs::remove(root / "started.log");
        return seen;
    };
    putDrive();
    putSiblings();
    start();
    probe(300, 200);
    ASSERT_EQ(form->state().chart.AxisX0, 40);
    put("in/zigzag.csv", "wave,flux\n1050,10\n1100,20\n700,30\n350,100\n");
    std::unique_ptr<QMimeData> data(files({"in/zigzag.csv"}));
    drop(data.get());
    ASSERT_EQ(form->state().store.LineCount, 4);
    ASSERT_EQ(form->state().store.Wave[1], 1050);
    const Seen dropped = probeAndGoOn();

    fs::remove(root / "QVIX/CCCC.TXT");
    start();
    const Seen started = probeAndGoOn();
    EXPECT_EQ(dropped.probe, started.probe);
    EXPECT_EQ(dropped.wave, started.wave);
    EXPECT_EQ(dropped.line, started.line);
    EXPECT_EQ(dropped.axisX0, started.axisX0);
    EXPECT_EQ(dropped.axisX1, started.axisX1);
    EXPECT_EQ(dropped.axisWidth, started.axisWidth);
    EXPECT_EQ(dropped.firstLabel, started.firstLabel);
    EXPECT_EQ(dropped.lastLabel, started.lastLabel);
    EXPECT_EQ(dropped.columns, started.columns);
    EXPECT_EQ(dropped.calibration, started.calibration);
}

// A refused import is reported, writes nothing and leaves the chart as it was.
TEST_F(Drop, ARefusedImportChangesNothing) {
    putDrive();
    start();
    probe(300, 200);
    const std::string original = get("QVIX/F.txt");
    const std::string wave = caption("StaticText1");
    put("in/broken.csv", "500,5\n600\n");
    std::unique_ptr<QMimeData> data(files({"in/broken.csv"}));
    drop(data.get());
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_NE(reports()[0].text.find("broken.csv"), std::string::npos) << reports()[0].text;
    EXPECT_EQ(get("QVIX/F.txt"), original);
    EXPECT_FALSE(exists("QVIX/F.txt.~1~"));
    EXPECT_EQ(caption("StaticText1"), wave);
    EXPECT_FALSE(differenceFromWorkingImage().empty()) << "the cross stays";
}

// Several files, a text or a remote address: nothing is imported.
TEST_F(Drop, AnythingButOneLocalFileIsNotTaken) {
    putDrive();
    start();
    put("in/a.csv", "500,5\n600,6\n");
    put("in/b.csv", "500,5\n600,6\n");
    std::unique_ptr<QMimeData> several(files({"in/a.csv", "in/b.csv"}));
    auto text = std::make_unique<QMimeData>();
    text->setText(QString::fromStdString((root / "in/a.csv").string()));
    auto remote = std::make_unique<QMimeData>();
    remote->setUrls({QUrl(QStringLiteral("https://example.org/a.csv"))});
    for (QMimeData* data : {several.get(), text.get(), remote.get()}) {
        EXPECT_TRUE(TForm1::droppedFile(data).empty());
        drop(data);
    }
    std::unique_ptr<QMimeData> one(files({"in/a.csv"}));
    EXPECT_EQ(TForm1::droppedFile(one.get()), (root / "in/a.csv").string());
    EXPECT_TRUE(reports().empty());
    EXPECT_FALSE(exists("QVIX/F.txt.~1~"));
    EXPECT_EQ(get("QVIX/F.txt"), pointFile(Spectrum));
}

// A folder, a named pipe or a device is taken and refused at once with what it
// is: a pipe would keep the import waiting, a device would never end.
TEST_F(Drop, WhatIsNotARegularFileIsRefusedWithTheReason) {
    putDrive();
    start();
    std::filesystem::create_directories(root / "in/folder");
    ASSERT_EQ(::mkfifo((root / "in/pipe.txt").c_str(), 0600), 0);
    const std::pair<std::string, std::string> cases[] = {
        {(root / "in/folder").string(), "folder: it is a folder, not a file."},
        {(root / "in/pipe.txt").string(), "pipe.txt: it is a named pipe (FIFO), not a file."},
        {"/dev/zero", "zero: it is a device, not a file."},
    };
    for (const auto& [path, refusal] : cases) {
        recordedReports().clear();
        auto data = std::make_unique<QMimeData>();
        data->setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        drop(data.get());
        EXPECT_EQ(reports(), Reports{errorReport(refusal)}) << path;
    }
    EXPECT_EQ(get("QVIX/F.txt"), pointFile(Spectrum));
    EXPECT_FALSE(exists("QVIX/F.txt.~1~"));
}

// A name that is not UTF-8 (a file manager sends its bytes percent-escaped)
// names the same file as on the command line.
TEST_F(Drop, ANameThatIsNotUtf8ImportsItsFile) {
    putDrive();
    start();
    const std::string name = "caf\xe9-\xff.csv";
    put("in/" + name, "500\t5\n600\t60\n");
    auto data = std::make_unique<QMimeData>();
    data->setUrls({QUrl::fromEncoded(QByteArray::fromStdString("file://" + root.string() + "/in/caf%E9-%FF.csv"))});
    EXPECT_EQ(TForm1::droppedFile(data.get()), (root / "in" / name).string());
    drop(data.get());
    EXPECT_TRUE(reports().empty()) << reports()[0].text;
    EXPECT_EQ(get("QVIX/F.txt"), pointFile({{500, 5}, {600, 60}}));
    EXPECT_EQ(form->state().store.LineCount, 2);
}

// An import that crashes ends alone: the window reports it, keeps its chart
// and writes nothing. The import's own checks now refuse the files that made
// the FITS library overflow a buffer, so a stand-in import ends by the signal
// the fortified C library raised.
TEST_F(Drop, AFileThatCrashesTheImportIsReportedAndChangesNothing) {
    putDrive();
    put("bin/crashing-import", "#!/bin/sh\nkill -ABRT $$\n");
    ::chmod((root / "bin/crashing-import").c_str(), 0755);
    const std::string realImport = std::getenv("QVIX_IMPORT") ? std::getenv("QVIX_IMPORT") : "";
    ::setenv("QVIX_IMPORT", (root / "bin/crashing-import").c_str(), 1);
    start();
    probe(300, 200);
    const std::string wave = caption("StaticText1");
    put("in-crash.fits", "SIMPLE  =                    T\n");
    std::unique_ptr<QMimeData> data(files({"in-crash.fits"}));
    drop(data.get());
    ::setenv("QVIX_IMPORT", realImport.c_str(), 1);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].text.rfind("in-crash.fits: could not be read: its import ended abnormally (", 0), 0u)
        << reports()[0].text;
    EXPECT_EQ(get("QVIX/F.txt"), pointFile(Spectrum));
    EXPECT_FALSE(exists("QVIX/F.txt.~1~"));
    EXPECT_EQ(caption("StaticText1"), wave);
    EXPECT_FALSE(differenceFromWorkingImage().empty()) << "the cross stays";
}

}  // namespace
}  // namespace qvix::test
