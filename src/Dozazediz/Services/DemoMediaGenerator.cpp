/*
 * Builds a synthetic demo: four short movies, each with moving stripes, a caption and a tone, plus
 * a project document that references them. create makes the folder absolute and reuses the movies
 * only when all four exist and each has an audio track; otherwise writeDemoVideos rewrites every
 * one. writeVideo draws frames with renderFrame into a hidden video work file, writes toneSamples
 * into a hidden audio work file, then remuxes the two into the target. demoProject arranges the
 * clips in a four-grid layout, and the project file is written atomically under the name
 * projectURL picks.
 */
#include "Dozazediz/Services/DemoMediaGenerator.h"


#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>
#include <system_error>

#include "Dozazediz/Engines/CanvasLayoutEngine.h"
#include "Platform/Files/Files.h"
#include "Platform/Graphics/BitmapContext.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MovieWriter.h"

namespace dz::services {

namespace fs = std::filesystem;

namespace {

// Codes without a case of their own, such as pixelBufferUnavailable, leave the switch and get the
// generic domain-and-code text.
std::string demoErrorMessage(DemoMediaError::Code code) {
    switch (code) {
    case DemoMediaError::audioBufferUnavailable: return "Could not create demo audio buffer";
    case DemoMediaError::compositionUnavailable: return "Could not prepare demo audio/video composition";
    case DemoMediaError::exporterUnavailable: return "Could not create demo media exporter";
    case DemoMediaError::pixelBufferUnavailable: break;
    }
    // No text of its own: what the system says for a bare domain and code.
    return "The operation couldn\u2019t be completed. (" + std::string(DemoMediaError::kDomain) + " error " +
           std::to_string(static_cast<int>(code)) + ".)";
}

// Index 0 is the guide. The colours are red, green, blue triples, and renderFrame writes them to
// the pixel buffer in reverse byte order.
const std::array<DemoMediaGenerator::TakeSpec, 4> kSpecs = {{
    {"01 Guide.mov", "Guide", {38, 76, 148}, {128, 194, 255}},
    {"02 Harmony.mov", "Harmony", {122, 55, 116}, {255, 161, 221}},
    {"03 Guitar.mov", "Guitar", {47, 118, 91}, {148, 232, 176}},
    {"04 Percussion.mov", "Percussion", {145, 86, 35}, {255, 194, 114}},
}};

// One frequency per take index. toneFrequency reads this with at(), so an index outside 0 to 3
// throws std::out_of_range.
const std::array<double, 4> kToneFrequencies = {220.0, 261.63, 329.63, 440.0};

// Centre row of the marker band. Rows closer to it than the marker half height are painted in the
// accent colour, whatever the stripe pattern says.
constexpr int kMarkerRow = 161;
constexpr int kBarWidth = 28;

// Draws onto plane 0 of the frame, and every rectangle goes through flippedRect with the frame
// height. Any GraphicsError is swallowed, so a failed label never fails the export.
void drawLabel(std::string_view title, int frame, int takeIndex, media::VideoFrame& into) {
    using namespace dz::graphics;
    const double h = DemoMediaGenerator::kHeight;
    try {
        BitmapContext context(into.data[0], into.width, into.height, into.stride[0]);
        context.fillRect(flippedRect({18, 24, 204, 82}, h), {0, 0, 0, 0.42});
        context.drawCenteredText(title, flippedRect({24, 62, 192, 30}, h), {22, FontWeight::semibold, false},
                                 {1, 1, 1, 1});
        // The caption is wider than its box at 12 pixels; it is set smaller rather than cut
        // so that the cue number stays readable.
        const std::string caption = DemoMediaGenerator::captionText(takeIndex, frame);
        Font font{12, FontWeight::medium, true};
        const double width = context.textWidth(caption, font);
        // Shrinks the font in proportion and rounds down to a quarter point. For example, a
        // caption 240 wide at size 12 gives floor(12*192/240*4)/4 = floor(38.4)/4 = 9.5.
        if (width > 192) font.size = std::floor(font.size * 192 / width * 4) / 4;
        context.drawCenteredText(caption, flippedRect({24, 36, 192, 18}, h), font, {1, 1, 1, 0.74});
        context.flush();
    } catch (const GraphicsError&) {
        // Without a drawing context or fonts the frame keeps its picture, unlabelled.
    }
}

// Removes a path, ignoring failure.
void removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

bool existsQuietly(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

}  // namespace

DemoMediaError::DemoMediaError(Code code) : std::runtime_error(demoErrorMessage(code)), code_(code) {}

// 48000/60000 is 0.8 seconds. demoProject uses it as every clip's sync marker and as its guide or
// take sync point, so every demo take lines up with the guide at zero offset.
media::MediaTime DemoMediaGenerator::syncPoint() { return media::MediaTime::make(48000, 60000); }

const std::array<DemoMediaGenerator::TakeSpec, 4>& DemoMediaGenerator::takeSpecs() { return kSpecs; }

double DemoMediaGenerator::toneFrequency(int takeIndex) { return kToneFrequencies.at(takeIndex); }

// The cue number is the count of whole seconds elapsed plus one, so every frame in the first
// second shows cue 1.
std::string DemoMediaGenerator::captionText(int takeIndex, int frame) {
    if (takeIndex == 0) return "SYNTHETIC DEMO  -  GUIDE PREVIEW";
    return "SYNTHETIC DEMO  -  DEMO TAKE " + std::to_string(takeIndex) + "  -  CUE " +
           std::to_string(frame / kFramesPerSecond + 1);
}

void DemoMediaGenerator::renderFrame(const TakeSpec& recipe, int frame, int takeIndex, media::VideoFrame& into) {
    into.allocate(media::PixelFormat::bgra, kWidth, kHeight);
    // Stripes shift by takeIndex+2 pixels each frame, so each take scrolls at its own speed, and
    // the guide moves slowest at 2.
    const int barOffset = frame * (takeIndex + 2);
    // The marker band is thicker during the first four frames of every second, which makes it
    // pulse once a second.
    const int markerHalfHeight = frame % kFramesPerSecond < 4 ? 6 : 2;
    for (int i = 0; i < kHeight; ++i) {
        std::uint8_t* row = into.row(0, i);
        const bool marker = std::abs(i - kMarkerRow) < markerHalfHeight;
        for (int j = 0; j < kWidth; ++j) {
            // A pixel takes the base colour when (i+j+barOffset)/28 is odd. Pixel (0,30) in frame
            // 0 gives 30/28 = 1, so it uses base; marker rows always use the accent colour.
            const bool useBase = !marker && ((i + j + barOffset) / kBarWidth) % 2 == 1;
            const auto& c = useBase ? recipe.base : recipe.accent;
            // Writes blue, green, red, then an opaque alpha, to match the bgra format allocated
            // above.
            row[j * 4 + 0] = c[2];
            row[j * 4 + 1] = c[1];
            row[j * 4 + 2] = c[0];
            row[j * 4 + 3] = 255;
        }
    }
    drawLabel(recipe.clipName, frame, takeIndex, into);
}

std::vector<float> DemoMediaGenerator::toneSamples(int takeIndex) {
    const double f = toneFrequency(takeIndex);
    std::vector<float> samples(kSampleCount);
    for (int n = 0; n < kSampleCount; ++n) {
        const double t = static_cast<double>(n) / kSampleRate;
        // The envelope rises over the first 0.04 s and falls over the 0.08 s before 2.4 s, and it
        // is clamped to zero after that. At t=0.02 it is 0.5, and at t=2.36 it is also 0.5.
        double envelope = std::min({1.0, t / 0.04, (2.4 - t) / 0.08});
        if (envelope < 0) envelope = 0;
        const double value =
            envelope * 0.08 * (std::sin(2 * std::numbers::pi * f * t) + 0.18 * std::sin(4 * std::numbers::pi * f * t));
        samples[n] = static_cast<float>(value);
    }
    return samples;
}

// Returns "<name>.dozazediz.json" unless an existing project is being preserved and that file
// exists. In that case it returns the first free "<name> N" starting at 2. An existence check that
// fails counts as free.
fs::path DemoMediaGenerator::projectURL(const fs::path& folder, bool preservingExistingProject) {
    const std::string base(kProjectName);
    fs::path url = folder / (base + ".dozazediz.json");
    if (!preservingExistingProject || !existsQuietly(url)) return url;
    for (int n = 2;; ++n) {
        url = folder / (base + " " + std::to_string(n) + ".dozazediz.json");
        if (!existsQuietly(url)) return url;
    }
}

// Returns true for an empty list. A probe error counts as a missing audio track, and either one
// makes create regenerate every movie.
bool DemoMediaGenerator::demoVideosHaveAudio(const std::vector<fs::path>& urls) {
    for (const auto& url : urls) {
        try {
            if (media::probeAsset(url).audioTracks.empty()) return false;
        } catch (const media::MediaError&) {
            return false;
        }
    }
    return true;
}

void DemoMediaGenerator::writeVideo(const fs::path& target, const TakeSpec& recipe, int takeIndex) {
    const std::string stem = target.stem().string();
    const fs::path videoWork = target.parent_path() / ("." + stem + "-video.mov");
    const fs::path audioWork = target.parent_path() / ("." + stem + "-audio.m4a");
    // Leftover work files and the old target are cleared first. WorkFiles then deletes the work
    // files when the method returns or throws, so only the remuxed target is left behind.
    removeQuietly(videoWork);
    removeQuietly(audioWork);
    removeQuietly(target);
    struct WorkFiles {
        fs::path video, audio;
        ~WorkFiles() {
            removeQuietly(video);
            removeQuietly(audio);
        }
    } workFiles{videoWork, audioWork};

    {
        media::MovieWriterSettings settings;
        settings.container = media::ContainerType::quickTimeMovie;
        media::VideoEncodingSettings video;
        video.width = kWidth;
        video.height = kHeight;
        video.frameRateNumerator = kFramesPerSecond;
        video.frameRateDenominator = 1;
        // Flat bars and one caption need no search effort; a single thread is quicker
        // than frame threads for 72 small pictures.
        video.preset = "veryfast";
        video.threads = 1;
        settings.video = video;
        // The writer lives in this block, so it is destroyed before the video work file is probed
        // and remuxed below.
        media::MovieWriter writer(videoWork, settings);
        media::VideoFrame frame;
        for (int n = 0; n < kFrameCount; ++n) {
            try {
                renderFrame(recipe, n, takeIndex, frame);
            } catch (const std::bad_alloc&) {
                // Cancels the partly written movie before turning the allocation failure into a
                // typed DemoMediaError.
                writer.cancel();
                throw DemoMediaError(DemoMediaError::pixelBufferUnavailable);
            }
            writer.appendVideo(frame, media::MediaTime::make(n, kFramesPerSecond));
        }
        writer.finish();
    }

    {
        std::vector<float> samples;
        try {
            samples = toneSamples(takeIndex);
        } catch (const std::bad_alloc&) {
            throw DemoMediaError(DemoMediaError::audioBufferUnavailable);
        }
        media::MovieWriterSettings settings;
        settings.container = media::ContainerType::mpeg4Audio;
        settings.audio = media::AudioEncodingSettings{kSampleRate, 1, kAudioBitRate};
        media::MovieWriter writer(audioWork, settings);
        writer.appendAudio(samples.data(), samples.size());
        writer.finish();
    }

    const media::AssetInfo videoInfo = media::probeAsset(videoWork);
    const media::AssetInfo audioInfo = media::probeAsset(audioWork);
    // The remux needs both a video track and an audio track. The video file's duration is the
    // length of the result.
    if (videoInfo.videoTracks.empty() || audioInfo.audioTracks.empty())
        throw DemoMediaError(DemoMediaError::compositionUnavailable);
    try {
        media::remuxVideoWithAudio(videoWork, audioWork, target, videoInfo.duration);
    } catch (const media::MediaError& error) {
        // The remux refuses before writing anything only when it cannot make such a file
        // at all, which is what an unavailable exporter means here.
        if (error.kind() == media::MediaError::Kind::invalidArgument)
            throw DemoMediaError(DemoMediaError::exporterUnavailable);
        throw;
    }
}

std::vector<fs::path> DemoMediaGenerator::writeDemoVideos(const fs::path& folder) {
    std::vector<fs::path> urls;
    for (std::size_t i = 0; i < kSpecs.size(); ++i) {
        const fs::path target = folder / fs::path(std::string(kSpecs[i].fileName));
        // Unlike the quiet helpers, these calls throw on file system errors. All four movies are
        // rewritten whichever ones already existed, and the paths come back in spec order.
        if (fs::exists(target)) fs::remove(target);
        writeVideo(target, kSpecs[i], static_cast<int>(i));
        urls.push_back(target);
    }
    return urls;
}

models::StackProject DemoMediaGenerator::demoProject(const std::vector<fs::path>& videoURLs) {
    std::vector<models::StackClip> clips;
    // Pairs paths with specs up to the shorter list, so extra paths are ignored.
    const std::size_t pairs = std::min(videoURLs.size(), kSpecs.size());
    for (std::size_t k = 0; k < pairs; ++k) {
        const bool guide = k == 0;
        models::StackClip::Parameters p;
        p.id = crypto::Uuid::random();
        p.filePath = videoURLs[k].string();
        p.name = std::string(kSpecs[k].clipName);
        p.duration = media::MediaTime::make(kFrameCount, kFramesPerSecond);
        p.timelineStart = media::MediaTime::zero();
        p.syncMarker = syncPoint();
        // Only the first clip is the guide. It gets a guide sync point, while the other clips get
        // a take sync point, are marked synced, and differ in their first audio setting (-2.5
        // against 0).
        if (guide) {
            p.guideSyncPoint = syncPoint();
        } else {
            p.takeSyncPoint = syncPoint();
            p.syncStatus = models::ClipSyncStatus::synced;
        }
        p.visualLayout = models::ClipVisualLayout{540, 960, 1, 0, models::CropRect{0, 0, 1, 1}, 1, 0};
        p.audioSettings = models::ClipAudioSettings{guide ? 0.0 : -2.5, 0, false, false, false, false, 0};
        clips.push_back(models::StackClip::make(std::move(p)));
    }
    const models::CanvasFrame canvas{1080, 1920, 30};
    // The four-grid preset on a 1080 by 1920 canvas replaces the placeholder layout given to each
    // clip above.
    clips = engines::CanvasLayoutEngine::apply(models::LayoutPreset::fourGrid, std::move(clips), canvas);

    models::StackProject::Fields f;
    f.id = domain::ProjectID();
    f.name = std::string(kProjectName);
    // The first clip, the guide, becomes the reference clip when there are any clips.
    if (!clips.empty()) f.referenceClipID = clips.front().id;
    f.clips = std::move(clips);
    f.canvas = canvas;
    f.masterBus = models::MasterBusSettings{0, false, false, 0, 35, 1.5};
    f.metronome = domain::MetronomeSettings(false, 120, 0.5);
    f.metronomeLocked = false;
    f.isSyntheticDemo = true;
    return models::StackProject(std::move(f));
}

DemoMediaManifest DemoMediaGenerator::create(const fs::path& requestedFolder, bool preservingExistingProject) {
    // The project file names its takes by absolute paths, whatever folder it was asked for.
    const fs::path folder = fs::absolute(requestedFolder);
    fs::create_directories(folder);
    std::vector<fs::path> videoURLs;
    for (const auto& recipe : kSpecs) videoURLs.push_back(folder / fs::path(std::string(recipe.fileName)));

    // Existing movies are reused only as a complete set that all carry audio; otherwise every
    // movie is regenerated.
    const bool allPresent = std::all_of(videoURLs.begin(), videoURLs.end(), existsQuietly);
    if (!allPresent || !demoVideosHaveAudio(videoURLs)) videoURLs = writeDemoVideos(folder);

    const fs::path project = projectURL(folder, preservingExistingProject);
    // A project file is always written. When preserving, it takes a fresh name; otherwise it
    // replaces "<name>.dozazediz.json".
    files::writeFileAtomically(project, models::encodeProjectDocument(demoProject(videoURLs)));
    return DemoMediaManifest{folder, project, videoURLs};
}

}  // namespace dz::services
