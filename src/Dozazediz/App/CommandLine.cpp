#include "Dozazediz/App/CommandLine.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <exception>
#include <system_error>
#include <thread>

#include "Dozazediz/Engines/AudioMixerEngine.h"
#include "Dozazediz/Engines/CanvasLayoutEngine.h"
#include "Dozazediz/Engines/CanvasLayoutSlots.h"
#include "Dozazediz/Engines/ExportEngine.h"
#include "Dozazediz/Presentation/ExportPresentation.h"
#include "Dozazediz/Services/DemoMediaGenerator.h"
#include "Dozazediz/Services/VideoFileFilter.h"
#include "Platform/Loop/Cancellation.h"
#include "Platform/Media/Asset.h"

namespace dz::app {

namespace fs = std::filesystem;

namespace {

// The full path of a path given on the command line. ".." stays for the system to
// resolve: after a symbolic link it leads above the link's target, not back to the
// folder that holds the link, so dropping it by name would name another file. A path
// that cannot be made absolute (an empty one, or with no working folder) stays as given,
// for the request to fail on it with its own message rather than here.
fs::path fullPath(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) return path;
    fs::path full;
    for (const fs::path& part : absolute) {
        if (!part.empty() && part != ".") full /= part;
    }
    return full;
}

void writeLine(std::FILE* stream, const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// Whether writing `output` would replace one of `inputs`: the same path once links and
// "." / ".." are resolved, or another name of the same file.
bool isOneOf(const fs::path& output, const std::vector<fs::path>& inputs) {
    std::error_code ec;
    const fs::path target = fs::weakly_canonical(fullPath(output), ec);
    for (const auto& input : inputs) {
        std::error_code inputError;
        const fs::path candidate = fs::weakly_canonical(fullPath(input), inputError);
        if (!ec && !inputError && candidate == target) return true;
        std::error_code sameError;
        if (fs::equivalent(output, input, sameError) && !sameError) return true;
    }
    return false;
}

// --- interruption of an export by the terminal or the system

constexpr int kInterruptingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Used by the signal handler, which may run on any thread and may only do what is safe
// in a handler: store to lock-free atomics and write to a pipe. Cancelling the export's
// token takes a lock, so a watcher thread does that when the pipe wakes it.
std::atomic<int> gInterruptingSignal{0};
std::atomic<int> gInterruptionPipe{-1};

extern "C" void interruptExport(int signal) {
    const int savedErrno = errno;
    gInterruptingSignal.store(signal);
    const int fd = gInterruptionPipe.load();
    if (fd >= 0) {
        const char interrupted = 1;
        [[maybe_unused]] const ssize_t written = write(fd, &interrupted, 1);
    }
    errno = savedErrno;
}

// While it lives, SIGINT, SIGTERM and SIGHUP cancel the export instead of ending the
// process at once, so that the export can remove what it has written; the handlers
// before it come back afterwards.
class InterruptionScope {
public:
    InterruptionScope() {
        gInterruptingSignal.store(0);
        // Without a pipe the signals keep their usual effect.
        if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
        // The watcher waits; the handler's end never blocks.
        fcntl(pipe_[0], F_SETFL, fcntl(pipe_[0], F_GETFL) & ~O_NONBLOCK);
        watcher_ = std::thread([this] {
            char byte = 0;
            while (read(pipe_[0], &byte, 1) < 0 && errno == EINTR) {
            }
            if (byte == 1) token_.cancel();
        });
        gInterruptionPipe.store(pipe_[1]);
        struct sigaction action {};
        action.sa_handler = interruptExport;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < std::size(kInterruptingSignals); ++i) {
            sigaction(kInterruptingSignals[i], &action, &previous_[i]);
        }
    }
    ~InterruptionScope() {
        if (!watcher_.joinable()) return;
        for (std::size_t i = 0; i < std::size(kInterruptingSignals); ++i) {
            sigaction(kInterruptingSignals[i], &previous_[i], nullptr);
        }
        gInterruptionPipe.store(-1);
        const char done = 0;
        [[maybe_unused]] const ssize_t written = write(pipe_[1], &done, 1);
        watcher_.join();
        close(pipe_[0]);
        close(pipe_[1]);
    }
    InterruptionScope(const InterruptionScope&) = delete;
    InterruptionScope& operator=(const InterruptionScope&) = delete;

    // The signal that interrupted the export, 0 for none.
    int signal() const { return gInterruptingSignal.load(); }
    // Cancelled soon after the first interrupting signal.
    const loop::CancellationToken& token() const { return token_; }

private:
    loop::CancellationToken token_;
    int pipe_[2] = {-1, -1};
    std::thread watcher_;
    struct sigaction previous_[std::size(kInterruptingSignals)] {};
};

constexpr const char* kUsage =
    "usage: dozazediz --export <output file> <video file>...\n"
    "       dozazediz --create-demo-media <folder>\n";

}  // namespace

