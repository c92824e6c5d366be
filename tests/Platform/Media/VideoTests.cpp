/*
 * Exercises the media layer on fixture clips whose pictures encode their own frame number, which
 * readFrameIndex reads back, so each decoded picture can be matched to the frame it should be.
 * Each test first writes its inputs into a TemporaryFolder and then opens them. VideoDecoder and
 * PrefetchingVideoReader are checked for presentation order, timing, seeking, format conversion
 * and cancellation. stillFrame is checked for orientation and fitting. MovieWriter,
 * remuxVideoWithAudio, transcodeVideo and the extension lookups are checked for argument checks,
 * writing through a hidden partial file, and times and transforms surviving a copy.
 */
#include "Platform/Media/Asset.h"
#include "Platform/Media/AudioReader.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MovieWriter.h"
#include "Platform/Media/VideoDecoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "fixtures/MediaFixtures.h"

namespace dz::media {
namespace {

using dz::testing::ClipSpec;
using dz::testing::readFrameIndex;
using dz::testing::TemporaryFolder;
using dz::testing::writeClip;

// Builds a recipe of `frames` frames at num/den frames per second, so frame n starts at n*den/num
// seconds: n/30 s by default, or n*1001/30000 s for 30000/1001.
ClipSpec indexedClip(int frames, int num = 30, int den = 1) {
    ClipSpec recipe;
    recipe.frameCount = frames;
    recipe.frameRateNumerator = num;
    recipe.frameRateDenominator = den;
    recipe.preset = "medium";  // with B-frames, so decode order differs from presentation order
    return recipe;
}

// A small QuickTime picture that encodes fast.
MovieWriterSettings smallQuickTimeMovie() {
    MovieWriterSettings settings;
    settings.container = ContainerType::quickTimeMovie;
    settings.video = VideoEncodingSettings{};
    // The decoders report 64 x 36 for the fixture clips, and frames handed to writers with these
    // settings are built at that size.
    settings.video->width = 64;
    settings.video->height = 36;
    settings.video->preset = "ultrafast";
    return settings;
}

// Because the clip has B-frames, frames only come out in index order with times n/30 if the
// decoder reorders them from decode order.
TEST(VideoDecoder, FramesComeInPresentationOrderWithTheirTimes) {
    TemporaryFolder folder;
    writeClip(folder / "count.mp4", indexedClip(40));
    VideoDecoder decoder(folder / "count.mp4");
    EXPECT_EQ(decoder.outputWidth(), 64);
    EXPECT_EQ(decoder.outputHeight(), 36);
    VideoFrame frame;
    int n = 0;
    const std::uint8_t* buffer = nullptr;
    while (decoder.nextFrame(frame)) {
        EXPECT_EQ(readFrameIndex(frame), n);
        EXPECT_EQ(frame.presentationTime, MediaTime::make(n, 30)) << frame.presentationTime;
        EXPECT_EQ(frame.duration, MediaTime::make(1, 30)) << frame.duration;
        // The first frame records the plane pointer, and every later frame must reuse it, so a
        // decoder that allocates a new buffer per frame fails here.
        if (buffer == nullptr) buffer = frame.data[0];
        EXPECT_EQ(frame.data[0], buffer);  // decoded into the same memory every time
        ++n;
    }
    // Exactly 40 frames must come out, with none lost or repeated when the reordering buffer
    // drains at the end of the stream.
    EXPECT_EQ(n, 40);
}

// At 30000/1001 fps frame k covers [k*1001, (k+1)*1001) in 1/30000 s ticks, and a seek must return
// the frame whose interval holds the time, clamped to the first and last frames.
TEST(VideoDecoder, SeekLandsOnTheFrameShownAtThatTime) {
    TemporaryFolder folder;
    // Both containers must give the same answers.
    for (const std::string name : {"seek.mov", "seek.mp4"}) {
        ClipSpec recipe = indexedClip(90, 30000, 1001);
        writeClip(folder / name, recipe);
        VideoDecoder decoder(folder / name);
        VideoFrame frame;
        struct Case {
            MediaTime time;
            int expected;
        };
        // Worked cases: 2 s is 60000 ticks, which lies in frame 59's interval [59059, 60060). 1/30
        // s is 1000 ticks, just short of frame 1 at 1001. 3 s is 90000 ticks, past frame 89's
        // start at 89089, so the result is the last frame.
        const Case cases[] = {
            {MediaTime::make(45 * 1001, 30000), 45},       // exactly on a frame
            {MediaTime::make(45 * 1001 - 1, 30000), 44},   // a tick before it
            {MediaTime::make(45 * 1001 + 1000, 30000), 45},// just before the next
            {MediaTime::make(3, 1), 89},                   // after the last frame's start
            {MediaTime::make(10, 1), 89},                  // past the end
            {MediaTime::zero(), 0},
            {MediaTime::make(-1, 1), 0},                   // before the first
            {MediaTime::make(2, 1), 59},                   // 2 s = frame 59.94
            {MediaTime::make(1, 30), 0},                   // 0.0333 s < 1001/30000
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(name + " " + c.time.description());
            ASSERT_TRUE(decoder.frameAt(c.time, frame));
            EXPECT_EQ(readFrameIndex(frame), c.expected);
            // The frame carries its own start time, not the time that was asked for.
            EXPECT_EQ(frame.presentationTime, MediaTime::make(c.expected * 1001, 30000));
        }
        // Reading on after a seek continues in order.
        decoder.seek(MediaTime::make(70 * 1001, 30000));
        // After seeking to frame 70's start, plain reading must continue with frames 70 to 89 and
        // then report the end.
        for (int i = 70; i < 90; ++i) {
            ASSERT_TRUE(decoder.nextFrame(frame));
            EXPECT_EQ(readFrameIndex(frame), i);
        }
        EXPECT_FALSE(decoder.nextFrame(frame));
    }
}

TEST(VideoDecoder, ConvertsToTheRequestedFormatAndSize) {
    TemporaryFolder folder;
    writeClip(folder / "formats.mov", indexedClip(3));
    struct Case {
        PixelFormat format;
        int width, height;
    };
    // A width and height of 0 keep the source's 64 x 36. The other sizes scale down to 32 x 18 or
    // up to 128 x 72.
    const Case cases[] = {{PixelFormat::bgra, 0, 0}, {PixelFormat::rgba, 32, 18}, {PixelFormat::argb, 0, 0},
                          {PixelFormat::yuv420p, 0, 0}, {PixelFormat::nv12, 128, 72}};
    for (const auto& c : cases) {
        VideoDecoderOptions options;
        options.pixelFormat = c.format;
        options.outputWidth = c.width;
        options.outputHeight = c.height;
        VideoDecoder decoder(folder / "formats.mov", options);
        VideoFrame frame;
        ASSERT_TRUE(decoder.frameAt(MediaTime::make(2, 30), frame));
        EXPECT_EQ(frame.format, c.format);
        EXPECT_EQ(frame.width, c.width ? c.width : 64);
        EXPECT_EQ(frame.height, c.height ? c.height : 36);
        // Luma of the grey top band is 128 in every layout; a white block of index 2 sits
        // in the middle band's seventh eighth.
        const int y = frame.height / 2, x = frame.width * 6 / 8 + frame.width / 16;
        int grey = 0, white = 0;
        switch (c.format) {
        case PixelFormat::bgra:
        // In both bgra and rgba, byte 5 is the green byte of pixel 1 and x * 4 + 1 is green of
        // pixel x. In argb the alpha byte comes first, so green sits one byte later.
        case PixelFormat::rgba: grey = frame.row(0, 2)[5]; white = frame.row(0, y)[x * 4 + 1]; break;
        case PixelFormat::argb: grey = frame.row(0, 2)[6]; white = frame.row(0, y)[x * 4 + 2]; break;
        // For planar layouts plane 0 is luma in the 16 to 235 range, and this stretches it to 0 to
        // 255. For example 126 gives 32130 / 219 = 146, minus 4080 / 219 = 18, plus 1, which is
        // 129. White is thresholded because limited-range luma tops out near 235.
        default: grey = frame.row(0, 2)[1] * 255 / 219 - 16 * 255 / 219 + 1; white = frame.row(0, y)[x] > 200 ? 255 : 0; break;
        }
        EXPECT_NEAR(grey, 128, 6);
        EXPECT_GT(white, 200);
    }
}

TEST(PrefetchingVideoReader, ReadsSeveralInputsSideBySide) {
    TemporaryFolder folder;
    writeClip(folder / "a.mp4", indexedClip(30));
    writeClip(folder / "b.mov", indexedClip(20));
    // The third argument starts this reader at 10/30 s, so its first frame is index 10.
    PrefetchingVideoReader a(folder / "a.mp4", {}, MediaTime::make(10, 30));
    PrefetchingVideoReader b(folder / "b.mov");
    int expectA = 10, expectB = 0;
    for (;;) {
        const VideoFrame* fa = a.next();
        const VideoFrame* fb = b.next();
        // The loop runs until both are exhausted. The 20-frame reader returns null while the
        // 30-frame one keeps going.
        if (fa == nullptr && fb == nullptr) break;
        if (fa != nullptr) {
            EXPECT_EQ(readFrameIndex(*fa), expectA++);
        }
        if (fb != nullptr) {
            EXPECT_EQ(readFrameIndex(*fb), expectB++);
        }
    }
    EXPECT_EQ(expectA, 30);
    EXPECT_EQ(expectB, 20);
    // Once at the end, next keeps returning null.
    EXPECT_EQ(a.next(), nullptr);
    // Dropping a reader midway stops its thread.
    PrefetchingVideoReader c(folder / "a.mp4");
    EXPECT_NE(c.next(), nullptr);
}

TEST(PrefetchingVideoReader, SeeksBackAfterTheEndAndWhileFramesAreQueued) {
    TemporaryFolder folder;
    writeClip(folder / "a.mp4", indexedClip(30));
    // The 4 matches the four frames, 8 to 11, that the later comment expects to be queued after
    // frame 7 is taken.
    PrefetchingVideoReader reader(folder / "a.mp4", {}, std::nullopt, 4);
    // Drains the reader so the first seek happens after it has hit the end of the stream.
    while (reader.next() != nullptr) {
    }
    reader.seek(MediaTime::make(7, 30));
    const VideoFrame* frame = reader.next();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(readFrameIndex(*frame), 7);
    // Frames 8 to 11 are queued by now, or being decoded: none of them comes after a seek.
    reader.seek(MediaTime::make(3, 30));
    // Frames 3 and 4 before the requested time, and anything queued before the seek, must be
    // skipped.
    frame = reader.frameAt(MediaTime::make(5, 30));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(readFrameIndex(*frame), 5);
    EXPECT_EQ(frame->presentationTime, MediaTime::make(5, 30));
}

TEST(StillFrame, PortraitRecordingComesOutUprightAndFitted) {
    TemporaryFolder folder;
    // Stored as 1920 x 1080 with a quarter-turn display matrix; upright it is 1080 x 1920
    // with a white band at the top and a grey band down the left side.
    const int W = 1920, H = 1080;
    MovieWriterSettings settings;
    settings.container = ContainerType::quickTimeMovie;
    VideoEncodingSettings v;
    v.width = W;
    v.height = H;
    v.preset = "ultrafast";
    // As (a, b, c, d, tx, ty) this maps (x, y) to (-y + 1080, x), a quarter turn whose translation
    // keeps the upright picture at non-negative coordinates.
    v.transform = {0, 1, -1, 0, 1080, 0};
    settings.video = v;
    {
        MovieWriter writer(folder / "phone.mov", settings);
        VideoFrame frame(PixelFormat::bgra, W, H);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                // stored (x, y) is shown at (1080 - y, x)
                const int ux = 1080 - 1 - y, uy = x;
                // Upright, the top 480 rows are white, the left 270 columns below them are grey,
                // and the rest is black.
                std::uint8_t value = uy < 480 ? 255 : (ux < 270 ? 128 : 0);
                std::uint8_t* p = frame.row(0, y) + x * 4;
                p[0] = p[1] = p[2] = value;
                p[3] = 255;
            }
        }
        // Two frames are written so the movie has a length.
        writer.appendVideo(frame, MediaTime::zero());
        writer.appendVideo(frame, MediaTime::make(1, 30));
        writer.finish();
    }
    // 120/600 is 0.2 s. The upright 1080 x 1920 picture scaled by 288/1080 fills 288 x 512
    // exactly.
    const VideoFrame still = stillFrame(folder / "phone.mov", MediaTime::make(120, 600), 288, 512);
    EXPECT_EQ(still.format, PixelFormat::rgba);
    ASSERT_EQ(still.width, 288);
    ASSERT_EQ(still.height, 512);
    // Reads the first byte of pixel (x, y) in the rgba result.
    auto at = [&](int x, int y) { return static_cast<int>(still.row(0, y)[x * 4]); };
    // The white band is 480/1920 of the height, the top 128 of 512 rows. The grey band is 270/1080
    // of the width, the left 72 of 288 columns.
    EXPECT_GT(at(144, 20), 230);   // top band
    EXPECT_GT(at(280, 100), 230);  // top band, right side
    EXPECT_NEAR(at(20, 300), 128, 12);  // left band
    EXPECT_LT(at(250, 450), 25);   // lower right
    EXPECT_LT(at(250, 300), 25);

