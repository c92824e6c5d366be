#pragma once
// Asset probing: what a movie or audio file holds, read without decoding.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Media/AffineTransform.h"
#include "Platform/MediaTime/MediaTime.h"

namespace dz::media {

struct VideoTrackInfo {
    int streamIndex = -1;
    int codedWidth = 0;
    int codedHeight = 0;
    Size naturalSize;                    // coded size times the sample aspect ratio
    AffineTransform preferredTransform;  // from the display matrix
    // Frames per second as the container states it (exact), 0/1 when unknown.
    std::int64_t frameRateNumerator = 0;
    std::int64_t frameRateDenominator = 1;
    float nominalFrameRate = 0;          // single precision, as players report it
    // Whether the track describes its coding at all (a sample entry, or a coding the
    // reader recognises); without one the two fields below say nothing.
    bool hasFormatDescription = false;
    std::uint32_t codecFourCC = 0;       // 'avc1' has 'a' in its most significant byte; may be 0
    std::string codec;                   // the four characters ("avc1", "hvc1"); "?" for bytes outside 32...126
    MediaTime duration;
    std::int64_t frameCount = 0;         // 0 when the container does not say

    // The natural size mapped through the preferred transform, sides made positive.
    Size orientedSize() const;
    friend bool operator==(const VideoTrackInfo&, const VideoTrackInfo&) = default;
};

struct AudioTrackInfo {
    int streamIndex = -1;
    double sampleRate = 0;
    int channelCount = 0;
    std::string codec;   // e.g. "aac", "pcm_f32le"
    MediaTime duration;
    friend bool operator==(const AudioTrackInfo&, const AudioTrackInfo&) = default;
};

struct AssetInfo {
    std::filesystem::path path;
    MediaTime duration;  // the longest track, exact; invalid when no track says
    std::vector<VideoTrackInfo> videoTracks;
    std::vector<AudioTrackInfo> audioTracks;

    const VideoTrackInfo* firstVideoTrack() const { return videoTracks.empty() ? nullptr : &videoTracks.front(); }
    const AudioTrackInfo* firstAudioTrack() const { return audioTracks.empty() ? nullptr : &audioTracks.front(); }
};

// Reads a local media file's tracks and duration. Throws MediaError (missing, empty,
// not a container we read, unreadable streams).
AssetInfo probeAsset(const std::filesystem::path& path);

// The four characters of a code, most significant byte first; bytes outside 32...126
// become "?".
std::string fourCCString(std::uint32_t code);

}  // namespace dz::media
