/*
 * Tests the export of a StackProject to a movie file. layerTransform maps each take's picture onto
 * the canvas, and ExportEngine places the takes by zIndex, has its AudioMixerEngine render the
 * sound into a scratch folder, encodes, and reports progress through a callback. Fixture projects
 * built from solid-colour or frame-numbered clips let each test read frames, durations and tracks
 * back from the written file. The tests also check that the scratch folder is empty after success,
 * failure and cancellation, and that refused exports write no output.
 */
#include "Dozazediz/Engines/ExportEngine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

#include "Dozazediz/Engines/CanvasLayoutEngine.h"
#include "Dozazediz/Engines/LayerTransform.h"
#include "Dozazediz/Engines/ProjectFixtures.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/MediaError.h"
#include "fixtures/ColourClips.h"

namespace dz::engines {
namespace {

using media::AffineTransform;
using media::MediaTime;
using testing::closeTo;
using testing::Colour;
using testing::colourAt;
using testing::frameAt;
using testing::kBlack;
using testing::kBlue;
using testing::kGreen;
using testing::kRed;
using testing::kYellow;
using testing::projectOf;
using testing::take;
using testing::TemporaryFolder;
using testing::writeSolidClip;

// One progress callback: the fraction done and its message.
struct Report {
    double fraction;
    std::string message;
};

// ---- the layer transform

void expectPoint(const AffineTransform& t, double x, double y, double ex, double ey, const char* what) {
    // Maps one source point through t and compares it with the expected canvas point, naming the
    // point in any failure.
    double ox = 0, oy = 0;
    t.apply(x, y, ox, oy);
    EXPECT_NEAR(ox, ex, 1e-9) << what;
    EXPECT_NEAR(oy, ey, 1e-9) << what;
}

TEST(LayerTransform, PlacesTheUprightPictureByCentreScaleAndTurn) {
    const models::CanvasFrame canvas{1080, 1920, 30};
    {
        // A portrait take in the fourth slot of the four-grid: half the canvas, centred at
        // (810, 1440) measured up from the bottom, so 480 down from the top.
        const auto layout = CanvasLayoutEngine::transform(models::LayoutPreset::fourGrid, 3, 4, canvas);
        // The 240 x 426 picture is fitted into the 540 x 960 slot by its width: 540 / 240 = 2.25,
        // so its height becomes 426 x 2.25 = 958.5.
        const auto t = layerTransform(layout, {240, 426}, {}, canvas, {1080, 1920});
        // The source centre (120, 213) lands on the slot centre, where 1920 - 1440 = 480 turns the
        // upward y into rows from the top.
        expectPoint(t, 120, 213, 810, 480, "centre");
        const auto r = t.applyToRect({0, 0, 240, 426});
        EXPECT_NEAR(r.width, 540, 1e-9);
        EXPECT_NEAR(r.height, 958.5, 1e-9);
    }
    {
        // A phone recording stored landscape with a quarter-turn display matrix fills the
        // canvas by its upright size.
        const AffineTransform portrait{0, 1, -1, 0, 1080, 0};
        const auto t = layerTransform(models::ClipVisualLayout{}, {1920, 1080}, portrait, canvas, {1080, 1920});
        const auto r = t.applyToRect({0, 0, 1920, 1080});
        EXPECT_NEAR(r.x, 0, 1e-9);
        EXPECT_NEAR(r.y, 0, 1e-9);
        EXPECT_NEAR(r.width, 1080, 1e-9);
        EXPECT_NEAR(r.height, 1920, 1e-9);
    }
    {
        // Turning by 90 degrees is clockwise on screen: the picture's right edge goes down.
        models::ClipVisualLayout layout;
        layout.rotationDegrees = 90;
        const auto t = layerTransform(layout, {1080, 1920}, {}, canvas, {1080, 1920});
        // The right edge centre (1080, 960) lies 540 right of the picture centre and ends up 540
        // below the canvas centre (540, 960).
        expectPoint(t, 1080, 960, 540, 960 + 540, "right edge centre");
    }
    {
        // A preview at half size scales positions and sizes alike.
        models::ClipVisualLayout layout;
        layout.x = 270;
        layout.y = 480;
        layout.scale = 0.5;
        // The last argument is the size drawn into, here half the canvas.
        const auto t = layerTransform(layout, {1080, 1920}, {}, canvas, {540, 960});
        // The layout's centre, 480 up, is row 1440 from the top of the canvas; halved, (270, 1440)
        // becomes (135, 720).
        expectPoint(t, 540, 960, 135, 960 - 240, "centre");
    }
}

// ---- exports of small fixture projects

// A full-canvas layout for the 64 x 112 fixture canvas.
models::ClipVisualLayout fullCanvas(std::int64_t z = 0) {
    // The centre of the fixture canvas with the default scale, so the picture covers the whole
    // canvas.
    models::ClipVisualLayout layout;
    layout.x = 32;
    layout.y = 56;
    layout.zIndex = z;
    return layout;
}

class ExportEngineTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    // mixFolder is built from folder and engine from mixFolder, so the declaration order must stay
    // folder, mixFolder, engine.
    std::filesystem::path mixFolder = folder / "tmp";
    ExportEngine engine{AudioMixerEngine(mixFolder)};
    std::vector<Report> reports;