    // Never scaled up; a landscape limit fits the long side.
    const VideoFrame small = stillFrame(folder / "phone.mov", MediaTime::zero(), 512, 288);
    EXPECT_EQ(small.width, 162);
    EXPECT_EQ(small.height, 288);
    // A limit larger than the picture keeps its natural upright size.
    const VideoFrame big = stillFrame(folder / "phone.mov", MediaTime::zero(), 5000, 5000);
    EXPECT_EQ(big.width, 1080);
    EXPECT_EQ(big.height, 1920);
}

TEST(StillFrame, FailsClearlyWithoutPicture) {
    TemporaryFolder folder;
    ClipSpec audioOnly;
    // A width of 0 makes the fixture write a clip with no picture track.
    audioOnly.width = 0;
    audioOnly.sampleRate = 48000;
    audioOnly.audioFrames = 4800;
    writeClip(folder / "sound.m4a", audioOnly);
    EXPECT_THROW(stillFrame(folder / "sound.m4a", MediaTime::zero(), 100, 100), MediaError);
    EXPECT_THROW(stillFrame(folder / "gone.mov", MediaTime::zero(), 100, 100), MediaError);
}

// Odd frame sizes are rejected with an invalidArgument error whose message names the size.
TEST(MovieWriter, RefusesOddSizesAndBadRequests) {
    TemporaryFolder folder;
    MovieWriterSettings settings;
    settings.video = VideoEncodingSettings{};
    settings.video->width = 241;
    settings.video->height = 426;
    try {
        MovieWriter writer(folder / "odd.mp4", settings);
        ADD_FAILURE();
    } catch (const MediaError& e) {
        EXPECT_EQ(e.kind(), MediaError::Kind::invalidArgument);
        EXPECT_NE(std::string(e.what()).find("241 x 426"), std::string::npos) << e.what();
    }
    settings.video->width = 240;
    // Video settings in an audio-only container, and settings with no track at all, are both
    // refused.
    settings.container = ContainerType::mpeg4Audio;
    EXPECT_THROW(MovieWriter(folder / "video.m4a", settings), MediaError);
    EXPECT_THROW(MovieWriter(folder / "nothing.mp4", MovieWriterSettings{}), MediaError);
    // None of the refused constructions may leave a file behind.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

    settings.container = ContainerType::mpeg4;
    settings.video->preset = "ultrafast";
    MovieWriter writer(folder / "times.mp4", settings);
    VideoFrame frame(PixelFormat::bgra, 240, 426);
    // Appending a second frame at the same time throws.
    writer.appendVideo(frame, MediaTime::make(1, 30));
    EXPECT_THROW(writer.appendVideo(frame, MediaTime::make(1, 30)), MediaError);
    // These settings declare no audio, so appendAudio throws even with no samples.
    EXPECT_THROW(writer.appendAudio(nullptr, 0), MediaError);  // no audio track
}

