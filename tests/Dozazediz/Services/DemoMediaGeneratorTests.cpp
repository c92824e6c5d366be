/*
 * Exercises the demo media generator from its pure parts up to the files it writes. The pure parts
 * are error codes and texts, caption text, pixel-exact frame rendering, the tone samples and
 * project-file naming. Those tests run without any fixture. The `DemoFolderTest` suite generates
 * one demo folder once in `SetUpTestSuite` and keeps it for the whole suite. Its tests probe and
 * decode those movies, read the project file back and call `create` again to check reuse,
 * rewriting and naming. Tests that add project files to the shared folder remove them again, so
 * the folder keeps its four takes and single project file for the tests after them.
 */
#include "Dozazediz/Services/DemoMediaGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>

#include "Platform/Media/Asset.h"
#include "Platform/Media/AudioFile.h"
#include "Platform/Media/MovieWriter.h"
#include "fixtures/TemporaryFolder.h"

using dz::services::DemoMediaError;
using dz::services::DemoMediaGenerator;
namespace fs = std::filesystem;

namespace {

using dz::testing::TemporaryFolder;

// Frames are laid out four bytes per pixel in plane 0, stored blue, green, red, then alpha. This
// returns the pixel reordered as red, green, blue, so it compares directly with a `TakeSpec`'s
// `base` and `accent` colours.
std::array<std::uint8_t, 3> rgbAt(const dz::media::VideoFrame& f, int row, int column) {
    const std::uint8_t* p = f.row(0, row) + column * 4;
    return {p[2], p[1], p[0]};
}

}  // namespace

TEST(DemoMediaGeneratorTest, ErrorDomainCodesAndTexts) {
    EXPECT_EQ(DemoMediaError::kDomain, "DozazedizDemoMedia");
    struct Case { DemoMediaError::Code code; int number; const char* text; };
    // Code numbers run from 1 to 4. The first code has no text of its own, so its message is the
    // generic one built from the domain and the number. The other three carry their own sentences.
    const Case cases[] = {
        {DemoMediaError::pixelBufferUnavailable, 1,
         "The operation couldn\u2019t be completed. (DozazedizDemoMedia error 1.)"},
        {DemoMediaError::audioBufferUnavailable, 2, "Could not create demo audio buffer"},
        {DemoMediaError::compositionUnavailable, 3, "Could not prepare demo audio/video composition"},
        {DemoMediaError::exporterUnavailable, 4, "Could not create demo media exporter"},
    };
    for (const Case& c : cases) {
        DemoMediaError e(c.code);
        EXPECT_EQ(static_cast<int>(e.code()), c.number);
        EXPECT_STREQ(e.what(), c.text);
        EXPECT_EQ(e.domain(), "DozazedizDemoMedia");
    }
}

// Take 0 is the guide and never shows a cue. For the other takes the cue is the frame's whole
// second plus one at 30 frames per second. Frame 29 gives 29 / 30 = 0, so cue 1. Frame 45 gives
// cue 2, and frame 71 gives 71 / 30 = 2, so cue 3.
TEST(DemoMediaGeneratorTest, CaptionsCountCuesOnTakesButNotOnTheGuide) {
    EXPECT_EQ(DemoMediaGenerator::captionText(0, 0), "SYNTHETIC DEMO  -  GUIDE PREVIEW");
    EXPECT_EQ(DemoMediaGenerator::captionText(0, 71), "SYNTHETIC DEMO  -  GUIDE PREVIEW");
    EXPECT_EQ(DemoMediaGenerator::captionText(1, 0), "SYNTHETIC DEMO  -  DEMO TAKE 1  -  CUE 1");
    EXPECT_EQ(DemoMediaGenerator::captionText(2, 29), "SYNTHETIC DEMO  -  DEMO TAKE 2  -  CUE 1");
    EXPECT_EQ(DemoMediaGenerator::captionText(2, 45), "SYNTHETIC DEMO  -  DEMO TAKE 2  -  CUE 2");
    EXPECT_EQ(DemoMediaGenerator::captionText(3, 71), "SYNTHETIC DEMO  -  DEMO TAKE 3  -  CUE 3");
}

