// The import as the window runs it: qvix-import in a process of its own,
// under limits, its output read back before the data file is replaced.
#include <QApplication>
#include <QProgressDialog>
#include <QTimer>

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "choice_answer.h"
#include "ui/import_process.h"
#include "ui_fixture.h"

namespace qvix::test {
namespace {

using ui::ImportRequest;

// The list's first line, as a command of a stand-in.
const std::string ListHeader = "printf 'number\\tlayout\\twhere\\tobject\\tpoints\\tx unit\\tlowest x\\thighest x\\n'";

class Import : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        const char* program = std::getenv("QVIX_IMPORT");
        realImport_ = program ? program : "";
    }
    void TearDown() override {
        ::setenv("QVIX_IMPORT", realImport_.c_str(), 1);
        ::unsetenv("QVIX_IMPORT_TIMEOUT");
        FormTest::TearDown();
    }
    // A stand-in for qvix-import: a shell script with this body. Asked for
    // the list of the file's spectra, it names one, unless `list` says
    // otherwise.
    void standIn(const std::string& body, const std::string& list = ListHeader + "; printf '1\\t\\tHDU 1\\t\\t1\\t\\t500\\t500\\n'") {
        put("bin/qvix-import", "#!/bin/sh\nif [ \"$1\" = --list ]; then\n" + list + "\nexit\nfi\n" + body + "\n");
        ::chmod((root / "bin/qvix-import").c_str(), 0755);
        ::setenv("QVIX_IMPORT", (root / "bin/qvix-import").c_str(), 1);
    }
    std::string in(const std::string& rel) { return (root / rel).string(); }
    static ImportRequest only(const std::string& file) { return {file, std::nullopt, std::nullopt}; }
    // The message an import into the data file fails with, or "(no error)".
    std::string refusal(const ImportRequest& request) {
        return errorOf([&] { ui::importIntoDataFile(request); });
    }
    void expectNothingWritten(const std::string& before) {
        EXPECT_EQ(get("QVIX/F.txt"), before);
        EXPECT_FALSE(exists("QVIX/F.txt.~1~"));
    }

    std::string realImport_;
};

// The data file is replaced like every rewrite of it, its old bytes kept as the
// next backup; a failed import writes nothing and makes no backup.
TEST_F(Import, ReplacesTheDataFileKeepingTheOldOneAsABackup) {
    put("QVIX/F.txt", "1 2\r\n");
    put("in/table.csv", "wave,flux\n6562.8,1.5\n6563.0,2.5\n");
    EXPECT_EQ(ui::importIntoDataFile(only(in("in/table.csv"))), "");
    EXPECT_EQ(get("QVIX/F.txt"), pointFile({{6562.8, 1.5}, {6563.0, 2.5}}));
    EXPECT_EQ(get("QVIX/F.txt.~1~"), "1 2\r\n");
}

TEST_F(Import, AFailedImportLeavesTheDataFileAndItsBackupsAsTheyWere) {
    put("QVIX/F.txt", "1 2\r\n");
    put("in/table.csv", "6562.8,1.5\n6563.0\n");
    EXPECT_EQ(refusal(only(in("in/table.csv"))), "table.csv: line 2 does not hold two numbers");
    expectNothingWritten("1 2\r\n");
    // The data file that cannot be written is named, and why, in words.
    ::chmod((root / "QVIX/F.txt").c_str(), 0444);
    put("in/good.csv", "6562.8,1.5\n6563.0,1.6\n");
    EXPECT_EQ(refusal(only(in("in/good.csv"))),
              "good.csv: not imported: C:\\QVIX\\F.txt could not be written (File access denied)");
    expectNothingWritten("1 2\r\n");
}

// qvix-import's notices reach the window's message dialog.
TEST_F(Import, TheNoticeIsShownAndTheChartBuiltFromTheNewFile) {
    putDrive();
    start();
    put("in/t.csv", "500 5\n550 nan\n600 60\n");
    QMetaObject::invokeMethod(form.get(), [&] { form->importFile(in("in/t.csv")); }, Qt::QueuedConnection);
    settle();
    EXPECT_EQ(reports(), Reports{messageReport("t.csv: 1 point left out (not a finite number)")});
    EXPECT_EQ(get("QVIX/F.txt"), pointFile({{500, 5}, {600, 60}}));
    EXPECT_EQ(form->state().store.LineCount, 2);
}

