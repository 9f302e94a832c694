#include "ui/INTXT.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPalette>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <utility>

#include "handoff/handoff.h"
#include "base/errors.h"
#include "system/launch.h"
#include "textforms/textforms.h"
#include "ui/application.h"
#include "ui/first_run_question.h"
#include "ui/image_view.h"
#include "ui/import_process.h"
#include "ui/ole_container.h"
#include "ui/spectrum_choice.h"

namespace {

constexpr int StaticTextHeight = 17;

QPushButton* makeButton(QWidget* parent, const char* name, const char* text, QRect geometry) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(geometry);
    return b;
}

QLineEdit* makeEdit(QWidget* parent, const char* name, const char* text, QRect geometry) {
    auto* e = new QLineEdit(QString::fromUtf8(text), parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(geometry);
    return e;
}

QLabel* makeStaticText(QWidget* parent, const char* name, const char* text, QRect geometry) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setTextFormat(Qt::PlainText);
    // Opaque like every other control, so a later one covers a long caption.
    l->setAutoFillBackground(true);
    // The designer's width fitted its caption in the original font; the
    // substitute font has its own, so the caption decides from the start.
    l->setGeometry(geometry);
    l->setFixedHeight(StaticTextHeight);
    l->adjustSize();
    return l;
}

// A static text sizes itself to its caption, growing to the right.
void setCaption(QLabel* label, const std::string& caption) {
    label->setText(QString::fromStdString(caption));
    label->adjustSize();
}

}  // namespace

QSize TForm1::clientSizeFor(const QMargins& frame) {
    if (frame.isNull()) return {FramelessClientWidth, FramelessClientHeight};
    return {std::max(1, OuterWidth - frame.left() - frame.right()),
            std::max(1, OuterHeight - frame.top() - frame.bottom())};
}

TForm1::TForm1(std::unique_ptr<qvix::RunState> state, std::string decimalSeparator)
    : state_(std::move(state)), decimalSeparator_(std::move(decimalSeparator)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));

    // The designer's font where it is installed; otherwise a narrow face, so
    // that the longest read-out still ends before the control beside it (the
    // usual fallback is a third wider and runs under it).
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans Narrow")});
    font.setPixelSize(11);
    setFont(font);

    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setAutoFillBackground(true);

    // Created in tab order; a later control lies above an earlier one.
    Image1 = new qvix::ui::ImageView(this, &state_->picture);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(8, 48, 800, 480);
    Edit1 = makeEdit(this, "Edit1", "", {40, 544, 425, 21});
    Button1 = makeButton(this, "Button1", "ADD TEXT", {488, 544, 97, 25});
    StaticText1 = makeStaticText(this, "StaticText1", "WAVE LENGTH", {40, 584, 83, 17});
    StaticText2 = makeStaticText(this, "StaticText2", "NUMBER OF LINE IN FILE", {232, 584, 134, 17});
    Button2 = makeButton(this, "Button2", "REBUILD GRAPH FROM L1 TO L2", {616, 544, 201, 25});
    Button3 = makeButton(this, "Button3", "SET REBUILD START b1", {464, 584, 161, 25});
    Button4 = makeButton(this, "Button4", "SET REBUILD END b2", {736, 584, 161, 25});
    StaticText3 = makeStaticText(this, "StaticText3", "StaticText3", {648, 584, 58, 17});
    StaticText4 = makeStaticText(this, "StaticText4", "StaticText4", {856, 456, 58, 17});
    Button5 = makeButton(this, "Button5", "GO ON", {832, 224, 57, 49});
    QPalette menuText = Button5->palette();
    menuText.setColor(QPalette::ButtonText, QApplication::palette("QMenu").color(QPalette::WindowText));
    Button5->setPalette(menuText);
    Button6 = makeButton(this, "Button6", "HELP", {824, 64, 73, 25});
    OleContainer1 = new qvix::ui::OleContainer(this);
    OleContainer1->setObjectName(QStringLiteral("OleContainer1"));
    OleContainer1->setGeometry(824, 120, 89, 73);
    Button7 = makeButton(this, "Button7", "Edit data", {840, 136, 57, 49});
    Button8 = makeButton(this, "Button8", "REWRITE DATA - RED SHIFT", {816, 360, 169, 49});
    Edit2 = makeEdit(this, "Edit2", "Z(Red Shift)", {824, 304, 137, 21});

    QWidget* tabOrder[] = {Edit1,   Button1,       Button2, Button3, Button4, Button5,
                           Button6, OleContainer1, Button7, Button8, Edit2};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // Handlers run from a posted call rather than inside the control's own
    // event code: an error then unwinds only through the application's event
    // dispatch, which reports it, and never through a half-finished click.
    // Clicks made while a handler blocks are all queued; once one of them has
    // closed the window the others do nothing.
    connect(Image1, &qvix::ui::ImageView::pressed, this, whileOpen(&TForm1::CL), Qt::QueuedConnection);
    connect(Button1, &QPushButton::clicked, this, whileOpen(&TForm1::Button1Click), Qt::QueuedConnection);
    connect(Button2, &QPushButton::clicked, this, whileOpen(&TForm1::Button2Click), Qt::QueuedConnection);
    connect(Button3, &QPushButton::clicked, this, whileOpen(&TForm1::Button3Click), Qt::QueuedConnection);
    connect(Button4, &QPushButton::clicked, this, whileOpen(&TForm1::Button4Click), Qt::QueuedConnection);
    connect(Button5, &QPushButton::clicked, this, whileOpen(&TForm1::Button5Click), Qt::QueuedConnection);
    connect(Button6, &QPushButton::clicked, this, whileOpen(&TForm1::Button6Click), Qt::QueuedConnection);
    connect(Button7, &QPushButton::clicked, this, whileOpen(&TForm1::Button7Click), Qt::QueuedConnection);
    connect(Button8, &QPushButton::clicked, this, whileOpen(&TForm1::Button8Click), Qt::QueuedConnection);
    connect(OleContainer1, &qvix::ui::OleContainer::doubleClicked, this, whileOpen(&TForm1::OleContainer1DblClick),
            Qt::QueuedConnection);

    setAcceptDrops(true);
    move(OuterLeft, OuterTop);
    setFixedSize(clientSizeFor({}));
}

