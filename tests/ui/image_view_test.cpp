#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include <random>

#include "raster/bitmap.h"
#include "ui/image_view.h"

namespace {

std::vector<qvix::Rgb> randomPalette(std::mt19937& rng, int entries) {
    std::vector<qvix::Rgb> palette;
    for (int i = 0; i < entries; ++i)
        palette.push_back({std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng())});
    return palette;
}

// What the control shows is each pixel's own colour, at every depth, cut to the control.
TEST(ImageViewConversion, ShowsEveryPixelsColourAtEveryDepth) {
    std::mt19937 rng(7);
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        const std::vector<qvix::Rgb> palette = bits <= 8 ? randomPalette(rng, bits == 8 ? 200 : 1 << bits) : std::vector<qvix::Rgb>{};
        qvix::Bitmap b = qvix::Bitmap::make(13, 9, bits, palette);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 13; ++x) b.setPixel(x, y, b.encodeColor({std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng())}));
        const QImage img = qvix::ui::toQImage(b, 10, 20);
        ASSERT_EQ(img.size(), QSize(10, 9));
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 10; ++x) {
                const qvix::Rgb c = b.color(x, y);
                EXPECT_EQ(img.pixel(x, y), qRgb(c.r, c.g, c.b)) << x << "," << y;
            }
    }
}

// The shown pixels as 0xffRRGGBB: an image of colour indices never equals one
// of colours, whatever they show.
QImage rgb32(const QImage& shown) { return shown.convertToFormat(QImage::Format_RGB32); }

// The shown image follows the picture through drawing and reloads, whichever
// pixels change, at every depth: after each update it equals a full conversion.
TEST(ImageViewConversion, ShownCopyFollowsDrawingAndReloads) {
    std::mt19937 rng(11);
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        const std::vector<qvix::Rgb> palette = bits <= 8 ? randomPalette(rng, 1 << bits) : std::vector<qvix::Rgb>{};
        const std::uint32_t values = bits <= 8 ? (1u << bits) : 0xFFFFFFu;
        qvix::Bitmap shown = qvix::Bitmap::make(37, 11, bits, palette);
        qvix::ui::ShownBitmap view;
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(round);
            // Either a few pixels drawn, or a reload that differs in a few places.
            qvix::Bitmap fresh = qvix::Bitmap::decode(shown.encode());
            qvix::Bitmap& target = round % 2 ? fresh : shown;
            for (int k = 0; k < 5; ++k)
                target.setPixel(std::int32_t(rng() % 37), std::int32_t(rng() % 11), std::uint32_t(rng()) % values);
            if (round % 2) shown.replaceWith(std::move(fresh));
            EXPECT_EQ(rgb32(view.update(shown, 30, 20)), qvix::ui::toQImage(shown, 30, 20));
        }
        // Another picture of the same size is converted whole.
        qvix::Bitmap other = qvix::Bitmap::make(37, 11, bits, palette);
        other.setPixel(36, 10, 1);
        other.clearChanges();
        EXPECT_EQ(rgb32(view.update(other, 30, 20)), qvix::ui::toQImage(other, 30, 20));
    }
}

// The names of this process's threads.
std::string threadNames() {
    QStringList names;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/self/task/" + task + "/comm");
        if (comm.open(QIODevice::ReadOnly)) names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    return names.join(", ").toStdString();
}

// A chart-sized picture is painted by the window's own thread: a thread the
// toolkit starts to help it blend stays with the process and makes every
// sibling's start (a copy of the process) dearer.
TEST(ImageViewPaint, PaintsAChartSizedPictureOnItsOwnThread) {
    std::mt19937 rng(3);
    qvix::Picture picture;
    picture.bitmap = qvix::Bitmap::make(800, 480, 24, {});
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 800; x += 7) picture.bitmap->setPixel(x, y, std::uint32_t(rng()) & 0xFFFFFFu);
    qvix::ui::ImageView view(nullptr, &picture);
    view.resize(800, 480);
    const std::string before = threadNames();
    QImage painted(800, 480, QImage::Format_RGB32);
    view.render(&painted);
    EXPECT_EQ(threadNames(), before);
    EXPECT_EQ(painted, qvix::ui::toQImage(*picture.bitmap, 800, 480));
}

}  // namespace
