/*
 * Checks DemoMediaGenerator's pure pieces and its file-writing path: error codes and their texts,
 * the caption per take and frame, the pixel pattern of rendered frames, the tone's samples, the
 * project file name picked in a folder, and a written take read back as media. The frame tests
 * render into a reused VideoFrame and compare it pixel by pixel against the drawing rule restated
 * in the test. The file tests work in a throwaway folder that TempFolder deletes when it goes out
 * of scope.
 */
#include "Dozazediz/Support/DemoMediaGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>

#include "Platform/Media/Asset.h"

using dz::support::DemoMediaError;
using dz::support::DemoMediaGenerator;
namespace fs = std::filesystem;

namespace {

// Uses DZ_TEST_TMP when it is set and non-empty, and the system temp directory otherwise. The
// random number in the name makes a clash between runs unlikely. The throwing overload of
// create_directories is used, so a folder that cannot be made stops the test here.
fs::path makeTempFolder(const std::string& name) {
    const char* root = std::getenv("DZ_TEST_TMP");
    fs::path base = root && *root ? fs::path(root) : fs::temp_directory_path();
    std::random_device device;
    fs::path folder = base / ("demo-" + name + "-" + std::to_string(device()));
    fs::create_directories(folder);
    return folder;
}

// Owns a folder for one test: it is made on construction and removed with all its contents on
// destruction. The error_code overload of remove_all keeps a failed cleanup from throwing out of
// the destructor.
struct TempFolder {
    fs::path path;
    explicit TempFolder(const std::string& name) : path(makeTempFolder(name)) {}
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Reads the pixel at (row, column) of plane 0, taking each pixel as 4 bytes in the order blue,
// green, red, alpha, and returns it as red, green, blue. The alpha byte at offset 3 is checked
// separately.
std::array<std::uint8_t, 3> rgbAt(const dz::media::VideoFrame& f, int row, int column) {
    const std::uint8_t* p = f.row(0, row) + column * 4;
    return {p[2], p[1], p[0]};
}

}  // namespace

// For each code, checks its number, its what() text and its domain. Code 1 has no text of its own,
// so it reads as a generic message built from the domain and the number.
TEST(DemoMediaGeneratorTest, ErrorDomainCodesAndTexts) {
    EXPECT_EQ(DemoMediaError::kDomain, "DozazedizDemoMedia");
    struct Case { DemoMediaError::Code code; int number; const char* text; };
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

// Take index 0 is the guide, and its caption ignores the frame. For a take the cue is frame / 30 +
// 1, so frame 29 gives cue 1, frame 45 gives cue 2 and frame 71 gives cue 3.
TEST(DemoMediaGeneratorTest, CaptionsCountCuesOnTakesButNotOnTheGuide) {
    EXPECT_EQ(DemoMediaGenerator::captionText(0, 0), "SYNTHETIC DEMO  -  GUIDE PREVIEW");
    EXPECT_EQ(DemoMediaGenerator::captionText(0, 71), "SYNTHETIC DEMO  -  GUIDE PREVIEW");
    EXPECT_EQ(DemoMediaGenerator::captionText(1, 0), "SYNTHETIC DEMO  -  DEMO TAKE 1  -  CUE 1");
    EXPECT_EQ(DemoMediaGenerator::captionText(2, 29), "SYNTHETIC DEMO  -  DEMO TAKE 2  -  CUE 1");
    EXPECT_EQ(DemoMediaGenerator::captionText(2, 45), "SYNTHETIC DEMO  -  DEMO TAKE 2  -  CUE 2");
    EXPECT_EQ(DemoMediaGenerator::captionText(3, 71), "SYNTHETIC DEMO  -  DEMO TAKE 3  -  CUE 3");
}

TEST(DemoMediaGeneratorTest, FramesDrawBarsAndAMarkerThatThickensEverySecond) {
    const auto& specs = DemoMediaGenerator::takeSpecs();
    // Pins the list order that the take indices below rely on.
    ASSERT_EQ(specs[2].fileName, "03 Guitar.mov");
    dz::media::VideoFrame frame;
    for (int takeIndex = 0; takeIndex < 4; ++takeIndex) {
        const auto& spec = specs[takeIndex];
        // Frames 0, 30 and 60 each start a second. Frames 3/4, 33/34 and 63/64 sit on either side
        // of where the thick marker ends.
        for (int n : {0, 3, 4, 29, 30, 33, 34, 60, 63, 64, 71}) {
            DemoMediaGenerator::renderFrame(spec, n, takeIndex, frame);
            ASSERT_EQ(frame.width, 240);
            ASSERT_EQ(frame.height, 426);
            // The marker is thick for the first four frames of each 30. For example, 33 % 30 = 3
            // is thick and 34 % 30 = 4 is thin.
            const bool thick = n % 30 < 4;
            // Above the label box, every pixel follows the bar and marker rule exactly.
            for (int i = 0; i < 300; ++i) {
                // The thick marker covers rows 156..166 (11 rows) and the thin one rows 160..162
                // (3 rows), both centred on row 161.
                const bool marker = thick ? (i >= 156 && i <= 166) : (i >= 160 && i <= 162);
                for (int j = 0; j < 240; ++j) {
                    // Diagonal bands 28 pixels wide in i + j, shifted by n * (takeIndex + 2) each
                    // frame so that each take scrolls at its own speed. For example, take 1 at
                    // frame 3 shifts by 9. Odd bands take the base colour; even bands and the
                    // marker rows take the accent.
                    const bool base = !marker && ((i + j + n * (takeIndex + 2)) / 28) % 2 == 1;
                    ASSERT_EQ(rgbAt(frame, i, j), base ? spec.base : spec.accent)
                        << "take " << takeIndex << " frame " << n << " at " << i << "," << j;
                    // Every pixel must be fully opaque.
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
    // Both reads are on row 400: column 20 is inside the box and column 10 is outside it.
    const auto inBox = rgbAt(a, 400, 20);
    const auto bars = rgbAt(a, 400, 10);  // same diagonal neighbourhood, outside the box
    // The in-box pixel's channel sum must stay under 70% of the base colour's sum, plus 3.
    EXPECT_LT(inBox[0] + inBox[1] + inBox[2], 0.7 * (specs[1].base[0] + specs[1].base[1] + specs[1].base[2]) + 3);
    EXPECT_TRUE(bars == specs[1].base || bars == specs[1].accent);
    // White title pixels in the title's band.
    int bright = 0;
    // Counts near-white pixels in rows 334..363 and columns 24..215. More than 40 means the title
    // was drawn.
    for (int i = 334; i < 364; ++i)
        for (int j = 24; j < 216; ++j)
            if (auto p = rgbAt(a, i, j); p[0] > 240 && p[1] > 240 && p[2] > 240) ++bright;
    EXPECT_GT(bright, 40);

    // On a plain background only the label can change from frame to frame: a take's cue
    // counts up at frame 30 and then holds; the guide's caption never changes.
    const DemoMediaGenerator::TakeSpec plain{"x.mov", "Guitar", {40, 40, 40}, {40, 40, 40}};
    // Renders two frames of one take into a and b and counts the pixels that differ. Base and
    // accent are the same colour here, so the bars look identical, and each difference must lie in
    // rows 372..389.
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
    // Frame 29 to 30 moves from cue 1 to cue 2, 30 to 45 stays on cue 2, and 59 to 60 moves to cue
    // 3. Take 0 is the guide, whose caption has no cue.
    EXPECT_TRUE(captionBandDiffers(2, 29, 30));
    EXPECT_FALSE(captionBandDiffers(2, 30, 45));
    EXPECT_TRUE(captionBandDiffers(2, 59, 60));
    EXPECT_FALSE(captionBandDiffers(0, 29, 30));
}

TEST(DemoMediaGeneratorTest, ToneRisesFallsAndStaysQuiet) {
    const auto samples = DemoMediaGenerator::toneSamples(3);
    // 115200 samples is 2.4 s at 48 kHz.
    ASSERT_EQ(samples.size(), 115200u);
    EXPECT_EQ(samples[0], 0.0f);
    float peak = 0;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    // The tone is a fundamental at 0.08 plus an octave at 0.18 of that level, so the peak cannot
    // pass 0.08 * 1.18. Staying above 0.07 shows the envelope reaches near full level.
    EXPECT_LT(peak, 0.08f * 1.18f);
    EXPECT_GT(peak, 0.07f);
    // The last 80 ms fade out toward 0.
    float tail = 0;
    // Checks only the last 48 samples, the final 1 ms.
    for (std::size_t n = samples.size() - 48; n < samples.size(); ++n) tail = std::max(tail, std::fabs(samples[n]));
    EXPECT_LT(tail, 0.001f);
    // 440 Hz with its octave: sample 100 at t = 100/48000.
    const double t = 100.0 / 48000;
    // Sample 100 is at about 2.1 ms, inside the 0.04 s ramp. The expected value is therefore t /
    // 0.04 times 0.08 times the 440 Hz sine plus 0.18 of the 880 Hz one.
    EXPECT_FLOAT_EQ(samples[100], static_cast<float>((t / 0.04) * 0.08 *
                                                     (std::sin(2 * M_PI * 440 * t) + 0.18 * std::sin(4 * M_PI * 440 * t))));
}

// With true, projectURL skips names already taken in the folder by numbering 2, 3 and on. With
// false, it returns the plain name even when that file exists.
TEST(DemoMediaGeneratorTest, ProjectFileNaming) {
    TempFolder folder("naming");
    const fs::path plain = folder.path / "Dozazediz Demo Quartet.dozazediz.json";
    EXPECT_EQ(DemoMediaGenerator::projectURL(folder.path, true), plain);
    std::ofstream(plain) << "{}";
    EXPECT_EQ(DemoMediaGenerator::projectURL(folder.path, false), plain);
    EXPECT_EQ(DemoMediaGenerator::projectURL(folder.path, true), folder.path / "Dozazediz Demo Quartet 2.dozazediz.json");
    std::ofstream(folder.path / "Dozazediz Demo Quartet 2.dozazediz.json") << "{}";
    EXPECT_EQ(DemoMediaGenerator::projectURL(folder.path, true), folder.path / "Dozazediz Demo Quartet 3.dozazediz.json");
}

// Writes take index 1 and probes the file. The video track's duration must match 2.4 s to 1e-9,
// while the whole asset gets 0.03 s of slack.
TEST(DemoMediaGeneratorTest, WrittenTakeProbesAsTheDemoFormat) {
    TempFolder folder("take");
    const fs::path target = folder.path / "02 Harmony.mov";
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
    // Any file left beside the movie fails both the name check and the count.
    for (const auto& entry : fs::directory_iterator(folder.path)) {
        ++entries;
        EXPECT_EQ(entry.path().filename(), "02 Harmony.mov");
    }
    EXPECT_EQ(entries, 1);
    EXPECT_TRUE(DemoMediaGenerator::demoVideosHaveAudio({target}));
    // One missing file in the list makes the answer false even though the other file has audio.
    EXPECT_FALSE(DemoMediaGenerator::demoVideosHaveAudio({target, folder.path / "missing.mov"}));
}