    void SetUp() override { std::filesystem::create_directories(mixFolder); }

    void exportTo(const models::StackProject& project, const std::filesystem::path& out) {
        reports.clear();
        // Clears earlier reports so each export's list stands on its own.
        engine.exportProject(project, out, [this](double f, const std::string& m) { reports.push_back({f, m}); });
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> m;
        for (const auto& r : reports) m.push_back(r.message);
        return m;
    }
    // True while any mix file is left in the scratch folder.
    bool mixesRemain() const { return !std::filesystem::is_empty(mixFolder); }
};


TEST_F(ExportEngineTest, EveryColourLandsInItsLayoutRectangle) {
    const models::CanvasFrame canvas{216, 384, 30};
    const Colour colours[4] = {kRed, kGreen, kBlue, kYellow};
    std::vector<models::StackClip> clips;
    for (int i = 0; i < 4; ++i) {
        const auto path = folder / ("take" + std::to_string(i) + ".mov");
        testing::SolidClipSpec recipe{.colour = colours[i], .audioSeconds = 0.2};
        if (i == 2) {
            // Stored landscape, upright through a quarter turn like a phone recording.
            recipe.width = 112;
            recipe.height = 64;
            recipe.transform = AffineTransform{0, 1, -1, 0, 64, 0};
        }
        writeSolidClip(path, recipe);
        // take(path, name, seconds) with no layout; apply below gives each take its four-grid
        // place.
        clips.push_back(take(path, "take" + std::to_string(i), 0.2));
    }
    clips = CanvasLayoutEngine::apply(models::LayoutPreset::fourGrid, std::move(clips), canvas);
    const auto out = folder / "grid.mp4";
    exportTo(projectOf(clips, canvas), out);

    // Frame 3 at 30 per second, well inside the 0.2 s takes.
    const auto frame = frameAt(out, MediaTime::make(3, 30));
    ASSERT_EQ(frame.width, 216);
    for (int i = 0; i < 4; ++i) {
        const auto slot = CanvasLayoutEngine::transform(models::LayoutPreset::fourGrid, i, 4, canvas);
        // Slot y counts up from the bottom, so it is flipped into a pixel row from the top.
        const int x = static_cast<int>(slot.x), y = static_cast<int>(canvas.height - slot.y);
        // Each slot is 108 x 192 on this canvas, so the centre and points 45 and 85 pixels off it
        // stay inside the slot, and the turned take must cover its slot like the others.
        for (const auto& [dx, dy] : {std::pair{0, 0}, {-45, -85}, {45, 85}}) {
            const Colour got = colourAt(frame, x + dx, y + dy);
            EXPECT_TRUE(closeTo(got, colours[i])) << "take " << i << " at " << x + dx << ", " << y + dy << ": " << got;
        }
    }
    EXPECT_FALSE(mixesRemain());
}

TEST_F(ExportEngineTest, RefusesOtherExtensionsAndEmptyProjectsBeforeReporting) {
    const auto red = folder / "red.mov";
    writeSolidClip(red, {});
    try {
        exportTo(projectOf({take(red, "red", 0.2)}), folder / "out.avi");
        FAIL();
    } catch (const ExportError& e) {
        EXPECT_EQ(e.errorCase(), ExportError::Case::unsupportedOutputType);
        // The message names only the file, not its folder.
        EXPECT_STREQ(e.what(), "Export path must end in .mp4, .m4v or .mov: out.avi");
    }
    EXPECT_TRUE(reports.empty());
    try {
        // An empty project is refused as noClips even with the bad extension, so that check comes
        // first.
        exportTo(projectOf({}), folder / "out.avi");
        FAIL();
    } catch (const ExportError& e) {
        EXPECT_EQ(e.errorCase(), ExportError::Case::noClips);
        EXPECT_STREQ(e.what(), "Add at least one take before exporting.");
    }
    // Neither refusal creates the output file.
    EXPECT_FALSE(std::filesystem::exists(folder / "out.avi"));
}

TEST_F(ExportEngineTest, TakesStartingBeforeZeroLoseTheirBeginning) {
    const auto indexed = folder / "indexed.mov";
    writeSolidClip(indexed, {.frameCount = 30, .frameRate = 10, .indexed = true});
    const auto other = folder / "other.mov";
    writeSolidClip(other, {.frameCount = 6});

    // -2 s: placed at 0 showing the source from 2 s, for the last second of the file.
    const auto out = folder / "early.mp4";
    // After the name come the stored duration of 3 s, the start of -2 s and the layout; the clip
    // holds 30 numbered frames at 10 per second, so frame 20 is 2 s into the source and frame 29
    // its last.
    exportTo(projectOf({take(indexed, "early", 3, -2, fullCanvas())}), out);
    EXPECT_EQ(testing::readFrameIndex(frameAt(out, MediaTime::zero())), 20);
    EXPECT_EQ(testing::readFrameIndex(frameAt(out, MediaTime::make(27, 30))), 29);
    auto info = media::probeAsset(out);
    // Only 1 s of the 3 s take lies at or after 0.
    EXPECT_NEAR(info.videoTracks[0].duration.seconds(), 1.0, 0.04);
    EXPECT_TRUE(info.audioTracks.empty()) << "no take has sound, so the video is silent";

    // -12 s: nothing of it reaches 0; it is still reported, and alone it places no video.
    exportTo(projectOf({take(indexed, "too early", 3, -12, fullCanvas()), take(other, "other", 0.2)}),
             folder / "two.mp4");
    EXPECT_THAT(messages(), ::testing::Contains("Placing too early"));
    try {
        exportTo(projectOf({take(indexed, "too early", 3, -12)}), folder / "none.mp4");
        FAIL();
    } catch (const ExportError& e) {
        // With no other take nothing is left to draw, so the export fails with noVideoTracks.
        EXPECT_EQ(e.errorCase(), ExportError::Case::noVideoTracks);
        EXPECT_STREQ(e.what(), "None of the project takes contains renderable video.");
    }
}

TEST_F(ExportEngineTest, StoredDurationTrimsAndOneSecondIsTheShortestVideo) {
    const auto longer = folder / "long.mov";
    writeSolidClip(longer, {.frameCount = 30, .frameRate = 10});
    auto out = folder / "trimmed.mp4";
    exportTo(projectOf({take(longer, "long", 1.5, 0, fullCanvas())}), out);
    // The source lasts 3 s, but the stored 1.5 s sets the length.
    EXPECT_NEAR(media::probeAsset(out).videoTracks[0].duration.seconds(), 1.5, 0.04);

    const auto shortClip = folder / "short.mov";
    writeSolidClip(shortClip, {.frameCount = 5, .frameRate = 10});
    out = folder / "short.mp4";
    exportTo(projectOf({take(shortClip, "short", 0.5, 0, fullCanvas())}), out);
    // The 0.5 s take is padded to the 1 s minimum: the picture is red while the take runs and
    // black after it.
    EXPECT_NEAR(media::probeAsset(out).videoTracks[0].duration.seconds(), 1.0, 0.04);
    EXPECT_TRUE(closeTo(colourAt(frameAt(out, MediaTime::make(1, 10)), 32, 56), kRed));
    EXPECT_TRUE(closeTo(colourAt(frameAt(out, MediaTime::make(8, 10)), 32, 56), kBlack));
}

TEST_F(ExportEngineTest, ATakeWithoutPictureStillLengthensTheVideo) {
    const auto red = folder / "red.mov";
    writeSolidClip(red, {});
    const auto voice = folder / "voice.mov";
    testing::ClipSpec recipe;
    // Width 0 writes no picture track, only 2 s of sound: 96000 frames at 48000 per second.
    recipe.width = 0;
    recipe.sampleRate = 48000;
    recipe.audioFrames = 96000;
    testing::writeClip(voice, recipe);
    // Muted, so the mix has nothing of it: only its placement can make the video 2 s long.
    auto silent = take(voice, "voice", 2);
    silent.audioSettings.mute = true;
    const auto out = folder / "long.mp4";
    exportTo(projectOf({take(red, "red", 0.2, 0, fullCanvas()), silent}), out);
    EXPECT_THAT(messages(), ::testing::Not(::testing::Contains("Mixed audio ready")));
    EXPECT_NEAR(media::probeAsset(out).videoTracks[0].duration.seconds(), 2.0, 0.04);
    // At 1.5 s the red take is over and only the pictureless take remains, so the frame is black.
    EXPECT_TRUE(closeTo(colourAt(frameAt(out, MediaTime::make(3, 2)), 32, 56), kBlack));
}

TEST_F(ExportEngineTest, TheSoundLastsAsLongAsThePictureWhenALaterTakeIsMuted) {
    // A heard take of 1 s and a muted one of 3 s: the mix has sound for the first second
    // only, yet the movie's sound track must run to the end of its picture.
    const auto heard = folder / "heard.mov", muted = folder / "muted.mov";
    testing::SolidClipSpec recipe;
    recipe.frameRate = 10;
    recipe.frameCount = 10;
    recipe.audioSeconds = 1;
    writeSolidClip(heard, recipe);
    recipe.frameCount = 30;
    recipe.audioSeconds = 3;
    recipe.colour = kBlue;
    writeSolidClip(muted, recipe);
    auto quiet = take(muted, "muted", 3, 0, fullCanvas(0));
    quiet.audioSettings.mute = true;
    for (const char* name : {"long.mp4", "long.mov"}) {
        const auto out = folder / name;
        // The heard take is drawn above the muted one, at zIndex 1 over 0.
        exportTo(projectOf({take(heard, "heard", 1, 0, fullCanvas(1)), quiet}), out);
        const media::AssetInfo info = media::probeAsset(out);
        ASSERT_EQ(info.videoTracks.size(), 1u) << name;
        ASSERT_EQ(info.audioTracks.size(), 1u) << name;
        const double video = info.videoTracks[0].duration.seconds();
        EXPECT_NEAR(video, 3.0, 0.04) << name;
        // The sound track may end up to 0.03 s early or 0.05 s late against the picture.
        EXPECT_GE(info.audioTracks[0].duration.seconds(), video - 0.03) << name;
        EXPECT_LE(info.audioTracks[0].duration.seconds(), video + 0.05) << name;
    }
}

TEST_F(ExportEngineTest, EqualZIndexDrawsTheEarlierTakeOnTopAndHigherWins) {
    const auto red = folder / "red.mov", blue = folder / "blue.mov";
    writeSolidClip(red, {.colour = kRed});
    writeSolidClip(blue, {.colour = kBlue});
    const auto out = folder / "z.mp4";
    exportTo(projectOf({take(red, "red", 0.2, 0, fullCanvas(1)), take(blue, "blue", 0.2, 0, fullCanvas(1))}), out);
    // Both are at zIndex 1, and the earlier red take covers the blue one.
    EXPECT_TRUE(closeTo(colourAt(frameAt(out, MediaTime::zero()), 32, 56), kRed));
    // Raising blue to 2 puts it on top, whatever the project order.
    exportTo(projectOf({take(red, "red", 0.2, 0, fullCanvas(1)), take(blue, "blue", 0.2, 0, fullCanvas(2))}), out);
    EXPECT_TRUE(closeTo(colourAt(frameAt(out, MediaTime::zero()), 32, 56), kBlue));
}

TEST_F(ExportEngineTest, ReplacesAFileAtTheOutputPath) {
    const auto red = folder / "red.mov";
    writeSolidClip(red, {.audioSeconds = 0.2});
    const auto out = folder / "out.m4v";
    {
        // A file that is not a movie already sits at the output path and must be replaced.
        std::ofstream junk(out);
        junk << "not a movie";
    }
    exportTo(projectOf({take(red, "red", 0.2, 0, fullCanvas())}), out);
    {
        // ".m4v" is written as MPEG-4, not as a QuickTime movie.
        std::ifstream in(out, std::ios::binary);
        char header[12] = {};
        in.read(header, 12);
        // Bytes 4 to 7 of an MPEG-4 or QuickTime file hold the ftyp box type, and bytes 8 to 11
        // its major brand, which for a QuickTime movie reads qt followed by two spaces.
        EXPECT_EQ(std::string(header + 4, 4), "ftyp");
        EXPECT_NE(std::string(header + 8, 4), "qt  ");
    }
    const auto info = media::probeAsset(out);
    EXPECT_EQ(info.videoTracks.size(), 1u);
    EXPECT_EQ(info.audioTracks.size(), 1u);
    // The take lasts 0.2 s, yet the file lasts about 1 s.
    EXPECT_NEAR(info.duration.seconds(), 1.0, 0.05) << "the mix lasts at least one second";
    EXPECT_FALSE(mixesRemain());
}

TEST_F(ExportEngineTest, AnOddCanvasIsEncodedOnePixelLarger) {
    const auto red = folder / "red.mov";
    writeSolidClip(red, {});
    const auto out = folder / "odd.mp4";
    exportTo(projectOf({take(red, "red", 0.2, 0, fullCanvas())}, {63, 111, 30}), out);
    const auto info = media::probeAsset(out);
    ASSERT_EQ(info.videoTracks.size(), 1u);
    // 63 x 111 rounds up to the next even size, 64 x 112.
    EXPECT_EQ(info.videoTracks[0].naturalSize, (media::Size{64, 112}));
}

TEST_F(ExportEngineTest, AFractionalFrameRateIsCutToWholeFrames) {
    const auto red = folder / "red.mov";
    writeSolidClip(red, {});
    const auto out = folder / "ntsc.mp4";
    exportTo(projectOf({take(red, "red", 0.2, 0, fullCanvas())}, {64, 112, 29.97}), out);
    const auto info = media::probeAsset(out);
    ASSERT_EQ(info.videoTracks.size(), 1u);
    // 29.97 becomes 29 frames per second: the stored rate's numerator is 29 times its denominator.
    EXPECT_EQ(info.videoTracks[0].frameRateNumerator, info.videoTracks[0].frameRateDenominator * 29);
}

TEST_F(ExportEngineTest, ReportsPlacingInZOrderThenTheMixersOwnReportsThenEncoding) {
    // Project order A, B, C, D; drawn top first: B and D (zIndex 2, B earlier), C, then A.
    const std::pair<const char*, std::int64_t> takes[] = {{"A", 0}, {"B", 2}, {"C", 1}, {"D", 2}};
    std::vector<models::StackClip> clips;
    for (const auto& [name, z] : takes) {
        const auto path = folder / (std::string(name) + ".mov");
        writeSolidClip(path, {.audioSeconds = 0.2});
        clips.push_back(take(path, name, 0.2, 0, fullCanvas(z)));
    }
    const models::StackProject project = projectOf(clips);
    // The mixer's reports for this project, which the export passes on unchanged.
    std::vector<Report> mixer;
    // A separate mixer on the same scratch folder runs first and records the reports that the
    // export should pass on.
    AudioMixerEngine(mixFolder).renderMixedAudio(project, [&](double f, const std::string& m) {
        mixer.push_back({f, m});
    });
    ASSERT_GE(mixer.size(), 3u);

    exportTo(project, folder / "out.mp4");
    // Placing reports step from 0.05 by 0.1125, which is 0.45 shared among the four takes: 0.05,
    // 0.1625, 0.275 and 0.3875; the mixer's own fractions follow, then encoding at 0.75.
    std::vector<Report> expected = {{0.01, "Building export composition"},
                                    {0.05, "Placing B"},
                                    {0.1625, "Placing D"},
                                    {0.275, "Placing C"},
                                    {0.3875, "Placing A"}};
    expected.insert(expected.end(), mixer.begin(), mixer.end());
    expected.push_back({0.75, "Encoding final video"});
    expected.push_back({1.0, "Export complete"});
    ASSERT_EQ(reports.size(), expected.size()) << ::testing::PrintToString(messages());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(reports[i].message, expected[i].message) << "report " << i;
        EXPECT_NEAR(reports[i].fraction, expected[i].fraction, 1e-12) << "report " << i << ": " << reports[i].message;
    }
}