// The frame numbers straddle each switch between thick and thin markers (3/4, 33/34, 63/64) and
// each second boundary (29/30). That way both marker widths are checked at their edges for every
// one of the four specs.
TEST(DemoMediaGeneratorTest, FramesDrawBarsAndAMarkerThatThickensEverySecond) {
    const auto& specs = DemoMediaGenerator::takeSpecs();
    ASSERT_EQ(specs[2].fileName, "03 Guitar.mov");
    dz::media::VideoFrame frame;
    for (int takeIndex = 0; takeIndex < 4; ++takeIndex) {
        const auto& recipe = specs[takeIndex];
        for (int n : {0, 3, 4, 29, 30, 33, 34, 60, 63, 64, 71}) {
            DemoMediaGenerator::renderFrame(recipe, n, takeIndex, frame);
            ASSERT_EQ(frame.width, 240);
            ASSERT_EQ(frame.height, 426);
            // The marker is thick for the first four frames of each second: frames 0–3, 30–33 and
            // 60–63.
            const bool thick = n % 30 < 4;
            // Above the label box, every pixel follows the bar and marker rule exactly.
            for (int i = 0; i < 300; ++i) {
                // The thin marker covers rows 160..162 and the thick one rows 156..166, so rows
                // 156–159 and 163–166 tell the two apart. Marker pixels are always the accent
                // colour.
                const bool marker = thick ? (i >= 156 && i <= 166) : (i >= 160 && i <= 162);
                for (int j = 0; j < 240; ++j) {
                    // Stripes 28 pixels wide run along the diagonal i + j and shift by takeIndex +
                    // 2 pixels per frame. An odd stripe is the base colour and an even one the
                    // accent. For take 0, frame 0 at row 0, column 28: (0 + 28 + 0) / 28 = 1,
                    // which is odd, so the pixel is base.
                    const bool base = !marker && ((i + j + n * (takeIndex + 2)) / 28) % 2 == 1;
                    ASSERT_EQ(rgbAt(frame, i, j), base ? recipe.base : recipe.accent)
                        << "take " << takeIndex << " frame " << n << " at " << i << "," << j;
                    // Byte 3 of every pixel is alpha, and the whole frame must be fully opaque.
                    ASSERT_EQ(frame.row(0, i)[j * 4 + 3], 255);
                }
            }
        }
    }
}

TEST(DemoMediaGeneratorTest, LabelDarkensItsBoxAndShowsTheChangingCue) {
    const auto& specs = DemoMediaGenerator::takeSpecs();
    dz::media::VideoFrame a, b;
    // The box spans x 18..221 and, from the top, rows 320..401; outside it the bars are untouched.
    DemoMediaGenerator::renderFrame(specs[1], 0, 1, a);
    // At frame 0 of take 1 the bar offset is zero. Pixel (400, 20) lies on stripe 420 / 28 = 15,
    // which is odd, so it is base under the box. The bound therefore compares it with at most 70%
    // of the base brightness, with 3 levels allowed for rounding.
    const auto inBox = rgbAt(a, 400, 20);
    const auto bars = rgbAt(a, 400, 10);  // same diagonal neighbourhood, outside the box
    EXPECT_LT(inBox[0] + inBox[1] + inBox[2], 0.7 * (specs[1].base[0] + specs[1].base[1] + specs[1].base[2]) + 3);
    EXPECT_TRUE(bars == specs[1].base || bars == specs[1].accent);
    // White title pixels in the title's band.
    int bright = 0;
    // Scans the title's band, rows 334..363 and columns 24..215, inside the dark box. It requires
    // more than 40 near-white pixels, which the dark box and the bar colours alone would not give.
    for (int i = 334; i < 364; ++i)
        for (int j = 24; j < 216; ++j)
            if (auto p = rgbAt(a, i, j); p[0] > 240 && p[1] > 240 && p[2] > 240) ++bright;
    EXPECT_GT(bright, 40);

    // On a plain background only the label can change from frame to frame: a take's cue
    // counts up at frame 30 and then holds; the guide's caption never changes.
    const DemoMediaGenerator::TakeSpec plain{"x.mov", "Guitar", {40, 40, 40}, {40, 40, 40}};
    // The `plain` spec gives base and accent the same grey, so bars and marker vanish. The lambda
    // renders two frames of one take and requires every differing pixel to lie in rows 372..389,
    // the caption line. It reuses frames `a` and `b` from above.
    auto captionBandDiffers = [&](int takeIndex, int first, int second) {
        DemoMediaGenerator::renderFrame(plain, first, takeIndex, a);
        DemoMediaGenerator::renderFrame(plain, second, takeIndex, b);
        int differing = 0;
        for (int i = 0; i < 426; ++i)
            for (int j = 0; j < 240; ++j)
                if (rgbAt(a, i, j) != rgbAt(b, i, j)) {
                    ++differing;
                    EXPECT_TRUE(i >= 372 && i < 390) << i << "," << j;  // only inside the caption's box
                }
        return differing > 0;
    };
    // Frames 29 to 30 step cue 1 to 2, and frames 30 and 45 both show cue 2. Frames 59 to 60 step
    // to cue 3. The guide at frames 29 and 30 stays identical.
    EXPECT_TRUE(captionBandDiffers(2, 29, 30));
    EXPECT_FALSE(captionBandDiffers(2, 30, 45));
    EXPECT_TRUE(captionBandDiffers(2, 59, 60));
    EXPECT_FALSE(captionBandDiffers(0, 29, 30));
}

