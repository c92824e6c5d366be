#pragma once
// A store on a headless loop with everything at the platform edge replaced: the preview
// built from the takes' stored lengths (no decoding), pictures drawn nowhere, the null
// audio output, a fixed device list, a file chooser that answers what the test says, and
// Application Support, videos and documents folders in a temporary folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Dozazediz/Engines/AudioMixerEngine.h"
#include "Dozazediz/Engines/PreviewComposition.h"
#include "Dozazediz/Engines/WaveformAnalysisEngine.h"
#include "Dozazediz/Models/ProjectModel.h"
#include "Dozazediz/Stores/ProjectStore.h"
#include "DozazedizLocalHub/LocalProjectPackage.h"
#include "Platform/Audio/NullAudioOutput.h"
#include "Platform/Audio/OutputDevices.h"
#include "Platform/Loop/BackgroundExecutor.h"
#include "Platform/Loop/HeadlessLoop.h"
#include "fixtures/DetachedTask.h"
#include "fixtures/TemporaryFolder.h"

namespace dz::testing {

namespace fs = std::filesystem;

class FakePanels final : public stores::ProjectPanels {
public:
    std::vector<support::OpenPanelConfiguration> openRequests;
    std::vector<support::SavePanelConfiguration> saveRequests;
    std::vector<fs::path> openAnswer;  // empty: cancelled
    std::optional<fs::path> saveAnswer;

    std::vector<fs::path> runOpenPanel(const support::OpenPanelConfiguration& configuration) override {
        openRequests.push_back(configuration);
        return openAnswer;
    }
    std::optional<fs::path> runSavePanel(const support::SavePanelConfiguration& configuration) override {
        saveRequests.push_back(configuration);
        return saveAnswer;
    }
};

// Application Support in a folder of the test's, or none at all.
class FolderFileManager final : public localhub::PackageFileManager {
public:
    std::optional<fs::path> root;
    std::vector<fs::path> applicationSupportDirectories() const override {
        if (root) return {*root};
        return {};
    }
};

// Everything that the stand-in build sees; it runs on a worker thread.
struct BuildLog {
    std::mutex mutex;
    int builds = 0;
    std::function<void()> duringBuild;  // runs inside each build
};

// The preview of a project: each take a picture and a sound from its timeline start for
// its stored length. A project named "broken" fails to build.
inline engines::PreviewComposition standInBuild(const models::StackProject& project, const media::Size& renderSize) {
    if (project.name == "broken") throw engines::PreviewCompositionError::noVideoTracks();
    engines::PreviewComposition c;
    c.renderWidth = static_cast<int>(renderSize.width);
    c.renderHeight = static_cast<int>(renderSize.height);
    c.frameDuration = media::MediaTime::make(1, 30);
    c.duration = media::MediaTime::zero();
    for (const auto& clip : project.clips()) {
        const media::MediaTime end = clip.timelineStart.time() + clip.duration.time();
        if (c.duration < end) c.duration = end;
        c.layers.push_back(
            {clip.id, clip.filePath, media::MediaTime::zero(), clip.timelineStart.time(), clip.duration.time(), {}, 1});
        const auto decision = engines::AudioMixerEngine::mixDecision(clip, project.clips(), project.masterBus);
        c.audioMix.push_back({c.audioTracks.size(), static_cast<float>(decision.linearGain)});
        c.audioTracks.push_back(
            {clip.id, clip.filePath, media::MediaTime::zero(), clip.timelineStart.time(), clip.duration.time()});
    }
    c.instructionDuration = c.duration;
    return c;
}

class NoFrames final : public engines::PreviewFrameSource {
public:
    NoFrames(int width, int height) : width_(width), height_(height) {}
    void render(const media::MediaTime&, media::VideoFrame& frame) override {
        frame.allocate(media::PixelFormat::bgra, width_, height_);
    }

private:
    int width_, height_;
};

// Every property the store told of, in order.
struct PropertyLog {
    std::vector<stores::ProjectStore::Property> told;
    int count(stores::ProjectStore::Property property) const {
        return static_cast<int>(std::count(told.begin(), told.end(), property));
    }
};

struct StoreHarness {
    loop::HeadlessLoop& loop;
    loop::BackgroundExecutor& executor;
    fs::path folder;
    audio::NullAudioOutput output{loop};
    audio::FakeOutputDeviceBackend devices;
    engines::WaveformAnalysisCoordinator waveforms{executor};
    FakePanels panels;
    FolderFileManager fileManager;
    std::shared_ptr<BuildLog> buildLog = std::make_shared<BuildLog>();
    // Added to the loop's clock by the live rebuild's measure of elapsed time: a build
    // that "takes" time moves it, since virtual time stands still while a worker runs.
    std::shared_ptr<std::atomic<std::int64_t>> clockSkew = std::make_shared<std::atomic<std::int64_t>>(0);
    stores::ProjectStore store;
    PropertyLog log;

