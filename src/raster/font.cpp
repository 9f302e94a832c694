#include "raster/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <mutex>
#include <span>
#include <unordered_map>

namespace qvix {

namespace {

// The designer's face where it is installed; otherwise Liberation Sans, whose
// digits are as wide as its (6 px at this size). fontconfig's usual stand-in,
// DejaVu Sans, has 7-px digits, on which the x labels of a wide spectrum run
// into each other.
constexpr const char* kFamilies[] = {"MS Sans Serif", "Liberation Sans"};
constexpr int kPixelSize = 11;  // 8 points at 96 dpi
constexpr char32_t kReplacement = 0xFFFD;

struct FontFile {
    std::string path;
    int index = 0;
};

// The file fontconfig picks for the families, in order of preference, from
// `config` (null: the process's current configuration).
FontFile matchFont(FcConfig* config, std::span<const char* const> families) {
    FontFile found;
    FcPattern* pat = FcPatternCreate();
    if (!pat) return found;
    for (const char* family : families)
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddDouble(pat, FC_PIXEL_SIZE, kPixelSize);
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pat, &result);
    if (match) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
            found.path = reinterpret_cast<const char*>(file);
            int index = 0;
            if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) found.index = index;
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
    return found;
}

int pixelsCeil(FT_Pos v) { return int((v + 63) >> 6); }
int pixelsRound(FT_Pos v) { return int((v + 32) >> 6); }

}  // namespace

std::u32string decodeUtf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        auto b0 = std::uint8_t(s[i]);
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        int len = 0;
        char32_t cp = 0;
        std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2, cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3, cp = b0 & 0x0F;
            if (b0 == 0xE0) lo = 0xA0;  // overlong
            if (b0 == 0xED) hi = 0x9F;  // surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4, cp = b0 & 0x07;
            if (b0 == 0xF0) lo = 0x90;  // overlong
            if (b0 == 0xF4) hi = 0x8F;  // past U+10FFFF
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 1; k < len; ++k, ++j) {
            if (j >= n) {
                ok = false;
                break;
            }
            auto b = std::uint8_t(s[j]);
            std::uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
            if (b < l || b > h) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        out.push_back(ok ? cp : kReplacement);
        i = j;  // a bad byte is not swallowed: it starts the next sequence
    }
    return out;
}

struct CanvasFont::Impl {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    std::mutex mutex;  // the face and the cache are shared by all canvases
    std::unordered_map<char32_t, Glyph> cache;

    ~Impl() {
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
    }

    bool open(const FontFile& f) {
        if (f.path.empty()) return false;
        FT_Face fc = nullptr;
        if (FT_New_Face(lib, f.path.c_str(), f.index, &fc) != 0) return false;
        bool sized = false;
        if (FT_IS_SCALABLE(fc)) {
            sized = FT_Set_Pixel_Sizes(fc, 0, kPixelSize) == 0;
        } else if (fc->num_fixed_sizes > 0) {
            // A bitmap-only face: take the strike nearest the wanted size.
            int best = 0;
            for (int i = 1; i < fc->num_fixed_sizes; ++i) {
                auto d = [&](int k) { return std::abs(fc->available_sizes[k].height - kPixelSize); };
                if (d(i) < d(best)) best = i;
            }
            sized = FT_Select_Size(fc, best) == 0;
        }
        if (!sized) {
            FT_Done_Face(fc);
            return false;
        }
        face = fc;
        return true;
    }

    Glyph render(char32_t cp) {
        Glyph g;
        FT_UInt index = FT_Get_Char_Index(face, cp);
        if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO) != 0) return g;
        FT_GlyphSlot slot = face->glyph;
        g.advance = pixelsRound(slot->advance.x);
        if (g.advance < 0) g.advance = 0;
        if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return g;
        const FT_Bitmap& bm = slot->bitmap;
        if (bm.rows == 0 || bm.width == 0 || !bm.buffer) return g;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.width = int(bm.width);
        g.rows = int(bm.rows);
        g.ink.assign(size_t(g.width) * size_t(g.rows), '\0');
        const int pitch = bm.pitch < 0 ? -bm.pitch : bm.pitch;
        for (int r = 0; r < g.rows; ++r) {
            // A negative pitch stores the rows bottom-up.
            const unsigned char* row = bm.buffer + size_t(bm.pitch < 0 ? g.rows - 1 - r : r) * size_t(pitch);
            for (int c = 0; c < g.width; ++c) {
                bool on = false;
                switch (bm.pixel_mode) {
                case FT_PIXEL_MODE_MONO:
                    on = (row[c >> 3] >> (7 - (c & 7))) & 1;
                    break;
                case FT_PIXEL_MODE_GRAY:
                    on = row[c] >= 128;
                    break;
                case FT_PIXEL_MODE_BGRA:
                    on = row[4 * c + 3] >= 128;
                    break;
                default:
                    break;  // no other mode is asked for; leave such a glyph blank
                }
                g.ink[size_t(r) * size_t(g.width) + size_t(c)] = on ? 1 : 0;
            }
        }
        return g;
    }
};

CanvasFont& CanvasFont::instance() {
    static CanvasFont font;
    return font;
}

CanvasFont::CanvasFont() : impl_(std::make_unique<Impl>()) {
    if (FT_Init_FreeType(&impl_->lib) != 0) {
        impl_->lib = nullptr;
        return;
    }
    // The process's own fontconfig configuration, which the window toolkit
    // shares: loading a second one costs a scan of every font.
    FcConfig* config = nullptr;
    FontFile f = matchFont(config, kFamilies);
    bool opened = impl_->open(f);
    if (!opened) {
        const char* const sansSerif[] = {"sans-serif"};
        f = matchFont(config, sansSerif);
        opened = impl_->open(f);
    }
    if (!opened) return;
    file_ = f.path;
    const FT_Size_Metrics& m = impl_->face->size->metrics;
    int asc = pixelsCeil(m.ascender);
    int desc = pixelsCeil(-m.descender);
    if (asc > 0 && desc >= 0) {
        ascender_ = asc;
        descender_ = desc;
    }
}

CanvasFont::~CanvasFont() = default;

bool CanvasFont::hasFace() const { return impl_->face != nullptr; }

const Glyph& CanvasFont::glyph(char32_t cp) {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->cache.find(cp);
    if (it != impl_->cache.end()) return it->second;
    Glyph g;
    if (impl_->face) {
        g = impl_->render(cp);
    } else {
        g.advance = kFallbackAdvance;
    }
    // Node-based map: the reference handed out survives later insertions.
    return impl_->cache.emplace(cp, std::move(g)).first->second;
}

std::int64_t CanvasFont::textWidth(std::u32string_view text) {
    std::int64_t w = 0;
    for (char32_t cp : text) w += glyph(cp).advance;
    return w;
}

std::int64_t textWidth(std::string_view utf8) {
    if (utf8.empty()) return 0;
    return CanvasFont::instance().textWidth(decodeUtf8(utf8));
}

int textHeight() { return CanvasFont::instance().cellHeight(); }

}  // namespace qvix
