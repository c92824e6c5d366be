/*
 * Checks BitmapContext drawing into a caller-owned buffer of 4-byte pixels. It covers flipping a
 * rectangle's y between top-down and bottom-up coordinates, refusing unusable buffers, blended
 * fills that stay inside their rectangle, text that is centred, clipped and identical across
 * renders, and text measurement. Pixels owns a buffer filled with one opaque colour. Each
 * BitmapContext is built over those bytes with a row stride of width times 4.
 */
#include "Platform/Graphics/BitmapContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace dz::graphics;

namespace {

// Bytes are stored blue, green, red, alpha for each pixel, with rows back to back, so at(x, y)
// starts at byte (y * width + x) * 4. For example, (7, 3) in a 20-wide image starts at byte 268.
struct Pixels {
    int width, height;
    std::vector<std::uint8_t> bytes;
    Pixels(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r) : width(w), height(h), bytes(w * h * 4) {
        for (int i = 0; i < w * h; ++i) {
            bytes[i * 4 + 0] = b;
            bytes[i * 4 + 1] = g;
            bytes[i * 4 + 2] = r;
            bytes[i * 4 + 3] = 255;
        }
    }
    const std::uint8_t* at(int x, int y) const { return &bytes[(y * width + x) * 4]; }
};

}  // namespace

TEST(BitmapContextTest, FlippedRectMeasuresFromTheTop) {
    // The y is measured from the other edge: 426 - 24 - 82 = 320, while x, width and height stay
    // unchanged.
    EXPECT_EQ(flippedRect({18, 24, 204, 82}, 426), (Rect{18, 320, 204, 82}));
}

TEST(BitmapContextTest, RejectsUnusableBuffers) {
    std::vector<std::uint8_t> bytes(64 * 4);
    // A null buffer, a zero width, or a row stride below 8 * 4 = 32 bytes is refused with
    // GraphicsError.
    EXPECT_THROW(BitmapContext(nullptr, 8, 8, 32), GraphicsError);
    EXPECT_THROW(BitmapContext(bytes.data(), 0, 8, 32), GraphicsError);
    EXPECT_THROW(BitmapContext(bytes.data(), 8, 8, 31), GraphicsError);
    EXPECT_THROW(BitmapContext(bytes.data(), 8, 8, 30), GraphicsError);
}

TEST(BitmapContextTest, FillBlendsOverOpaquePixelsAndStaysInsideTheRectangle) {
    Pixels px(20, 10, 200, 100, 50);
    {
        BitmapContext ctx(px.bytes.data(), px.width, px.height, px.width * 4);
        // The rectangle covers x 5 to 14 and y 2 to 5, so (4, 3) lies just left of it and (7, 6)
        // just below it. The context is destroyed before any pixel is read.
        ctx.fillRect({5, 2, 10, 4}, {0, 0, 0, 0.5});
    }
    // Half-transparent black halves each component; the alpha byte stays opaque.
    const auto* inside = px.at(7, 3);
    EXPECT_NEAR(inside[0], 100, 1);
    EXPECT_NEAR(inside[1], 50, 1);
    EXPECT_NEAR(inside[2], 25, 1);
    EXPECT_EQ(inside[3], 255);
    const auto* outside = px.at(4, 3);
    EXPECT_EQ(outside[0], 200);
    EXPECT_EQ(px.at(7, 6)[0], 200);
}

TEST(BitmapContextTest, TextIsCentredClippedAndRepeatable) {
    auto render = [](const char* text) {
        Pixels px(120, 40, 0, 0, 0);
        BitmapContext ctx(px.bytes.data(), px.width, px.height, px.width * 4);
        ctx.drawCenteredText(text, {10, 10, 100, 20}, {14, FontWeight::semibold, false}, {1, 1, 1, 1});
        ctx.flush();
        return px;
    };
    // Two renders of the same text must give identical bytes.
    const Pixels a = render("Guide");
    const Pixels b = render("Guide");
    EXPECT_EQ(a.bytes, b.bytes);

    // A pixel counts as lit when its red byte exceeds 128, since the text is white on black. Every
    // lit pixel must fall in rows 10 to 29 of the rectangle, whose centre column is 10 + 100 / 2 =
    // 60.
    int minX = 1000, maxX = -1, lit = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.at(x, y)[2] > 128) {
                ++lit;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                EXPECT_GE(y, 10);
                EXPECT_LT(y, 30);
            }
    ASSERT_GT(lit, 20);
    // Centred about x = 60 within a pixel or two of glyph side bearing.
    EXPECT_NEAR((minX + maxX) / 2.0, 60.0, 3.0);

    // A line far wider than the rectangle never paints outside it.
    const Pixels wide = render("A VERY LONG CAPTION THAT DOES NOT FIT");
    // Any red byte above 0 outside columns 10 to 109 or rows 10 to 29 is a failure, and its
    // coordinates are printed.
    for (int y = 0; y < wide.height; ++y)
        for (int x = 0; x < wide.width; ++x)
            if (x < 10 || x >= 110 || y < 10 || y >= 30) {
                EXPECT_EQ(wide.at(x, y)[2], 0) << x << "," << y;
            }
}

TEST(BitmapContextTest, BoldIsWiderThanRegular) {
    Pixels px(10, 10, 0, 0, 0);
    BitmapContext ctx(px.bytes.data(), px.width, px.height, px.width * 4);
    // textWidth measures without drawing, so the 10 by 10 buffer is large enough.
    const double regular = ctx.textWidth("Harmony", {22, FontWeight::medium, false});
    const double bold = ctx.textWidth("Harmony", {22, FontWeight::semibold, false});
    EXPECT_GT(regular, 50);
    EXPECT_GT(bold, regular);
    // Digits have equal advances, so a counting caption does not jitter.
    EXPECT_DOUBLE_EQ(ctx.textWidth("1", {12, FontWeight::medium, true}), ctx.textWidth("8", {12, FontWeight::medium, true}));
}
