// A raw HEVC elementary stream (a file type the import accepts) has no container to
// state times or a length; it is made here with libavcodec's HEVC encoder directly.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "Platform/Media/Asset.h"
#include "Platform/Media/VideoDecoder.h"
#include "Platform/Media/RawHevc.h"
#include "fixtures/MediaFixtures.h"

namespace dz::media {
namespace {

// Frames get brighter one by one, so each decoded picture tells which frame it is.
bool writeRawHevc(const std::filesystem::path& path, int frames) {
    return dz::testing::writeRawHevc(path, {.frames = frames, .luma = [](int i) { return 16 + 4 * i; }});
}

TEST(ElementaryStream, RawHevcProbesDecodesAndSeeks) {
    dz::testing::TemporaryFolder folder;
    if (!writeRawHevc(folder / "take.hevc", 45)) GTEST_SKIP() << "no HEVC encoder";
    const AssetInfo info = probeAsset(folder / "take.hevc");
    ASSERT_EQ(info.videoTracks.size(), 1u);
    EXPECT_EQ(info.videoTracks[0].codec, "hvc1");
    EXPECT_EQ(info.videoTracks[0].naturalSize, (Size{64, 36}));
    EXPECT_EQ(info.duration, MediaTime::make(45, 30)) << info.duration;

    // Seeking back opens the stream again, with automatic and with explicit threading.
    for (int threads : {0, 1}) {
        VideoDecoderOptions options;
        options.threads = threads;
        VideoDecoder decoder(folder / "take.hevc", options);
        VideoFrame frame;
        int count = 0;
        while (decoder.nextFrame(frame)) {
            EXPECT_EQ(frame.presentationTime, MediaTime::make(count, 30)) << frame.presentationTime;
            ++count;
        }
        EXPECT_EQ(count, 45);
        ASSERT_TRUE(decoder.frameAt(MediaTime::make(1, 1), frame));
        EXPECT_EQ(frame.presentationTime, MediaTime::make(30, 30));
        ASSERT_TRUE(decoder.frameAt(MediaTime::make(1, 3), frame));
        EXPECT_EQ(frame.presentationTime, MediaTime::make(10, 30));
    }
}

}  // namespace
}  // namespace dz::media
