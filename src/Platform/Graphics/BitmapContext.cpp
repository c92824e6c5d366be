/*
 * Draws into a pixel buffer owned by the caller, 32-bit ARGB, through cairo. The constructor wraps
 * the buffer in an image surface and a context with fixed font options. Each drawing method saves
 * and restores the context state, so settings do not carry over from one call to the next. Text
 * uses two FreeType faces, regular and bold, from defaultFontDirectory. They are loaded on first
 * use into a cache shared by the whole process and guarded by a mutex. flush or destruction writes
 * the drawing into the buffer.
 */
#include "Platform/Graphics/BitmapContext.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>

namespace dz::graphics {

namespace {

// FreeType faces and the cairo font faces made from them live for the whole process:
// cairo keeps using the FT_Face for as long as any scaled font made from it exists.
struct FontCache {
    std::mutex mutex;
    FT_Library library = nullptr;
    std::array<cairo_font_face_t*, 2> faces{};  // regular, bold
};

FontCache& fontCache() {
    // The cache is allocated on the heap and never deleted, so no exit-time destructor frees faces
    // that scaled fonts may still use.
    static FontCache* cache = new FontCache();
    return *cache;
}

// cairo tells user data apart by the key's address; its contents are never used.
const cairo_user_data_key_t kFaceKey{};

// cairo calls this when the cairo face is destroyed, so the FT_Face lives as long as that face.
void releaseFtFace(void* face) { FT_Done_Face(static_cast<FT_Face>(face)); }

cairo_font_face_t* fontFace(FontWeight weight) {
    // semibold and bold share the bold file; every other weight uses the regular one.
    const bool bold = weight == FontWeight::semibold || weight == FontWeight::bold;
    auto& cache = fontCache();
    // The lock is held across loading, so two threads never both fill the same slot.
    std::lock_guard lock(cache.mutex);
    auto& slot = cache.faces[bold ? 1 : 0];
    if (slot) return slot;
    if (!cache.library && FT_Init_FreeType(&cache.library) != 0) {
        // Reset so that a later call tries again.
        cache.library = nullptr;
        throw GraphicsError("Could not start the font engine.");
    }
    const auto path = defaultFontDirectory() / (bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf");
    FT_Face face = nullptr;
    if (FT_New_Face(cache.library, path.c_str(), 0, &face) != 0)
        throw GraphicsError("Could not load the font " + path.string() + ".");
    cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
    // The status is checked first, so set_user_data runs only on a valid face. When either check
    // fails, the FT_Face is not owned by cairo and is freed by hand.
    if (cairo_font_face_status(cairoFace) != CAIRO_STATUS_SUCCESS ||
        cairo_font_face_set_user_data(cairoFace, &kFaceKey, face, releaseFtFace) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(cairoFace);
        FT_Done_Face(face);
        throw GraphicsError("Could not load the font " + path.string() + ".");
    }
    slot = cairoFace;
    return slot;
}

}  // namespace

// With a surface height of 100, a rect at y 10 with height 20 becomes y 70.
Rect flippedRect(const Rect& r, double surfaceHeight) {
    return Rect{r.x, surfaceHeight - r.y - r.height, r.width, r.height};
}

std::filesystem::path defaultFontDirectory() {
    // A non-empty DZ_FONT_DIR overrides the default folder.
    if (const char* dir = std::getenv("DZ_FONT_DIR"); dir && *dir) return dir;
    return "/usr/share/fonts/truetype/dejavu";
}

struct BitmapContext::State {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    cairo_font_options_t* options = nullptr;
};

BitmapContext::BitmapContext(std::uint8_t* pixels, int width, int height, int bytesPerRow)
    : state_(nullptr), width_(width), height_(height) {
    // Each side must be 1 to 32767 pixels. A row needs 4 bytes per pixel and a multiple of 4: a
    // width of 100 needs a bytesPerRow of at least 400.
    if (!pixels || width <= 0 || height <= 0 || width > 32767 || height > 32767 ||
        bytesPerRow < width * 4 || bytesPerRow % 4 != 0)
        throw GraphicsError("The pixel buffer cannot be drawn into.");
    auto* state = new State();
    state->surface = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, bytesPerRow);
    if (cairo_surface_status(state->surface) != CAIRO_STATUS_SUCCESS) {
        // cairo returns an error surface rather than null, and that surface is destroyed as well.
        cairo_surface_destroy(state->surface);
        delete state;
        throw GraphicsError("The pixel buffer cannot be drawn into.");
    }
    state->cr = cairo_create(state->surface);
    state->options = cairo_font_options_create();
    // Gray antialiasing with no hinting and unrounded metrics keeps glyph positions and advances
    // fractional.
    cairo_font_options_set_antialias(state->options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(state->options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(state->options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_subpixel_order(state->options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    cairo_set_font_options(state->cr, state->options);
    state_ = state;
}

BitmapContext::~BitmapContext() {
    // Pending drawing is written into the caller's buffer before the surface goes.
    cairo_surface_flush(state_->surface);
    cairo_font_options_destroy(state_->options);
    cairo_destroy(state_->cr);
    cairo_surface_destroy(state_->surface);
    delete state_;
}

void BitmapContext::fillRect(const Rect& rect, const Color& color) {
    cairo_t* cr = state_->cr;
    cairo_save(cr);
    // OVER blends the colour over the pixels by its alpha.
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
    cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
    cairo_fill(cr);
    cairo_restore(cr);
}

namespace {
void selectFont(cairo_t* cr, const Font& font) {
    cairo_set_font_face(cr, fontFace(font.weight));
    cairo_set_font_size(cr, font.size);
}
}  // namespace

double BitmapContext::textWidth(std::string_view utf8, const Font& font) {
    cairo_t* cr = state_->cr;
    cairo_save(cr);
    selectFont(cr, font);
    // cairo takes a NUL-terminated string, so the view is copied.
    const std::string text(utf8);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    cairo_restore(cr);
    // The advance is where following text would start, not the width of the drawn glyphs.
    return extents.x_advance;
}

void BitmapContext::drawCenteredText(std::string_view utf8, const Rect& rect, const Font& font, const Color& color) {
    cairo_t* cr = state_->cr;
    // Resolve the font before touching the context, so a failure leaves it balanced.
    fontFace(font.weight);
    cairo_save(cr);
    cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
    // The clip keeps text wider or taller than the rect inside it.
    cairo_clip(cr);
    selectFont(cr, font);
    const std::string text(utf8);
    cairo_font_extents_t fontExtents;
    cairo_font_extents(cr, &fontExtents);
    cairo_text_extents_t textExtents;
    cairo_text_extents(cr, text.c_str(), &textExtents);
    const double lineHeight = fontExtents.ascent + fontExtents.descent;
    // With a rect x of 0, a width of 100 and an advance of 60, x is 20. With a rect y of 0, a
    // height of 40, an ascent of 12 and a descent of 4, the baseline is 0 + 12 + 12 = 24.
    const double x = rect.x + (rect.width - textExtents.x_advance) / 2.0;
    const double baseline = rect.y + (rect.height - lineHeight) / 2.0 + fontExtents.ascent;
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
    cairo_move_to(cr, x, baseline);
    cairo_show_text(cr, text.c_str());
    cairo_restore(cr);
}

void BitmapContext::flush() { cairo_surface_flush(state_->surface); }

}  // namespace dz::graphics
