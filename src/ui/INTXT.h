#pragma once
// The main window Form1 and the state of one run of the program.

#include <QWidget>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "chart/chart.h"
#include "data/spectrum.h"
#include "platform/canvas.h"
#include "platform/view_copy.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qvix::ui {
class ImageView;
class OleContainer;
class QvixApplication;
}  // namespace qvix::ui

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Outer size of the window, frame included, and the client size used when
    // the window system reports no frame (a 4-pixel border and a 19-pixel
    // caption bar, as on the desktop the tool chain came from).
    static constexpr int OuterLeft = 2, OuterTop = 49, OuterWidth = 1010, OuterHeight = 647;
    static constexpr int FramelessClientWidth = 1002, FramelessClientHeight = 620;
    // The client size that gives the outer size for the frame margins reported.
    static QSize clientSizeFor(const QMargins& frame);

    TForm1();
    ~TForm1() override;

    // Creates the window and runs AUTO_OPEN through the application's guarded
    // call, so an error there is reported before the window is first shown.
    // Its file work touches no control, so it runs beside the building of the
    // controls, and create waits for it before it reports or returns.
    static std::unique_ptr<TForm1> create(qvix::ui::QvixApplication& app);

    // The decimal separator of the display form (re-read on a locale change).
    void setDecimalSeparator(std::string sep) { decimalSeparator_ = std::move(sep); }
    const std::string& decimalSeparator() const { return decimalSeparator_; }

    // The state of the run.
    qvix::SpectrumStore store;
    qvix::ChartState chart;
    qvix::Picture image1;  // the picture shown in Image1
    std::int32_t b1 = 0, b2 = 0;
    std::int32_t CurrentLine = 0;
    double MaxInten = 0;
    std::int32_t ExportMark = 0;

    // Controls, named as in the designer.
    qvix::ui::ImageView* Image1;
    QLineEdit* Edit1;
    QPushButton* Button1;
    QLabel* StaticText1;
    QLabel* StaticText2;
    QPushButton* Button2;
    QPushButton* Button3;
    QPushButton* Button4;
    QLabel* StaticText3;
    QLabel* StaticText4;
    QPushButton* Button5;
    QPushButton* Button6;
    qvix::ui::OleContainer* OleContainer1;
    QPushButton* Button7;
    QPushButton* Button8;
    QLineEdit* Edit2;

public slots:
    void AUTO_OPEN();
    void CL(int X, int Y);
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();
    void OleContainer1DblClick();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    explicit TForm1(bool openBeside);
    // AUTO_OPEN but for asking Image1 to repaint: reads the data, draws the chart.
    void openFiles();
    void showImage();
    void fitOuterSize();

    std::string decimalSeparator_ = ".";
    std::vector<qvix::ViewCopy> viewCopies_;  // copies handed to viewers, removed at the end
    // The start-up's file work while the controls are built, and how it ended.
    // Last, so that it is joined before the state it works on goes.
    std::exception_ptr openingError_;
    std::jthread opening_;
};