TEST(MovieWriter, CancelledOrAbandonedWritesLeaveNoFile) {
    TemporaryFolder folder;
    MovieWriterSettings settings = smallQuickTimeMovie();
    settings.audio = AudioEncodingSettings{48000, 1, 0};
    VideoFrame frame(PixelFormat::bgra, 64, 36);
    std::vector<float> silence(4800, 0.0f);
    {
        MovieWriter writer(folder / "cancelled.mov", settings);
        writer.appendVideo(frame, MediaTime::zero());
        writer.appendAudio(silence.data(), 4800);
        writer.cancel();
        // A second cancel must not throw.
        writer.cancel();
    }
    {
        // This writer is destroyed without finish or cancel, and its output must still vanish.
        MovieWriter writer(folder / "abandoned.mov", settings);
        writer.appendVideo(frame, MediaTime::zero());
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

    // A finished write replaces an existing file and leaves nothing else behind.
    std::ofstream(folder / "kept.mov") << "old";
    {
        MovieWriter writer(folder / "kept.mov", settings);
        writer.appendVideo(frame, MediaTime::zero());
        writer.appendAudio(silence.data(), 4800);
        writer.finish();
    }
    // Exactly one entry means the old file was replaced and no partial file remains.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
    // An audio track shows that the file is the new movie, not the three-byte text.
    EXPECT_EQ(probeAsset(folder / "kept.mov").audioTracks.size(), 1u);
}

TEST(MovieWriter, TheLongestNameTheFolderAllowsIsWrittenThroughAHiddenPartialBesideIt) {
    TemporaryFolder folder;
    MovieWriterSettings settings = smallQuickTimeMovie();
    // 251 characters plus ".mov" makes 255, so a partial name made by adding to it would not fit.
    // The partial needs a name of its own.
    const std::string name = std::string(251, 'a') + ".mov";
    ASSERT_EQ(name.size(), 255u);
    const VideoFrame frame(PixelFormat::bgra, 64, 36);
    auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            names.push_back(entry.path().filename().string());
        return names;
    };
    // The first pass cancels and checks that the partial is removed. The second finishes and
    // checks that the partial becomes the named file.
    for (const bool finish : {false, true}) {
        MovieWriter writer(folder / name, settings);
        writer.appendVideo(frame, MediaTime::zero());
        const auto whileWriting = entries();
        ASSERT_EQ(whileWriting.size(), 1u);
        EXPECT_TRUE(whileWriting[0].starts_with(".dz-") && whileWriting[0].ends_with(".partial")) << whileWriting[0];
        if (!finish) {
            writer.cancel();
            EXPECT_TRUE(entries().empty()) << "the partial file is removed";
            continue;
        }
        writer.finish();
        EXPECT_EQ(entries(), std::vector<std::string>{name});
        EXPECT_EQ(probeAsset(folder / name).videoTracks.size(), 1u);
    }
}

