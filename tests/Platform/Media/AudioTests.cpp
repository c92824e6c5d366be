/*
 * Exercises AudioReader, which decodes a file's audio track into interleaved float blocks with
 * optional resampling, mono down-mix, a frame limit, seeking and cancellation. It also exercises
 * the AudioFileWriter and AudioFileReader pair, which write CAF and WAV files and read any file's
 * audio at random frame positions. Clips come from writeClip, which builds them from a per-sample
 * function, so click positions and tones are known exactly. readAllAudio serves as the reference
 * decode that seeks and random reads are compared against.
 */
#include "Platform/Media/Asset.h"
#include "Platform/Media/AudioFile.h"
#include "Platform/Media/AudioReader.h"
#include "Platform/Media/MediaError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "fixtures/MediaFixtures.h"

namespace dz::media {
namespace {

using dz::testing::ClipSpec;
using dz::testing::TemporaryFolder;
using dz::testing::writeClip;

// Returns the frame with the largest absolute sample on one channel of an interleaved buffer, or
// -1 when the buffer has no frames. The strict comparison keeps the earliest frame on ties.
std::int64_t peakIndex(const AudioBuffer& audio, int channel = 0) {
    std::int64_t best = -1;
    float bestValue = -1;
    for (std::int64_t i = 0; i < audio.frameCount; ++i) {
        const float v = std::fabs(audio.samples[static_cast<std::size_t>(i * audio.channelCount + channel)]);
        if (v > bestValue) {
            bestValue = v;
            best = i;
        }
    }
    return best;
}

// A recipe of silence with a single-sample 0.9 impulse at each listed frame. The channel argument
// is ignored, so every channel carries the same clicks, and an empty list gives pure silence.
ClipSpec clickClip(int sampleRate, std::int64_t frames, std::vector<std::int64_t> clicks, int channels = 1) {
    ClipSpec recipe;
    recipe.width = 0;
    recipe.sampleRate = sampleRate;
    recipe.channelCount = channels;
    recipe.audioFrames = frames;
    recipe.sound = [clicks](std::int64_t n, int) {
        for (auto c : clicks) {
            if (n == c) return 0.9f;
        }
        return 0.0f;
    };
    return recipe;
}

// The click sits at frame 44100 of 88200, one second into two. At 48000 Hz that second ends at
// frame 48000 and the two seconds are 96000 frames, with a couple of frames of slack allowed for
// the resampler.
TEST(AudioReader, ClickAtOneSecondLandsAt48000WhenResampledFrom44100) {
    TemporaryFolder folder;
    writeClip(folder / "click.m4a", clickClip(44100, 88200, {44100}));
    AudioReaderOptions options;
    options.sampleRate = 48000;
    options.mono = true;
    const AudioBuffer audio = readAllAudio(folder / "click.m4a", options);
    EXPECT_NEAR(static_cast<double>(peakIndex(audio)), 48000.0, 2.0);
    // The resampler is drained: the whole two seconds come out.
    EXPECT_NEAR(static_cast<double>(audio.frameCount), 96000.0, 1.0);
}

// An impulse on frame zero must come out as the first sample in each of the three containers, so
// no leading priming samples may survive in front of the track.
TEST(AudioReader, PrimingIsRemovedSoSampleZeroIsTrackTimeZero) {
    TemporaryFolder folder;
    for (const std::string name : {"start.m4a", "start.mov", "start.mp4"}) {
        SCOPED_TRACE(name);
        writeClip(folder / name, clickClip(48000, 24000, {0}));
        const AudioBuffer audio = readAllAudio(folder / name);
        ASSERT_GT(audio.frameCount, 0);
        EXPECT_EQ(peakIndex(audio), 0);
        EXPECT_GT(audio.samples[0], 0.5f);
        EXPECT_EQ(audio.frameCount, 24000);  // ends at the track's length, not the last AAC frame
    }
    // A click a tenth of a second in must stay at frame 4800, so removing the priming does not
    // shift the rest of the track.
    writeClip(folder / "late.m4a", clickClip(48000, 24000, {4800}));
    EXPECT_EQ(peakIndex(readAllAudio(folder / "late.m4a")), 4800);
}

// Left carries a 1 kHz sine at amplitude 0.5 and right is silent. A stereo read must keep them
// apart, and a mono read averages them to a peak near 0.25.
TEST(AudioReader, ChannelsMonoDownMixAndFrameLimit) {
    TemporaryFolder folder;
    ClipSpec recipe;
    recipe.width = 0;
    recipe.sampleRate = 48000;
    recipe.channelCount = 2;
    recipe.audioFrames = 48000;
    recipe.sound = [](std::int64_t n, int ch) {
        return ch == 0 ? 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000 * n / 48000.0)) : 0.0f;
    };
    writeClip(folder / "stereo.m4a", recipe);

