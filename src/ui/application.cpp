/*
 * Catches standard exceptions thrown during event handling and turns them, like messages and
 * questions, into modal boxes. Events pass through notify into runGuarded, which keeps the
 * failure's text and reports it once the catch clause is left. Errors and messages then meet in
 * deliver. When sink_ is set, deliver and askYesNo hand it a Report and open no box.
 */
#include "ui/application.h"

#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

#include <exception>
#include <new>
#include <optional>
#include <stdexcept>

#include "base/reports.h"

namespace qvix::ui {

namespace {
QvixApplication* running = nullptr;
}

QvixApplication::QvixApplication(int& argc, char** argv) : QApplication(argc, argv) {
    title_ = applicationTitle(applicationFilePath().toStdString());
    running = this;
}

QvixApplication::~QvixApplication() {
    // With a second instance constructed later, destroying the first must not clear the pointer to
    // the second.
    if (running == this) running = nullptr;
}

QvixApplication* QvixApplication::current() { return running; }

void QvixApplication::runGuarded(const std::function<void()>& work) {
    std::optional<std::string> failure;
    try {
        work();
    } catch (const std::bad_alloc&) {
        // This type and std::length_error both derive from std::exception, so their clauses must
        // precede the general one, or what() would be shown instead.
        failure = "Not enough memory";
    } catch (const std::length_error&) {
        // A size no allocation can hold: the same failure in the user's eyes.
        failure = "Not enough memory";
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // The report runs a nested event loop; do that outside the handler block.
    if (failure) showErrorReport(*failure);
}

bool QvixApplication::notify(QObject* receiver, QEvent* event) {
    // Stays false when the receiver throws, so Qt sees the event as not handled.
    bool result = false;
    runGuarded([&] { result = QApplication::notify(receiver, event); });
    return result;
}

void QvixApplication::showErrorReport(const std::string& message) {
    deliver({Report::Kind::Error, title_, errorReportText(message)});
}

void QvixApplication::showMessageDialog(const std::string& text) {
    deliver({Report::Kind::Message, title_, text});
}

bool QvixApplication::askYesNo(const std::string& text) {
    if (sink_) {
        sink_({Report::Kind::Question, title_, text});
        // A sink cannot answer, so the question counts as No.
        return false;
    }
    QMessageBox box(QMessageBox::Question, QString::fromStdString(title_), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.setDefaultButton(QMessageBox::No);
    // Escape, closing the box and a plain Enter all give No; only a deliberate Yes returns true.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void QvixApplication::deliver(const Report& report) {
    if (sink_) {
        sink_(report);
        return;
    }
    const bool error = report.kind == Report::Kind::Error;
    // No parent: the box belongs to the application and is centred on the screen.
    QMessageBox box(error ? QMessageBox::Critical : QMessageBox::NoIcon, QString::fromStdString(report.caption),
                    QString::fromStdString(report.text), QMessageBox::NoButton);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton* ok = error ? box.addButton(QMessageBox::Ok) : box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

std::string userDecimalSeparator() {
    const QString sep = QLocale::system().decimalPoint();
    // displayForm takes the separator as UTF-8, which toStdString yields; it may be several bytes
    // long.
    if (sep.isEmpty()) return ".";
    return sep.toStdString();
}

}  // namespace qvix::ui
