#pragma once
// The canvas font: "MS Sans Serif" at 8 points (11 pixels at 96 dpi), resolved
// through fontconfig to that face where it is installed, else to Liberation
// Sans, whose digits are as wide, before whatever else this system offers; and
// rendered by FreeType without anti-aliasing, so every text pixel is either
// ink or background on any colour depth.
//
// The face is opened once per process, on first use; rendered glyphs are kept
// by code point. If no font can be opened at all, text still has a size (a
// fixed advance per character and a fixed cell height) but no ink, so drawing
// text shows just its background box.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qvix {

// UTF-8 to code points. Each maximal ill-formed subsequence (stray continuation
// byte, overlong form, surrogate, value past U+10FFFF, cut-short sequence)
// becomes one U+FFFD.
std::u32string decodeUtf8(std::string_view utf8);

// One rendered glyph: a 1-bit coverage mask placed relative to the pen on the
// baseline (left: columns right of the pen, top: rows above the baseline).
struct Glyph {
    int advance = 0;  // whole pixels the pen moves on
    int left = 0, top = 0;
    int width = 0, rows = 0;
    std::string ink;  // rows * width bytes, non-zero where the text colour goes

    bool inked(int col, int row) const { return ink[size_t(row) * size_t(width) + size_t(col)] != 0; }
};

class CanvasFont {
public:
    // Fallback metrics when no face could be opened.
    static constexpr int kFallbackAdvance = 6;
    static constexpr int kFallbackAscender = 11;
    static constexpr int kFallbackDescender = 2;

    static CanvasFont& instance();

    CanvasFont(const CanvasFont&) = delete;
    CanvasFont& operator=(const CanvasFont&) = delete;
    ~CanvasFont();

    bool hasFace() const;
    // The font file in use, empty without a face.
    const std::string& fileName() const { return file_; }

    // Whole pixels from the top of the text cell to the baseline, and from the
    // baseline to the bottom of the cell.
    int ascender() const { return ascender_; }
    int descender() const { return descender_; }
    int cellHeight() const { return ascender_ + descender_; }

    // The rendered glyph of a code point (the face's missing-glyph shape when it
    // has none). The reference stays valid for the life of the process.
    const Glyph& glyph(char32_t cp);

    std::int64_t textWidth(std::u32string_view text);

private:
    CanvasFont();
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string file_;
    int ascender_ = kFallbackAscender;
    int descender_ = kFallbackDescender;
};

// The box textOut fills for `utf8`: the sum of the glyph advances by the
// font's cell height.
std::int64_t textWidth(std::string_view utf8);
int textHeight();

}  // namespace qvix
