#pragma once
// A complete synthetic project written into a folder, so that someone without
// recordings of their own can try the editor and the command line has material to
// export: four short movies (a guide and three takes, each a moving coloured picture
// with a caption and a tone) and a project file that stacks them in a four-grid with the
// takes already lined up.
//
// Everything runs on the calling thread; callers keep it off the main loop. Takes are
// written one after the other.

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Dozazediz/Models/ProjectModel.h"
#include "Platform/Media/VideoFrame.h"
#include "Platform/MediaTime/MediaTime.h"

namespace dz::services {

// Failures of the generator's own making, in the error domain "DozazedizDemoMedia".
// Everything else (file system, encoder, project writing) is thrown as it comes.
class DemoMediaError : public std::runtime_error {
public:
    static constexpr std::string_view kDomain = "DozazedizDemoMedia";
    enum Code {
        pixelBufferUnavailable = 1,  // a frame's picture could not be made
        audioBufferUnavailable = 2,  // "Could not create demo audio buffer"
        compositionUnavailable = 3,  // "Could not prepare demo audio/video composition"
        exporterUnavailable = 4,     // "Could not create demo media exporter"
    };
    explicit DemoMediaError(Code code);
    Code code() const { return code_; }
    std::string_view domain() const { return kDomain; }

private:
    Code code_;
};

struct DemoMediaManifest {
    std::filesystem::path outputDirectory;
    std::filesystem::path projectURL;
    std::vector<std::filesystem::path> videoURLs;  // the four movies in take order
    friend bool operator==(const DemoMediaManifest&, const DemoMediaManifest&) = default;
};

class DemoMediaGenerator {
public:
    static constexpr int kWidth = 240;
    static constexpr int kHeight = 426;
    static constexpr int kFrameCount = 72;
    static constexpr int kFramesPerSecond = 30;
    static constexpr int kSampleRate = 48000;
    static constexpr int kSampleCount = 115200;
    static constexpr int kAudioBitRate = 96000;
    static constexpr std::string_view kProjectName = "Dozazediz Demo Quartet";

    // Writes the movies (keeping four existing ones that all have sound) and the project
    // file into `folder`, creating it. With `preservingExistingProject`, an existing
    // project file is kept and the new one takes the next free numbered name. A relative
    // folder is taken from the current directory; every path in the result is absolute.
    static DemoMediaManifest create(const std::filesystem::path& folder, bool preservingExistingProject);

    // Where every take is lined up: 0.8 s at timescale 60000.
    static media::MediaTime syncPoint();

    // ---- the pieces, public so that their output can be checked on its own ----

    struct TakeSpec {
        std::string_view fileName;
        std::string_view clipName;
        std::array<std::uint8_t, 3> base;    // darker bar colour (R, G, B)
        std::array<std::uint8_t, 3> accent;  // lighter bar colour and marker line
    };
    static const std::array<TakeSpec, 4>& takeSpecs();
    static double toneFrequency(int takeIndex);

    // The caption under the title on `frame` of take `takeIndex`.
    static std::string captionText(int takeIndex, int frame);
    // Draws one frame (bars, marker line, label) into `frame` as 240 x 426 BGRA.
    static void renderFrame(const TakeSpec& recipe, int frame, int takeIndex, media::VideoFrame& into);
    // The tone of a take: 115200 mono samples at 48 kHz.
    static std::vector<float> toneSamples(int takeIndex);
    // The project file's path in `folder` under the rule described at `create`.
    static std::filesystem::path projectURL(const std::filesystem::path& folder, bool preservingExistingProject);
    // Whether every file opens and has at least one audio track.
    static bool demoVideosHaveAudio(const std::vector<std::filesystem::path>& urls);
    // Writes one take's movie (H.264 picture and AAC tone in a QuickTime movie).
    static void writeVideo(const std::filesystem::path& target, const TakeSpec& recipe, int takeIndex);
    // Rewrites all four movies in `folder`; returns their paths in take order.
    static std::vector<std::filesystem::path> writeDemoVideos(const std::filesystem::path& folder);
    // The demo project over up to four movies: the guide first, the others lined up on it
    // at the sync point, laid out in the four-grid.
    static models::StackProject demoProject(const std::vector<std::filesystem::path>& videoURLs);
};

}  // namespace dz::services
