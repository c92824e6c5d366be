#pragma once
// Writes the finished performance video: every take's picture placed on the canvas in
// z order by the shared layer transform, trimmed to the take, over one sound track that
// is the project's offline master mix. H.264 with AAC, in an MPEG-4 file (".mp4",
// ".m4v") or a QuickTime movie (".mov").
//
// An export runs on the calling thread from start to end (callers keep it off the main
// loop and forward progress there) and keeps no state between calls.

#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include "Dozazediz/Engines/AudioMixerEngine.h"
#include "Dozazediz/Models/ProjectModel.h"
#include "Platform/Loop/Cancellation.h"

namespace dz::engines {

class ExportError : public std::exception {
public:
    enum class Case {
        unsupportedOutputType,
        exportFailed,
        outputMissing,
        outputHasNoVideo,
        outputHasInvalidDuration,
        noClips,
        noVideoTracks,
        cannotCreateExporter,
    };

    // "Export path must end in .mp4, .m4v or .mov: <file name>"
    static ExportError unsupportedOutputType(const std::filesystem::path& url);
    // "Export failed: <text>"
    static ExportError exportFailed(const std::string& text);
    // "Export did not create <file name>."
    static ExportError outputMissing(const std::filesystem::path& url);
    // "Exported file has no readable video track: <file name>."
    static ExportError outputHasNoVideo(const std::filesystem::path& url);
    // "Exported file has no readable duration: <file name>."
    static ExportError outputHasInvalidDuration(const std::filesystem::path& url);
    static ExportError noClips();
    static ExportError noVideoTracks();
    static ExportError cannotCreateExporter();

    Case errorCase() const { return case_; }
    const std::filesystem::path& url() const { return url_; }
    const std::string& text() const { return text_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    ExportError(Case errorCase, std::filesystem::path url, std::string text, std::string message)
        : case_(errorCase), url_(std::move(url)), text_(std::move(text)), message_(std::move(message)) {}
    Case case_;
    std::filesystem::path url_;
    std::string text_;
    std::string message_;
};

class ExportEngine {
public:
    // Fraction complete (0...1), then a short message. Called on the exporting thread.
    using ProgressHandler = AudioMixerEngine::ProgressHandler;

    explicit ExportEngine(AudioMixerEngine audioMixer = AudioMixerEngine()) : audioMixer_(std::move(audioMixer)) {}

    // Writes the project's performance video to `outputURL`, replacing any file there.
    // An output no movie can be written to (its folder missing, no folder, or taking no
    // new files) fails with exportFailed naming its full path, before any take is read or
    // progress reported. On return the file exists, has a video track and a positive
    // duration. Throws ExportError, the mixer's errors other than noRenderableAudio (a
    // silent video is written then), and media::MediaError when a take cannot be read
    // while placing it.
    //
    // The canvas is rendered at its size rounded to whole pixels; an odd side is
    // encoded one pixel larger (4:2:0 video needs even sides), with the takes placed as
    // on the canvas from its top left corner. The mixed sound is removed once the export
    // has used it, whatever the outcome.
    //
    // A cancelled `cancellation` (any thread may cancel it) stops the export with
    // loop::CancellationError at its next check: before each take is placed, at each of
    // the mixer's reports, and between the frames it encodes. Nothing is left behind then,
    // neither the partly written movie nor the mixed sound.
    void exportProject(const models::StackProject& project, const std::filesystem::path& outputURL,
                       const ProgressHandler& progress = {},
                       const loop::CancellationToken& cancellation = loop::CancellationToken()) const;

    const AudioMixerEngine& audioMixer() const { return audioMixer_; }

private:
    AudioMixerEngine audioMixer_;
};

}  // namespace dz::engines