    AudioReader stereo(folder / "stereo.m4a");
    EXPECT_EQ(stereo.channelCount(), 2);
    EXPECT_EQ(stereo.sampleRate(), 48000);
    EXPECT_EQ(stereo.expectedFrameCount(), 48000);
    AudioBuffer block;
    ASSERT_TRUE(stereo.read(block));
    float left = 0, right = 0;
    for (std::int64_t i = 0; i < block.frameCount; ++i) {
        left = std::max(left, std::fabs(block.samples[static_cast<std::size_t>(2 * i)]));
        right = std::max(right, std::fabs(block.samples[static_cast<std::size_t>(2 * i + 1)]));
    }
    EXPECT_NEAR(left, 0.5f, 0.05f);
    EXPECT_LT(right, 0.05f);

    // maxFrames caps the whole read at 10000 frames and framesPerBuffer caps each block at 3000.
    // The reader must stop partway through the file and still report completed.
    AudioReaderOptions options;
    options.mono = true;
    options.maxFrames = 10000;
    options.framesPerBuffer = 3000;
    AudioReader mono(folder / "stereo.m4a", options);
    EXPECT_EQ(mono.channelCount(), 1);
    std::int64_t total = 0;
    float peak = 0;
    while (mono.read(block)) {
        EXPECT_LE(block.frameCount, 3000);
        total += block.frameCount;
        for (float v : block.samples) peak = std::max(peak, std::fabs(v));
    }
    EXPECT_EQ(total, 10000);
    EXPECT_EQ(mono.status(), AudioReader::Status::completed);
    EXPECT_NEAR(peak, 0.25f, 0.03f);  // the average of 0.5 and silence
}

// Three seconds are read in 1024-frame blocks. Joining the other thread makes the cancel land
// before the next read, which then fails and keeps failing with status cancelled, less than one
// second in.
TEST(AudioReader, CancelFromAnotherThreadStopsReading) {
    TemporaryFolder folder;
    writeClip(folder / "long.m4a", clickClip(48000, 48000 * 3, {}));
    AudioReaderOptions options;
    options.framesPerBuffer = 1024;
    AudioReader reader(folder / "long.m4a", options);
    AudioBuffer block;
    ASSERT_TRUE(reader.read(block));
    std::thread other([&] { reader.cancelReading(); });
    other.join();
    EXPECT_FALSE(reader.read(block));
    EXPECT_EQ(reader.status(), AudioReader::Status::cancelled);
    EXPECT_FALSE(reader.read(block));
    EXPECT_LT(reader.framesRead(), 48000);
}

// Each target gets a fresh reader that has already read one block, so the seek starts from a
// decoded position. The first 256 samples after the seek must match the full decode at the same
// frames, to within coding noise.
TEST(AudioReader, SeekingLandsOnTheExactFrame) {
    TemporaryFolder folder;
    ClipSpec recipe;
    recipe.width = 0;
    recipe.sampleRate = 48000;
    recipe.audioFrames = 48000 * 4;
    recipe.sound = dz::testing::sineTone(331, 48000, 0.5f);
    writeClip(folder / "tone.m4a", recipe);
    const AudioBuffer all = readAllAudio(folder / "tone.m4a");
    ASSERT_EQ(all.frameCount, 48000 * 4);

    for (std::int64_t target : {std::int64_t{1000}, std::int64_t{150000}, std::int64_t{30}, std::int64_t{96000}}) {
        SCOPED_TRACE(target);
        AudioReader reader(folder / "tone.m4a");
        AudioBuffer block;
        ASSERT_TRUE(reader.read(block));  // somewhere else first
        reader.seekToFrame(target);
        ASSERT_TRUE(reader.read(block));
        for (std::int64_t i = 0; i < 256; ++i) {
            ASSERT_NEAR(block.samples[static_cast<std::size_t>(i)], all.samples[static_cast<std::size_t>(target + i)],
                        2e-3f)
                << "frame " << target + i;
        }
    }
}