TEST(MovieWriter, RemuxesVideoWithAnotherFilesAudioTrimmedToALength) {
    TemporaryFolder folder;
    ClipSpec picture = indexedClip(72);
    // A half turn that must come through the remux unchanged.
    picture.transform = {-1, 0, 0, -1, 64, 36};
    writeClip(folder / ".work-video.mov", picture);
    ClipSpec sound;
    sound.width = 0;
    sound.sampleRate = 48000;
    // 115200 samples at 48000 Hz is 2.4 s, the same as 72 frames at 30 fps, and equal to the 12/5
    // expected below.
    sound.audioFrames = 115200;
    // Clicks at sample 0 and at 1 s. Finding them at the same indices in the output shows the
    // encoder's leading priming samples were not kept.
    sound.sound = [](std::int64_t n, int) { return n == 0 || n == 48000 ? 0.9f : 0.0f; };
    writeClip(folder / ".work-audio.m4a", sound);

    for (const std::string name : {"joined.mov", "joined.mp4"}) {
        SCOPED_TRACE(name);
        remuxVideoWithAudio(folder / ".work-video.mov", folder / ".work-audio.m4a", folder / name,
                            MediaTime::make(72, 30));
        const AssetInfo info = probeAsset(folder / name);
        ASSERT_EQ(info.videoTracks.size(), 1u);
        ASSERT_EQ(info.audioTracks.size(), 1u);
        EXPECT_EQ(info.duration, MediaTime::make(12, 5)) << info.duration;
        EXPECT_EQ(info.videoTracks[0].preferredTransform, (AffineTransform{-1, 0, 0, -1, 64, 36}));
        const AudioBuffer audio = readAllAudio(folder / name);
        EXPECT_EQ(audio.frameCount, 115200);
        EXPECT_GT(audio.samples[0], 0.5f);  // the audio's priming is still removed
        EXPECT_GT(audio.samples[48000], 0.5f);
    }
    // Trimmed shorter than both.
    remuxVideoWithAudio(folder / ".work-video.mov", folder / ".work-audio.m4a", folder / "short.mov",
                        MediaTime::make(1, 1));
    EXPECT_EQ(probeAsset(folder / "short.mov").duration, MediaTime::make(1, 1));
}

}  // namespace
}  // namespace dz::media

