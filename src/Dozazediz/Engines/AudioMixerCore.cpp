/*
 * Turns mix settings into linear gains and pans, places each source file on the mix timeline in
 * frames of kMixSampleRate, and adds the placed clips into stereo blocks, resampling by linear
 * interpolation. decideMix feeds placeRenderableClip. Its clips size the mix through
 * mixLengthFrames and are summed block by block by BlockMixer::mix, which reuses its own buffers
 * from call to call.
 */
#include "Dozazediz/Engines/AudioMixerCore.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dz::engines {

// Decibels to amplitude: 0 dB gives 1.0 and -6 dB about 0.501. Anything at or below -96 dB, or NaN
// (whose comparison fails), is silence.
double mixAmplitude(double dB) { return dB > -96.0 ? std::pow(10.0, dB / 20.0) : 0.0; }

ClipMixDecision decideMix(const MixChannelSettings& take, bool soloActive, double masterGainDB) {
    // A NaN pan becomes the centre; other pans are held to the range -1 to 1.
    const double pan = std::isnan(take.pan) ? 0.0 : std::clamp(take.pan, -1.0, 1.0);
    // A muted take is never heard; while soloActive is set, only soloed takes are.
    const bool audible = !take.mute && (!soloActive || take.solo);
    // An inaudible take still carries its pan, with zero gain.
    if (!audible) return {false, 0.0, pan};
    // The take's and the master's gains multiply; for example -6 dB and -6 dB give about 0.251.
    return {true, mixAmplitude(take.volumeDB) * mixAmplitude(masterGainDB), pan};
}

namespace {

// Seconds times a rate, toward zero, when the result is a usable frame number.
std::optional<std::int64_t> framesTowardZero(double seconds, double rate) {
    // Truncates toward zero. The 9e18 bound keeps the value below the int64 maximum of about
    // 9.22e18, and a negative or non-finite result gives nothing.
    const double frames = std::trunc(seconds * rate);
    if (!std::isfinite(frames) || frames < 0 || frames >= 9.0e18) return std::nullopt;
    return static_cast<std::int64_t>(frames);
}

}  // namespace

std::optional<RenderableClip> placeRenderableClip(std::shared_ptr<MixSource> file, const ClipMixDecision& decision,
                                                  const media::MediaTime& duration,
                                                  const media::MediaTime& timelineStart) {
    using media::MediaTime;
    if (!file) return std::nullopt;
    const double rate = file->sampleRate();
    if (!std::isfinite(rate) || rate <= 0 || file->channelCount() < 1) return std::nullopt;
    // The file's length as a MediaTime; the clip plays no longer than the shorter of this and
    // duration.
    const MediaTime fileLength = MediaTime::fromSeconds(static_cast<double>(file->frameCount()) / rate, 60000);
    const MediaTime usable = duration < fileLength ? duration : fileLength;
    if (!usable.isNumeric() || !timelineStart.isNumeric()) return std::nullopt;

    MediaTime sourceOffset = MediaTime::zero();
    MediaTime destination = timelineStart;
    // A clip that starts before zero is cut at its start. For example, a timelineStart of -2 s
    // plays from 2 s into the source at mix frame 0, and the clip loses 2 s of its length.
    if (timelineStart < MediaTime::zero()) {
        sourceOffset = MediaTime::zero() - timelineStart;
        destination = MediaTime::zero();
    }
    MediaTime playable = usable - sourceOffset;
    if (playable < MediaTime::zero()) playable = MediaTime::zero();
    // A clip with nothing left after that cut is dropped.
    if (!(playable > MediaTime::zero()) || !playable.isNumeric()) return std::nullopt;

    // The source offset is counted at the file's own rate; the destination and the length are
    // counted at the mix rate.
    const auto sourceStart = framesTowardZero(sourceOffset.seconds(), rate);
    const auto destinationStart = framesTowardZero(destination.seconds(), kMixSampleRate);
    const auto frames = framesTowardZero(playable.seconds(), kMixSampleRate);
    if (!sourceStart || !destinationStart || !frames) return std::nullopt;
    // Rejects a clip whose end frame would overflow int64, so the end sums in mixLengthFrames and
    // mix stay in range.
    if (*destinationStart > std::numeric_limits<std::int64_t>::max() - *frames) return std::nullopt;

    RenderableClip clip;
    clip.file = std::move(file);
    clip.decision = decision;
    clip.sourceStartFrame = *sourceStart;
    clip.destinationStartFrame = *destinationStart;
    clip.durationFrames = *frames;
    clip.sourceSampleRate = rate;
    clip.sourceChannelCount = clip.file->channelCount();
    return clip;
}

