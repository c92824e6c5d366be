// Preview speed: how many frames per second the preview draws, sustained, for 4 and 8
// synthetic 1920 x 1080 30 fps H.264 takes laid out on the 1080 x 1920 canvas as the
// command-line export lays them out, at the 720 x 1280 and the 540 x 960 preview sizes
// (the quality profile's budgets), with the process held to two cores. Our figure is the
// timeline player's picture source (the compositor reading 0.5 s ahead, then the
// conversion to BGRA for display) drawing 8 s of timeline frame after frame; the
// reference is one ffmpeg command composing the same layout at the same size into
// nothing, on the same cores. Prints both rates and their ratio (ours / ffmpeg).
//
// usage: preview_bench [work folder] [cores]   (the export bench's takes, made once and kept
// there; two cores unless told otherwise)

#include <fmt/format.h>
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Dozazediz/App/CommandLine.h"
#include "Dozazediz/Engines/CompositorFrameSource.h"
#include "Dozazediz/Engines/PreviewComposition.h"
#include "SyntheticTakes.h"

namespace fs = std::filesystem;
using dz::media::MediaTime;

namespace {

constexpr int kFrames = 240;  // 8 s at 30 fps

// Holds this process (and the programs it starts) to its first `cores` allowed CPUs.
int limitToCores(int cores) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    }
    if (sched_setaffinity(0, sizeof chosen, &chosen) != 0) return -1;
    return taken;
}

double ourFramesPerSecond(const dz::models::StackProject& project, int width, int height) {
    const auto composition = dz::engines::PreviewCompositionBuilder::build(
        project, dz::media::Size{static_cast<double>(width), static_cast<double>(height)});
    auto source = dz::engines::makeCompositorFrameSource(composition, 0.5);
    dz::media::VideoFrame frame;
    source->render(MediaTime::zero(), frame);  // opening the decoders is not drawing
    const auto start = std::chrono::steady_clock::now();
    for (int k = 1; k <= kFrames; ++k) {
        source->render(MediaTime::make(k * composition.frameDuration.value, composition.frameDuration.timescale),
                       frame);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return kFrames / seconds;
}

// The same picture made by one ffmpeg command: each take scaled to its rectangle and
// overlaid on black in z order, converted to BGRA, thrown away.
std::vector<std::string> ffmpegCommand(const dz::models::StackProject& project, int width, int height) {
    std::vector<std::string> command = {"ffmpeg", "-nostdin", "-y"};
    for (const auto& clip : project.clips()) command.insert(command.end(), {"-i", clip.filePath});
    std::string graph;
    const std::string composed = dz::bench::overlayGraph(project, width, height, kFrames / 30, graph);
    graph += composed + "format=bgra[out]";
    command.insert(command.end(), {"-filter_complex", graph, "-map", "[out]", "-frames:v",
                                   std::to_string(kFrames), "-f", "null", "-"});
    return command;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "dozazediz-export-bench";
    const int cores = argc > 2 ? std::atoi(argv[2]) : 2;
    const int held = limitToCores(cores);
    std::printf("held to %d cores; making takes in %s ...\n", held, folder.c_str());
    std::fflush(stdout);
    const std::vector<fs::path> all = dz::bench::makeTakes(folder, 8);

    for (const int count : {4, 8}) {
        const std::vector<fs::path> takes(all.begin(), all.begin() + count);
        const auto project = dz::app::projectForExport(takes, "bench");
        for (const auto& [width, height] : {std::pair{720, 1280}, std::pair{540, 960}}) {
            const double ours = ourFramesPerSecond(project, width, height);
            const auto reference = dz::bench::run(ffmpegCommand(project, width, height));
            if (reference.status != 0) {
                std::fprintf(stderr, "ffmpeg failed for %d takes at %d x %d\n", count, width, height);
                return 1;
            }
            const double theirs = kFrames / reference.seconds;
            const bool goal = (count == 4 && width == 720) || (count == 8 && width == 540);
            std::printf("%d takes at %d x %d: ours %.1f fps%s, ffmpeg %.1f fps, ratio %.2f (ours / ffmpeg)\n", count,
                        width, height, ours, goal ? " (goal >= 30)" : "", theirs, ours / theirs);
            std::fflush(stdout);
        }
    }
    return 0;
}
