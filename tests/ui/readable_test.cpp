#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include "textforms/textforms.h"
#include "ui_fixture.h"

namespace qvix::test {
namespace {

class Readable : public FormTest {};

// Where a control's text is drawn, in the window's coordinates, as wide as
// its font makes it.
QRect textRect(QWidget* w, const QString& text) {
    const QFontMetrics fm(w->font());
    const int width = fm.horizontalAdvance(text);
    if (qobject_cast<QLabel*>(w)) return {w->pos(), QSize(width, fm.height())};
    QRect content;
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = text;
        content = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
    } else {
        // The frame and the line edit's own margin of 2 on each side.
        const int frame = w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 2;
        content = w->rect().adjusted(frame, 0, -frame, 0);
    }
    QRect r(0, 0, width, fm.height());
    r.moveCenter(content.center());
    if (qobject_cast<QLineEdit*>(w)) r.moveLeft(content.left());
    return r.translated(w->pos());
}

QString textOf(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QPushButton*>(w)) return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    return {};
}

// Every caption and read-out at its longest (a 15-digit wavelength with a sign
// and a three-digit exponent, five-digit line numbers) lies within its own
// control and under no control that is drawn above it.
TEST_F(Readable, EveryTextFitsItsControlAndNothingCoversIt) {
    putDrive();
    start();
    const std::pair<const char*, std::string> longest[] = {
        {"StaticText1", "WAVE LENGTH=" + displayForm(-1.23456789012346E-308)},
        {"StaticText2", "NUMBER OF LINE IN FILE=" + decimalForm(10000)},
        {"StaticText3", decimalForm(10000)},
        {"StaticText4", decimalForm(10000)},
    };
    for (const auto& [name, text] : longest) {
        auto* label = form->findChild<QLabel*>(name);
        ASSERT_NE(label, nullptr) << name;
        label->setText(QString::fromStdString(text));
        label->adjustSize();
    }
    settle();

    const QList<QWidget*> controls = form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    int checked = 0;
    for (qsizetype i = 0; i < controls.size(); ++i) {
        QWidget* w = controls[i];
        const QString text = textOf(w);
        if (text.isEmpty()) continue;
        ++checked;
        const std::string name = w->objectName().toStdString() + " \"" + text.toStdString() + "\"";
        const QRect r = textRect(w, text);
        EXPECT_TRUE(w->geometry().contains(r)) << name << " is clipped: text " << r.width() << "x" << r.height()
                                               << " in a control of " << w->width() << "x" << w->height();
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            if (!controls[j]->isVisible()) continue;
            EXPECT_FALSE(r.intersects(controls[j]->geometry()))
                << name << " runs under " << controls[j]->objectName().toStdString();
        }
    }
    EXPECT_EQ(checked, 13);  // Edit1 starts empty
}

}  // namespace
}  // namespace qvix::test