// However the import ends short of a data file, the file is named with the
// reason and nothing is written. (Every way a run ends is put in words in
// import_run's tests.)
TEST_F(Import, EveryWayAnImportFailsIsReportedAndWritesNothing) {
    put("QVIX/F.txt", "1 2\r\n");
    put("x.csv", "");
    const std::pair<std::string, std::string> cases[] = {
        {"kill -SEGV $$", "x.csv: could not be read: its import ended abnormally (Segmentation fault)"},
        {"echo 'x.csv: no points in it' >&2; exit 1", "x.csv: no points in it"},
        {"echo 'abc'", "x.csv: could not be read: its import wrote something other than a data file"},
        {"exit 0", "x.csv: could not be read: its import wrote no points"},
    };
    for (const auto& [body, message] : cases) {
        standIn(body);
        EXPECT_EQ(refusal(only(in("x.csv"))), message) << body;
    }
    expectNothingWritten("1 2\r\n");
}

// While an import runs the cursor is busy, the window's handlers do nothing
// (a probe is not taken), and past a second a modal progress dialog shows.
TEST_F(Import, ARunningImportShowsItselfAndHoldsTheHandlers) {
    putDrive();
    start();
    standIn("sleep 2; printf ' 5.00000000000000E+0002    5.00000000000000E+0000\\r\\n'");
    const std::string wave = caption("StaticText1");
    std::optional<bool> busy, probed, dialogEarly, dialogLate, modal;
    QTimer::singleShot(300, [&] {
        busy = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        QTest::mouseClick(form->Image1, Qt::LeftButton, Qt::NoModifier, QPoint(300, 200));
        QCoreApplication::processEvents();
        probed = caption("StaticText1") != wave;
        dialogEarly = QApplication::activeModalWidget() != nullptr;
    });
    QTimer::singleShot(1500, [&] {
        auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        dialogLate = dialog && dialog->isVisible() && dialog->labelText() == QStringLiteral("Importing slow.csv ...");
        modal = dialog && dialog->windowModality() == Qt::ApplicationModal;
    });
    put("in/slow.csv", "");
    QMetaObject::invokeMethod(form.get(), [&] { form->importFile(in("in/slow.csv")); }, Qt::QueuedConnection);
    settle();
    EXPECT_EQ(busy, true);
    EXPECT_EQ(probed, false);
    EXPECT_EQ(dialogEarly, false);
    EXPECT_EQ(dialogLate, true);
    EXPECT_EQ(modal, true);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(get("QVIX/F.txt"), pointFile({{500, 5}}));
}

// Cancel in the progress dialog, or closing the window, ends the import and
// writes nothing.
TEST_F(Import, CancelOrCloseEndsTheImportAndWritesNothing) {
    for (const bool close : {false, true}) {
        std::filesystem::remove(root / "QVIX/F.txt.~1~");
        putDrive();
        start();
        standIn("sleep 3; touch '" + in("finished") + "'; printf ' 5.0 5.0\\r\\n'");
        put("in/slow.csv", "");
        QTimer::singleShot(close ? 300 : 1300, [&] {
            if (close) {
                form->close();
            } else if (auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget())) {
                if (auto* button = dialog->findChild<QPushButton*>()) button->click();
            }
        });
        QMetaObject::invokeMethod(form.get(), [&] { form->importFile(in("in/slow.csv")); }, Qt::QueuedConnection);
        settle();
        EXPECT_TRUE(reports().empty()) << close;
        EXPECT_EQ(get("QVIX/F.txt"), pointFile(Spectrum)) << close;
        EXPECT_FALSE(exists("QVIX/F.txt.~1~")) << close;
        EXPECT_FALSE(exists("finished")) << close;
    }
}