std::int64_t mixLengthFrames(const std::vector<RenderableClip>& clips, std::int64_t minimumFrames) {
    // The mix is at least one second at the mix rate, or minimumFrames if that is larger, and
    // reaches the end of the last clip.
    std::int64_t total = std::max(static_cast<std::int64_t>(kMixSampleRate), minimumFrames);
    for (const auto& clip : clips) total = std::max(total, clip.destinationStartFrame + clip.durationFrames);
    return total;
}

// Adds every clip into left and right for mix frames b to b + length. The outputs are added to,
// not overwritten.
void BlockMixer::mix(const std::vector<RenderableClip>& clips, float* left, float* right, std::int64_t b,
                     std::int64_t length) {
    for (const RenderableClip& clip : clips) {
        const std::int64_t dst = clip.destinationStartFrame;
        const std::int64_t end = dst + clip.durationFrames;
        // j0 to j1 is where the clip overlaps the block; a clip outside the block is skipped.
        const std::int64_t j0 = std::max(b, dst);
        const std::int64_t j1 = std::min(end, b + length);
        if (j0 >= j1) continue;

        // m is the number of source frames per mix frame. A source at twice the mix rate gives m =
        // 2, so mix frame j reads near source frame sourceStartFrame + 2(j - dst).
        const double m = clip.sourceSampleRate / kMixSampleRate;
        const double base = std::floor(m * static_cast<double>(j0 - dst));
        const std::int64_t v = clip.sourceStartFrame + static_cast<std::int64_t>(base);
        // The read runs from v to the last source frame needed plus two, for the next sample the
        // interpolation uses, and is limited by the file's frame count.
        const std::int64_t lastNeeded =
            clip.sourceStartFrame + static_cast<std::int64_t>(std::ceil(m * static_cast<double>(j1 - dst)));
        const std::int64_t count = std::min(clip.file->frameCount(), lastNeeded + 2) - v;
        if (count <= 0) continue;

        const int channels = std::max(clip.sourceChannelCount, 1);
        // The planes only grow, so later blocks reuse their memory.
        if (planes_.size() < static_cast<std::size_t>(channels)) planes_.resize(channels);
        pointers_.clear();
        for (int c = 0; c < channels; ++c) {
            if (planes_[c].size() < static_cast<std::size_t>(count)) planes_[c].resize(count);
            pointers_.push_back(planes_[c].data());
        }
        const std::int64_t readLength = clip.file->read(v, count, pointers_);
        // A failed or empty read leaves this clip out of the block.
        if (readLength <= 0) continue;

        const float p = static_cast<float>(clip.decision.pan);
        // Pan lowers the far side without raising the near one; for example p = 0.5 gives left 0.5
        // and right 1.0.
        const float leftPan = std::min(1.0f, 1.0f - p);
        const float rightPan = std::min(1.0f, 1.0f + p);
        const float gain = static_cast<float>(clip.decision.linearGain);
        const float* sl = pointers_[0];
        // A mono source feeds both outputs from its one channel.
        const float* sr = channels >= 2 ? pointers_[1] : pointers_[0];

        for (std::int64_t j = j0; j < j1; ++j) {
            // x is the position within the read buffer. k is its whole part, held inside what was
            // read, and f is the fraction between k and k2, with k2 limited to the last frame
            // read.
            const double x = m * static_cast<double>(j - dst) - base;
            std::int64_t k = static_cast<std::int64_t>(x);
            k = std::clamp<std::int64_t>(k, 0, readLength - 1);
            const std::int64_t k2 = std::min(k + 1, readLength - 1);
            const float f = static_cast<float>(x - static_cast<double>(k));
            const float lv = (sl[k] + (sl[k2] - sl[k]) * f) * gain;
            const float rv = (sr[k] + (sr[k2] - sr[k]) * f) * gain;
            left[j - b] += lv * leftPan;
            right[j - b] += rv * rightPan;
        }
    }
}

}  // namespace dz::engines
