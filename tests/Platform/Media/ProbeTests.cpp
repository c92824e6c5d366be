/*
 * Tests probeAsset against clips that writeClip builds in a TemporaryFolder: natural and oriented
 * sizes of a rotated take, track counts, rates and durations across containers, the MediaError
 * kind raised for missing, empty or non-movie inputs, fourCCString formatting, and damaged copies
 * of a good movie. The damaged copies are also read through readAllAudio and decoded with
 * VideoDecoder, so failures surface as MediaError instead of a crash.
 */
#include "Platform/Media/Asset.h"
#include "Platform/Media/AudioReader.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/VideoDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "fixtures/MediaFixtures.h"

namespace dz::media {
namespace {

using dz::testing::ClipSpec;
using dz::testing::TemporaryFolder;
using dz::testing::writeClip;

// Binary mode writes the text byte for byte; an empty string leaves a zero-length file.
void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

TEST(ProbeAsset, PortraitPhoneClipReportsNaturalAndOrientedSize) {
    TemporaryFolder folder;
    ClipSpec recipe;
    recipe.width = 1920;
    recipe.height = 1080;
    recipe.frameCount = 2;
    // A quarter-turn transform: width and height swap, so the oriented size checked below is 1080
    // x 1920 while the natural size stays 1920 x 1080 as encoded.
    recipe.transform = {0, 1, -1, 0, 1080, 0};
    writeClip(folder / "portrait.mov", recipe);

    const AssetInfo info = probeAsset(folder / "portrait.mov");
    ASSERT_EQ(info.videoTracks.size(), 1u);
    const VideoTrackInfo& v = info.videoTracks[0];
    EXPECT_EQ(v.naturalSize, (Size{1920, 1080}));
    EXPECT_EQ(v.preferredTransform, (AffineTransform{0, 1, -1, 0, 1080, 0}));
    EXPECT_EQ(v.orientedSize(), (Size{1080, 1920}));
    EXPECT_EQ(v.codec, "avc1");
    // The four bytes 0x61 0x76 0x63 0x31 read most significant first are 'a' 'v' 'c' '1', the same
    // code as the string above.
    EXPECT_EQ(v.codecFourCC, 0x61766331u);
}

TEST(ProbeAsset, TracksRatesAndDurations) {
    TemporaryFolder folder;
    struct Case {
        std::string name;
        ClipSpec recipe;
        bool hasVideo, hasAudio;
        std::int64_t milliFPS;  // nominal rate x 1000, rounded
        double sampleRate;
        MediaTime duration;
    };
    ClipSpec ntsc;
    // 30 frames at 30000/1001 fps last 30 x 1001 / 30000 s, about 1.001 s, and round to 29970
    // milli-fps.
    ntsc.frameCount = 30;
    ntsc.frameRateNumerator = 30000;
    ntsc.frameRateDenominator = 1001;
    ClipSpec aac44;
    // Zero width means no video track, so this case expects an audio-only file.
    aac44.width = 0;
    aac44.sampleRate = 44100;
    aac44.channelCount = 2;
    // 22050 frames at 44100 Hz is half a second, the duration expected for tone.m4a.
    aac44.audioFrames = 22050;
    aac44.sound = dz::testing::sineTone(440, 44100);
    ClipSpec videoOnly;
    // 15 frames at the default 30 fps gives the half second expected below.
    videoOnly.frameCount = 15;
    ClipSpec movie72;
    // 72 frames at 30 fps and 115200 samples at 48 kHz both last 2.4 s (12/5), so the tracks agree
    // on the movie's duration.
    movie72.frameCount = 72;
    movie72.sampleRate = 48000;
    movie72.audioFrames = 115200;
    movie72.sound = dz::testing::sineTone(220, 48000);
    ClipSpec reordered = movie72;  // B-frames: decode order differs from presentation order
    reordered.preset = "medium";

    // The same movie in .mov, .mp4 and .m4v, with and without frame reordering, must report
    // identical figures.
    const Case cases[] = {
        {"ntsc.mov", ntsc, true, false, 29970, 0, MediaTime::make(30 * 1001, 30000)},
        {"tone.m4a", aac44, false, true, 0, 44100, MediaTime::make(22050, 44100)},
        {"silent.mp4", videoOnly, true, false, 30000, 0, MediaTime::make(1, 2)},
        {"movie.mov", movie72, true, true, 30000, 48000, MediaTime::make(12, 5)},
        {"movie.mp4", movie72, true, true, 30000, 48000, MediaTime::make(12, 5)},
        {"movie.m4v", movie72, true, true, 30000, 48000, MediaTime::make(12, 5)},
        {"reordered.mov", reordered, true, true, 30000, 48000, MediaTime::make(12, 5)},
        {"reordered.mp4", reordered, true, true, 30000, 48000, MediaTime::make(12, 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeClip(folder / c.name, c.recipe);
        const AssetInfo info = probeAsset(folder / c.name);
        EXPECT_EQ(info.videoTracks.size(), c.hasVideo ? 1u : 0u);
        EXPECT_EQ(info.audioTracks.size(), c.hasAudio ? 1u : 0u);
        EXPECT_EQ(info.duration, c.duration) << info.duration;
        // The size check above already fails on a wrong count; the guard only keeps [0] from
        // indexing an empty vector.
        if (c.hasVideo && !info.videoTracks.empty()) {
            const auto& v = info.videoTracks[0];
            // The nominal rate is compared in thousandths, so 29.97003 fps becomes 29970.
            EXPECT_EQ(std::llround(static_cast<double>(v.nominalFrameRate) * 1000.0), c.milliFPS);
            EXPECT_EQ(v.naturalSize, (Size{64, 36}));
            EXPECT_EQ(v.orientedSize(), (Size{64, 36}));
            EXPECT_TRUE(v.preferredTransform.isIdentity());
            // The frame count must match the recipe even when B-frames reorder decoding.
            EXPECT_EQ(v.frameCount, c.recipe.frameCount);
            EXPECT_EQ(v.duration, c.duration) << v.duration;
        }
        if (c.hasAudio && !info.audioTracks.empty()) {
            EXPECT_EQ(info.audioTracks[0].sampleRate, c.sampleRate);
            EXPECT_EQ(info.audioTracks[0].channelCount, c.recipe.channelCount);
            EXPECT_EQ(info.audioTracks[0].codec, "aac");
            EXPECT_EQ(info.audioTracks[0].duration, c.duration) << info.audioTracks[0].duration;
        }
    }
}

TEST(ProbeAsset, FailuresAreClearErrors) {
    TemporaryFolder folder;
    writeText(folder / "empty.mov", "");
    writeText(folder / "notes.mov", "These are not the frames you are looking for.\n");
    // 4096 pseudo-random bytes from a fixed seed, so the same noise is written on every run.
    std::string garbage(4096, '\0');
    std::mt19937 random(7);
    for (auto& ch : garbage) ch = static_cast<char>(random());
    writeText(folder / "noise.mp4", garbage);
    // Playlists and concat scripts dressed up as movies must never make us read what they name.
    writeText(folder / "playlist.mov",
              "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nfile:///etc/passwd\n#EXT-X-ENDLIST\n");
    writeText(folder / "concat.mov", "ffconcat version 1.0\nfile '/etc/passwd'\n");
    writeText(folder / "list.mov", "[playlist]\nFile1=/etc/passwd\nNumberOfEntries=1\n");
    // A directory named like a movie must be rejected like a non-movie file.
    std::filesystem::create_directory(folder / "folder.mov");

    struct Case {
        std::string name;
        MediaError::Kind kind;
    };
    const Case cases[] = {
        {"missing.mov", MediaError::Kind::fileMissing},
        {"empty.mov", MediaError::Kind::emptyFile},
        {"notes.mov", MediaError::Kind::unsupportedFile},
        {"noise.mp4", MediaError::Kind::unsupportedFile},
        {"playlist.mov", MediaError::Kind::unsupportedFile},
        {"concat.mov", MediaError::Kind::unsupportedFile},
        {"list.mov", MediaError::Kind::unsupportedFile},
        {"folder.mov", MediaError::Kind::unsupportedFile},
    };
    // Every case must throw MediaError of the listed kind whose message names the file; a normal
    // return is a failure, and other exception types escape and fail the test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            probeAsset(folder / c.name);
            ADD_FAILURE() << "probe succeeded";
        } catch (const MediaError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
        }
    }
}

TEST(ProbeAsset, FourCharacterCodes) {
    EXPECT_EQ(fourCCString(0x61766331u), "avc1");
    // Bytes outside the printable range show as '?': here 0x00, and below 0x1F and 0x7F, while
    // 0x7E and 0x20 stay '~' and ' '.
    EXPECT_EQ(fourCCString(0x61766300u), "avc?");
    EXPECT_EQ(fourCCString(0x1F7E7F20u), "?~? ");
}

}  // namespace
}  // namespace dz::media

