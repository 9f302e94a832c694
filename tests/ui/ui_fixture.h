#pragma once
// A drive with a small known spectrum and a plain template, and the window
// started on it the way the program starts it.

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "raster/bitmap.h"
#include "support/temp_drive.h"
#include "textforms/textforms.h"
#include "ui/INTXT.h"
#include "ui/application.h"
#include "ui/image_view.h"

namespace qvix::ui {
// Readable reports in failure output.
inline void PrintTo(const QvixApplication::Report& r, std::ostream* os) {
    using Kind = QvixApplication::Report::Kind;
    *os << (r.kind == Kind::Error ? "Error" : r.kind == Kind::Message ? "Message" : "Question") << "[" << r.caption << "] \""
        << r.text << "\"";
}
}  // namespace qvix::ui

namespace qvix::test {

// Every report of the running tests, in place of the message boxes.
std::vector<qvix::ui::QvixApplication::Report>& recordedReports();

using Report = qvix::ui::QvixApplication::Report;
using Reports = std::vector<Report>;

inline qvix::ui::QvixApplication& app() { return *qvix::ui::QvixApplication::current(); }
inline Report errorReport(const std::string& text) { return {Report::Kind::Error, app().title(), text}; }
inline Report messageReport(const std::string& text) { return {Report::Kind::Message, app().title(), text}; }

// Points in the program's point form, CR LF line ends.
inline std::string pointFile(const std::vector<std::pair<double, double>>& points) {
    std::string out;
    for (auto [w, i] : points) out += fixedForm(w) + "   " + fixedForm(i) + "\r\n";
    return out;
}

inline const Rgb TemplateGrey{200, 200, 200};
inline const Rgb Blue{0, 0, 255};

class FormTest : public TempDrive {
protected:
    // 350..1050 gives x ticks 300..1100 on columns 40..784; the points land on
    // columns 86, 133, 412 and 738 and the largest intensity is the last one.
    const std::vector<std::pair<double, double>> Spectrum{{350, 10}, {400, 50}, {700, 30}, {1050, 100}};

    void SetUp() override {
        TempDrive::SetUp();
        recordedReports().clear();
    }
    void TearDown() override {
        form.reset();
        TempDrive::TearDown();
    }

    void putSpectrum(const std::vector<std::pair<double, double>>& points) { put("QVIX/F.txt", pointFile(points)); }
    void putTemplate() {
        Bitmap bmp = Bitmap::make(800, 480, 24);
        const std::uint32_t grey = bmp.encodeColor(TemplateGrey);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 800; ++x) bmp.setPixel(x, y, grey);
        put("QVIX/initialBMP.bmp", bmp.encode());
    }
    // Stand-ins for the sibling programs. Each first copies the files it would
    // consume, as they are when it starts, to seen-<name> beside the QVIX
    // folder, then logs its name and arguments to started.log there.
    void putSiblings() {
        const std::string r = root.string();
        for (const char* name : {"VELDRAN.exe", "HAVO.EXE"}) {
            const std::string rel = std::string("QVIX/") + name;
            put(rel, "#!/bin/sh\n"
                     "for f in F.txt CCCC.TXT xxxx.bmp; do\n"
                     "  if [ -f \"${0%/*}/$f\" ]; then cp \"${0%/*}/$f\" '" + r + "/seen-'\"$f\"; fi\n"
                     "done\n"
                     "printf '%s|%s\\n' \"${0##*/}\" \"$*\" >> '" + r + "/started.log'\n");
            ::chmod((root / rel).c_str(), 0755);
        }
    }
    void putDrive() {
        putSpectrum(Spectrum);
        putTemplate();
    }

    void start() {
        form.reset();
        form = TForm1::create(app());
        form->show();
        settle();
    }
    static void settle() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    void probe(int x, int y, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(form->Image1, button, Qt::NoModifier, QPoint(x, y));
        settle();
    }
    void press(QPushButton* button) {
        button->click();
        settle();
    }
    std::string caption(const char* name) {
        return form->findChild<QWidget*>(name)->property("text").toString().toStdString();
    }

    // Pixels where the picture in memory differs from the working image file.
    std::set<std::pair<int, int>> differenceFromWorkingImage() {
        const Bitmap saved = Bitmap::decode(get("QVIX/initialBMPX.bmp"));
        const Bitmap& shown = *form->state().picture.bitmap;
        std::set<std::pair<int, int>> diff;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (!(shown.color(x, y) == saved.color(x, y))) diff.insert({x, y});
        return diff;
    }

    // The log of the stand-ins: they run detached, so wait a bounded time for
    // its first line.
    std::string started() {
        for (int i = 0; i < 200 && get("started.log").find('\n') == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return get("started.log");
    }
    // A file as the stand-in found it when it started (read after started()).
    std::string seen(const std::string& name) { return get("seen-" + name); }
    void expectNothingStarted() {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(exists("started.log")) << get("started.log");
    }

    const std::vector<Report>& reports() { return recordedReports(); }

    std::unique_ptr<TForm1> form;
};

}  // namespace qvix::test
