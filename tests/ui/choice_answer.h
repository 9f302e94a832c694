#pragma once
// Answers the spectrum choice dialog as a user would, once it shows: it is
// modal, so the test hands over what to do before the import starts.

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <utility>

#include "ui/spectrum_choice.h"

namespace qvix::test {

class ChoiceAnswer {
public:
    using Act = std::function<void(ui::SpectrumChoiceDialog&)>;
    // Looks for the dialog every 10 ms for as long as this object lives.
    explicit ChoiceAnswer(Act act) : act_(std::move(act)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<ui::SpectrumChoiceDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) return;
            timer_.stop();
            answered_ = true;
            act_(*dialog);
        });
        timer_.start(10);
    }
    bool answered() const { return answered_; }

    // The user's answers.
    static Act ok(int row = 0) {
        return [row](ui::SpectrumChoiceDialog& d) {
            d.list()->setCurrentItem(d.list()->topLevelItem(row));
            button(d, QDialogButtonBox::Ok)->click();
        };
    }
    static Act cancel() {
        return [](ui::SpectrumChoiceDialog& d) { button(d, QDialogButtonBox::Cancel)->click(); };
    }
    static QPushButton* button(ui::SpectrumChoiceDialog& d, QDialogButtonBox::StandardButton which) {
        return d.findChild<QDialogButtonBox*>()->button(which);
    }

private:
    Act act_;
    QTimer timer_;
    bool answered_ = false;
};

}  // namespace qvix::test