TEST(DemoMediaGeneratorTest, ToneRisesFallsAndStaysQuiet) {
    // 115200 samples is 2.4 s at 48000 Hz, matching the 72 video frames at 30 fps.
    const auto samples = DemoMediaGenerator::toneSamples(3);
    ASSERT_EQ(samples.size(), 115200u);
    EXPECT_EQ(samples[0], 0.0f);
    float peak = 0;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    // The peak must stay below the 0.08 amplitude scaled by 1 + 0.18 for the octave. It must also
    // exceed 0.07, so the tone is not attenuated much further.
    EXPECT_LT(peak, 0.08f * 1.18f);
    EXPECT_GT(peak, 0.07f);
    // The last 80 ms fade out toward 0.
    float tail = 0;
    // Checks the final 48 samples, which are 1 ms at 48 kHz, and they must be within 0.001 of
    // silence.
    for (std::size_t n = samples.size() - 48; n < samples.size(); ++n) tail = std::max(tail, std::fabs(samples[n]));
    EXPECT_LT(tail, 0.001f);
    // 440 Hz with its octave: sample 100 at t = 100/48000.
    const double t = 100.0 / 48000;
    // Sample 100 falls at about 2.08 ms, inside a 40 ms fade-in ramp t / 0.04. The expected value
    // for take 3 is that ramp × 0.08 × (the 440 Hz sine + 0.18 × its octave).
    EXPECT_FLOAT_EQ(samples[100], static_cast<float>((t / 0.04) * 0.08 *
                                                     (std::sin(2 * M_PI * 440 * t) + 0.18 * std::sin(4 * M_PI * 440 * t))));
}

// With numbering on, `projectURL` returns the first unused name: the plain one, then " 2", then "
// 3". With numbering off it returns the plain name even when that file exists.
TEST(DemoMediaGeneratorTest, ProjectFileNaming) {
    TemporaryFolder folder;
    const fs::path plain = folder.path() / "Dozazediz Demo Quartet.dozazediz.json";
    EXPECT_EQ(DemoMediaGenerator::projectURL(folder.path(), true), plain);
    std::ofstream(plain) << "{}";
    EXPECT_EQ(DemoMediaGenerator::projectURL(folder.path(), false), plain);
    EXPECT_EQ(DemoMediaGenerator::projectURL(folder.path(), true), folder.path() / "Dozazediz Demo Quartet 2.dozazediz.json");
    std::ofstream(folder.path() / "Dozazediz Demo Quartet 2.dozazediz.json") << "{}";
    EXPECT_EQ(DemoMediaGenerator::projectURL(folder.path(), true), folder.path() / "Dozazediz Demo Quartet 3.dozazediz.json");
}

