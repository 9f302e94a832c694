/*
 * Draws with a Canvas on small in-memory bitmaps and reads the raw pixels back to check lines,
 * clipping, rectangles, colours and text. The usual path is to fill a bitmap with one background
 * value, reset a canvas, draw, and compare the result with an expected set of coordinates. That
 * set comes from an independent line walker, from the same drawing shifted onto a larger picture,
 * or is written out by hand where walking would take billions of steps. Comparing whole sets
 * catches stray pixels as well as absent ones.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "raster/canvas.h"
#include "raster/font.h"

namespace qvix {
namespace {

using Point = std::pair<std::int64_t, std::int64_t>;
using PixelSet = std::set<Point>;

constexpr Rgb kRed{255, 0, 0};
constexpr std::uint32_t kBackground24 = 0x00A0B0;  // a colour nothing draws with

// The raw value is what the bitmap stores, not an Rgb: a palette index at 8 bits, a packed colour
// at 24.
Bitmap filled(std::int32_t w, std::int32_t h, int bits, std::uint32_t raw, std::vector<Rgb> palette = {}) {
    Bitmap b = Bitmap::make(w, h, bits, std::move(palette));
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) b.setPixel(x, y, raw);
    return b;
}

// Compares stored values, so on an indexed bitmap two entries that look alike still count as
// different.
PixelSet pixelsWith(const Bitmap& b, std::uint32_t raw) {
    PixelSet s;
    for (std::int32_t y = 0; y < b.height(); ++y)
        for (std::int32_t x = 0; x < b.width(); ++x)
            if (b.pixel(x, y) == raw) s.insert({x, y});
    return s;
}

// Finds everything that was drawn, whatever its colour, as long as no drawing uses the background
// value itself.
PixelSet pixelsNot(const Bitmap& b, std::uint32_t raw) {
    PixelSet s;
    for (std::int32_t y = 0; y < b.height(); ++y)
        for (std::int32_t x = 0; x < b.width(); ++x)
            if (b.pixel(x, y) != raw) s.insert({x, y});
    return s;
}

// Textbook midpoint Bresenham, end pixel left out. A line passing exactly
// halfway between two pixels takes the upper one (flat lines) or the left one
// (steep lines), whichever way it runs.
PixelSet referenceLine(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    PixelSet s;
    // The distances are 64-bit because two 32-bit coordinates can lie almost 2^32 apart, and the
    // error terms below double them.
    std::int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
    std::int64_t sx = x1 >= x0 ? 1 : -1, sy = y1 >= y0 ? 1 : -1;
    std::int64_t x = x0, y = y0;
    // An exact diagonal goes to the other branch. There dx equals dy, so d starts at dy, is
    // positive on each pass and returns to dy, which makes x move at every step. A zero-length
    // line also goes there and gives an empty set.
    if (dx > dy) {
        std::int64_t d = 2 * dy - dx;
        for (std::int64_t i = 0; i < dx; ++i) {
            s.insert({x, y});
            // d is zero exactly at a halfway point. Going down, the step then waits, and going up
            // it is taken at once, so both directions use the upper pixel. From (0,0) to (2,1) d
            // starts at 0 and y stays, giving (0,0) and (1,0). From (2,1) back to (0,0) y steps at
            // once, giving (2,1) and (1,0).
            if (sy > 0 ? d > 0 : d >= 0) y += sy, d -= 2 * dx;
            d += 2 * dy, x += sx;
        }
    } else {
        std::int64_t d = 2 * dx - dy;
        for (std::int64_t i = 0; i < dy; ++i) {
            s.insert({x, y});
            // The same tie rule with the axes swapped: moving right waits at zero and moving left
            // steps, so the left pixel wins both ways.
            if (sx > 0 ? d > 0 : d >= 0) x += sx, d -= 2 * dy;
            d += 2 * dx, y += sy;
        }
    }
    return s;
}

// Cuts an unclipped reference line down to the pixels a w by h picture can hold.
PixelSet inside(const PixelSet& s, std::int64_t w, std::int64_t h) {
    PixelSet r;
    for (auto [x, y] : s)
        if (x >= 0 && x < w && y >= 0 && y < h) r.insert({x, y});
    return r;
}

// Each call gets a new bitmap and a new canvas, so no pen position carries over between lines. The
// pen is the black one that reset gives, which differs from the background.
PixelSet drawLine(std::int32_t w, std::int32_t h, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                  std::int32_t y1) {
    Bitmap b = filled(w, h, 24, kBackground24);
    Canvas c;
    c.reset();
    c.moveTo(x0, y0);
    c.lineTo(b, x1, y1);
    return pixelsNot(b, kBackground24);
}

// ---- lines ----------------------------------------------------------------

TEST(CanvasLine, EveryDirectionMatchesBresenhamWithoutEndPixel) {
    // All endpoints within 7 of the centre: every octant, both diagonals, the
    // axes, halfway cases, one-pixel and zero-length lines.
    for (int ex = -7; ex <= 7; ++ex) {
        for (int ey = -7; ey <= 7; ++ey) {
            SCOPED_TRACE(testing::Message() << "to offset (" << ex << ", " << ey << ")");
            // Endpoints run from 3 to 17 on a 21 pixel square, so clipping plays no part here.
            PixelSet got = drawLine(21, 21, 10, 10, 10 + ex, 10 + ey);
            EXPECT_EQ(got, referenceLine(10, 10, 10 + ex, 10 + ey));
            EXPECT_EQ(got.count({10 + ex, 10 + ey}), 0u);
            // A line has one pixel per step along its longer axis: an offset of (7, 3) gives 7
            // pixels, and (0, 0) gives none.
            EXPECT_EQ(got.size(), size_t(std::max(std::abs(ex), std::abs(ey))));
        }
    }
}

TEST(CanvasLine, HalfwayCasesDoNotDependOnDirection) {
    EXPECT_EQ(drawLine(5, 5, 0, 0, 2, 1), (PixelSet{{0, 0}, {1, 0}}));
    EXPECT_EQ(drawLine(5, 5, 2, 1, 0, 0), (PixelSet{{2, 1}, {1, 0}}));
    EXPECT_EQ(drawLine(5, 5, 0, 0, 1, 2), (PixelSet{{0, 0}, {0, 1}}));
    EXPECT_EQ(drawLine(5, 5, 1, 2, 0, 0), (PixelSet{{1, 2}, {0, 1}}));
    // A line and its reverse differ only in which end is left out.
    for (int ex = -6; ex <= 6; ++ex) {
        for (int ey = -6; ey <= 6; ++ey) {
            PixelSet ab = drawLine(15, 15, 7, 7, 7 + ex, 7 + ey);
            PixelSet ba = drawLine(15, 15, 7 + ex, 7 + ey, 7, 7);
            // Each set gets back the end pixel its own direction left out, after which the two
            // must be equal. A zero-length line draws nothing either way, so both sets stay empty.
            if (ex != 0 || ey != 0) ab.insert({7 + ex, 7 + ey}), ba.insert({7, 7});
            EXPECT_EQ(ab, ba) << ex << ", " << ey;
        }
    }
}

TEST(CanvasLine, PenMovesToTheEndEvenWhenNothingIsDrawn) {
    Bitmap b = filled(12, 12, 24, kBackground24);
    Canvas c;
    c.reset();
    c.setPenColor(kRed);
    c.moveTo(1, 1);
    c.lineTo(b, 1, 1);  // zero length
    c.lineTo(b, 8, 3);
    c.lineTo(b, 4, 10);
    Bitmap empty;
    // The pen is now at (20, 20), outside the 12 by 12 picture, so the next line starts off the
    // picture and enters it.
    c.lineTo(empty, 20, 20);  // no picture: only the pen moves
    c.lineTo(b, 9, 9);
    PixelSet want = referenceLine(1, 1, 8, 3);
    // Each reference line omits its end pixel, but the following line starts there, so the joints
    // are covered. The last line's reference is trimmed because it begins outside.
    for (auto& s : {referenceLine(8, 3, 4, 10), inside(referenceLine(20, 20, 9, 9), 12, 12)}) want.insert(s.begin(), s.end());
    EXPECT_EQ(pixelsNot(b, kBackground24), want);
    // Together with the check above, this shows that the path is complete, that nothing else
    // changed, and that all of it has the pen colour.
    EXPECT_EQ(pixelsWith(b, b.encodeColor(kRed)), want);
}

// ---- clipping -------------------------------------------------------------

TEST(CanvasClip, EdgeLinesMatchTheSameLineOnALargerPicture) {
    // The margin of 40 exceeds the farthest overshoot, 30 to the left and 26 past the last column,
    // so none of the lines is clipped on the larger picture.
    constexpr std::int32_t w = 13, h = 9, off = 40;
    // The values lie far outside, just outside, on and between the edges. Pairing all 49 points
    // with each other covers lines that miss, touch, enter, leave and cross the picture.
    const std::vector<std::int32_t> xs{-30, -1, 0, 5, w - 1, w, w + 25};
    const std::vector<std::int32_t> ys{-22, -1, 0, 4, h - 1, h, h + 17};
    std::vector<Point> pts;
    for (auto x : xs)
        for (auto y : ys) pts.push_back({x, y});
    for (auto [x0, y0] : pts) {
        for (auto [x1, y1] : pts) {
            PixelSet small = drawLine(w, h, std::int32_t(x0), std::int32_t(y0), std::int32_t(x1), std::int32_t(y1));
            PixelSet big = drawLine(w + 2 * off, h + 2 * off, std::int32_t(x0 + off), std::int32_t(y0 + off),
                                    std::int32_t(x1 + off), std::int32_t(y1 + off));
            // The part of the large picture under the small one, moved back to the small one's
            // coordinates.
            PixelSet window;
            for (auto [x, y] : big)
                if (x >= off && x < off + w && y >= off && y < off + h) window.insert({x - off, y - off});
            ASSERT_EQ(small, window) << "(" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ")";
        }
    }
}

// Clipping must not restart the line at the picture edge: a rounded entry point with a new error
// term would shift later steps. The visible pixels therefore have to be those of the full,
// unclipped walk.
TEST(CanvasClip, FarLinesGiveTheUnclippedPixels) {
    struct Case {
        std::int32_t x0, y0, x1, y1;
    };
    // The longest of these takes about 200,000 reference steps, which is still quick to walk.
    const Case cases[] = {
        {-335, 5, 20, 7},         {-335, 200, 5000, -3000}, {100000, -7, -99999, 12}, {3, -40000, 9, 50000},
        {-9000, -9000, 9000, 9001}, {250, 3, -250, 11},       {-5, 17, 30, -4},        {7, 100, 6, -100},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.x0 << "," << k.y0 << " - " << k.x1 << "," << k.y1);
        EXPECT_EQ(drawLine(16, 12, k.x0, k.y0, k.x1, k.y1), inside(referenceLine(k.x0, k.y0, k.x1, k.y1), 16, 12));
    }
}

TEST(CanvasClip, LinesAcrossTheWhole32BitRange) {
    constexpr std::int32_t w = 16, h = 12, lo = INT32_MIN, hi = INT32_MAX;
    // Walking 2^32 steps is too slow for the reference, so the expected pixels are written out by
    // hand from the geometry of each line.
    PixelSet row3, col6, diag, anti, row1;
    for (std::int64_t x = 0; x < w; ++x) row3.insert({x, 3}), row1.insert({x, 1});
    for (std::int64_t y = 0; y < h; ++y) col6.insert({6, y});
    for (std::int64_t k = 0; k < h; ++k) diag.insert({k, k});
    for (std::int64_t x = 0; x <= 4; ++x) anti.insert({x, 4 - x});

    EXPECT_EQ(drawLine(w, h, lo, 3, hi, 3), row3);
    EXPECT_EQ(drawLine(w, h, hi, 3, lo, 3), row3);
    EXPECT_EQ(drawLine(w, h, 6, lo, 6, hi), col6);
    EXPECT_EQ(drawLine(w, h, lo, lo, hi, hi), diag);
    EXPECT_EQ(drawLine(w, h, hi, hi, lo, lo), diag);
    // At the start lo + 5 + hi is 4, and at the end hi + 4 - hi is 4. Both distances are 2^32 - 6,
    // so the line is an exact diagonal through (0,4) and (4,0).
    EXPECT_EQ(drawLine(w, h, lo + 5, hi, hi, 4 - hi), anti);  // x + y = 4 all along
    EXPECT_EQ(drawLine(w, h, lo, lo, hi, lo), PixelSet{});
    EXPECT_EQ(drawLine(w, h, lo, hi, hi, lo), PixelSet{});  // x + y = -1: misses the picture
    // Two rows over 2^32 columns: the first step down comes at x = -2^30, the
    // second at x = 2^30, so the picture sees row 1 only.
    EXPECT_EQ(drawLine(w, h, lo, 0, hi, 2), row1);
    // One column over 2^32 rows, both ways: the step falls between rows -1 and 0.
    PixelSet col7;
    for (std::int64_t y = 0; y < h; ++y) col7.insert({7, y});
    EXPECT_EQ(drawLine(w, h, 6, lo, 7, hi), col7);
    EXPECT_EQ(drawLine(w, h, 7, hi, 6, lo), col7);
    // Ending on the picture: the end pixel is still left out.
    PixelSet toEnd = row3;
    // The end pixel is (15, 3), so 15 of the row's 16 pixels remain.
    toEnd.erase({w - 1, 3});
    EXPECT_EQ(drawLine(w, h, lo, 3, w - 1, 3), toEnd);
}

// ---- rectangles -----------------------------------------------------------

TEST(CanvasRectangle, OutlineLeavesOutRightColumnAndBottomRowInsideIsBrush) {
    // The corners may come in any order. The larger x and y are exclusive, the border is one pixel
    // of pen, and the interior is filled with the brush.
    struct Case {
        std::int32_t x1, y1, x2, y2;
    };
    const Case cases[] = {
        {2, 3, 9, 8},   {9, 8, 2, 3},     {9, 3, 2, 8},      {2, 8, 9, 3},         // corners in any order
        {4, 4, 5, 9},   {4, 4, 6, 6},     {4, 4, 4, 9},      {3, 7, 10, 7},        // thin and empty
        {-1, -1, 13, 11}, {0, 0, 12, 10}, {-5, 2, 6, 30},    {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
        {INT32_MIN, 4, 6, INT32_MAX}, {11, 9, INT32_MAX, INT32_MAX}, {12, 0, 40, 10},
    };
    constexpr std::int32_t w = 12, h = 10;
    for (int bits : {24, 8}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << bits << " bpp: " << k.x1 << "," << k.y1 << " - " << k.x2 << "," << k.y2);
            // At 8 bits the background is a raw index. Pen and brush values come from encodeColor
            // below, so one check serves both depths.
            const std::uint32_t bg = bits == 24 ? kBackground24 : 77;
            Bitmap b = filled(w, h, bits, bg);
            Canvas c;
            c.reset();
            c.setPenColor(kRed);
            c.rectangle(b, k.x1, k.y1, k.x2, k.y2);
            // Inclusive edges after sorting: corners (2,3) and (9,8) give columns 2 to 8 and rows
            // 3 to 7. Equal x values of 4 give l = 4 and r = 3, which no pixel satisfies, so
            // nothing may be drawn. A width of one makes l equal r and the whole column pen.
            const std::int64_t l = std::min(k.x1, k.x2), r = std::max(k.x1, k.x2) - std::int64_t(1);
            const std::int64_t t = std::min(k.y1, k.y2), bo = std::max(k.y1, k.y2) - std::int64_t(1);
            const std::uint32_t pen = b.encodeColor(kRed), brush = b.encodeColor({255, 255, 255});
            for (std::int32_t y = 0; y < h; ++y) {
                for (std::int32_t x = 0; x < w; ++x) {
                    std::uint32_t want = bg;
                    if (x >= l && x <= r && y >= t && y <= bo)
                        want = (x == l || x == r || y == t || y == bo) ? pen : brush;
                    ASSERT_EQ(b.pixel(x, y), want) << "at " << x << "," << y;
                }
            }
        }
    }
}

// ---- colours --------------------------------------------------------------

TEST(CanvasColour, BluePenOnAnIndexedPictureTakesTheNearestEntry) {
    // No exact blue: entry 2 is nearest to (0, 0, 255).
    const std::vector<Rgb> palette{{0, 0, 0}, {255, 255, 255}, {40, 40, 200}, {0, 128, 255}};
    // In squared distance entry 2 is 6225 away from pure blue, and the next best, entry 3, is
    // 16384 away. The background is entry 1.
    Bitmap b = filled(40, 40, 8, 1, palette);
    Canvas c;
    c.reset();
    c.setPenColor({0, 0, 255});
    // The canvas keeps the exact colour asked for; the nearest entry matters only when drawing on
    // a bitmap.
    EXPECT_EQ(c.penColor(), (Rgb{0, 0, 255}));
    // Arms of 30 pixels from (20, 20) run off the 40 pixel picture, so the omitted end pixels lie
    // outside and the cross reaches all four edges.
    for (auto [dx, dy] : {Point{30, 0}, Point{-30, 0}, Point{0, 30}, Point{0, -30}}) {
        c.moveTo(20, 20);
        c.lineTo(b, std::int32_t(20 + dx), std::int32_t(20 + dy));
    }
    PixelSet cross;
    for (int k = 0; k < 40; ++k) cross.insert({k, 20}), cross.insert({20, k});
    EXPECT_EQ(pixelsWith(b, 2), cross);
    // The cross has 79 pixels, its centre shared, so the other 1521 must still hold the background
    // entry.
    EXPECT_EQ(pixelsWith(b, 1).size(), 40u * 40u - cross.size());
}

TEST(CanvasColour, ResetRestoresBlackPenWhiteBrushAndOrigin) {
    Bitmap b = filled(8, 4, 24, kBackground24);
    Canvas c;
    c.setPenColor(kRed);
    c.moveTo(5, 3);
    c.reset();
    EXPECT_EQ(c.penColor(), (Rgb{0, 0, 0}));
    EXPECT_EQ(c.brushColor(), (Rgb{255, 255, 255}));
    // There is no moveTo after the reset, so the line shows where the pen is. Starting from the
    // origin it covers x = 0 to 2 on row 0; a pen left at (5, 3) would draw elsewhere.
    c.lineTo(b, 3, 0);
    EXPECT_EQ(pixelsWith(b, 0x000000), (PixelSet{{0, 0}, {1, 0}, {2, 0}}));
}

// ---- text -----------------------------------------------------------------

TEST(CanvasText, DecodesUtf8ReplacingIllFormedBytes) {
    const std::u32string R = U"\uFFFD";
    // A sequence that starts well but is cut short yields one replacement for its whole valid
    // beginning, while a byte that cannot continue the sequence is replaced separately. Some
    // literals are split because a hex escape would otherwise take the following letter as another
    // digit.
    const std::pair<std::string, std::u32string> cases[] = {
        {"a1 ", U"a1 "},
        {"\xC3\xA9", U"\u00E9"},
        {"\xE2\x82\xAC", U"\u20AC"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"\xFF", R},
        {"\x80" "a", R + U"a"},
        {"\xC0\xAF", R + R},              // overlong lead
        {"\xE0\x80\xAF", R + R + R},      // overlong three-byte form
        {"\xED\xA0\x80", R + R + R},      // surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},  // past U+10FFFF
        {"\xE2\x82" "A", R + U"A"},       // cut short, next character kept
        {"x\xF0\x9F\x98", U"x" + R},      // cut short at the end
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(decodeUtf8(in), want) << testing::PrintToString(in);
}

TEST(CanvasText, FontIsFoundAndMeasured) {
    CanvasFont& f = CanvasFont::instance();
    // Stops the test here, since the measurements below need a loaded face.
    ASSERT_TRUE(f.hasFace()) << "no font for the canvas on this system";
    EXPECT_FALSE(f.fileName().empty());
    EXPECT_EQ(textHeight(), f.ascender() + f.descender());
    EXPECT_GE(textHeight(), 11);
    EXPECT_LE(textHeight(), 16);
    EXPECT_EQ(textWidth(""), 0);
    EXPECT_GT(textWidth("0"), 0);
    // Two bytes but one character, so the width is a single advance. The ill-formed byte below is
    // measured as the replacement character it decodes to.
    EXPECT_EQ(textWidth("\xC3\xA9"), f.glyph(0xE9).advance);
    EXPECT_EQ(textWidth("\xFF"), f.glyph(0xFFFD).advance);
}

TEST(CanvasText, TextSitsOnAnOpaqueBoxOfExactlyTheMeasuredSize) {
    const std::string text = "Wave 1234.5";
    const std::int64_t tw = textWidth(text), th = textHeight();
    ASSERT_GT(tw, 0);
    constexpr std::int32_t x = 5, y = 4;
    // Leaves a margin on all four sides of the box, so text or paper spilling out in any direction
    // is seen.
    Bitmap b = filled(std::int32_t(tw + 12), std::int32_t(th + 10), 24, kBackground24);
    Canvas c;
    c.reset();
    c.textOut(b, x, y, text);
    size_t ink = 0, paper = 0;
    for (std::int32_t py = 0; py < b.height(); ++py) {
        for (std::int32_t px = 0; px < b.width(); ++px) {
            const bool inBox = px >= x && px < x + tw && py >= y && py < y + th;
            const std::uint32_t v = b.pixel(px, py);
            if (!inBox) {
                ASSERT_EQ(v, kBackground24) << "outside the box at " << px << "," << py;
            } else if (v == 0x000000) {
                ++ink;
            } else {
                // Inside the box only pure black and pure white are allowed, so glyph edges must
                // not be blended.
                ASSERT_EQ(v, 0xFFFFFFu) << "neither text nor box colour at " << px << "," << py;
                ++paper;
            }
        }
    }
    EXPECT_GT(ink, 20u);
    EXPECT_GT(paper, ink);
}

TEST(CanvasText, CapitalsStandOnTheBaseline) {
    const std::int64_t tw = textWidth("H");
    Bitmap b = filled(std::int32_t(tw + 4), textHeight() + 4, 24, kBackground24);
    Canvas c;
    c.reset();
    c.textOut(b, 2, 1, "H");
    PixelSet ink = pixelsWith(b, 0x000000);
    ASSERT_FALSE(ink.empty());
    std::int64_t top = INT64_MAX, bottom = INT64_MIN;
    for (auto [px, py] : ink) top = std::min(top, py), bottom = std::max(bottom, py);
    // The cell starts at row 1 and the baseline lies ascender rows below its top. The last inked
    // row is the one just above it: with an ascender of 11, row 11.
    EXPECT_EQ(bottom, 1 + CanvasFont::instance().ascender() - 1);
    EXPECT_GT(top, 1);  // room above the capitals inside the cell
}

TEST(CanvasText, EmptyTextDrawsNothing) {
    Bitmap b = filled(20, 20, 24, kBackground24);
    Canvas c;
    c.reset();
    c.textOut(b, 3, 3, "");
    EXPECT_TRUE(pixelsNot(b, kBackground24).empty());
    Bitmap none;
    // Passes if the call returns, as there are no pixels to compare.
    c.textOut(none, 0, 0, "123");  // a picture without pixels
}

TEST(CanvasText, IndexedPictureUsesNearestEntries) {
    // Neither pure black nor pure white is in the table.
    const std::vector<Rgb> palette{{10, 10, 10}, {128, 128, 128}, {240, 240, 240}, {0, 0, 200}};
    // The background is entry 3, which neither black nor white maps to, so entries 0 and 2 can
    // come only from the text.
    Bitmap b = filled(80, 20, 8, 3, palette);
    Canvas c;
    c.reset();
    c.textOut(b, 2, 2, "0.25");
    PixelSet text = pixelsWith(b, 0), box = pixelsWith(b, 2);
    EXPECT_FALSE(text.empty());
    // Glyph and box pixels together fill the measured area, which requires the whole box to fit
    // the 80 by 20 picture.
    EXPECT_EQ(text.size() + box.size(), size_t(textWidth("0.25") * textHeight()));
    // The mid grey entry would appear if glyph edges were smoothed.
    EXPECT_TRUE(pixelsWith(b, 1).empty());
}

TEST(CanvasText, ClippedTextShowsThePartOfTheWholeText) {
    constexpr std::int32_t w = 20, h = 9, off = 100;
    const std::string text = "-1234.5";
    // The spots cut the text at the left, top, right and bottom, place it just past the right and
    // bottom edges, and start it far to the left. With the offset of 100, the last one begins at
    // column 1 of the large picture.
    const std::pair<std::int32_t, std::int32_t> spots[] = {
        {-3, -5}, {-1, 0}, {0, -1}, {w - 4, h - 3}, {w - 1, 2}, {w, 0}, {4, h}, {-off + 1, 2},
    };
    for (auto [x, y] : spots) {
        SCOPED_TRACE(testing::Message() << "at " << x << "," << y);
        Bitmap small = filled(w, h, 24, kBackground24), big = filled(w + 2 * off, h + 2 * off, 24, kBackground24);
        Canvas c;
        c.reset();
        c.textOut(small, x, y, text);
        c.textOut(big, x + off, y + off, text);
        for (std::int32_t py = 0; py < h; ++py)
            for (std::int32_t px = 0; px < w; ++px) ASSERT_EQ(small.pixel(px, py), big.pixel(px + off, py + off));
    }
    // Boxes that reach past the 32-bit range, or start far before the picture.
    for (auto [x, y] : {std::pair{INT32_MAX, 0}, {INT32_MAX - 2, INT32_MAX}, {INT32_MIN, INT32_MIN}, {INT32_MIN, 0}}) {
        Bitmap small = filled(w, h, 24, kBackground24);
        Canvas c;
        c.reset();
        // At x = INT32_MAX the right edge of the box no longer fits in 32 bits. The picture must
        // stay untouched, so that edge may not wrap round to a small or negative column.
        c.textOut(small, x, y, text);
        EXPECT_TRUE(pixelsNot(small, kBackground24).empty()) << x << "," << y;
    }
}

}  // namespace
}  // namespace qvix
