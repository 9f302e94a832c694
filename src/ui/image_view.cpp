#include "ui/image_view.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qvix::ui {

namespace {

void bgrToRgb32Portable(const std::uint8_t* __restrict s, QRgb* __restrict d, int w) {
    for (int x = 0; x < w; ++x, s += 3) d[x] = qRgb(s[2], s[1], s[0]);
}

#if defined(__GNUC__) && defined(__x86_64__)
// Three bytes to four is one byte shuffle, which the x86-64 baseline lacks.
[[gnu::target("ssse3")]] void bgrToRgb32Ssse3(const std::uint8_t* __restrict s, QRgb* __restrict d, int w) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    int x = 0;
    // Each load takes 16 bytes for the 12 of four pixels: stop while the row still holds them.
    for (; x + 6 <= w; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_or_si128(_mm_shuffle_epi8(v, spread), opaque));
    }
    bgrToRgb32Portable(s + 3 * x, d + x, w - x);
}

void bgrToRgb32(const std::uint8_t* s, QRgb* d, int w) {
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3)
        bgrToRgb32Ssse3(s, d, w);
    else
        bgrToRgb32Portable(s, d, w);
}
#else
void bgrToRgb32(const std::uint8_t* s, QRgb* d, int w) { bgrToRgb32Portable(s, d, w); }
#endif

}  // namespace

QImage toQImage(const qvix::Bitmap& bmp, int width, int height) {
    const int w = std::clamp(bmp.width(), 0, width);
    const int h = std::clamp(bmp.height(), 0, height);
    QImage img(w, h, QImage::Format_RGB32);
    const int bits = bmp.bitCount();
    if (bits == 8) {
        // One look-up per pixel; an index past the colour table shows black.
        std::array<QRgb, 256> lut;
        for (std::size_t i = 0; i < lut.size(); ++i) {
            const qvix::Rgb c = bmp.colorOf(std::uint32_t(i));
            lut[i] = qRgb(c.r, c.g, c.b);
        }
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* __restrict s = bmp.row(y);
            auto* __restrict line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < w; ++x) line[x] = lut[s[x]];
        }
    } else if (bits == 24) {
        for (int y = 0; y < h; ++y) bgrToRgb32(bmp.row(y), reinterpret_cast<QRgb*>(img.scanLine(y)), w);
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
