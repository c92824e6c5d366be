#pragma once
// The arithmetic of the offline mix, apart from files and projects: which takes are
// heard and how loud, where each take lands on the 48 kHz output, and how one block of
// output is summed from the takes with linear-interpolation resampling and the pan law.
//
// Every block recomputes its source positions from the take's start, so no resampler
// state survives between blocks and positions stay exact across block boundaries.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/MediaTime/MediaTime.h"

namespace dz::engines {

inline constexpr double kMixSampleRate = 48000.0;
inline constexpr std::int64_t kMixBlockFrames = 4096;

// Whether a take is heard in the current mix, its amplitude factor and its pan.
struct ClipMixDecision {
    bool isAudible = false;
    double linearGain = 0;  // 0 when not audible
    double pan = 0;         // -1 (left) ... 1 (right)
    friend bool operator==(const ClipMixDecision&, const ClipMixDecision&) = default;
};

// The sound settings of one take that the decision reads.
struct MixChannelSettings {
    double volumeDB = 0;
    double pan = 0;
    bool mute = false;
    bool solo = false;
};

// 10^(dB/20) above -96 dB, else 0 (NaN too).
double mixAmplitude(double dB);

// The decision for `take` when `soloActive` tells whether any take of the mix is soloed.
// `masterGainDB` is folded into the gain; pass 0 to leave it to the master bus.
ClipMixDecision decideMix(const MixChannelSettings& take, bool soloActive, double masterGainDB);

// A take's sound read like an audio file: frames at the file's own rate, all channels.
class MixSource {
public:
    virtual ~MixSource() = default;
    virtual double sampleRate() const = 0;
    virtual int channelCount() const = 0;
    virtual std::int64_t frameCount() const = 0;
    // Reads up to `count` frames from frame `start` into one plane per channel, each with
    // room for `count` samples. Returns the frames read (fewer only at the end). Throws on
    // a read error.
    virtual std::int64_t read(std::int64_t start, std::int64_t count, std::span<float* const> planes) = 0;
};

// One take prepared for rendering.
struct RenderableClip {
    std::shared_ptr<MixSource> file;
    ClipMixDecision decision;             // without the master gain
    std::int64_t sourceStartFrame = 0;    // at the source rate
    std::int64_t destinationStartFrame = 0;  // at 48 kHz
    std::int64_t durationFrames = 0;      // at 48 kHz
    double sourceSampleRate = 0;
    int sourceChannelCount = 0;
};

// Places a take whose stored length is `duration` and whose source time 0 sits at
// `timelineStart` in project time. A take starting before 0 loses its first -start
// seconds. None when nothing of it is playable, or when its times or rate are unusable.
std::optional<RenderableClip> placeRenderableClip(std::shared_ptr<MixSource> file, const ClipMixDecision& decision,
                                                  const media::MediaTime& duration,
                                                  const media::MediaTime& timelineStart);

// Output frames the mix covers: max(48000, the latest take end, `minimumFrames`).
std::int64_t mixLengthFrames(const std::vector<RenderableClip>& clips, std::int64_t minimumFrames = 0);

// Sums the takes into one block of stereo output [blockStart, blockStart + length).
// The output planes must already be cleared. Keeps its read buffers between blocks.
class BlockMixer {
public:
    void mix(const std::vector<RenderableClip>& clips, float* left, float* right, std::int64_t blockStart,
             std::int64_t length);

private:
    std::vector<std::vector<float>> planes_;
    std::vector<float*> pointers_;
};

}  // namespace dz::engines
