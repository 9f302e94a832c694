#pragma once
// The box that holds the data file while it is shown by an outside viewer.

#include <QFrame>

namespace qvix::ui {

class OleContainer : public QFrame {
    Q_OBJECT
public:
    explicit OleContainer(QWidget* parent);

    // Whether an object is held at the moment.
    bool holdsObject() const { return holdsObject_; }
    void setHoldsObject(bool on) { holdsObject_ = on; }

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool holdsObject_ = false;
};

}  // namespace qvix::ui