TForm1::~TForm1() = default;

std::unique_ptr<TForm1> TForm1::create(qvix::ui::QvixApplication& app, qvix::StartUp startUp) {
    qvix::StartUp::Finished done = startUp.finish();
    std::unique_ptr<TForm1> form(new TForm1(std::move(done.state), startUp.decimalSeparator()));
    if (done.error) app.runGuarded([&] { std::rethrow_exception(done.error); });
    // A newcomer's drive C: holds no QVIX folder yet: after the start-up's
    // report the window offers to make one, and opens on its chart.
    if (qvix::ui::offerFirstRunFolder(app)) app.runGuarded([&] { form->reopenDataFile(); });
    return form;
}

std::unique_ptr<TForm1> TForm1::create(qvix::ui::QvixApplication& app) {
    return create(app, qvix::StartUp(qvix::ui::userDecimalSeparator()));
}

void TForm1::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) setDecimalSeparator(qvix::ui::userDecimalSeparator());
    QWidget::changeEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
    closed_ = true;
    // Closing the window writes nothing: a running import is ended.
    if (import_) import_->cancel();
    for (auto* choice : findChildren<qvix::ui::SpectrumChoiceDialog*>()) choice->reject();
    QWidget::closeEvent(event);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fitOuterSize();
}

void TForm1::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    fitOuterSize();
}

// The frame margins are known only once the window manager has framed the
// window; keep the outer size at 1010 x 647 from then on.
void TForm1::fitOuterSize() {
    if (!isVisible()) return;
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    const QSize client = clientSizeFor(frame);
    if (client != size()) setFixedSize(client);
}

// Every paint comes after the handler that asked for it has ended, however it
// ended, so the handlers that draw ask first: the image then shows whatever
// the picture holds when they are done.

void TForm1::CL(int X, int Y) {
    qvix::RunState& s = *state_;
    qvix::ChartState& chart = s.chart;
    chart.ProbeWave = qvix::waveAtColumn(chart, X);
    s.CurrentLine = qvix::lineAtColumn(chart, X);
    setCaption(StaticText1, "WAVE LENGTH=" + qvix::displayForm(chart.ProbeWave, decimalSeparator_));
    setCaption(StaticText2, "NUMBER OF LINE IN FILE=" + qvix::decimalForm(s.CurrentLine));

    // Only the reload can fail, and it leaves the picture as it was: so the
    // image asks after the drawing, for the pixels that changed.
    s.picture.loadFromFile(qvix::WorkingImagePath);
    qvix::Bitmap& bmp = *s.picture.bitmap;
    qvix::Canvas& canvas = s.picture.canvas;
    canvas.setPenColor({0, 0, 255});
    const QPoint ends[] = {{X + 30, Y}, {X - 30, Y}, {X, Y + 30}, {X, Y - 30}};
    for (const QPoint& end : ends) {
        canvas.moveTo(X, Y);
        canvas.lineTo(bmp, end.x(), end.y());
    }
    Image1->updateChanged();
}

void TForm1::Button1Click() {
    qvix::Picture& picture = state_->picture;
    // Before the template was ever loaded there is no picture to label or save.
    if (!picture.bitmap) return;
    Image1->update();
    picture.canvas.textOut(*picture.bitmap, 50, 12, Edit1->text().toStdString());
    picture.bitmap->save(qvix::WorkingImagePath);
}

void TForm1::Button2Click() {
    qvix::rebuildRange(state_->store, state_->b1, state_->b2);
    qvix::startProgram(qvix::GraphBuilderCommand);
    close();
}

