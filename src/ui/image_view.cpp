#include "ui/image_view.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace qvix::ui {

QImage toQImage(const qvix::Bitmap& bmp, int width, int height) {
    const int w = std::clamp(bmp.width(), 0, width);
    const int h = std::clamp(bmp.height(), 0, height);
    QImage img(w, h, QImage::Format_RGB32);
    const int bits = bmp.bitCount();
    if (bits <= 8) {
        // One look-up per pixel; an index past the colour table shows black.
        std::array<QRgb, 256> lut;
        for (std::size_t i = 0; i < lut.size(); ++i) {
            const qvix::Rgb c = bmp.colorOf(std::uint32_t(i));
            lut[i] = qRgb(c.r, c.g, c.b);
        }
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < w; ++x) line[x] = lut[bmp.pixel(x, y) & 0xFF];
        }
    } else if (bits == 24) {
        // The raw value is already 0xRRGGBB.
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < w; ++x) line[x] = 0xFF000000u | (bmp.pixel(x, y) & 0xFFFFFFu);
        }
    } else {
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const qvix::Rgb c = bmp.color(x, y);
                line[x] = qRgb(c.r, c.g, c.b);
            }
        }
    }
    return img;
}

ImageView::ImageView(QWidget* parent, const qvix::Picture* picture) : QWidget(parent), picture_(picture) {}

QImage ImageView::shownImage() const {
    if (!picture_ || !picture_->bitmap || picture_->bitmap->empty()) return {};
    return toQImage(*picture_->bitmap, width(), height());
}

void ImageView::paintEvent(QPaintEvent*) {
    const QImage img = shownImage();
    if (img.isNull()) return;
    QPainter p(this);
    p.drawImage(0, 0, img);
}

void ImageView::mousePressEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    emit pressed(int(std::floor(pos.x())), int(std::floor(pos.y())));
    event->accept();
}

}  // namespace qvix::ui