// A file that holds several spectra: qvix-import lists them, the user
// chooses one, and that one is imported by its number. Of three, the second
// here; the stand-in writes spectrum N as one point at N x 100.
class Choice : public Import {
protected:
    void SetUp() override {
        Import::SetUp();
        standIn("echo \"$*\" >>'" + in("args") + "'; n=${2:-0}; printf ' %d %d\\r\\n' $((n * 100)) $n",
                "echo \"$*\" >>'" + in("args") + "'\n" + ListHeader + "\n"
                "printf '1\\ttable of arrays\\tHDU 2 SCI, row 1, SEGMENT FUVA\\tGJ-436\\t16384\\tAngstrom\\t1278.2\\t1441.5\\n'\n"
                "printf '2\\ttable of arrays\\tHDU 2 SCI, row 2, SEGMENT FUVB\\tGJ-436\\t16384\\tAngstrom\\t1124.9\\t1288.1\\n'\n"
                "printf '3\\t\\tHDU 3\\t\\t10\\t\\t1\\t10\\n'");
        put("in/x1d.fits", "");
    }
    // The arguments of each run of the stand-in, one line each.
    std::string runs() { return exists("args") ? get("args") : ""; }
    std::string file() { return in("in/x1d.fits"); }
};

TEST_F(Choice, ADropListsTheSpectraAndImportsTheOneChosen) {
    putDrive();
    start();
    std::vector<QString> where;
    QString selected;
    const ChoiceAnswer answer([&](ui::SpectrumChoiceDialog& d) {
        for (int r = 0; r < d.list()->topLevelItemCount(); ++r) where.push_back(d.list()->topLevelItem(r)->text(1));
        if (auto* item = d.list()->currentItem()) selected = item->text(0);
        ChoiceAnswer::ok(1)(d);
    });
    QMetaObject::invokeMethod(form.get(), [&] { form->importFile(file()); }, Qt::QueuedConnection);
    settle();
    ASSERT_TRUE(answer.answered());
    EXPECT_EQ(where, (std::vector<QString>{"HDU 2 SCI, row 1, SEGMENT FUVA", "HDU 2 SCI, row 2, SEGMENT FUVB", "HDU 3"}));
    EXPECT_EQ(selected, "1");
    EXPECT_EQ(runs(), "--list -- " + file() + "\n--spectrum 2 -- " + file() + "\n");
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(get("QVIX/F.txt"), pointFile({{200, 2}}));
    EXPECT_EQ(get("QVIX/F.txt.~1~"), pointFile(Spectrum));
    EXPECT_EQ(form->state().store.LineCount, 1);
}

// Cancel, or closing the window while the list shows, imports nothing: the
// data file, its backups and the chart stay as they were.
TEST_F(Choice, CancelOrCloseImportsNothing) {
    for (const bool close : {false, true}) {
        std::filesystem::remove(root / "args");
        putDrive();
        start();
        const ChoiceAnswer answer(close ? ChoiceAnswer::Act([&](ui::SpectrumChoiceDialog&) { form->close(); })
                                        : ChoiceAnswer::cancel());
        QMetaObject::invokeMethod(form.get(), [&] { form->importFile(file()); }, Qt::QueuedConnection);
        settle();
        ASSERT_TRUE(answer.answered()) << close;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << close;
        EXPECT_EQ(runs(), "--list -- " + file() + "\n") << close;
        EXPECT_TRUE(reports().empty()) << close;
        EXPECT_EQ(get("QVIX/F.txt"), pointFile(Spectrum)) << close;
        EXPECT_FALSE(exists("QVIX/F.txt.~1~")) << close;
        EXPECT_EQ(form->state().store.LineCount, 4) << close;
    }
}

// The start-up's import: a file alone is listed and chosen from like a drop,
// as a file manager's "Open with" passes it; with --spectrum or --aperture it
// is imported at once, unasked.
TEST_F(Choice, TheCommandLineAsksOnlyWithoutASpectrumNamed) {
    put("QVIX/F.txt", "1 2\r\n");
    {
        const ChoiceAnswer answer(ChoiceAnswer::ok(2));
        EXPECT_EQ(ui::importIntoDataFile(only(file())), "");
        EXPECT_TRUE(answer.answered());
        EXPECT_EQ(get("QVIX/F.txt"), pointFile({{300, 3}}));
    }
    for (const ImportRequest& named : {ImportRequest{file(), std::nullopt, 2}, ImportRequest{file(), 7, std::nullopt}}) {
        std::filesystem::remove(root / "args");
        const ChoiceAnswer answer(ChoiceAnswer::cancel());
        ui::importIntoDataFile(named);
        settle();
        EXPECT_FALSE(answer.answered());
        EXPECT_EQ(runs().find("--list"), std::string::npos) << runs();
    }
    std::filesystem::remove(root / "args");
    const ChoiceAnswer answer(ChoiceAnswer::cancel());
    EXPECT_EQ(ui::importIntoDataFile(only(file())), std::nullopt);
    EXPECT_EQ(runs(), "--list -- " + file() + "\n");
}

