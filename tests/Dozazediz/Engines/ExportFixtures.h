#pragma once
// Small clips of one known colour, and reading colours back from rendered movies, for
// the compositor, export and command-line tests.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <vector>

#include "Platform/Media/AffineTransform.h"
#include "Platform/MediaTime/MediaTime.h"
#include "Platform/Media/MovieWriter.h"
#include "Platform/Media/VideoDecoder.h"
#include "Platform/Media/VideoFrame.h"
#include "fixtures/MediaFixtures.h"

namespace dz::testing {

struct Colour {
    int r = 0, g = 0, b = 0;
    friend bool operator==(const Colour&, const Colour&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Colour& c) {
        return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
    }
};

inline constexpr Colour kRed{220, 30, 30};
inline constexpr Colour kGreen{30, 200, 60};
inline constexpr Colour kBlue{40, 60, 220};
inline constexpr Colour kYellow{230, 220, 40};
inline constexpr Colour kBlack{0, 0, 0};

// Within `tolerance` on every channel (4:2:0 encoding twice moves colours a little).
inline bool closeTo(const Colour& a, const Colour& b, int tolerance = 14) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

struct SolidClipSpec {
    int width = 64;
    int height = 112;
    int frameCount = 6;
    int frameRate = 30;
    Colour colour = kRed;
    media::AffineTransform transform;
    // Sound: a quiet tone of this many seconds, none at 0.
    double audioSeconds = 0;
    // Paint the frame index blocks (see paintIndexedFrame) instead of the colour.
    bool indexed = false;
    // The right half of the stored picture in this colour instead, to tell orientation.
    std::optional<Colour> rightHalf;
};

inline void writeSolidClip(const std::filesystem::path& path, const SolidClipSpec& recipe) {
    media::MovieWriterSettings settings;
    settings.container = media::containerTypeForPath(path).value_or(media::ContainerType::quickTimeMovie);
    media::VideoEncodingSettings v;
    v.width = recipe.width;
    v.height = recipe.height;
    v.frameRateNumerator = recipe.frameRate;
    v.transform = recipe.transform;
    v.preset = "ultrafast";
    settings.video = v;
    if (recipe.audioSeconds > 0) settings.audio = media::AudioEncodingSettings{48000, 2, 0};
    media::MovieWriter writer(path, settings);
    media::VideoFrame frame(media::PixelFormat::bgra, recipe.width, recipe.height);
    for (int i = 0; i < recipe.frameCount; ++i) {
        if (recipe.indexed) {
            paintIndexedFrame(frame, i);
        } else {
            for (int y = 0; y < recipe.height; ++y) {
                std::uint8_t* row = frame.row(0, y);
                for (int x = 0; x < recipe.width; ++x) {
                    const Colour& c = recipe.rightHalf && x >= recipe.width / 2 ? *recipe.rightHalf : recipe.colour;
                    row[x * 4 + 0] = static_cast<std::uint8_t>(c.b);
                    row[x * 4 + 1] = static_cast<std::uint8_t>(c.g);
                    row[x * 4 + 2] = static_cast<std::uint8_t>(c.r);
                    row[x * 4 + 3] = 255;
                }
            }
        }
        writer.appendVideo(frame, media::MediaTime::make(i, recipe.frameRate));
    }
    if (recipe.audioSeconds > 0) {
        const auto frames = static_cast<std::int64_t>(recipe.audioSeconds * 48000);
        std::vector<float> block(2 * 4800);
        for (std::int64_t start = 0; start < frames; start += 4800) {
            const std::int64_t n = std::min<std::int64_t>(4800, frames - start);
            for (std::int64_t i = 0; i < n; ++i) {
                const float s = 0.2f * static_cast<float>(std::sin(2 * M_PI * 440.0 * (start + i) / 48000.0));
                block[static_cast<std::size_t>(2 * i)] = s;
                block[static_cast<std::size_t>(2 * i + 1)] = s;
            }
            writer.appendAudio(block.data(), static_cast<std::size_t>(n));
        }
    }
    writer.finish();
}

// The picture on screen at `time`, as BGRA at its stored size.
inline media::VideoFrame frameAt(const std::filesystem::path& path, const media::MediaTime& time) {
    media::VideoDecoderOptions options;
    options.pixelFormat = media::PixelFormat::bgra;
    media::VideoDecoder decoder(path, options);
    media::VideoFrame frame;
    decoder.frameAt(time, frame);
    return frame;
}

// The mean colour of the 3 x 3 pixels around (x, y).
inline Colour colourAt(const media::VideoFrame& bgra, int x, int y) {
    int r = 0, g = 0, b = 0, n = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int px = std::clamp(x + dx, 0, bgra.width - 1), py = std::clamp(y + dy, 0, bgra.height - 1);
            const std::uint8_t* p = bgra.row(0, py) + px * 4;
            b += p[0];
            g += p[1];
            r += p[2];
            ++n;
        }
    }
    return {r / n, g / n, b / n};
}

}  // namespace dz::testing
