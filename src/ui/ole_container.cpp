/*
 * Draws a sunken frame that takes keyboard focus and turns a double click into a signal, accepting
 * the event.
 */
#include "ui/ole_container.h"

#include <QMouseEvent>

namespace qvix::ui {

OleContainer::OleContainer(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
}

void OleContainer::mouseDoubleClickEvent(QMouseEvent* event) {
    emit doubleClicked();
    event->accept();
}

}  // namespace qvix::ui
