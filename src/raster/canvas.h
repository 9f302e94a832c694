#pragma once
// The drawing surface of a picture, with the pen, brush and font a freshly
// loaded picture starts with.

#include <cstdint>
#include <optional>
#include <string_view>

#include "raster/bitmap.h"

namespace qvix {

class Canvas {
public:
    // Black solid pen 1 pixel wide, solid white brush, the canvas font in the
    // window-text colour (black), pen at (0, 0).
    void reset();

    void setPenColor(Rgb c) { pen_ = c; }
    Rgb penColor() const { return pen_; }
    Rgb brushColor() const { return brush_; }

    void moveTo(std::int32_t x, std::int32_t y);
    // Colours every pixel from the pen position up to, not including, (x, y);
    // the pen then stands at (x, y). Clipped to the picture.
    void lineTo(Bitmap& bmp, std::int32_t x, std::int32_t y);
    // Outline with the pen on columns x1..x2-1 and rows y1..y2-1 (corners in any
    // order), inside filled with the brush.
    void rectangle(Bitmap& bmp, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
    // Text (UTF-8) with its top-left corner at (x, y) on an opaque box of the brush colour.
    void textOut(Bitmap& bmp, std::int32_t x, std::int32_t y, std::string_view text);

private:
    Rgb pen_{0, 0, 0};
    Rgb brush_{255, 255, 255};
    Rgb font_{0, 0, 0};
    std::int32_t penX_ = 0, penY_ = 0;
};

// The picture shown in the image control: an optional bitmap and its canvas.
// Loading replaces the bitmap only when the load succeeds, and resets the canvas.
struct Picture {
    std::optional<Bitmap> bitmap;
    Canvas canvas;

    void loadFromFile(std::string_view literal) {
        if (bitmap)
            bitmap->reload(literal);
        else
            bitmap = Bitmap::load(literal);
        canvas.reset();
    }
};

}  // namespace qvix
