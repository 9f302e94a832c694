#include "raster/canvas.h"

#include <algorithm>

#include "raster/font.h"

namespace qvix {

namespace {

using i64 = std::int64_t;
// Products of two 33-bit distances: the clip arithmetic of a line spanning the
// whole 32-bit range needs more than 64 bits.
__extension__ typedef __int128 i128;

i64 abs64(i64 v) { return v < 0 ? -v : v; }

// Fills the half-open box [l, r) x [t, b), clipped to the picture.
void fillRect(Bitmap& bmp, i64 l, i64 t, i64 r, i64 b, std::uint32_t raw) {
    l = std::max<i64>(l, 0);
    t = std::max<i64>(t, 0);
    r = std::min<i64>(r, bmp.width());
    b = std::min<i64>(b, bmp.height());
    if (l >= r) return;  // no columns: nothing in any of the rows
    for (i64 y = t; y < b; ++y) bmp.fillSpan(std::int32_t(y), std::int32_t(l), std::int32_t(r), raw);
}

// Pixel i (0 <= i < dM) of a line sits `off(i)` steps along its minor axis,
// off(i) = floor((2*i*dm + bias) / (2*dM)). This is the first i whose offset
// reaches k, or dM when none does.
i128 firstPixelAtOffset(i128 k, i64 dm, i64 dM, i64 bias) {
    if (k <= 0) return 0;
    if (dm == 0) return dM;
    i128 num = 2 * k * i128(dM) - bias;  // > 0 since bias <= dM
    i128 den = 2 * i128(dm);
    return (num + den - 1) / den;
}

// Bresenham from (x0, y0) up to, not including, (x1, y1). The line is clipped
// to the picture in its own parameter, so only the pixels inside are visited
// and they are exactly those the whole line would colour. Halfway cases go to
// the pixel above (flat lines) or to the left (steep lines), whichever way the
// line is drawn.
void drawLine(Bitmap& bmp, i64 x0, i64 y0, i64 x1, i64 y1, std::uint32_t raw) {
    if (bmp.empty()) return;
    const i64 dx = x1 - x0, dy = y1 - y0;
    if (dx == 0 && dy == 0) return;
    const bool xMajor = abs64(dx) > abs64(dy);
    const i64 major0 = xMajor ? x0 : y0, minor0 = xMajor ? y0 : x0;
    const i64 majorDelta = xMajor ? dx : dy, minorDelta = xMajor ? dy : dx;
    const i64 majorLimit = xMajor ? bmp.width() : bmp.height();
    const i64 minorLimit = xMajor ? bmp.height() : bmp.width();
    const i64 sM = majorDelta > 0 ? 1 : -1, sm = minorDelta >= 0 ? 1 : -1;
    const i64 dM = abs64(majorDelta), dm = abs64(minorDelta);
    // Rounding a half down moves toward the smaller minor coordinate when the
    // line runs toward larger ones, and up when it runs the other way.
    const i64 bias = sm > 0 ? dM - 1 : dM;

    // Steps whose major coordinate lies in the picture.
    i128 lo = 0, hi = dM - 1;
    if (sM > 0) {
        lo = std::max<i128>(lo, -major0);
        hi = std::min<i128>(hi, majorLimit - 1 - major0);
    } else {
        lo = std::max<i128>(lo, major0 - (majorLimit - 1));
        hi = std::min<i128>(hi, major0);
    }
    // Steps whose minor coordinate lies in the picture (the offset never falls).
    const i64 offLo = sm > 0 ? -minor0 : minor0 - (minorLimit - 1);
    const i64 offHi = sm > 0 ? minorLimit - 1 - minor0 : minor0;
    if (offHi < 0) return;
    lo = std::max(lo, firstPixelAtOffset(offLo, dm, dM, bias));
    hi = std::min(hi, firstPixelAtOffset(i128(offHi) + 1, dm, dM, bias) - 1);
    if (lo > hi) return;

    const i64 twoM = 2 * dM, twoMinor = 2 * dm;
    const i128 num = 2 * lo * dm + bias;
    i64 off = i64(num / twoM), rem = i64(num % twoM);
    const i64 W = bmp.width(), H = bmp.height();
    for (i64 i = i64(lo); i <= i64(hi); ++i) {
        const i64 M = major0 + sM * i, m = minor0 + sm * off;
        const i64 x = xMajor ? M : m, y = xMajor ? m : M;
        if (x >= 0 && x < W && y >= 0 && y < H) bmp.setPixel(std::int32_t(x), std::int32_t(y), raw);
        rem += twoMinor;
        if (rem >= twoM) {
            rem -= twoM;
            ++off;
        }
    }
}

}  // namespace

void Canvas::reset() {
    pen_ = Rgb{0, 0, 0};
    brush_ = Rgb{255, 255, 255};
    font_ = Rgb{0, 0, 0};  // window-text colour
    penX_ = penY_ = 0;
}

void Canvas::moveTo(std::int32_t x, std::int32_t y) {
    penX_ = x;
    penY_ = y;
}

void Canvas::lineTo(Bitmap& bmp, std::int32_t x, std::int32_t y) {
    if (!bmp.empty()) drawLine(bmp, penX_, penY_, x, y, bmp.encodeColor(pen_));
    penX_ = x;
    penY_ = y;
}

void Canvas::rectangle(Bitmap& bmp, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    if (bmp.empty()) return;
    const i64 l = std::min(x1, x2), r = std::max(x1, x2);
    const i64 t = std::min(y1, y2), b = std::max(y1, y2);
    if (l == r || t == b) return;
    fillRect(bmp, l + 1, t + 1, r - 1, b - 1, bmp.encodeColor(brush_));
    const std::uint32_t pen = bmp.encodeColor(pen_);
    fillRect(bmp, l, t, r, t + 1, pen);
    fillRect(bmp, l, b - 1, r, b, pen);
    fillRect(bmp, l, t, l + 1, b, pen);
    fillRect(bmp, r - 1, t, r, b, pen);
}

void Canvas::textOut(Bitmap& bmp, std::int32_t x, std::int32_t y, std::string_view text) {
    if (bmp.empty() || text.empty()) return;
    CanvasFont& font = CanvasFont::instance();
    const std::u32string cps = decodeUtf8(text);
    const i64 boxL = x, boxT = y;
    const i64 boxR = boxL + font.textWidth(cps), boxB = boxT + font.cellHeight();
    fillRect(bmp, boxL, boxT, boxR, boxB, bmp.encodeColor(brush_));
    if (!font.hasFace()) return;

    // Ink is kept inside the box, so glyph overhangs never spill past what
    // textWidth and textHeight promise.
    const i64 clipL = std::max<i64>(boxL, 0), clipT = std::max<i64>(boxT, 0);
    const i64 clipR = std::min<i64>(boxR, bmp.width()), clipB = std::min<i64>(boxB, bmp.height());
    if (clipL >= clipR || clipT >= clipB) return;
    const std::uint32_t ink = bmp.encodeColor(font_);
    const i64 baseline = boxT + font.ascender();
    i64 penX = boxL;
    for (char32_t cp : cps) {
        if (penX >= clipR + 64) break;  // no glyph reaches this far back
        const Glyph& g = font.glyph(cp);
        const i64 gx = penX + g.left, gy = baseline - g.top;
        penX += g.advance;
        if (gx + g.width <= clipL || gx >= clipR || gy + g.rows <= clipT || gy >= clipB) continue;
        for (int r = 0; r < g.rows; ++r) {
            const i64 py = gy + r;
            if (py < clipT || py >= clipB) continue;
            for (int c = 0; c < g.width; ++c) {
                const i64 px = gx + c;
                if (px < clipL || px >= clipR || !g.inked(c, r)) continue;
                bmp.setPixel(std::int32_t(px), std::int32_t(py), ink);
            }
        }
    }
}

}  // namespace qvix