// The default recipe has no audio track, which is reported as noSuchTrack, and a missing path
// throws from both readers.
TEST(AudioReader, RefusesFilesWithoutAudio) {
    TemporaryFolder folder;
    ClipSpec recipe;
    writeClip(folder / "silent.mov", recipe);
    try {
        AudioReader reader(folder / "silent.mov");
        ADD_FAILURE();
    } catch (const MediaError& e) {
        EXPECT_EQ(e.kind(), MediaError::Kind::noSuchTrack);
    }
    EXPECT_THROW(AudioReader(folder / "nothing.mov"), MediaError);
    EXPECT_THROW(AudioFileReader::open(folder / "nothing.caf"), MediaError);
    // A pipe named like an audio file is refused before anything tries to read it.
    ASSERT_EQ(mkfifo((folder / "pipe.caf").c_str(), 0600), 0);
    // Opening a FIFO for reading blocks until something opens it for writing, so without the
    // refusal these two calls would hang the test instead of throwing.
    EXPECT_THROW(AudioFileReader::open(folder / "pipe.caf"), MediaError);
    EXPECT_THROW(AudioReader(folder / "pipe.caf"), MediaError);
}

// Each case writes 10000 frames of a sine in two calls, 6000 then 4000, to check that writes
// append. It then reads back the format, the length and 500 frames from frame 7000. float32 must
// round-trip exactly, while int16 may be off by one quantisation step of 1/32768.
TEST(AudioFile, WritesAndReadsCafAndWav) {
    TemporaryFolder folder;
    struct Case {
        std::string name;
        AudioFileFormat format;
        float tolerance;
    };
    const Case cases[] = {
        {"a.caf", {AudioFileType::caf, SampleFormat::float32, 48000, 2}, 0.0f},
        {"a.wav", {AudioFileType::wav, SampleFormat::float32, 44100, 1}, 0.0f},
        {"b.caf", {AudioFileType::caf, SampleFormat::int16, 48000, 1}, 1.0f / 32768},
        {"b.wav", {AudioFileType::wav, SampleFormat::int16, 22050, 2}, 1.0f / 32768},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int ch = c.format.channelCount;
        std::vector<float> samples(static_cast<std::size_t>(10000 * ch));
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(std::sin(0.01 * i)) * 0.7f;
        {
            AudioFileWriter writer(folder / c.name, c.format);
            writer.write(samples.data(), 6000);
            writer.write(samples.data() + 6000 * ch, 4000);
            EXPECT_EQ(writer.framesWritten(), 10000);
            writer.close();
        }
        auto reader = AudioFileReader::open(folder / c.name);
        EXPECT_EQ(reader->fileFormat(), c.format);
        EXPECT_EQ(reader->frameCount(), 10000);
        std::vector<float> back(static_cast<std::size_t>(500 * ch));
        ASSERT_EQ(reader->read(7000, 500, back.data()), 500);
        for (std::size_t i = 0; i < back.size(); ++i) {
            ASSERT_NEAR(back[i], samples[7000 * ch + i], c.tolerance + 1e-7f);
        }
        // Reads are clamped at the end of the file: from 9900 only 100 of 10000 frames remain, and
        // from 10000 none do.
        EXPECT_EQ(reader->read(9900, 500, back.data()), 100);
        EXPECT_EQ(reader->read(10000, 10, back.data()), 0);
    }
    // Written little-endian, as Core Audio readers expect of these files.
    std::ifstream in(folder / "a.caf", std::ios::binary);
    std::string head(64, '\0');
    in.read(head.data(), 64);
    const auto desc = head.find("desc");
    ASSERT_NE(desc, std::string::npos);
    // desc + 12 skips the chunk type and its eight-byte size, and + 8 skips the sample rate. The
    // final + 7 lands on the last byte of the format flags that follow the four-byte format ID,
    // which is the low byte of that big-endian field.
    const std::uint32_t flags = static_cast<unsigned char>(head[desc + 12 + 8 + 7]);
    EXPECT_EQ(flags & 2u, 2u);  // kCAFLinearPCMFormatFlagIsLittleEndian
}

