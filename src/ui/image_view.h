#pragma once
// The image control: shows a picture's bitmap unscaled from its top-left
// corner, clipped to the control, and reports mouse presses in bitmap pixels.

#include <QImage>
#include <QWidget>

#include "platform/bitmap.h"
#include "platform/canvas.h"

namespace qvix::ui {

// The part of `bmp` that fits into `width` x `height`, for showing only.
QImage toQImage(const qvix::Bitmap& bmp, int width, int height);

class ImageView : public QWidget {
    Q_OBJECT
public:
    // `picture` outlives the control; it is read on every paint.
    ImageView(QWidget* parent, const qvix::Picture* picture);

    // What the control shows now: the visible part of the picture's bitmap,
    // or a null image when there is none (the window background shows).
    QImage shownImage() const;

signals:
    // Any mouse button going down, at the pointer's pixel.
    void pressed(int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    const qvix::Picture* picture_;
};

}  // namespace qvix::ui