TEST_F(ExportEngineTest, ACancelledExportStopsAtItsNextCheckAndLeavesNothing) {
    const auto red = folder / "red.mov", blue = folder / "blue.mov";
    writeSolidClip(red, {.audioSeconds = 0.2});
    writeSolidClip(blue, {.colour = kBlue, .audioSeconds = 0.2});
    const models::StackProject project =
        projectOf({take(red, "red", 0.2, 0, fullCanvas(1)), take(blue, "blue", 0.2, 0, fullCanvas(0))});
    // A folder of its own, so an empty folder shows that no output was left, whether partial or
    // whole.
    const auto outputs = folder / "out";
    std::filesystem::create_directories(outputs);
    struct Case {
        const char* cancelAt;  // the report during which the export is cancelled
        const char* lastReport;
    } cases[] = {
        {"Placing red", "Placing red"},
        {"Rendering mixed audio", "Rendering mixed audio"},
        {"Encoding final video", "Encoding final video"},
    };
    for (const auto& c : cases) {
        reports.clear();
        const loop::CancellationToken cancellation;
        EXPECT_THROW(engine.exportProject(
                         project, outputs / "out.mp4",
                         [&](double f, const std::string& m) {
                             reports.push_back({f, m});
                             // Cancelling inside the callback means the export must stop at its
                             // next check, before it sends another report.
                             if (m == c.cancelAt) cancellation.cancel();
                         },
                         cancellation),
                     loop::CancellationError)
            << c.cancelAt;
        ASSERT_FALSE(reports.empty());
        // The report that set off the cancelling is the last one sent.
        EXPECT_EQ(reports.back().message, c.lastReport);
        EXPECT_TRUE(std::filesystem::is_empty(outputs)) << c.cancelAt;
        EXPECT_FALSE(mixesRemain()) << c.cancelAt;
    }
}