// Reads a movie's audio by frame position; fileFormat is empty for a movie. The two channels carry
// different tones, so a channel swap or a misaligned interleave would show up.
TEST(AudioFile, ReadsAMoviesAudioTrackByFramePosition) {
    TemporaryFolder folder;
    ClipSpec recipe;
    recipe.frameCount = 30;
    recipe.sampleRate = 44100;
    recipe.channelCount = 2;
    recipe.audioFrames = 44100;
    recipe.sound = [](std::int64_t n, int ch) {
        return static_cast<float>(std::sin(2 * M_PI * (ch == 0 ? 300.0 : 500.0) * n / 44100.0)) * 0.4f;
    };
    writeClip(folder / "take.mov", recipe);
    const AudioBuffer all = readAllAudio(folder / "take.mov");

    auto reader = AudioFileReader::open(folder / "take.mov");
    EXPECT_EQ(reader->sampleRate(), 44100);
    EXPECT_EQ(reader->channelCount(), 2);
    EXPECT_EQ(reader->frameCount(), 44100);
    EXPECT_FALSE(reader->fileFormat().has_value());
    // A mixer's pattern: blocks that overlap the previous one by a couple of frames,
    // then a jump back to the start.
    std::vector<float> out(2 * 4000);
    for (std::int64_t start : {std::int64_t{0}, std::int64_t{3998}, std::int64_t{7996}, std::int64_t{30000},
                               std::int64_t{10}}) {
        SCOPED_TRACE(start);
        ASSERT_EQ(reader->read(start, 4000, out.data()), 4000);
        for (std::size_t i = 0; i < out.size(); i += 97) {
            // Spot-checks every 97th sample; start * 2 turns a frame position into an index into
            // the interleaved stereo samples.
            ASSERT_NEAR(out[i], all.samples[static_cast<std::size_t>(start * 2) + i], 2e-3f);
        }
    }
    // The track has 44100 frames, so a read of 4000 from 43000 returns the remaining 1100.
    EXPECT_EQ(reader->read(43000, 4000, out.data()), 1100);
}

}  // namespace
}  // namespace dz::media

namespace dz::media {
namespace {

// Both channels of frame 22050 hold a 0.9 click (i / 2 picks the frame), half a second into 44100
// stereo frames. Probing must report exactly one second, and a 48 kHz mono read must put the click
// at frame 24000 of 48000.
TEST(AudioReader, DecodesCafAndWavFilesToo) {
    dz::testing::TemporaryFolder folder;
    std::vector<float> samples(44100 * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 2 == 22050) ? 0.9f : 0.0f;
    for (const auto& [name, type] : {std::pair{std::string("click.wav"), AudioFileType::wav},
                                     std::pair{std::string("click.caf"), AudioFileType::caf}}) {
        SCOPED_TRACE(name);
        {
            AudioFileWriter writer(folder / name, {type, SampleFormat::float32, 44100, 2});
            writer.write(samples.data(), 44100);
            writer.close();
        }
        const AssetInfo info = probeAsset(folder / name);
        ASSERT_EQ(info.audioTracks.size(), 1u);
        EXPECT_TRUE(info.videoTracks.empty());
        EXPECT_EQ(info.audioTracks[0].sampleRate, 44100);
        EXPECT_EQ(info.audioTracks[0].channelCount, 2);
        EXPECT_EQ(info.duration, MediaTime::make(1, 1)) << info.duration;

        AudioReaderOptions options;
        options.sampleRate = 48000;
        options.mono = true;
        const AudioBuffer audio = readAllAudio(folder / name, options);
        EXPECT_NEAR(static_cast<double>(audio.frameCount), 48000.0, 1.0);
        EXPECT_NEAR(static_cast<double>(peakIndex(audio)), 24000.0, 1.0);
    }
}

}  // namespace
}  // namespace dz::media