namespace dz::media {
namespace {

// Checks that the 1280 x 720 source with sound comes out at half size with no audio, the same 30
// frame times, and a rotation that still stands the picture upright.
TEST(MovieWriter, TranscodesASmallCopyKeepingTimesAndTransform) {
    dz::testing::TemporaryFolder folder;
    dz::testing::ClipSpec recipe;
    recipe.width = 1280;
    recipe.height = 720;
    recipe.frameCount = 30;
    recipe.frameRateNumerator = 30000;
    recipe.frameRateDenominator = 1001;
    recipe.transform = {0, 1, -1, 0, 720, 0};
    recipe.sampleRate = 48000;
    recipe.audioFrames = 48000;
    dz::testing::writeClip(folder / "guide.mov", recipe);

    transcodeVideo(folder / "guide.mov", folder / "visual.mp4");
    const AssetInfo info = probeAsset(folder / "visual.mp4");
    ASSERT_EQ(info.videoTracks.size(), 1u);
    EXPECT_TRUE(info.audioTracks.empty());
    EXPECT_EQ(info.videoTracks[0].naturalSize, (Size{640, 360}));
    // The quarter-turn transform swaps the natural 640 x 360 to 360 x 640 when oriented.
    EXPECT_EQ(info.videoTracks[0].orientedSize(), (Size{360, 640}));
    EXPECT_EQ(info.videoTracks[0].frameCount, 30);
    EXPECT_EQ(info.duration, MediaTime::make(30 * 1001, 30000)) << info.duration;
    VideoDecoder decoder(folder / "visual.mp4");
    VideoFrame frame;
    ASSERT_TRUE(decoder.frameAt(MediaTime::make(17 * 1001, 30000), frame));
    EXPECT_EQ(dz::testing::readFrameIndex(frame), 17);

    // The .avi extension maps to no container, so the call throws.
    EXPECT_THROW(transcodeVideo(folder / "guide.mov", folder / "visual.avi"), MediaError);
}

}  // namespace
}  // namespace dz::media

