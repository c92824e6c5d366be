/*
 * Turns a guide asset into the files a phone uses while capturing: the first audio track is
 * decoded into a 48 kHz float CAF file, optionally behind a run of silent frames, and a video
 * track, when present, is transcoded into a small MP4 copy. prepareNow runs the steps in order:
 * check the settings, digest and probe the source, decode, prepend silence, digest the result,
 * then try the visual copy. It builds the manifest and references from those digests and frame
 * counts. Each file is written under a random hidden name in the output folder and renamed onto
 * its fixed name only when complete. A failed visual copy is logged and dropped, while a failed
 * audio step propagates.
 */
#include "DozazedizLocalHub/GuidePreparation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "DozazedizLocalHub/HubLog.h"
#include "DozazedizLocalTransport/TransferManifestBuilder.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AudioFile.h"
#include "Platform/Media/AudioReader.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MovieWriter.h"

namespace dz::localhub {

namespace fs = std::filesystem;
using Kind = GuidePreparationError::Kind;

namespace {

// The only rate the engine accepts, and the rate every decoded and written file uses; settings
// naming any other rate are refused.
constexpr int kGuideSampleRate = 48000;
// Files are digested in 1 MiB reads.
constexpr std::int64_t kDigestChunk = 1048576;
// Frames per block when writing silence and when copying audio; the block holds this many frames
// for every channel.
constexpr std::int64_t kCopyFrames = 4096;

domain::ProducerVersion guideProducer() {
    return domain::ProducerVersion::current("Dozazediz.GuidePreparation", "0.1.0");
}

// A random UUID between stem and extension gives each temporary file its own name, so leftovers
// from an earlier run never collide with a new one; the stems start with a dot, which hides the
// file.
fs::path temporaryName(const fs::path& folder, std::string_view stem, std::string_view extension) {
    return folder / (std::string(stem) + crypto::Uuid::random().string() + std::string(extension));
}

// Errors, including a missing file, are swallowed, so cleanup never replaces the error already on
// its way out.
void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// Removes a temporary file on every exit of the step that made it.
struct RemoveOnExit {
    // An empty path disarms the guard; clearing it after a successful rename keeps the finished
    // file.
    fs::path path;
    ~RemoveOnExit() {
        if (!path.empty()) removeQuietly(path);
    }
};

// Decodes the first audio track at 48 kHz into a CAF file; returns the frames written.
std::int64_t decodeAudio(const fs::path& source, const fs::path& destination) {
    // The reader is asked for 48 kHz output, so the written file's rate matches the rate recorded
    // in the manifest.
    media::AudioReaderOptions options;
    options.sampleRate = kGuideSampleRate;
    // Held in an optional so a failed construction can be mapped to readerFailed without the rest
    // of the function sitting inside the try.
    std::optional<media::AudioReader> reader;
    try {
        reader.emplace(source, options);
    } catch (const media::MediaError&) {
        throw GuidePreparationError(Kind::readerFailed);
    }
    // At least one channel is always requested, even when the reader reports none.
    media::AudioFileWriter writer(destination, {media::AudioFileType::caf, media::SampleFormat::float32,
                                                kGuideSampleRate, std::max(1, reader->channelCount())});
    media::AudioBuffer buffer;
    std::int64_t total = 0;
    for (;;) {
        bool more = false;
        try {
            more = reader->read(buffer);
        } catch (const media::MediaError&) {
            throw GuidePreparationError(Kind::readerFailed);
        }
        // A false result ends the loop; whether the stream actually completed is checked after the
        // loop.
        if (!more) break;
        try {
            writer.write(buffer.samples.data(), buffer.frameCount);
        } catch (const media::MediaError&) {
            throw GuidePreparationError(Kind::writerFailed);
        }
        total += buffer.frameCount;
    }
    // A reader that stopped short of completion counts as a decode failure, even though some
    // frames were already written.
    if (reader->status() != media::AudioReader::Status::completed) throw GuidePreparationError(Kind::readerFailed);
    try {
        // A close failure becomes writerFailed; the caller then removes the partial file.
        writer.close();
    } catch (const media::MediaError&) {
        throw GuidePreparationError(Kind::writerFailed);
    }
    return total;
}

// Writes `frames` of silence, then the source's audio, to a new file; returns the source
// frames copied.
std::int64_t prependSilence(std::int64_t frames, const fs::path& source, const fs::path& destination) {
    // Zero or negative counts are refused; prepareNow calls this only when countInFrames is above
    // zero.
    if (frames < 1) throw GuidePreparationError(Kind::invalidSettings);
    auto reader = media::AudioFileReader::open(source);
    // The decoded file must be at 48 kHz; rounding lets a rate stored as a near-integer float
    // pass, e.g. 47999.9999 rounds to 48000.
    if (std::llround(static_cast<double>(reader->sampleRate())) != kGuideSampleRate)
        throw GuidePreparationError(Kind::invalidSettings);
    const int channels = reader->channelCount();
    media::AudioFileWriter writer(destination,
                                  {media::AudioFileType::caf, media::SampleFormat::float32, kGuideSampleRate, channels});
    // Zero-filled so the first loop writes silence; the same buffer then serves as the read
    // buffer, which is why the silence must be written first.
    std::vector<float> block(static_cast<std::size_t>(kCopyFrames * channels), 0.0f);
    // Silence goes out in whole blocks plus a remainder: 48000 frames are 11 blocks of 4096 (45056
    // frames) and one block of 2944.
    for (std::int64_t remaining = frames; remaining > 0;) {
        const std::int64_t chunk = std::min(remaining, kCopyFrames);
        writer.write(block.data(), chunk);
        remaining -= chunk;
    }
    std::int64_t copied = 0;
    const std::int64_t length = reader->frameCount();
    for (std::int64_t position = 0; position < length;) {
        const std::int64_t n = std::min(length - position, kCopyFrames);
        const std::int64_t got = reader->read(position, n, block.data());
        // A read that yields nothing before the reported length would never advance the position,
        // so it is treated as a decode failure.
        if (got <= 0) throw GuidePreparationError(Kind::readerFailed);
        // got, not n, is written and added to the position, so a short read continues from where
        // it stopped.
        writer.write(block.data(), got);
        copied += got;
        position += got;
    }
    writer.close();
    // Only source frames are counted; prepareNow adds the silence to the total itself.
    return copied;
}

// Returns none when there is no video track or no positive numeric duration. Throws on transcoding
// or output failures, which prepareNow logs and ignores. On success it returns the visual
// reference with the final path.
std::optional<std::pair<capture::CaptureGuideVisualReference, fs::path>> prepareVisualGuide(
    const media::AssetInfo& asset, const domain::AssetID& assetID, const fs::path& outputDirectory,
    const domain::ProducerVersion& producer) {
    const fs::path finalURL = outputDirectory / std::string(kPreparedVisualGuideName);
    const media::VideoTrackInfo* track = asset.firstVideoTrack();
    if (track == nullptr) {
        // A visual copy left by an earlier preparation is deleted, so a guide without a picture is
        // never served an old one.
        removeQuietly(finalURL);
        return std::nullopt;
    }
    if (!asset.duration.isNumeric() || !(asset.duration.seconds() > 0)) return std::nullopt;
    // The displayed dimensions: the stored picture turned by its preferred transform.
    const media::Size shown = track->orientedSize();
    // Rounds a displayed side to whole pixels, at least 1: 1079.6 becomes 1080, -720 becomes 720
    // and 0.3 becomes 1. NaN, infinity and anything from 9e15 up fail the comparison and throw.
    auto side = [](double v) -> std::int64_t {
        const double rounded = std::round(std::fabs(v));
        if (!(rounded < 9.0e15)) throw GuidePreparationError(Kind::writerFailed);
        return std::max<std::int64_t>(1, static_cast<std::int64_t>(rounded));
    };
    const std::int64_t width = side(shown.width), height = side(shown.height);

    // Armed before transcoding, so the temporary file is removed on any throw below, including a
    // failed digest or rename.
    RemoveOnExit temporary{temporaryName(outputDirectory, ".capture-guide-visual-", ".mp4")};
    // The old copy goes first, so a failure below leaves no visual copy rather than one from a
    // previous guide.
    removeQuietly(finalURL);
    removeQuietly(temporary.path);
    // Transcoded to fit within 640 x 480; the width and height recorded in the reference are the
    // source's displayed size, not the copy's.
    media::transcodeVideo(asset.path, temporary.path, media::VideoTranscodeSettings{640, 480});

    std::error_code error;
    // On failure, file_size returns its error value and sets error, so the trailing check catches
    // a size read that failed after exists succeeded.
    if (!fs::exists(temporary.path, error) || fs::file_size(temporary.path, error) == 0 || error)
        throw GuidePreparationError(Kind::outputMissing);
    const media::AssetInfo exported = media::probeAsset(temporary.path);
    // The copy is probed again, so a file that exists but has no positive duration is rejected.
    if (!exported.duration.isNumeric() || !(exported.duration.seconds() > 0))
        throw GuidePreparationError(Kind::outputMissing);
    // Digested from the temporary file before the rename, so the digest covers exactly the bytes
    // that are then moved into place.
    const auto digest = transport::TransferManifestBuilder::digestFile(temporary.path, kDigestChunk);
    fs::rename(temporary.path, finalURL);
    // Disarms the guard: the temporary name no longer exists, and the final file must stay.
    temporary.path.clear();
    // Duration in whole milliseconds, at least 1: 2.4996 s gives 2500, while 0.0004 s rounds to 0
    // and is raised to 1.
    const double milliseconds = std::round(exported.duration.seconds() * 1000.0);
    const auto duration = milliseconds < 1 ? std::uint64_t{1} : static_cast<std::uint64_t>(milliseconds);
    capture::CaptureGuideVisualReference reference{assetID, digest.fullDigest, digest.byteLength, width, height,
                                                   duration, producer};
    // A throw from validation reaches prepareNow's log like any other visual failure.
    reference.validate();
    return std::make_pair(std::move(reference), finalURL);
}

}  // namespace

// Both keys are required; the values are taken as read and checked only when preparation starts.
CaptureGuidePreparationSettings CaptureGuidePreparationSettings::fromJson(const json::Value& v,
                                                                          const json::Options& o) {
    json::ObjectReader r(v, o);
    return {r.required<std::int64_t>("sampleRate"), r.required<std::int64_t>("countInFrames")};
}

// Writes the same two keys that fromJson reads, so a round trip gives back an equal value.
json::Value CaptureGuidePreparationSettings::toJson(const json::Options& o) const {
    json::ObjectWriter w(o);
    w.set("sampleRate", sampleRate);
    w.set("countInFrames", countInFrames);
    return w.take();
}

// Each kind has a fixed message; the empty string is reached only for a value outside the
// enumeration.
const char* GuidePreparationError::what() const noexcept {
    switch (kind_) {
    case Kind::noAudioTrack: return "The selected guide does not contain an audio track.";
    case Kind::unsupportedCountIn: return "Count-in preparation is not enabled in this capture build.";
    case Kind::invalidSettings: return "The capture guide settings are invalid.";
    case Kind::readerFailed: return "The guide audio could not be decoded.";
    case Kind::writerFailed: return "The prepared guide could not be written.";
    case Kind::outputMissing: return "The prepared guide was not created.";
    }
    return "";
}

PreparedCaptureGuide GuidePreparationEngine::prepareNow(const fs::path& sourceURL, const domain::ProjectID& projectID,
                                                        const domain::AssetID& assetID,
                                                        const fs::path& outputDirectory,
                                                        const CaptureGuidePreparationSettings& settings) {
    // Checked here as well, because prepareNow can be called directly and not only through
    // prepare.
    if (settings.sampleRate != kGuideSampleRate || settings.countInFrames < 0)
        throw GuidePreparationError(Kind::invalidSettings);
    // The source digest is taken before probing and goes into both the manifest and the returned
    // guide.
    const auto sourceDigest = transport::TransferManifestBuilder::digestFile(sourceURL, kDigestChunk);
    const media::AssetInfo asset = media::probeAsset(sourceURL);
    const media::AudioTrackInfo* audio = asset.firstAudioTrack();
    if (audio == nullptr) throw GuidePreparationError(Kind::noAudioTrack);
    // Taken from the probe and raised to at least 1, the same floor decodeAudio applies to the
    // file's channels.
    const int channelCount = std::max(1, audio->channelCount);

    // Created before any temporary name inside it is used.
    fs::create_directories(outputDirectory);
    const fs::path finalURL = outputDirectory / std::string(kPreparedGuideName);
    const fs::path decoded = temporaryName(outputDirectory, ".capture-guide-decoded-", ".caf");
    // With a random name, a file is there only by chance; it is cleared so the writer starts
    // fresh.
    removeQuietly(decoded);
    std::int64_t totalFrames = 0;
    try {
        totalFrames = decodeAudio(sourceURL, decoded);
    } catch (...) {
        removeQuietly(decoded);
        throw;
    }
    // The previous guide is deleted only after decoding succeeded, so a decode failure leaves the
    // last prepared guide in place.
    removeQuietly(finalURL);
    // Without a count-in, the decoded file already is the guide and is simply moved onto the final
    // name.
    if (settings.countInFrames == 0) {
        fs::rename(decoded, finalURL);
    } else {
        const fs::path countIn = temporaryName(outputDirectory, ".capture-guide-count-in-", ".caf");
        try {
            // The total includes the silence: 1000 copied frames after a 480-frame count-in give
            // 1480, and performanceStartFrame is 480, where the guide audio begins.
            totalFrames = prependSilence(settings.countInFrames, decoded, countIn) + settings.countInFrames;
            // Unlike removeQuietly, this remove throws, sending a failure into the cleanup below.
            fs::remove(decoded);
            fs::rename(countIn, finalURL);
        } catch (...) {
            removeQuietly(countIn);
            removeQuietly(decoded);
            throw;
        }
    }
    // Digested from the final file after the rename, so the digest covers exactly what is served
    // under kPreparedGuideName.
    const auto guideDigest = transport::TransferManifestBuilder::digestFile(finalURL, kDigestChunk);

    const auto producer = guideProducer();
    std::optional<std::pair<capture::CaptureGuideVisualReference, fs::path>> visual;
    try {
        // Only failures derived from std::exception are caught here; the audio guide is kept and
        // the result simply has no visual reference.
        visual = prepareVisualGuide(asset, assetID, outputDirectory, producer);
    } catch (const std::exception& error) {
        hubLog(std::string("visual guide preparation skipped: ") + error.what());
    }

    capture::CaptureGuideReference reference;
    reference.assetID = assetID;
    reference.sha256 = guideDigest.fullDigest;
    reference.byteLength = guideDigest.byteLength;
    reference.sampleRate = kGuideSampleRate;
    reference.channelCount = channelCount;
    reference.totalFrames = totalFrames;
    reference.performanceStartFrame = settings.countInFrames;
    reference.producer = producer;
    // The visual description goes into the reference; the manifest never carries it.
    if (visual) reference.visual = visual->first;

    capture::CaptureGuideManifest manifest;
    manifest.schemaVersion = 1;
    manifest.projectID = projectID;
    manifest.assetID = assetID;
    manifest.sha256 = guideDigest.fullDigest;
    manifest.sourceSHA256 = sourceDigest.fullDigest;
    manifest.sampleRate = kGuideSampleRate;
    manifest.channelCount = channelCount;
    manifest.totalFrames = totalFrames;
    manifest.performanceStartFrame = settings.countInFrames;
    manifest.producer = producer;
    // A throw here comes after the audio guide is already in place under its final name.
    manifest.validate();

    // The visual fields start empty and are filled only when the visual copy succeeded.
    PreparedCaptureGuide prepared{std::move(manifest), std::move(reference), sourceDigest.fullDigest, finalURL,
                                  std::nullopt, std::nullopt};
    if (visual) {
        prepared.visualReference = visual->first;
        prepared.visualURL = visual->second;
    }
    return prepared;
}

loop::Task<PreparedCaptureGuide> GuidePreparationEngine::prepare(loop::BackgroundExecutor& executor,
                                                                 fs::path sourceURL, domain::ProjectID projectID,
                                                                 domain::AssetID assetID, fs::path outputDirectory,
                                                                 CaptureGuidePreparationSettings settings) {
    // Refused before anything is read or written, and before a worker is involved.
    if (settings.sampleRate != kGuideSampleRate || settings.countInFrames < 0)
        throw GuidePreparationError(Kind::invalidSettings);
    // Coroutine parameters live in the coroutine frame, so the reference-capturing lambda refers
    // to those copies, which last until the awaited run finishes.
    auto work = [&] { return prepareNow(sourceURL, projectID, assetID, outputDirectory, settings); };
    // prepareNow's result, or its exception, comes back from the worker through co_await.
    co_return co_await executor.run(work);
}

}  // namespace dz::localhub
