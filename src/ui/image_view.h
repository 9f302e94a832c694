#pragma once
// The image control: shows a picture's bitmap unscaled from its top-left
// corner, clipped to the control, and reports mouse presses in bitmap pixels.

#include <QImage>
#include <array>
#include <cstdint>
#include <QWidget>

#include "raster/bitmap.h"
#include "raster/canvas.h"

namespace qvix::ui {

// The part of `bmp` that fits into `width` x `height`, for showing only.
QImage toQImage(const qvix::Bitmap& bmp, int width, int height);

// The part of a bitmap that fits into `width` x `height`, as shown: its own
// rows where the toolkit reads their format (24 bits, 8-bit indices), so
// nothing is copied; otherwise a copy that follows the bitmap, update()
// converting what the bitmap recorded as changed since the last update (all
// of it for another picture or another size). update() takes the changes.
class ShownBitmap {
public:
    const QImage& update(qvix::Bitmap& bmp, int width, int height);
    // The identity of the picture last shown, 0 before the first.
    std::uint64_t identity() const { return identity_; }

private:
    QImage image_;
    std::uint64_t identity_ = 0;
    std::array<QRgb, 256> lut_{};
};

class ImageView : public QWidget {
    Q_OBJECT
public:
    // `picture` outlives the control; it is read on every paint, which takes
    // its bitmap's record of changed pixels.
    ImageView(QWidget* parent, qvix::Picture* picture);

    // What the control shows now: the visible part of the picture's bitmap,
    // or a null image when there is none (the window background shows).
    QImage shownImage() const;

    // Asks for a paint of the pixels the bitmap recorded as changed since the
    // last paint, or of the whole control for another picture (or none).
    void updateChanged();

signals:
    // Any mouse button going down, at the pointer's pixel.
    void pressed(int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The bitmap to show, or null when there is nothing to show.
    qvix::Bitmap* shownBitmap() const;

    qvix::Picture* picture_;
    ShownBitmap shown_;
};

}  // namespace qvix::ui