namespace dz::media {
namespace {

// Damaged files must end in a MediaError or in damaged output, never in a crash.
TEST(ProbeAsset, DamagedMoviesFailCleanly) {
    TemporaryFolder folder;
    ClipSpec recipe;
    recipe.frameCount = 30;
    recipe.sampleRate = 48000;
    recipe.audioFrames = 48000;
    recipe.sound = dz::testing::sineTone(440, 48000);
    writeClip(folder / "good.mov", recipe);
    std::ifstream in(folder / "good.mov", std::ios::binary);
    // Reads the whole good movie into memory so damaged copies can be made from it.
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The file must be large enough for the halving and the offset-64 scrambling to leave real
    // content.
    ASSERT_GT(bytes.size(), 1000u);

    writeText(folder / "truncated.mov", bytes.substr(0, bytes.size() / 2));
    std::string scrambled = bytes;
    std::mt19937 random(11);
    // Every 7th byte from offset 64 up to the middle is overwritten from seed 11; the first 64
    // bytes and the second half stay intact.
    for (std::size_t i = 64; i < scrambled.size() / 2; i += 7) scrambled[i] = static_cast<char>(random());
    writeText(folder / "scrambled.mov", scrambled);

    for (const std::string name : {"truncated.mov", "scrambled.mov"}) {
        SCOPED_TRACE(name);
        // Probing may succeed; then all audio and every video frame are read, and only a
        // MediaError with a message is accepted as failure.
        try {
            const AssetInfo info = probeAsset(folder / name);
            if (!info.audioTracks.empty()) readAllAudio(folder / name);
            if (!info.videoTracks.empty()) {
                VideoDecoder decoder(folder / name);
                VideoFrame frame;
                while (decoder.nextFrame(frame)) {
                }
            }
        } catch (const MediaError& e) {
            EXPECT_FALSE(std::string(e.what()).empty());
        }
    }
}

}  // namespace
}  // namespace dz::media
