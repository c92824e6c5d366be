#pragma once
// The synthetic takes the media benchmarks measure with, and the ffmpeg filter graph
// that composes a project's takes the way our compositor does, as their reference.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Dozazediz/Engines/LayerTransform.h"
#include "Dozazediz/Models/ProjectModel.h"
#include "Platform/Media/Asset.h"
#include "RunProgram.h"

namespace dz::bench {

// A synthetic 20 s, 30 fps H.264 take with a tone, made once.
inline void makeTake(const std::filesystem::path& take, const std::string& size, int frequency) {
    if (std::filesystem::exists(take)) return;
    const RunResult made = run({"ffmpeg", "-y", "-f", "lavfi", "-i",
                                fmt::format("testsrc2=size={}:rate=30:duration=20", size), "-f", "lavfi", "-i",
                                fmt::format("sine=frequency={}:sample_rate=48000:duration=20", frequency), "-c:v",
                                "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                "-ac", "2", "-shortest", take.string()});
    if (made.status != 0) {
        std::fprintf(stderr, "could not make %s with ffmpeg\n", take.c_str());
        std::exit(1);
    }
}

// `count` 1920 x 1080 takes in `folder`, each with a tone of its own.
inline std::vector<std::filesystem::path> makeTakes(const std::filesystem::path& folder, int count) {
    std::filesystem::create_directories(folder);
    std::vector<std::filesystem::path> takes;
    for (int i = 0; i < count; ++i) {
        takes.push_back(folder / fmt::format("take-{}.mp4", i + 1));
        makeTake(takes.back(), "1920x1080", 220 + 110 * i);
    }
    return takes;
}

// Appends to `graph` the filter steps that scale every take of `project` (input i is
// clip i) to its rectangle on a black canvas of `width` x `height` lasting `seconds`
// and overlay them in z order; returns the label of the composed picture.
inline std::string overlayGraph(const models::StackProject& project, int width, int height, int seconds,
                                std::string& graph) {
    std::vector<std::size_t> backToFront;
    for (std::size_t i = 0; i < project.clips().size(); ++i) backToFront.push_back(i);
    std::stable_sort(backToFront.begin(), backToFront.end(), [&](std::size_t a, std::size_t b) {
        return project.clips()[a].visualLayout.zIndex < project.clips()[b].visualLayout.zIndex;
    });
    graph += fmt::format("color=c=black:s={}x{}:r=30:d={}[c0];", width, height, seconds);
    int step = 0;
    for (const std::size_t input : backToFront) {
        const models::StackClip& clip = project.clips()[input];
        const auto asset = media::probeAsset(clip.filePath);
        const auto& track = *asset.firstVideoTrack();
        const auto t = engines::layerTransform(clip.visualLayout, track.naturalSize, track.preferredTransform,
                                               project.canvas,
                                               {static_cast<double>(width), static_cast<double>(height)});
        const auto r = t.applyToRect({0, 0, track.naturalSize.width, track.naturalSize.height});
        const auto even = [](double v) { return 2 * std::llround(v / 2); };
        const long long x = even(r.x), y = even(r.y), w = even(r.x + r.width) - x, h = even(r.y + r.height) - y;
        graph += fmt::format("[{}:v]scale={}:{}[s{}];[c{}][s{}]overlay=x={}:y={}:eof_action=pass[c{}];", input, w, h,
                             step, step, step, x, y, step + 1);
        ++step;
    }
    return fmt::format("[c{}]", step);
}

}  // namespace dz::bench