TEST_F(ExportEngineTest, FailuresLeaveNoMixBehind) {
    const auto red = folder / "red.mov";
    writeSolidClip(red, {.audioSeconds = 0.2});
    // A folder takes the output's place while the sound is mixed: the finished movie
    // cannot be put there.
    const auto out = folder / "out.mp4";
    try {
        engine.exportProject(projectOf({take(red, "red", 0.2, 0, fullCanvas())}), out,
                             [&](double, const std::string& message) {
                                 reports.push_back({0, message});
                                 // Only at the mix report is the output path turned into a
                                 // non-empty folder, so the path passes the checks made before the
                                 // export starts and fails only when the movie is written.
                                 if (message != "Mixed audio ready") return;
                                 std::filesystem::create_directories(out);
                                 std::ofstream(out / "blocker") << "x";
                             });
        FAIL();
    } catch (const ExportError& e) {
        EXPECT_EQ(e.errorCase(), ExportError::Case::exportFailed);
        // Said once, with the output's full path.
        EXPECT_STREQ(e.what(), ("Export failed: Could not write \u201C" + out.string() + "\u201D: Is a directory.").c_str());
    }
    // Encoding was reported, so the failure came at the end, after the mix was made.
    EXPECT_THAT(messages(), ::testing::Contains("Encoding final video"));
    EXPECT_FALSE(mixesRemain());
}

