#pragma once
// Two-dimensional drawing over a pixel buffer that the caller owns: filled rectangles and
// single lines of text, as the demo takes need for their captions.
//
// Pixels are 32 bits, stored B, G, R, A in memory (premultiplied alpha), which is what
// the movie writer takes as BGRA. Coordinates are in pixels with the origin at the top
// left of the buffer; callers that think bottom-up convert with `flippedRect`.
//
// Text is set with the DejaVu fonts loaded from their files through FreeType, with
// hinting off and grey anti-aliasing, so the same call gives the same pixels on every
// machine that has the fonts.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dz::graphics {

class GraphicsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Components 0...1, not premultiplied.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    friend bool operator==(const Color&, const Color&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A rectangle given from the bottom edge of a surface `surfaceHeight` tall, as the same
// rectangle from the top edge.
Rect flippedRect(const Rect& bottomUp, double surfaceHeight);

enum class FontWeight { regular, medium, semibold, bold };

struct Font {
    double size = 12;  // pixels (one point per pixel)
    FontWeight weight = FontWeight::regular;
    // Digits of equal width. DejaVu Sans has them already, so this only documents intent.
    bool monospacedDigits = false;
};

// The folder holding DejaVuSans.ttf and DejaVuSans-Bold.ttf.
std::filesystem::path defaultFontDirectory();

class BitmapContext {
public:
    // Throws GraphicsError when the buffer is unusable (null, sizes not positive, rows
    // shorter than the width, or a stride cairo cannot take).
    BitmapContext(std::uint8_t* pixels, int width, int height, int bytesPerRow);
    ~BitmapContext();
    BitmapContext(const BitmapContext&) = delete;
    BitmapContext& operator=(const BitmapContext&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }

    // Blends a colour over the rectangle.
    void fillRect(const Rect& rect, const Color& color);

    // One line of text, centred horizontally and vertically in the rectangle and clipped
    // to it. Throws GraphicsError when the font file cannot be loaded.
    void drawCenteredText(std::string_view utf8, const Rect& rect, const Font& font, const Color& color);

    // Width of a line of text in pixels at the given font.
    double textWidth(std::string_view utf8, const Font& font);

    // Makes every drawing so far visible in the caller's buffer.
    void flush();

private:
    struct State;
    State* state_;
    int width_;
    int height_;
};

}  // namespace dz::graphics
