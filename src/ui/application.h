#pragma once
// The application object: the one place where an error raised by an event
// handler is caught and reported, and the two message boxes of the program.

#include <QApplication>

#include <functional>
#include <string>

namespace qvix::ui {

class QvixApplication : public QApplication {
public:
    struct Report {
        enum class Kind { Error, Message, Question };
        Kind kind;
        std::string caption;
        std::string text;
        friend bool operator==(const Report&, const Report&) = default;
    };
    // Receives every report instead of the message boxes (tests record them).
    using Sink = std::function<void(const Report&)>;

    QvixApplication(int& argc, char** argv);
    ~QvixApplication() override;

    // The running application object, or nullptr.
    static QvixApplication* current();

    // Runs one piece of work. An exception it raises ends it and is shown by
    // the default error report; the program runs on. An allocation that fails
    // is reported as "Not enough memory", never in the C++ library's words.
    void runGuarded(const std::function<void()>& work);

    // Every event goes through runGuarded, so a failing handler ends there.
    bool notify(QObject* receiver, QEvent* event) override;

    // Modal, critical icon, one OK button; the message with its final ".".
    void showErrorReport(const std::string& message);
    // Modal, centred on the screen, no icon, the text unchanged, one "OK"
    // button that answers Enter and Esc.
    void showMessageDialog(const std::string& text);

    // Modal, a question icon, Yes and No (the default); whether Yes was
    // chosen. A sink takes the question in place of the box, answered No.
    bool askYesNo(const std::string& text);

    // An empty sink brings back the message boxes.
    void setReportSink(Sink sink) { sink_ = std::move(sink); }

    const std::string& title() const { return title_; }

private:
    void deliver(const Report& report);

    Sink sink_;
    std::string title_;
};

// The user's decimal separator for the display form; "." when it cannot be read.
std::string userDecimalSeparator();

}  // namespace qvix::ui
