#pragma once
// The main window Form1.

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "run/run_state.h"
#include "run/start_up.h"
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

    // The window on the state of a run: the start-up's, or one made afresh.
    TForm1(std::unique_ptr<qvix::RunState> state, std::string decimalSeparator);
    ~TForm1() override;

    // Creates the window on the state the start-up hands back. An error that
    // ended the start-up is reported through the application's guarded call
    // before the window is first shown; the window then shows what was done.
    static std::unique_ptr<TForm1> create(qvix::ui::QvixApplication& app, qvix::StartUp startUp);
    // The same on a start-up begun now, with the user's decimal separator.
    static std::unique_ptr<TForm1> create(qvix::ui::QvixApplication& app);

    qvix::RunState& state() { return *state_; }

    // The decimal separator of the display form (re-read on a locale change).
    void setDecimalSeparator(std::string sep) { decimalSeparator_ = std::move(sep); }
    const std::string& decimalSeparator() const { return decimalSeparator_; }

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

    std::unique_ptr<qvix::RunState> state_;  // never null
    std::string decimalSeparator_;
    std::vector<qvix::ViewCopy> viewCopies_;  // copies handed to viewers, removed at the end
};