TEST_F(ExportEngineTest, AnOutputFolderThatCannotTakeTheMovieFailsBeforeAnyTakeIsRead) {
    // The take's movie is gone too: reading it would fail with an error of its own.
    const auto project = projectOf({take(folder / "gone.mov", "gone", 1)});
    { std::ofstream(folder / "file") << "a file, not a folder"; }
    // A non-empty folder where the output file should go.
    std::filesystem::create_directories(folder / "taken.mp4" / "inside");
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {folder / "missing" / "out.mp4", "No such file or directory"},
        {folder / "file" / "out.mp4", "Not a directory"},
        {folder / "taken.mp4", "Is a directory"},
    };
    for (const auto& [out, reason] : cases) {
        SCOPED_TRACE(out);
        try {
            exportTo(project, out);
            FAIL();
        } catch (const ExportError& e) {
            EXPECT_EQ(e.errorCase(), ExportError::Case::exportFailed);
            EXPECT_EQ(e.text(), "Could not write \u201C" + out.string() + "\u201D: the file could not be created (" +
                                    reason + ").");
        }
        EXPECT_TRUE(reports.empty()) << "nothing was reported, placed or mixed";
    }
    // The folder in the output's place is left as it was.
    EXPECT_TRUE(std::filesystem::exists(folder / "taken.mp4" / "inside"));
}

TEST_F(ExportEngineTest, UnusableTakesAndCanvasesFailWithTheirOwnErrors) {
    // A missing take raises a MediaError, not an ExportError.
    EXPECT_THROW(exportTo(projectOf({take(folder / "gone.mov", "gone", 1)}), folder / "out.mp4"), media::MediaError);

    const auto red = folder / "red.mov";
    writeSolidClip(red, {});
    // A rate of 0.5 frames per second, a width that is not a number and a far too large height are
    // each refused as exportFailed.
    for (const models::CanvasFrame canvas : {models::CanvasFrame{64, 112, 0.5}, models::CanvasFrame{NAN, 112, 30},
                                             models::CanvasFrame{64, 1e9, 30}}) {
        try {
            exportTo(projectOf({take(red, "red", 0.2)}, canvas), folder / "out.mp4");
            FAIL();
        } catch (const ExportError& e) {
            EXPECT_EQ(e.errorCase(), ExportError::Case::exportFailed);
        }
    }
    // None of the failed exports leaves an output file.
    EXPECT_FALSE(std::filesystem::exists(folder / "out.mp4"));
}

}  // namespace
}  // namespace dz::engines
