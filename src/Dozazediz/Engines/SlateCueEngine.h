#pragma once
// The slate cue: a short rising chirp played into the room while the phone records, and
// searched for afterwards in the take's audio. What is played and what is searched for
// come from one computation of samples().

#include <cstdint>
#include <optional>
#include <vector>

#include "Dozazediz/Models/ProjectSettings.h"
#include "Platform/Audio/MonoPcmBuffer.h"
#include "Platform/Crypto/Bytes.h"
#include "Platform/MediaTime/MediaTime.h"

namespace dz::engines {

// Pure functions of the signature; any thread.
namespace SlateCueEngine {

// The cue of every slate session the store makes: version 1, 48000 Hz, 0.15 s, rising
// from 2200 Hz to 3400 Hz, amplitude 0.82.
models::SlateCueSignature standardSignature();

// One channel, never empty. A linear sweep from the start to the end frequency with a
// 12 ms linear fade at each end, so the first and last samples are 0. A rate below 1 Hz
// (or not a number) counts as 1 Hz. A duration that gives no sample, or a sample count
// that is not finite or above 2^32 - 1, gives one silent sample.
std::vector<float> samples(const models::SlateCueSignature& signature);

// The samples in a buffer at the signature's own rate; none when no buffer can be made
// at that rate.
std::optional<audio::MonoPcmBuffer> pcmBuffer(const models::SlateCueSignature& signature);

// A 16-bit mono WAV image of the samples (44-byte header, little-endian); none unless
// the rate is a positive finite number below 2^31 Hz and the image fits 32-bit sizes.
std::optional<crypto::Bytes> wavData(const models::SlateCueSignature& signature);

// One sample as 16-bit PCM: 1 and above, and NaN, give 32767; below that the sample is
// held at -1, scaled by 32767 in single precision and rounded half away from zero, so
// -1 gives -32767.
std::int16_t wavSample(float x);

}  // namespace SlateCueEngine

namespace SlateAlignmentDefaults {

// Guide output latency that the cue's place on the guide timeline allows for.
inline constexpr double guideOutputLatencyCompensationSeconds = 0.2;

// Where the cue starts on the guide's own timeline: its duration plus the latency
// compensation before the guide's time zero, at timescale 60000 (-0.35 s, -21000, for
// the store's 0.15 s cue).
media::MediaTime guideSlateTime(const models::SlateCueSignature& signature);

}  // namespace SlateAlignmentDefaults

}  // namespace dz::engines
