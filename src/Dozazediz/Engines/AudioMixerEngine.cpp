/*
 * Renders a project's sound into one stereo, 48 kHz, float32 CAF file, and owns the temporary
 * folder that holds it. renderMixedAudio creates a folder named with a random UUID and hands it to
 * a MixedAudioFile before anything else. It then calls render, which clears the target, gathers
 * the placeable audible takes through renderableClips, and repeats clear, BlockMixer::mix, master
 * bus, interleave and write for each block of at most kMixBlockFrames. Progress moves from 0.05
 * toward 0.30 while takes are opened and from 0.30 to 0.65 while blocks are written. mixDecision
 * returns the same per-take decision with the master gain folded in, for mixing without rendering.
 */
#include "Dozazediz/Engines/AudioMixerEngine.h"


#include <algorithm>
#include <cmath>
#include <new>
#include <system_error>

#include "Dozazediz/Engines/MasterBusEngine.h"
#include "Platform/Crypto/Uuid.h"
#include "Platform/Media/AudioFile.h"
#include "Platform/Media/MediaError.h"

namespace dz::engines {

namespace fs = std::filesystem;

AudioMixerError AudioMixerError::cannotCreateOutputFile(const fs::path& url) {
    return AudioMixerError(Case::cannotCreateOutputFile, url,
                           "Could not create mixed audio file at " + url.string() + ".");
}

AudioMixerError AudioMixerError::noRenderableAudio() {
    return AudioMixerError(Case::noRenderableAudio, {}, "None of the project takes contains renderable audio.");
}

// The moved-from handle's paths are cleared so that its destructor's remove() finds an empty
// folder_ and deletes nothing.
MixedAudioFile::MixedAudioFile(MixedAudioFile&& other) noexcept
    : folder_(std::move(other.folder_)), url_(std::move(other.url_)) {
    other.folder_.clear();
    other.url_.clear();
}

MixedAudioFile& MixedAudioFile::operator=(MixedAudioFile&& other) noexcept {
    if (this != &other) {
        // The folder this handle owned so far is removed before it takes over the other's, so that
        // folder is not left on disk.
        remove();
        folder_ = std::move(other.folder_);
        url_ = std::move(other.url_);
        other.folder_.clear();
        other.url_.clear();
    }
    return *this;
}

fs::path MixedAudioFile::keep() {
    // With folder_ empty, the destructor's remove() returns at once; url_ stays set, so url()
    // still gives the file's path.
    folder_.clear();
    return url_;
}

void MixedAudioFile::remove() {
    if (folder_.empty()) return;
    std::error_code ec;
    // The error_code overload turns failures into a silent no-op, so remove() never throws, even
    // from the destructor.
    fs::remove_all(folder_, ec);
    folder_.clear();
}

namespace {

// Reads a media file's sound and hands it out as one plane per channel.
class MediaMixSource : public MixSource {
public:
    explicit MediaMixSource(std::unique_ptr<media::AudioFileReader> reader) : reader_(std::move(reader)) {}
    double sampleRate() const override { return reader_->sampleRate(); }
    int channelCount() const override { return reader_->channelCount(); }
    std::int64_t frameCount() const override { return reader_->frameCount(); }
    // The reader fills an interleaved buffer that grows only when needed and is reused across
    // calls. Sample i of channel c sits at i * channels + c. With 2 channels and count 3, the
    // buffer holds 6 floats and plane 1 receives indices 1, 3 and 5. Channels beyond planes.size()
    // are dropped, and planes beyond the file's channels are left untouched.
    std::int64_t read(std::int64_t start, std::int64_t count, std::span<float* const> planes) override {
        const int channels = reader_->channelCount();
        const std::size_t needed = static_cast<std::size_t>(count) * static_cast<std::size_t>(channels);
        if (interleaved_.size() < needed) interleaved_.resize(needed);
        const std::int64_t got = reader_->read(start, count, interleaved_.data());
        for (int c = 0; c < channels && c < static_cast<int>(planes.size()); ++c) {
            float* plane = planes[c];
            const float* from = interleaved_.data() + c;
            for (std::int64_t i = 0; i < got; ++i) plane[i] = from[i * channels];
        }
        return got;
    }

private:
    std::unique_ptr<media::AudioFileReader> reader_;
    std::vector<float> interleaved_;
};

void report(const AudioMixerEngine::ProgressHandler& progress, double fraction, const std::string& message) {
    if (progress) progress(fraction, message);
}

// Whole output frames within `length`, toward zero, so the mix never outlasts what asked
// for it; 0 for a length that is no usable time.
std::int64_t minimumFrames(const media::MediaTime& length) {
    // For 2.5 s this gives 120000 frames, and for 1.00001 s it gives floor(48000.48) = 48000.
    // Anything at or above 9e18 is refused so that the cast cannot overflow int64.
    if (!length.isNumeric() || !(length > media::MediaTime::zero())) return 0;
    const double frames = std::floor(length.seconds() * kMixSampleRate);
    if (!std::isfinite(frames) || frames >= 9.0e18) return 0;
    return static_cast<std::int64_t>(frames);
}

}  // namespace

std::shared_ptr<MixSource> openMediaMixSource(const std::string& filePath) {
    return std::make_shared<MediaMixSource>(media::AudioFileReader::open(filePath));
}

AudioMixerEngine::AudioMixerEngine(fs::path temporaryDirectory, SourceOpener opener)
    : temporaryDirectory_(std::move(temporaryDirectory)), opener_(std::move(opener)) {
    // Empty arguments fall back to the process's temporary directory and to openMediaMixSource.
    if (temporaryDirectory_.empty()) temporaryDirectory_ = fs::temp_directory_path();
    if (!opener_) opener_ = openMediaMixSource;
}

ClipMixDecision AudioMixerEngine::mixDecision(const models::StackClip& clip,
                                              const std::vector<models::StackClip>& clips,
                                              const models::MasterBusSettings& masterBus) {
    // Solo is checked across every take passed in, so soloing any other take can silence this one.
    const bool soloActive =
        std::any_of(clips.begin(), clips.end(), [](const models::StackClip& c) { return c.audioSettings.solo; });
    const auto& a = clip.audioSettings;
    return decideMix({a.volumeDB, a.pan, a.mute, a.solo}, soloActive, masterBus.gainDB);
}

MixedAudioFile AudioMixerEngine::renderMixedAudio(const models::StackProject& project,
                                                  const ProgressHandler& progress,
                                                  const media::MediaTime& minimumLength) const {
    // create_directories throws std::filesystem::filesystem_error when the folder cannot be made;
    // until then there is nothing to clean up.
    const fs::path folder = temporaryDirectory_ / ("Dozazediz-" + crypto::Uuid::random().string());
    fs::create_directories(folder);
    // Owned from here on: a failed render leaves no folder behind.
    MixedAudioFile mix(folder, folder / kMixFileName);
    render(project, mix.url(), progress, minimumLength);
    return mix;
}

std::vector<RenderableClip> AudioMixerEngine::renderableClips(const models::StackProject& project,
                                                              const ProgressHandler& progress) const {
    const auto& clips = project.clips();
    // At most maxClips takes are read. soloActive, however, looks at every take, and progress is
    // divided by the full count, which is at least 1. With 4 takes, take 2 reports 0.05 + 0.25 * 2
    // / 4 = 0.175.
    const std::size_t considered = std::min<std::size_t>(clips.size(), models::StackProject::maxClips);
    const double denominator = static_cast<double>(std::max<std::size_t>(clips.size(), 1));
    const bool soloActive =
        std::any_of(clips.begin(), clips.end(), [](const models::StackClip& c) { return c.audioSettings.solo; });

    std::vector<RenderableClip> renderable;
    for (std::size_t i = 0; i < considered; ++i) {
        const models::StackClip& clip = clips[i];
        report(progress, 0.05 + 0.25 * static_cast<double>(i) / denominator, "Reading audio from " + clip.name);
        const auto& a = clip.audioSettings;
        // The master gain belongs to the master bus here, not to each take.
        const ClipMixDecision decision = decideMix({a.volumeDB, a.pan, a.mute, a.solo}, soloActive, 0.0);
        // The negated comparison also drops a NaN gain, not only zero or negative ones.
        if (!decision.isAudible || !(decision.linearGain > 0)) continue;
        std::shared_ptr<MixSource> source;
        // Only MediaError and std::system_error skip a take; any other exception leaves the
        // render.
        try {
            source = opener_(clip.filePath);
        } catch (const media::MediaError&) {
            continue;  // a take that cannot be opened is left out of the mix
        } catch (const std::system_error&) {
            continue;
        }
        // Takes that placeRenderableClip rejects (nothing playable, or unusable times or rate) are
        // quietly left out.
        if (auto placed = placeRenderableClip(std::move(source), decision, clip.duration.time(),
                                              clip.timelineStart.time()))
            renderable.push_back(std::move(*placed));
    }
    return renderable;
}

void AudioMixerEngine::render(const models::StackProject& project, const fs::path& outputURL,
                              const ProgressHandler& progress, const media::MediaTime& minimumLength) const {
    {
        std::error_code ec;
        // A missing file is not an error here, and the writer then starts from an empty path.
        fs::remove(outputURL, ec);
    }
    media::AudioFileWriter writer(outputURL, media::AudioFileFormat{media::AudioFileType::caf,
                                                                    media::SampleFormat::float32,
                                                                    static_cast<int>(kMixSampleRate), 2});
    // The master bus is created once per render, so its state carries on from one block to the
    // next.
    MasterBusProcessor masterBus(project.masterBus, kMixSampleRate);

    const std::vector<RenderableClip> clips = renderableClips(project, progress);
    if (clips.empty()) throw AudioMixerError::noRenderableAudio();
    // The length is the largest of 48000 frames, the latest take end and the requested minimum, so
    // even a very short mix lasts one second.
    const std::int64_t total = mixLengthFrames(clips, minimumFrames(minimumLength));

    std::vector<float> left, right, interleaved;
    // An allocation failure for the block buffers is reported as cannotCreateOutputFile for this
    // path.
    try {
        left.resize(kMixBlockFrames);
        right.resize(kMixBlockFrames);
        interleaved.resize(kMixBlockFrames * 2);
    } catch (const std::bad_alloc&) {
        throw AudioMixerError::cannotCreateOutputFile(outputURL);
    }
    BlockMixer mixer;
    float* planes[] = {left.data(), right.data()};

    // Blocks are full except the last one. A total of 10000 frames is written as 4096, 4096 and
    // 1808.
    for (std::int64_t s = 0; s < total;) {
        const std::int64_t frames = std::min(total - s, kMixBlockFrames);
        // BlockMixer adds into the planes, so only the frames of this block are zeroed before each
        // mix.
        std::fill_n(left.begin(), frames, 0.0f);
        std::fill_n(right.begin(), frames, 0.0f);
        mixer.mix(clips, left.data(), right.data(), s, frames);
        // planes points at left and right, so the master bus works in place on the samples
        // interleaved below.
        masterBus.process(planes, static_cast<std::size_t>(frames));
        for (std::int64_t i = 0; i < frames; ++i) {
            interleaved[2 * i] = left[i];
            interleaved[2 * i + 1] = right[i];
        }
        writer.write(interleaved.data(), frames);
        s += frames;
        // Progress is capped at 0.65, which is reached when the last block is written.
        report(progress, 0.30 + std::min(static_cast<double>(s) / static_cast<double>(total) * 0.35, 0.35),
               "Rendering mixed audio");
    }
    writer.close();
    report(progress, 0.65, "Mixed audio ready");
}

}  // namespace dz::engines