    StoreHarness(loop::HeadlessLoop& l, loop::BackgroundExecutor& e, fs::path f)
        : loop(l), executor(e), folder(std::move(f)), fileManager(rootedFileManager(folder)), store(environment()) {
        store.addObserver([this](stores::ProjectStore::Property p) { log.told.push_back(p); });
    }

    static FolderFileManager rootedFileManager(const fs::path& folder) {
        FolderFileManager manager;
        manager.root = folder / "Application Support";
        return manager;
    }

    stores::ProjectStoreEnvironment environment() {
        return stores::ProjectStoreEnvironment{
            .loop = loop,
            .executor = executor,
            .audioOutput = output,
            .outputDevices = devices,
            .waveforms = waveforms,
            .panels = panels,
            .fileManager = fileManager,
            .videosDirectory = folder / "Videos",
            .documentsDirectory = folder / "Documents",
            .previewFrames = [](const engines::PreviewComposition& c,
                                double) -> std::unique_ptr<engines::PreviewFrameSource> {
                return std::make_unique<NoFrames>(c.renderWidth, c.renderHeight);
            },
            .previewBuild =
                [log = buildLog](const models::StackProject& project, const media::Size& size) {
                    std::function<void()> during;
                    {
                        std::lock_guard lock(log->mutex);
                        ++log->builds;
                        during = log->duringBuild;
                    }
                    if (during) during();
                    return standInBuild(project, size);
                },
            .monotonicClock = [&l = loop, skew = clockSkew] { return l.now() + loop::Duration(skew->load()); },
        };
    }

    int builds() {
        std::lock_guard lock(buildLog->mutex);
        return buildLog->builds;
    }
    void duringEachBuild(std::function<void()> action) {
        std::lock_guard lock(buildLog->mutex);
        buildLog->duringBuild = std::move(action);
    }
    fs::path applicationSupport() const { return folder / "Application Support"; }
    // The store's package (fixed on first use, for the project open then).
    fs::path packageRoot() { return store.localProjectPackageRoot(); }

    template <class T>
    T run(loop::Task<T> task) {
        auto started = start(std::move(task));
        EXPECT_TRUE(loop.runUntil([&] { return started->done; }));
        return std::move(started->outcome).get();
    }
};

// A take of `seconds` starting at `start`, its movie at `path` (not read).
inline models::StackClip takeAt(const std::string& name, double seconds, double start = 0,
                                const fs::path& path = "/nowhere") {
    models::StackClip::Parameters p;
    p.name = name;
    p.filePath = (path / (name + ".mov")).string();
    p.duration = media::MediaTime::fromSeconds(seconds, 600);
    p.timelineStart = media::MediaTime::fromSeconds(start, 600);
    return models::StackClip::make(std::move(p));
}

// A project of these takes, the first the guide unless `withGuide` is false.
inline models::StackProject projectWith(std::vector<models::StackClip> clips, bool withGuide = true,
                                        const std::string& name = "Duet") {
    models::StackProject::Fields f = {};
    f.name = name;
    if (withGuide && !clips.empty()) f.referenceClipID = clips.front().id;
    f.clips = std::move(clips);
    models::StackProject project(std::move(f));
    if (!withGuide) project.setReferenceClip(std::nullopt);
    return project;
}

// A test with its own loop, executor and store. The store goes first, then whatever it
// left behind runs out on the loop: none of it may touch the store.
struct StoreTest : ::testing::Test {
    TemporaryFolder tmp;
    loop::HeadlessLoop loop;
    loop::BackgroundExecutor executor{loop, 2};
    std::unique_ptr<StoreHarness> owned = std::make_unique<StoreHarness>(loop, executor, tmp.path());
    StoreHarness& harness = *owned;
    stores::ProjectStore& store = harness.store;

    void TearDown() override {
        owned.reset();
        loop.advance(std::chrono::seconds(1));
    }
};

}  // namespace dz::testing