std::optional<CommandLineExportRequest> CommandLineExportRequest::parse(const std::vector<std::string>& arguments) {
    if (arguments.size() < 4 || arguments[1] != "--export") return std::nullopt;
    std::vector<services::Url> urls;
    for (std::size_t i = 3; i < arguments.size(); ++i) urls.push_back(services::Url::file(arguments[i]));
    const auto videos = services::VideoFileFilter::supportedVideoURLs(urls);
    if (videos.empty()) return std::nullopt;
    CommandLineExportRequest request;
    request.outputURL = arguments[2];
    for (const auto& url : videos) request.inputURLs.emplace_back(url.path);
    return request;
}

std::optional<CommandLineDemoMediaRequest> CommandLineDemoMediaRequest::parse(
    const std::vector<std::string>& arguments) {
    if (arguments.size() != 3 || arguments[1] != "--create-demo-media") return std::nullopt;
    return CommandLineDemoMediaRequest{arguments[2]};
}

bool isCommandLineUtility(const std::vector<std::string>& arguments) {
    return CommandLineExportRequest::parse(arguments).has_value() ||
           CommandLineDemoMediaRequest::parse(arguments).has_value();
}

models::StackProject projectForExport(const std::vector<fs::path>& inputURLs, const std::string& name) {
    std::vector<models::StackClip> clips;
    const std::size_t considered = std::min<std::size_t>(inputURLs.size(), models::StackProject::maxClips);
    for (std::size_t i = 0; i < considered; ++i) {
        const fs::path path = fullPath(inputURLs[i]);
        const media::AssetInfo asset = media::probeAsset(path);
        if (asset.videoTracks.empty()) continue;
        const double seconds = asset.duration.seconds();
        if (!std::isfinite(seconds) || !(seconds > 0)) continue;
        models::StackClip::Parameters parameters;
        parameters.filePath = path.string();
        parameters.name = path.filename().string();
        parameters.duration = asset.duration;
        parameters.timelineStart = media::MediaTime::zero();
        parameters.audioSettings = models::ClipAudioSettings{};
        clips.push_back(models::StackClip::make(std::move(parameters)));
    }
    if (clips.empty()) throw engines::ExportError::noClips();

    const models::CanvasFrame canvas = engines::CanvasLayoutEngine::defaultCanvas();
    const models::LayoutPreset preset = engines::layoutPresetForClipCount(clips.size());
    clips = engines::CanvasLayoutEngine::apply(preset, std::move(clips), canvas);
    if (clips.size() > models::StackProject::maxClips) clips.resize(models::StackProject::maxClips);

    models::StackProject::Fields fields;
    fields.id = domain::ProjectID();
    fields.name = name;
    fields.referenceClipID = clips.front().id;
    fields.clips = std::move(clips);
    fields.canvas = canvas;
    fields.masterBus = models::MasterBusSettings{0, false, false, 0, 35, 1.5};
    fields.metronome = domain::MetronomeSettings(false, 120, 0.5);
    fields.metronomeLocked = false;
    fields.isSyntheticDemo = false;
    return models::StackProject(std::move(fields));
}

int runCommandLineExport(const CommandLineExportRequest& request, std::FILE* out, std::FILE* err) {
    const InterruptionScope interruption;
    const auto fail = [&](const std::string& description) {
        std::fflush(out);
        writeLine(err, "Export failed: " + description);
        return 1;
    };
    // Writing the output starts by removing what is there: never let that be a take.
    if (isOneOf(request.outputURL, request.inputURLs)) {
        return fail("The output file " + request.outputURL.filename().string() +
                    " is one of the input videos; choose another output path.");
    }
    try {
        const std::string name = request.outputURL.stem().string();
        const models::StackProject project = projectForExport(request.inputURLs, name);
        const engines::ExportEngine exporter{engines::AudioMixerEngine()};
        exporter.exportProject(
            project, fullPath(request.outputURL),
            [out](double fraction, const std::string& message) {
                writeLine(out, presentation::ExportDestinationPresentation::progressLine(fraction, message));
            },
            interruption.token());
    } catch (const loop::CancellationError&) {
        // The export has removed what it wrote; end as the signal would have.
        std::fflush(out);
        return 128 + interruption.signal();
    } catch (const engines::ExportError& error) {
        // That error's own description starts with the words this line starts with.
        return fail(error.errorCase() == engines::ExportError::Case::exportFailed ? error.text() : error.what());
    } catch (const std::exception& error) {
        return fail(error.what());
    }
    writeLine(out, "Exported " + fullPath(request.outputURL).string());
    return 0;
}

int runCommandLineDemoMedia(const CommandLineDemoMediaRequest& request, std::FILE* out, std::FILE* err) {
    services::DemoMediaManifest manifest;
    try {
        manifest = services::DemoMediaGenerator::create(fullPath(request.outputDirectory), false);
    } catch (const std::exception& error) {
        std::fflush(out);
        writeLine(err, std::string("Demo media generation failed: ") + error.what());
        return 1;
    }
    writeLine(out, "Created demo project: " + fullPath(manifest.projectURL).string());
    for (const auto& video : manifest.videoURLs) writeLine(out, "Created demo take: " + fullPath(video).string());
    return 0;
}

const char* commandLineUsage() { return kUsage; }

}  // namespace dz::app