// Line 0 (no probe yet) names no line of the file, so it is not taken.
void TForm1::Button3Click() {
    if (state_->CurrentLine == 0) return;
    state_->b1 = state_->CurrentLine;
    setCaption(StaticText3, qvix::decimalForm(state_->b1));
}

void TForm1::Button4Click() {
    if (state_->CurrentLine == 0) return;
    state_->b2 = state_->CurrentLine;
    setCaption(StaticText4, qvix::decimalForm(state_->b2));
}

void TForm1::Button5Click() {
    qvix::exportChart(state_->picture, state_->chart, state_->ExportMark);
    qvix::startProgram(qvix::NextProgramCommand);
    close();
}

void TForm1::Button6Click() {
    // The help file goes to wine's help viewer, or the desktop's viewer for
    // its type; whatever goes wrong there (no file, no viewer) is the
    // viewer's to say, not ours.
    qvix::openHelpFile("c:\\QVIX\\ORBELIN.hlp");
}

void TForm1::Button7Click() {
    OleContainer1->show();
    // The viewer is given a private copy, so nothing it does reaches F.txt.
    qvix::ViewCopy copy = qvix::ViewCopy::make("c:\\QVIX\\F.txt");
    OleContainer1->setHoldsObject(true);
    OleContainer1->setFocus();
    const bool shown = qvix::openWithDesktop(copy.path());
    // The window's only thread waits, as it did while the object was shown.
    QThread::msleep(500);
    // The object is let go of without saving. The viewer may still be reading
    // the copy, so its file lasts until the program ends.
    viewCopies_.push_back(std::move(copy));
    OleContainer1->setHoldsObject(false);
    OleContainer1->hide();
    if (!shown) throw qvix::QvixError("OLE error 80040154");  // class not registered
}

std::string TForm1::droppedFile(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().size() != 1) return {};
    const QUrl url = data->urls().front();
    if (!url.isLocalFile() || !(url.host().isEmpty() || url.host() == QLatin1String("localhost"))) return {};
    // The name's bytes from the address's own escapes: a name that is not
    // UTF-8 does not survive the way through text.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

// Any one local file is taken, so that what cannot be imported (a folder, a
// named pipe) is refused with the reason rather than silently.
void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (!importing_ && !droppedFile(event->mimeData()).empty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const std::string path = droppedFile(event->mimeData());
    if (path.empty() || importing_) return;
    event->acceptProposedAction();
    // Run as a handler, like a click, so that an error is reported after the
    // drop has been answered.
    QMetaObject::invokeMethod(
        this, [this, path] { if (!closed_ && !importing_) importFile(path); }, Qt::QueuedConnection);
}

void TForm1::importFile(const std::string& localPath) {
    // From the list to the chart, the other handlers and drops wait.
    const QScopedValueRollback busy(importing_, true);
    // Each run is the one the window's close ends; once the window has
    // closed, no run starts and none gives output, so nothing is written.
    const qvix::ui::RunImport run = [this](qvix::ui::ImportRun& r) -> std::optional<qvix::ui::ImportRun::Output> {
        if (closed_) return std::nullopt;
        const QScopedValueRollback running(import_, &r);
        std::optional<qvix::ui::ImportRun::Output> output = r.exec();
        if (closed_) return std::nullopt;
        return output;
    };
    const std::optional<std::string> notice =
        qvix::ui::importIntoDataFile({localPath, std::nullopt, std::nullopt}, this, decimalSeparator_, run);
    if (!notice || closed_) return;
    if (!notice->empty())
        if (auto* app = qvix::ui::QvixApplication::current()) app->showMessageDialog(*notice);
    state_->CurrentLine = 0;
    setCaption(StaticText1, "WAVE LENGTH");
    setCaption(StaticText2, "NUMBER OF LINE IN FILE");
    setCaption(StaticText3, "StaticText3");
    setCaption(StaticText4, "StaticText4");
    reopenDataFile();
}

void TForm1::reopenDataFile() {
    Image1->update();
    startAfresh();
    qvix::StartUp::AUTO_OPEN(*state_, decimalSeparator_);
}

// DRAW_CHART sets the x calibration (AxisX0, AxisX1 and the tick labels) only
// where it draws a tick, and leaves every other value it does not reach as it
// finds it. So a chart built after another starts from what a start-up has,
// or a probe and GO ON would read the earlier chart's calibration. Built on
// the heap: the state is some 300 KB.
void TForm1::startAfresh() { *state_ = std::move(*std::make_unique<qvix::RunState>()); }

void TForm1::OleContainer1DblClick() {
    if (!OleContainer1->holdsObject()) throw qvix::QvixError("Operation not allowed on an empty OLE container");
}

void TForm1::Button8Click() {
    if (!qvix::rewriteRedshift(Edit2->text().toStdString(), state_->store)) {
        if (auto* app = qvix::ui::QvixApplication::current()) app->showMessageDialog("ERROR DATA Z, Red Shift");
        return;
    }
    qvix::startProgram(qvix::GraphBuilderCommand);
    close();
}