// Writes a single take outside `create` and probes it. The video must be 240 × 426, avc1, 30 fps
// and exactly 2.4 s long. The audio must be mono 48 kHz AAC, and the container duration only needs
// to fall within 30 ms of 2.4 s.
TEST(DemoMediaGeneratorTest, WrittenTakeProbesAsTheDemoFormat) {
    TemporaryFolder folder;
    const fs::path target = folder.path() / "02 Harmony.mov";
    DemoMediaGenerator::writeVideo(target, DemoMediaGenerator::takeSpecs()[1], 1);
    const auto info = dz::media::probeAsset(target);
    ASSERT_EQ(info.videoTracks.size(), 1u);
    ASSERT_EQ(info.audioTracks.size(), 1u);
    const auto& video = info.videoTracks[0];
    EXPECT_EQ(video.naturalSize.width, 240);
    EXPECT_EQ(video.naturalSize.height, 426);
    EXPECT_EQ(video.codec, "avc1");
    EXPECT_FLOAT_EQ(video.nominalFrameRate, 30.0f);
    EXPECT_NEAR(video.duration.seconds(), 2.4, 1e-9);
    EXPECT_EQ(info.audioTracks[0].sampleRate, 48000);
    EXPECT_EQ(info.audioTracks[0].channelCount, 1);
    EXPECT_EQ(info.audioTracks[0].codec, "aac");
    EXPECT_NEAR(info.duration.seconds(), 2.4, 0.03);
    // Only the movie is left in the folder: the work files are gone.
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        ++entries;
        EXPECT_EQ(entry.path().filename(), "02 Harmony.mov");
    }
    EXPECT_EQ(entries, 1);
    // `demoVideosHaveAudio` is true for one existing take with sound. It is false as soon as any
    // listed file is missing.
    EXPECT_TRUE(DemoMediaGenerator::demoVideosHaveAudio({target}));
    EXPECT_FALSE(DemoMediaGenerator::demoVideosHaveAudio({target, folder.path() / "missing.mov"}));
}

#include "Dozazediz/Models/ProjectModel.h"
#include "Platform/Files/Files.h"
#include "Platform/Media/VideoDecoder.h"

