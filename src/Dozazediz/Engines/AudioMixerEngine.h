#pragma once
// The offline mixer: renders the sound of a whole project into one temporary audio
// file. Every audible take is read from its own movie, resampled to 48 kHz, placed at
// its timeline start, given its level and pan, summed, and passed through the master
// bus, 4096 frames at a time, so memory stays bounded whatever the project's length.
//
// It also answers, for any take, whether it is heard in the current mix and with which
// gain and pan, so that previews and live mixes can set per-take volumes without
// rendering.
//
// Rendering runs on the calling thread, progress reports included; callers keep it off
// the main loop and forward the reports there.

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Dozazediz/Engines/AudioMixerCore.h"
#include "Dozazediz/Models/ClipModel.h"
#include "Dozazediz/Models/ProjectModel.h"
#include "Dozazediz/Models/ProjectSettings.h"

namespace dz::engines {

class AudioMixerError : public std::runtime_error {
public:
    enum class Case { cannotCreateOutputFile, noRenderableAudio };

    // "Could not create mixed audio file at <path>."
    static AudioMixerError cannotCreateOutputFile(const std::filesystem::path& url);
    // "None of the project takes contains renderable audio."
    static AudioMixerError noRenderableAudio();

    Case errorCase() const { return case_; }
    const std::filesystem::path& url() const { return url_; }

private:
    AudioMixerError(Case errorCase, std::filesystem::path url, const std::string& message)
        : std::runtime_error(message), case_(errorCase), url_(std::move(url)) {}
    Case case_;
    std::filesystem::path url_;
};

// A rendered mix: "mixed-audio.caf" in a folder of its own in the temporary directory.
// The handle owns the folder and removes it, file and all, when it goes away, so a mix
// (over 100 MB for five minutes) never outlives its use. `keep()` hands the file over to
// the caller instead.
class MixedAudioFile {
public:
    MixedAudioFile() = default;
    MixedAudioFile(std::filesystem::path folder, std::filesystem::path url)
        : folder_(std::move(folder)), url_(std::move(url)) {}
    ~MixedAudioFile() { remove(); }
    MixedAudioFile(MixedAudioFile&& other) noexcept;
    MixedAudioFile& operator=(MixedAudioFile&& other) noexcept;
    MixedAudioFile(const MixedAudioFile&) = delete;
    MixedAudioFile& operator=(const MixedAudioFile&) = delete;

    const std::filesystem::path& url() const { return url_; }
    const std::filesystem::path& folder() const { return folder_; }
    // Stops owning the folder; the caller removes it. Returns the file's path.
    std::filesystem::path keep();
    // Removes the folder now (errors ignored).
    void remove();

private:
    std::filesystem::path folder_;
    std::filesystem::path url_;
};

class AudioMixerEngine {
public:
    // Fraction complete (0...1), then a status text.
    using ProgressHandler = std::function<void(double fraction, const std::string& message)>;
    // Opens a take's movie for reading its sound; throws when it cannot. Tests replace it.
    using SourceOpener = std::function<std::shared_ptr<MixSource>(const std::string& filePath)>;

    static constexpr const char* kMixFileName = "mixed-audio.caf";

    // Mixes go into new folders inside `temporaryDirectory` (the process's by default).
    explicit AudioMixerEngine(std::filesystem::path temporaryDirectory = {}, SourceOpener opener = {});

    // Renders the project into a new "mixed-audio.caf" in a new folder "Dozazediz-" +
    // an upper-case UUID. Throws AudioMixerError, MediaError when a take cannot be read
    // during the mix or the file cannot be written, and std::filesystem::filesystem_error
    // when the folder cannot be created. On failure nothing is left behind.
    // The mix lasts at least `minimumLength` (silence after the last take), so a movie
    // whose picture runs past every audible take keeps its sound to the end.
    MixedAudioFile renderMixedAudio(const models::StackProject& project, const ProgressHandler& progress = {},
                                    const media::MediaTime& minimumLength = media::MediaTime::zero()) const;

    // Renders into a file of the caller's choosing, replacing what is there. On failure
    // the partly written file stays.
    void render(const models::StackProject& project, const std::filesystem::path& outputURL,
                const ProgressHandler& progress = {},
                const media::MediaTime& minimumLength = media::MediaTime::zero()) const;

    // Whether `clip` is heard among `clips` (normally all of the project's), with the
    // master gain folded into its gain.
    static ClipMixDecision mixDecision(const models::StackClip& clip, const std::vector<models::StackClip>& clips,
                                       const models::MasterBusSettings& masterBus);

    const std::filesystem::path& temporaryDirectory() const { return temporaryDirectory_; }

private:
    std::vector<RenderableClip> renderableClips(const models::StackProject& project,
                                                const ProgressHandler& progress) const;

    std::filesystem::path temporaryDirectory_;
    SourceOpener opener_;
};

// A take's sound read through the media stand-in (movies by their first audio track,
// CAF and WAV directly).
std::shared_ptr<MixSource> openMediaMixSource(const std::string& filePath);

}  // namespace dz::engines