// The most spectra qvix-import lists, in more bytes than any data file: all
// of them are shown, and the last can be chosen.
TEST_F(Choice, TheLongestListIsShownWhole) {
    standIn("printf ' %d 1\\r\\n' ${2:-0}",
            ListHeader + "; seq 10000 | awk '{printf \"%d\\tmultispec\\tHDU 2 SCI, row %d, ORDER %d\\tOBJECT\\t4096\\tAngstrom\\t3000.5\\t9000.25\\n\", $1, $1, $1}'");
    put("QVIX/F.txt", "1 2\r\n");
    int shown = 0;
    const ChoiceAnswer answer([&](ui::SpectrumChoiceDialog& d) {
        shown = d.list()->topLevelItemCount();
        ChoiceAnswer::ok(shown - 1)(d);
    });
    EXPECT_EQ(ui::importIntoDataFile(only(file())), "");
    EXPECT_EQ(shown, 10000);
    EXPECT_EQ(get("QVIX/F.txt"), pointFile({{10000, 1}}));
}

// A file of one spectrum is imported unasked, as the first, without a number.
TEST_F(Choice, OneSpectrumIsImportedWithoutAsking) {
    standIn("echo \"$*\" >>'" + in("args") + "'; printf ' 5 5\\r\\n'",
            "echo \"$*\" >>'" + in("args") + "'; " + ListHeader + "; printf '1\\t\\ttable\\t\\t1\\t\\t5\\t5\\n'");
    put("QVIX/F.txt", "1 2\r\n");
    const ChoiceAnswer answer(ChoiceAnswer::cancel());
    EXPECT_EQ(ui::importIntoDataFile(only(file())), "");
    EXPECT_FALSE(answer.answered());
    EXPECT_EQ(runs(), "--list -- " + file() + "\n-- " + file() + "\n");
    EXPECT_EQ(get("QVIX/F.txt"), pointFile({{5, 5}}));
}

// A list that cannot be read, that lists nothing, or whose run fails, is
// refused like an import and writes nothing; the import itself is never
// started. A refusal of the list shows the import's words.
TEST_F(Choice, AListThatFailsIsRefusedAndNothingImported) {
    put("QVIX/F.txt", "1 2\r\n");
    const std::pair<std::string, std::string> cases[] = {
        {ListHeader + "; printf '1\\t\\tHDU 1\\t\\t1\\t\\t500\\n'",
         "x1d.fits: could not be read: its import wrote something other than a list of spectra"},
        {"printf ' 5 5\\r\\n'", "x1d.fits: could not be read: its import wrote something other than a list of spectra"},
        {"exit 0", "x1d.fits: could not be read: its import wrote something other than a list of spectra"},
        {ListHeader, "x1d.fits: could not be read: its import listed no spectrum in it"},
        {"echo 'x1d.fits: the header of its HDU 2 has no end (no END card)' >&2; exit 1",
         "x1d.fits: the header of its HDU 2 has no end (no END card)"},
        {ListHeader + "; echo 'x1d.fits: no spectrum found in it' >&2; exit 1", "x1d.fits: no spectrum found in it"},
        {"kill -SEGV $$", "x1d.fits: could not be read: its import ended abnormally (Segmentation fault)"},
        {ListHeader + "; yes \"$(printf '1\\t\\tHDU 1\\t\\t1\\t\\t500\\t500')\" | head -c 6000000",
         "x1d.fits: could not be read: its import wrote more than a list of spectra holds"},
    };
    for (const auto& [list, message] : cases) {
        standIn("touch '" + in("imported") + "'; printf ' 5 5\\r\\n'", list);
        EXPECT_EQ(refusal(only(file())), message) << list;
    }
    EXPECT_FALSE(exists("imported"));
    expectNothingWritten("1 2\r\n");
}

}  // namespace
}  // namespace qvix::test