namespace dz::media {
namespace {

TEST(VideoDecoder, CancelFromAnotherThreadEndsDecoding) {
    dz::testing::TemporaryFolder folder;
    dz::testing::writeClip(folder / "clip.mov", indexedClip(20));
    VideoDecoder decoder(folder / "clip.mov");
    VideoFrame frame;
    ASSERT_TRUE(decoder.nextFrame(frame));
    // Joining before reading ensures the cancel has finished before the next read.
    std::thread other([&] { decoder.cancel(); });
    other.join();
    EXPECT_FALSE(decoder.nextFrame(frame));
}

}  // namespace
}  // namespace dz::media

namespace dz::media {
namespace {

TEST(MovieWriter, ContainerFollowsTheExtension) {
    // Extensions match regardless of case, dots in folder names are ignored, and a name that is
    // only "mp4" with no dot has no extension.
    EXPECT_EQ(containerTypeForPath("out.MOV"), ContainerType::quickTimeMovie);
    EXPECT_EQ(containerTypeForPath("out.qt"), ContainerType::quickTimeMovie);
    EXPECT_EQ(containerTypeForPath("out.mp4"), ContainerType::mpeg4);
    EXPECT_EQ(containerTypeForPath("a/b.c/out.M4V"), ContainerType::mpeg4);
    EXPECT_EQ(containerTypeForPath("tone.m4a"), ContainerType::mpeg4Audio);
    EXPECT_EQ(containerTypeForPath("out.avi"), std::nullopt);
    EXPECT_EQ(containerTypeForPath("mp4"), std::nullopt);
    // Movies only: the export, copies and remuxes take these.
    EXPECT_EQ(movieContainerTypeForPath("out.MOV"), ContainerType::quickTimeMovie);
    EXPECT_EQ(movieContainerTypeForPath("out.m4v"), ContainerType::mpeg4);
    EXPECT_EQ(movieContainerTypeForPath("out.qt"), std::nullopt);
    EXPECT_EQ(movieContainerTypeForPath("tone.m4a"), std::nullopt);
}

}  // namespace
}  // namespace dz::media

