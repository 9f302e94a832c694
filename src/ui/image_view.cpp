#include "ui/image_view.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace qvix::ui {

QImage toQImage(const qvix::Bitmap& bmp, int width, int height) {
    const int w = std::clamp(bmp.width(), 0, width);
    const int h = std::clamp(bmp.height(), 0, height);
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const qvix::Rgb c = bmp.color(x, y);
            line[x] = qRgb(c.r, c.g, c.b);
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
