#pragma once
// A drive with a small known spectrum and a plain template, and the window
// started on it the way the program starts it.

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <memory>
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

namespace qvix::test {

std::vector<qvix::ui::QvixApplication::Report>& recordedReports();

using Report = qvix::ui::QvixApplication::Report;

inline Report errorReport(const std::string& text) {
    return {Report::Kind::Error, qvix::ui::QvixApplication::current()->title(), text};
}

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
    // Stand-ins for the sibling programs that log how they were started.
    void putSiblings() {
        for (const char* name : {"VELDRAN.exe", "HAVO.EXE"}) {
            put(std::string("QVIX/") + name, "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> \"$(dirname \"$0\")/started.log\"\n");
            std::filesystem::permissions(root / "QVIX" / name, std::filesystem::perms::owner_all);
        }
    }
    void putDrive() {
        putSpectrum(Spectrum);
        putTemplate();
    }

    void start() {
        form = TForm1::create(*qvix::ui::QvixApplication::current());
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
        const Bitmap& shown = *form->picture.bitmap;
        std::set<std::pair<int, int>> diff;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (!(shown.color(x, y) == saved.color(x, y))) diff.insert({x, y});
        return diff;
    }

    // The started.log of the stand-ins, once it has appeared (they run detached).
    std::string startedLog() {
        for (int i = 0; i < 100 && !exists("QVIX/started.log"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return get("QVIX/started.log");
    }

    const std::vector<Report>& reports() { return recordedReports(); }

    std::unique_ptr<TForm1> form;
};

}  // namespace qvix::test