namespace {

// One generated demo folder shared by the tests below: writing four takes is the slow part.
class DemoFolderTest : public ::testing::Test {
protected:
    // Runs once for the whole suite. The "Demo/Media" folder does not exist beforehand, so
    // `create` must make the intermediate folders. The manifest is deleted before the folder that
    // holds its files.
    static void SetUpTestSuite() {
        folder_ = new TemporaryFolder;
        manifest_ = new dz::services::DemoMediaManifest(DemoMediaGenerator::create(folder_->path() / "Demo" / "Media", false));
    }
    static void TearDownTestSuite() {
        delete manifest_;
        delete folder_;
    }
    static TemporaryFolder* folder_;
    static dz::services::DemoMediaManifest* manifest_;
};
TemporaryFolder* DemoFolderTest::folder_ = nullptr;
dz::services::DemoMediaManifest* DemoFolderTest::manifest_ = nullptr;

// Sums the absolute channel differences. The bytes are promoted to `int` before subtracting, so no
// difference wraps around.
int colourDistance(const std::array<std::uint8_t, 3>& a, const std::array<std::uint8_t, 3>& b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

}  // namespace

TEST_F(DemoFolderTest, CreatesFourTakesAndTheProjectFile) {
    const fs::path folder = folder_->path() / "Demo" / "Media";
    EXPECT_EQ(manifest_->outputDirectory, folder);
    EXPECT_EQ(manifest_->projectURL, folder / "Dozazediz Demo Quartet.dozazediz.json");
    ASSERT_EQ(manifest_->videoURLs.size(), 4u);
    const char* names[] = {"01 Guide.mov", "02 Harmony.mov", "03 Guitar.mov", "04 Percussion.mov"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(manifest_->videoURLs[i], folder / names[i]);
        const auto info = dz::media::probeAsset(manifest_->videoURLs[i]);
        ASSERT_EQ(info.videoTracks.size(), 1u) << names[i];
        ASSERT_EQ(info.audioTracks.size(), 1u) << names[i];
        EXPECT_EQ(info.videoTracks[0].naturalSize.width, 240);
        EXPECT_EQ(info.videoTracks[0].naturalSize.height, 426);
        EXPECT_FLOAT_EQ(info.videoTracks[0].nominalFrameRate, 30.0f);
        EXPECT_NEAR(info.videoTracks[0].duration.seconds(), 2.4, 1e-9);
        EXPECT_EQ(info.audioTracks[0].sampleRate, 48000);
        EXPECT_EQ(info.audioTracks[0].codec, "aac");
        EXPECT_NEAR(info.duration.seconds(), 2.4, 0.03);
    }
    // Nothing else: no work files left over.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
    // Five entries: the four movies and the one project file.
    EXPECT_EQ(entries, 5);

    const auto project = dz::models::decodeProjectDocument(dz::files::readFile(manifest_->projectURL));
    EXPECT_EQ(project.name, "Dozazediz Demo Quartet");
    EXPECT_TRUE(project.isSyntheticDemo);
    EXPECT_EQ(project.canvas, (dz::models::CanvasFrame{1080, 1920, 30}));
    EXPECT_EQ(project.masterBus, (dz::models::MasterBusSettings{0, false, false, 0, 35, 1.5}));
    EXPECT_FALSE(project.metronome.isEnabled());
    EXPECT_EQ(project.metronome.bpm(), 120);
    EXPECT_TRUE(project.assets().empty());
    EXPECT_FALSE(project.guideSHA256);
    ASSERT_EQ(project.clips().size(), 4u);
    // The guide, clip 0, is the project's reference clip.
    EXPECT_EQ(project.referenceClipID(), project.clips()[0].id);
    // The x values are a quarter and three quarters of the 1080-pixel canvas width. The y values
    // are a quarter and three quarters of its 1920-pixel height. With scale 0.5, each clip lands
    // in one of the four quadrants.
    const double xs[] = {270, 810, 270, 810}, ys[] = {480, 480, 1440, 1440};
    for (int i = 0; i < 4; ++i) {
        const auto& clip = project.clips()[i];
        EXPECT_EQ(clip.filePath, manifest_->videoURLs[i].string());
        EXPECT_EQ(clip.name, DemoMediaGenerator::takeSpecs()[i].clipName);
        // A duration of 72 / 30 is 2.4 s, and the sync marker of 48000 / 60000 is 0.8 s.
        EXPECT_EQ(clip.duration, dz::models::CodableCMTime(72, 30, 1, 0));
        EXPECT_EQ(clip.timelineStart.time(), dz::media::MediaTime::zero());
        EXPECT_EQ(clip.syncMarker, dz::models::CodableCMTime(48000, 60000, 1, 0));
        EXPECT_EQ(clip.visualLayout.x, xs[i]);
        EXPECT_EQ(clip.visualLayout.y, ys[i]);
        EXPECT_EQ(clip.visualLayout.scale, 0.5);
        EXPECT_EQ(clip.visualLayout.zIndex, i);
        EXPECT_FALSE(clip.assetID);
        // Only the guide holds a guide sync point, at full volume. Each other take holds a take
        // sync point at the same 0.8 s, is marked synced and plays at −2.5 dB.
        if (i == 0) {
            EXPECT_EQ(clip.guideSyncPoint, dz::models::CodableCMTime(48000, 60000, 1, 0));
            EXPECT_FALSE(clip.takeSyncPoint);
            EXPECT_FALSE(clip.syncStatus);
            EXPECT_EQ(clip.audioSettings.volumeDB, 0);
        } else {
            EXPECT_FALSE(clip.guideSyncPoint);
            EXPECT_EQ(clip.takeSyncPoint, dz::models::CodableCMTime(48000, 60000, 1, 0));
            EXPECT_EQ(clip.syncStatus, dz::models::ClipSyncStatus::synced);
            EXPECT_EQ(clip.audioSettings.volumeDB, -2.5);
        }
    }
}

// Uses take 0, whose bars move takeIndex + 2 = 2 pixels per frame, hence `offset = n * 2`. Row 157
// is covered only by the thick marker, so it shows accent on thick frames and base on thin ones.
// Row 161 is covered by both widths and must always be accent.
TEST_F(DemoFolderTest, DecodedFramesShowTheMarkerRows) {
    const auto& recipe = DemoMediaGenerator::takeSpecs()[0];
    dz::media::VideoDecoder decoder(manifest_->videoURLs[0]);
    dz::media::VideoFrame frame;
    // Columns where the bars are the base colour at the rows that only the thick marker
    // covers, so a thick marker shows as accent there and a thin one does not.
    for (int n : {0, 3, 4, 30, 33, 34, 60, 63, 64}) {
        ASSERT_TRUE(decoder.frameAt(dz::media::MediaTime::make(n, 30), frame)) << n;
        const bool thick = n % 30 < 4;
        const int offset = n * 2;
        int checked = 0;
        for (int j = 20; j < 220 && checked < 3; ++j) {
            const int row = 157;
            // Base colour in a wide neighbourhood, so compression does not bleed accent in.
            bool base = true;
            // Requires a 9 × 5 block around the sample to be all base. Codec smoothing near a
            // stripe edge then cannot pull the colour toward accent and make a thin frame look
            // thick.
            for (int dj = -4; dj <= 4; ++dj)
                for (int di = -2; di <= 2; ++di)
                    base = base && ((row + di + j + dj + offset) / 28) % 2 == 1;
            if (!base) continue;
            ++checked;
            const auto p = rgbAt(frame, row, j);
            if (thick) {
                EXPECT_LT(colourDistance(p, recipe.accent), 40) << "frame " << n << " column " << j;
            } else {
                EXPECT_LT(colourDistance(p, recipe.base), 40) << "frame " << n << " column " << j;
            }
            EXPECT_LT(colourDistance(rgbAt(frame, 161, j), recipe.accent), 40) << "frame " << n;
        }
        // Each frame needs three usable columns, so the check cannot pass by finding none.
        EXPECT_EQ(checked, 3) << n;
    }
}

TEST_F(DemoFolderTest, ReusesTakesWithSoundAndNumbersPreservedProjects) {
    const fs::path folder = manifest_->outputDirectory;
    std::vector<fs::file_time_type> before;
    for (const auto& url : manifest_->videoURLs) before.push_back(fs::last_write_time(url));

    // Numbering on: the four takes already have sound and are kept untouched, which unchanged
    // write times show. The new project gets " 2", and the original project file stays.
    const auto second = DemoMediaGenerator::create(folder, true);
    EXPECT_EQ(second.projectURL, folder / "Dozazediz Demo Quartet 2.dozazediz.json");
    EXPECT_EQ(second.videoURLs, manifest_->videoURLs);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(fs::last_write_time(second.videoURLs[i]), before[i]);
    EXPECT_TRUE(fs::exists(manifest_->projectURL));

    // Numbering off reuses the plain project name. The " 2" file is then removed, so the shared
    // folder is back to five entries.
    const auto third = DemoMediaGenerator::create(folder, false);
    EXPECT_EQ(third.projectURL, manifest_->projectURL);  // replaced, not numbered
    fs::remove(second.projectURL);
}

// Works on a copy in a separate folder so the shared takes stay as they are. The Guitar take is
// replaced by a one-frame 16 × 16 movie with no audio track. A placeholder plain project makes
// numbering pick " 2".
TEST_F(DemoFolderTest, ASilentOrMissingTakeRewritesAllFour) {
    const fs::path folder = folder_->path() / "Silent";
    fs::create_directories(folder);
    for (const auto& url : manifest_->videoURLs) fs::copy_file(url, folder / url.filename());
    // Replace the third take with a picture-only movie.
    fs::remove(folder / "03 Guitar.mov");
    dz::media::MovieWriterSettings settings;
    settings.container = dz::media::ContainerType::quickTimeMovie;
    settings.video = dz::media::VideoEncodingSettings{};
    settings.video->width = 16;
    settings.video->height = 16;
    {
        dz::media::MovieWriter writer(folder / "03 Guitar.mov", settings);
        dz::media::VideoFrame f(dz::media::PixelFormat::bgra, 16, 16);
        writer.appendVideo(f, dz::media::MediaTime::zero());
        writer.finish();
    }
    std::ofstream(folder / "Dozazediz Demo Quartet.dozazediz.json") << "{}";
    std::vector<fs::file_time_type> before;
    for (const auto& url : manifest_->videoURLs) before.push_back(fs::last_write_time(folder / url.filename()));

    const auto result = DemoMediaGenerator::create(folder, true);
    EXPECT_EQ(result.projectURL, folder / "Dozazediz Demo Quartet 2.dozazediz.json");
    for (std::size_t i = 0; i < 4; ++i) {
        // One silent take is enough for all four to be rewritten, not just the faulty one, and
        // each rewritten take has an audio track again.
        EXPECT_NE(fs::last_write_time(result.videoURLs[i]), before[i]) << i;
        EXPECT_EQ(dz::media::probeAsset(result.videoURLs[i]).audioTracks.size(), 1u);
    }
    // A missing take likewise.
    fs::remove(folder / "01 Guide.mov");
    // With the guide deleted, `create` rewrites it. With numbering off it writes the plain project
    // name.
    const auto again = DemoMediaGenerator::create(folder, false);
    EXPECT_TRUE(fs::exists(folder / "01 Guide.mov"));
    EXPECT_EQ(again.projectURL, folder / "Dozazediz Demo Quartet.dozazediz.json");
}

TEST_F(DemoFolderTest, ARelativeFolderGivesAbsolutePaths) {
    const fs::path saved = fs::current_path();
    // Moves into the parent of the shared "Media" folder so the relative name "Media" points at
    // it. The working directory is restored before any assertion runs.
    fs::current_path(manifest_->outputDirectory.parent_path());
    const auto result = DemoMediaGenerator::create("Media", true);
    fs::current_path(saved);
    EXPECT_EQ(result.outputDirectory, manifest_->outputDirectory);
    EXPECT_EQ(result.videoURLs, manifest_->videoURLs);
    const auto project = dz::models::decodeProjectDocument(dz::files::readFile(result.projectURL));
    // Paths written into the project are absolute, not the relative folder that was passed in.
    EXPECT_TRUE(fs::path(project.clips()[0].filePath).is_absolute());
    fs::remove(result.projectURL);
}

TEST_F(DemoFolderTest, DecodedToneStartsAtTimeZero) {
    // The takes are lined up by their sync points, so their sound must begin exactly at
    // the start of the movie: the encoder's priming may not shift it.
    for (int takeIndex : {0, 3}) {
        auto reader = dz::media::AudioFileReader::open(manifest_->videoURLs[takeIndex]);
        ASSERT_EQ(reader->sampleRate(), 48000);
        ASSERT_EQ(reader->channelCount(), 1);
        // The decoded length may differ from 115200 by up to 1024 samples, one AAC frame.
        EXPECT_NEAR(double(reader->frameCount()), 115200.0, 1024.0);
        std::vector<float> decoded(48000);
        ASSERT_EQ(reader->read(0, 48000, decoded.data()), 48000);
        const auto tone = DemoMediaGenerator::toneSamples(takeIndex);
        // Correlate around lag 0: the best match is at lag 0 and it is a close one.
        auto error = [&](int lag) {
            double sum = 0;
            // Compares samples 4800..43199, from 0.1 s to 0.9 s, which is 38400 samples, and
            // returns their RMS difference. With lags up to ±1024, the tone indices stay within
            // 3776..44223, all inside the 115200-sample buffer.
            for (int n = 4800; n < 43200; ++n) sum += std::pow(double(decoded[n]) - double(tone[n + lag]), 2);
            return std::sqrt(sum / 38400);
        };
        const double atZero = error(0);
        EXPECT_LT(atZero, 0.005) << takeIndex;
        // Every nonzero lag tried must match worse than lag 0, so no priming delay of even one
        // sample is left in the decoded audio.
        for (int lag : {-1024, -48, -2, -1, 1, 2, 48, 1024}) EXPECT_GT(error(lag), atZero) << takeIndex << " lag " << lag;
    }
}
