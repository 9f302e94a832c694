#include <gtest/gtest.h>

#include <random>

#include "platform/bitmap.h"
#include "ui/image_view.h"

namespace {

// What the control shows is each pixel's own colour, at every depth, cut to the control.
TEST(ImageViewConversion, ShowsEveryPixelsColourAtEveryDepth) {
    std::mt19937 rng(7);
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        std::vector<qvix::Rgb> palette;
        if (bits <= 8)
            for (int i = 0; i < (bits == 8 ? 200 : 1 << bits); ++i)
                palette.push_back({std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng())});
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

}  // namespace
