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
#include "raster/canvas.h"
#include "system/view_copy.h"

class QFrame;
class QLabel;
class QMimeData;
class QLineEdit;
class QPushButton;

namespace qvix::ui {
class ImageView;
class ImportRun;
class OleContainer;
class QvixApplication;
}  // namespace qvix::ui

// The state of one run of the program, apart from its controls.
struct RunState {
    qvix::SpectrumStore store;
    qvix::ChartState chart;
    qvix::Picture picture;  // shown in Image1
    std::int32_t b1 = 0, b2 = 0;
    std::int32_t CurrentLine = 0;
    double MaxInten = 0;
    std::int32_t ExportMark = 0;
};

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

    ~TForm1() override;

    // AUTO_OPEN touches no control, so the start-up begins it as a job on a
    // thread of its own before the toolkit is set up and the window is built.
    // Worth to the user: the first frame on a 10000-point spectrum comes 3 to
    // 6.5 ms sooner (about 44 against 50 ms, the bare Qt window 29 to 35 ms)
    // than with AUTO_OPEN run after the toolkit's set-up (bench/user_felt.py).
    struct StartUpJob {
        std::unique_ptr<RunState> state = std::make_unique<RunState>();
        std::string decimalSeparator;
        std::exception_ptr error;
        std::jthread worker;  // last, so that it is joined before the state goes
    };
    static std::unique_ptr<StartUpJob> beginStartUp();

    // Creates the window and finishes the start-up through the application's
    // guarded call: it waits for the job, so that an error there is reported
    // before the window is first shown.
    static std::unique_ptr<TForm1> create(qvix::ui::QvixApplication& app, std::unique_ptr<StartUpJob> job);
    static std::unique_ptr<TForm1> create(qvix::ui::QvixApplication& app) { return create(app, beginStartUp()); }

    // The decimal separator of the display form (re-read on a locale change).
    void setDecimalSeparator(std::string sep) { decimalSeparator_ = std::move(sep); }
    const std::string& decimalSeparator() const { return decimalSeparator_; }

private:
    std::unique_ptr<RunState> ownState_;  // taken over from the start-up job once it is done

public:
    // The state of the run.
    qvix::SpectrumStore& store;
    qvix::ChartState& chart;
    qvix::Picture& picture;  // shown in Image1
    std::int32_t& b1;
    std::int32_t& b2;
    std::int32_t& CurrentLine;
    double& MaxInten;
    std::int32_t& ExportMark;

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
    // Imports a spectrum file into the data file through qvix-import, then
    // builds the chart anew as the start-up does: read-outs, range ends and
    // current line as then. Of a file that holds several spectra, the user
    // chooses one from their list first; a cancelled choice imports nothing.
    // The other handlers do nothing meanwhile.
    void importFile(const std::string& localPath);

public:
    // The local path of the one local file a drop carries, as the bytes of its
    // name (which need not be UTF-8), or an empty string.
    static std::string droppedFile(const QMimeData* data);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // The controls on the state of a start-up job, which create() takes over.
    TForm1(RunState& state, std::string decimalSeparator);
    // The start-up handler: reads the data and draws the first chart.
    static void AUTO_OPEN(RunState& s, const std::string& decimalSeparator);
    // The state of the run as freshly constructed, as AUTO_OPEN finds it at
    // start-up: a chart drawn anew keeps nothing of the one before.
    void startAfresh();
    // The chart drawn anew from the data file as it is now.
    void reopenDataFile();
    void fitOuterSize();
    // The handler as a queued call's target that does nothing once the window
    // has closed, nor while an import runs (its progress dialog keeps the
    // user's input from the window only once it shows).
    template <class... Args>
    auto whileOpen(void (TForm1::*handler)(Args...)) {
        return [this, handler](Args... args) {
            if (!closed_ && !importing_) (this->*handler)(args...);
        };
    }

    // Set when the window closes, by a hand-off or through the frame: the run
    // is over, and calls still queued behind the close must not write a file
    // or start a program.
    bool closed_ = false;
    qvix::ui::ImportRun* import_ = nullptr;  // while a run of qvix-import goes on
    bool importing_ = false;                  // from an import's start to its chart, the choice included

    std::string decimalSeparator_ = ".";
    std::vector<qvix::ViewCopy> viewCopies_;  // copies handed to viewers, removed at the end
};