namespace dz::media {
namespace {

// A time a hair before a frame's start is still in the previous frame, however the
// stream's own clock rounds it.
TEST(VideoDecoder, SeekJustBeforeAFrameShowsThePreviousOne) {
    dz::testing::TemporaryFolder folder;
    dz::testing::writeClip(folder / "clip.mov", indexedClip(60));
    VideoDecoder decoder(folder / "clip.mov");
    VideoFrame frame;
    for (int k : {1, 30, 45, 59}) {
        SCOPED_TRACE(k);
        // At 30 fps and a timescale of 60000, frame k starts at k*2000 ticks. For k = 30 that is
        // 59999/60000 s, which lies in frame 29, and 60000/60000 lies in frame 30.
        ASSERT_TRUE(decoder.frameAt(MediaTime::make(k * 2000 - 1, 60000), frame));
        EXPECT_EQ(readFrameIndex(frame), k - 1);
        ASSERT_TRUE(decoder.frameAt(MediaTime::make(k * 2000, 60000), frame));
        EXPECT_EQ(readFrameIndex(frame), k);
    }
}

}  // namespace
}  // namespace dz::media

namespace dz::media {
namespace {

// Cutting a stream copy short must not keep pictures whose reference frames were cut
// away: with B-frames, frames before the end can come after a dropped one in decode order.
TEST(MovieWriter, RemuxTrimmedShortKeepsOnlyWholePictures) {
    dz::testing::TemporaryFolder folder;
    writeClip(folder / "video.mov", indexedClip(72));
    ClipSpec sound;
    sound.width = 0;
    sound.sampleRate = 48000;
    sound.audioFrames = 115200;
    writeClip(folder / "audio.m4a", sound);
    // The cut is at 1 s, which is 30 frames.
    remuxVideoWithAudio(folder / "video.mov", folder / "audio.m4a", folder / "short.mov", MediaTime::make(1, 1));
    VideoDecoder decoder(folder / "short.mov");
    VideoFrame frame;
    int n = 0;
    while (decoder.nextFrame(frame)) {
        SCOPED_TRACE(n);
        EXPECT_EQ(frame.presentationTime, MediaTime::make(n, 30)) << frame.presentationTime;
        EXPECT_EQ(readFrameIndex(frame), n);
        ++n;
    }
    // From 24 to 30 frames may survive the cut, but those that do must run from 0 with no gap and
    // with their own times.
    EXPECT_GE(n, 24);
    EXPECT_LE(n, 30);
}

}  // namespace
}  // namespace dz::media

namespace dz::media {
namespace {

// The copy's transform must place its smaller picture where the source's went: the
// translation of a quarter turn is measured in pixels and scales with the picture.
TEST(MovieWriter, TranscodedCopyKeepsItsUprightPictureAtTheOrigin) {
    dz::testing::TemporaryFolder folder;
    struct Case {
        AffineTransform transform;
        AffineTransform expected;
    };
    // Halving 1280 x 720 to 640 x 360 halves the translation too: 720 becomes 360 and 1280 becomes
    // 640.
    const Case cases[] = {
        {{0, 1, -1, 0, 720, 0}, {0, 1, -1, 0, 360, 0}},       // quarter turn
        {{0, -1, 1, 0, 0, 1280}, {0, -1, 1, 0, 0, 640}},      // the other quarter turn
        {{-1, 0, 0, -1, 1280, 720}, {-1, 0, 0, -1, 640, 360}},// half turn
    };
    for (const auto& c : cases) {
        // The sums 720, 1280 and 2000 tell the cases apart.
        SCOPED_TRACE(c.transform.tx + c.transform.ty);
        ClipSpec recipe;
        recipe.width = 1280;
        recipe.height = 720;
        recipe.frameCount = 2;
        recipe.transform = c.transform;
        writeClip(folder / "source.mov", recipe);
        transcodeVideo(folder / "source.mov", folder / "copy.mp4");
        const VideoTrackInfo track = probeAsset(folder / "copy.mp4").videoTracks.at(0);
        EXPECT_EQ(track.naturalSize, (Size{640, 360}));
        EXPECT_EQ(track.preferredTransform, c.expected);
    }
}

}  // namespace
}  // namespace dz::media
