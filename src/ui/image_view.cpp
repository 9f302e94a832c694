#include "ui/image_view.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace qvix::ui {

namespace {

// BMP's blue, green, red to the shown 0xffRRGGBB.
void bgrToRgb32(const std::uint8_t* __restrict s, QRgb* __restrict d, int w) {
    for (int x = 0; x < w; ++x, s += 3) d[x] = qRgb(s[2], s[1], s[0]);
}

// The shown colour of each 8-bit index; an index past the colour table shows black.
void colourTable(const qvix::Bitmap& bmp, std::array<QRgb, 256>& lut) {
    for (std::size_t i = 0; i < lut.size(); ++i) {
        const qvix::Rgb c = bmp.colorOf(std::uint32_t(i));
        lut[i] = qRgb(c.r, c.g, c.b);
    }
}

// Converts `bmp` into `img` (of at most its size): every pixel, or only those
// the bitmap recorded as changed.
void convert(const qvix::Bitmap& bmp, QImage& img, const std::array<QRgb, 256>& lut, bool onlyChanged) {
    const int w = img.width(), bits = bmp.bitCount();
    uchar* const base = img.bits();
    const qsizetype perLine = img.bytesPerLine();
    for (int y = 0; y < img.height(); ++y) {
        int lo = 0, hi = w;
        if (onlyChanged) {
            lo = std::max(bmp.changed(y).lo, 0);
            hi = std::min(bmp.changed(y).hi, w);
            if (lo >= hi) continue;
        }
        auto* __restrict line = reinterpret_cast<QRgb*>(base + y * perLine);
        if (bits == 8) {
            const std::uint8_t* __restrict s = bmp.row(y);
            for (int x = lo; x < hi; ++x) line[x] = lut[s[x]];
        } else if (bits == 24) {
            bgrToRgb32(bmp.row(y) + 3 * lo, line + lo, hi - lo);
        } else {
            for (int x = lo; x < hi; ++x) {
                const qvix::Rgb c = bmp.color(x, y);
                line[x] = qRgb(c.r, c.g, c.b);
            }
        }
    }
}

}  // namespace

QImage toQImage(const qvix::Bitmap& bmp, int width, int height) {
    QImage img(std::clamp(bmp.width(), 0, width), std::clamp(bmp.height(), 0, height), QImage::Format_RGB32);
    std::array<QRgb, 256> lut{};
    if (bmp.bitCount() == 8) colourTable(bmp, lut);
    convert(bmp, img, lut, false);
    return img;
}

const QImage& ShownBitmap::update(qvix::Bitmap& bmp, int width, int height) {
    const QSize size(std::clamp(bmp.width(), 0, width), std::clamp(bmp.height(), 0, height));
    const int bits = bmp.bitCount();
    // A picture keeps its colour table for as long as it keeps its identity.
    const bool another = identity_ != bmp.identity() || image_.size() != size;
    if (another && bits == 8) colourTable(bmp, lut_);
    identity_ = bmp.identity();
    if (bits == 24 || bits == 8) {
        // The rows move with a reload; the image is made anew over them, which copies nothing.
        if (another || image_.constBits() != bmp.row(0)) {
            image_ = QImage(bmp.row(0), size.width(), size.height(), qsizetype(bmp.stride()),
                            bits == 24 ? QImage::Format_BGR888 : QImage::Format_Indexed8);
            if (bits == 8) image_.setColorTable(QList<QRgb>(lut_.begin(), lut_.end()));
        }
    } else if (another) {
        if (image_.size() != size || image_.format() != QImage::Format_RGB32) image_ = QImage(size, QImage::Format_RGB32);
        convert(bmp, image_, lut_, false);
    } else {
        convert(bmp, image_, lut_, true);
    }
    bmp.clearChanges();
    return image_;
}

ImageView::ImageView(QWidget* parent, qvix::Picture* picture) : QWidget(parent), picture_(picture) {}

qvix::Bitmap* ImageView::shownBitmap() const {
    if (!picture_ || !picture_->bitmap || picture_->bitmap->empty()) return nullptr;
    return &*picture_->bitmap;
}

QImage ImageView::shownImage() const {
    const qvix::Bitmap* bmp = shownBitmap();
    return bmp ? toQImage(*bmp, width(), height()) : QImage();
}

void ImageView::updateChanged() {
    const qvix::Bitmap* bmp = shownBitmap();
    if (!bmp || bmp->identity() != shown_.identity()) {
        update();
        return;
    }
    QRect changed;
    for (int y = 0, rows = std::min(bmp->height(), height()); y < rows; ++y) {
        const qvix::ChangedSpan& c = bmp->changed(y);
        if (c.lo < c.hi) changed |= QRect(c.lo, y, c.hi - c.lo, 1);
    }
    if (!changed.isEmpty()) update(changed);
}

void ImageView::paintEvent(QPaintEvent* event) {
    qvix::Bitmap* bmp = shownBitmap();
    if (!bmp) return;
    const QImage& img = shown_.update(*bmp, width(), height());
    QPainter p(this);
    const QRect r = event->rect() & img.rect();
    // In bands of rows: a call with more rows than a band hands its blend to
    // a pool of threads that then stay with the process.
    constexpr int Band = 64;
    for (int y = r.top(); y <= r.bottom(); y += Band) {
        const QRect band(r.left(), y, r.width(), std::min(Band, r.bottom() + 1 - y));
        p.drawImage(band.topLeft(), img, band);
    }
}

void ImageView::mousePressEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    emit pressed(int(std::floor(pos.x())), int(std::floor(pos.y())));
    event->accept();
}

}  // namespace qvix::ui
