// Export speed against the ffmpeg command line: 4 and then 8 synthetic 1920 x 1080
// 30 fps H.264 takes of 20 s with sound, composed into the 1080 x 1920 canvas by our
// export (run as its own process, so its peak memory can be read) and by one ffmpeg
// command doing the same composition (scale, place, overlay in z order, mix the sound)
// with the same encoder settings. Prints both times, their ratio (ours / ffmpeg) and our
// peak resident memory.
//
// Then one portrait take of 20 s exported alone, at 360 x 640 and at 480 x 854: both fill
// the canvas, so the smaller source must not take longer (ratio small / large, goal <= 1.0).
//
// usage: export_bench [work folder]   (takes are made once and kept there)

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Dozazediz/App/CommandLine.h"
#include "Dozazediz/Engines/LayerTransform.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/MovieWriter.h"
#include "RunProgram.h"

namespace fs = std::filesystem;

namespace {

using dz::bench::RunResult;
using dz::bench::run;

// A synthetic 20 s, 30 fps H.264 take with a tone, made once.
void makeTake(const fs::path& take, const std::string& size, int frequency) {
    if (fs::exists(take)) return;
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

std::vector<fs::path> makeTakes(const fs::path& folder, int count) {
    std::vector<fs::path> takes;
    for (int i = 0; i < count; ++i) {
        takes.push_back(folder / fmt::format("take-{}.mp4", i + 1));
        makeTake(takes.back(), "1920x1080", 220 + 110 * i);
    }
    return takes;
}

RunResult exportAlone(const fs::path& take, const fs::path& output) {
    return run({DZ_DOZAZEDIZ_BINARY, "--export", output.string(), take.string()});
}

// The same composition as one ffmpeg command: every take scaled to its rectangle and
// overlaid on black in z order, the sound summed, the encoder as ours.
std::vector<std::string> ffmpegCommand(const std::vector<fs::path>& takes, const fs::path& output) {
    const dz::models::StackProject project = dz::app::projectForExport(takes, "bench");
    std::vector<const dz::models::StackClip*> backToFront;
    for (const auto& clip : project.clips()) backToFront.push_back(&clip);
    std::stable_sort(backToFront.begin(), backToFront.end(), [](const auto* a, const auto* b) {
        return a->visualLayout.zIndex < b->visualLayout.zIndex;
    });
    std::vector<std::string> command = {"ffmpeg", "-y"};
    for (const auto& take : takes) {
        command.push_back("-i");
        command.push_back(take.string());
    }
    std::string graph = "color=c=black:s=1080x1920:r=30:d=20[c0];";
    int step = 0;
    for (const auto* clip : backToFront) {
        const std::size_t input = static_cast<std::size_t>(
            std::find_if(project.clips().begin(), project.clips().end(),
                         [&](const auto& c) { return c.id == clip->id; }) -
            project.clips().begin());
        const auto asset = dz::media::probeAsset(clip->filePath);
        const auto& track = *asset.firstVideoTrack();
        const auto t = dz::engines::layerTransform(clip->visualLayout, track.naturalSize, track.preferredTransform,
                                                   project.canvas, {1080, 1920});
        const auto r = t.applyToRect({0, 0, track.naturalSize.width, track.naturalSize.height});
        const auto even = [](double v) { return 2 * std::llround(v / 2); };
        const long long x = even(r.x), y = even(r.y), w = even(r.x + r.width) - x, h = even(r.y + r.height) - y;
        graph += fmt::format("[{}:v]scale={}:{}[s{}];[c{}][s{}]overlay=x={}:y={}:eof_action=pass[c{}];", input, w, h,
                             step, step, step, x, y, step + 1);
        ++step;
    }
    for (std::size_t i = 0; i < takes.size(); ++i) graph += fmt::format("[{}:a]", i);
    graph += fmt::format("amix=inputs={}:normalize=0:duration=longest[a]", takes.size());
    command.insert(command.end(), {"-filter_complex", graph, "-map", fmt::format("[c{}]", step), "-map", "[a]",
                                   "-c:v", "libx264", "-preset", "medium", "-crf",
                                   std::to_string(dz::media::kHighestQualityCRF), "-pix_fmt", "yuv420p", "-c:a",
                                   "aac", "-ar", "48000", "-ac", "2", output.string()});
    return command;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "dozazediz-export-bench";
    fs::create_directories(folder);
    std::printf("making takes in %s ...\n", folder.c_str());
    std::fflush(stdout);
    const std::vector<fs::path> all = makeTakes(folder, 8);

    for (const int count : {4, 8}) {
        const std::vector<fs::path> takes(all.begin(), all.begin() + count);
        const fs::path ours = folder / fmt::format("ours-{}.mp4", count);
        const fs::path theirs = folder / fmt::format("ffmpeg-{}.mp4", count);

        std::vector<std::string> ourCommand = {DZ_DOZAZEDIZ_BINARY, "--export", ours.string()};
        for (const auto& take : takes) ourCommand.push_back(take.string());
        const RunResult a = run(ourCommand);
        const RunResult b = run(ffmpegCommand(takes, theirs));
        if (a.status != 0 || b.status != 0) {
            std::fprintf(stderr, "%d takes: a run failed (ours %d, ffmpeg %d)\n", count, a.status, b.status);
            return 1;
        }
        std::printf("%d takes: ours %.2f s, ffmpeg %.2f s, ratio %.3f (goal <= 1.0); peak memory ours %.0f MB%s, "
                    "ffmpeg %.0f MB\n",
                    count, a.seconds, b.seconds, a.seconds / b.seconds, a.peakKilobytes / 1024.0,
                    count == 8 ? " (goal < 1024 MB)" : "", b.peakKilobytes / 1024.0);
        std::fflush(stdout);
    }

    const fs::path small = folder / "portrait-360x640.mp4", large = folder / "portrait-480x854.mp4";
    makeTake(small, "360x640", 440);
    makeTake(large, "480x854", 440);
    const RunResult s = exportAlone(small, folder / "ours-360x640.mp4");
    const RunResult l = exportAlone(large, folder / "ours-480x854.mp4");
    if (s.status != 0 || l.status != 0) {
        std::fprintf(stderr, "a single-take export failed (360 x 640: %d, 480 x 854: %d)\n", s.status, l.status);
        return 1;
    }
    std::printf("one portrait take: 360 x 640 %.2f s, 480 x 854 %.2f s, ratio %.3f (goal <= 1.0)\n", s.seconds,
                l.seconds, s.seconds / l.seconds);
    return 0;
}
