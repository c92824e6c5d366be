#pragma once
// A project package in a temporary folder and real capture packages for it: a small
// portrait movie with sound, wrapped by the phone's own clock witness and package layout,
// imported on a headless loop.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Dozazediz/Models/ProjectModel.h"
#include "Dozazediz/Services/CapturedAssetImportService.h"
#include "DozazedizLocalHub/LocalProjectPackage.h"
#include "Platform/Files/Files.h"
#include "Platform/Loop/BackgroundExecutor.h"
#include "Platform/Loop/HeadlessLoop.h"
#include "Platform/Loop/Task.h"
#include "Platform/Media/Asset.h"
#include "fixtures/CapturePackageFixtures.h"
#include "fixtures/DetachedTask.h"
#include "fixtures/MediaFixtures.h"
#include "fixtures/TemporaryFolder.h"
#include "fixtures/ThrownError.h"

namespace dz::testing {

// The guide's sample rate in the clock samples below: 10000 frames per quarter second.
inline constexpr std::int64_t kGuideRate = 40000;

// Four clock samples a quarter second apart (the movie lasts one second) whose guide
// position advances `framesPerStep` frames of the 40 kHz guide per sample from
// `firstFrame`: 10000 is the guide's own rate, 10010 runs 1001/1000 fast.
inline std::vector<capture::CaptureClockObservation> clockSamples(std::int64_t framesPerStep,
                                                                  std::int64_t firstFrame = 0) {
    auto samples = capture::testing::idealObservations(4, firstFrame, kGuideRate);
    for (std::size_t k = 0; k < samples.size(); ++k)
        samples[k].guideSampleFrame = firstFrame + static_cast<std::int64_t>(k) * framesPerStep;
    return samples;
}

struct CaptureMovie {
    Bytes bytes;
    domain::RationalTime duration;
};

// One second of 36 x 64 pictures at 30 fps with 48 kHz mono sound, written once.
inline const CaptureMovie& captureMovie() {
    static const CaptureMovie movie = [] {
        TemporaryFolder folder;
        ClipSpec recipe;
        recipe.width = 36;
        recipe.height = 64;
        recipe.frameCount = 30;
        recipe.sampleRate = 48000;
        recipe.channelCount = 1;
        recipe.audioFrames = 48000;
        recipe.sound = sineTone(440, 48000);
        const std::filesystem::path path = folder / "take.mov";
        writeClip(path, recipe);
        const auto info = media::probeAsset(path);
        return CaptureMovie{files::readFileBytes(path), domain::RationalTime(info.duration)};
    }();
    return movie;
}

// Every file below `folder` with its bytes, to show that nothing changed.
inline std::map<std::string, Bytes> snapshot(const std::filesystem::path& folder) {
    std::map<std::string, Bytes> files;
    if (!std::filesystem::exists(folder)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), folder).string()] = files::readFileBytes(entry.path());
    return files;
}

inline std::vector<std::string> entryNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct CaptureImportFixture : ::testing::Test {
    TemporaryFolder tmp;
    std::filesystem::path root = tmp / "Project";
    localhub::LocalProjectPackageLayout layout{root};
    loop::HeadlessLoop loop;
    loop::BackgroundExecutor executor{loop, 2};
    domain::ProjectID projectID;
    Bytes guideDigest = capture::testing::bytesOf(32);  // what the phone's manifests report
    int sourceFolders = 0;

    // A take the phone recorded against the project's guide, starting 2 s into it at the
    // guide's own rate, its media playable.
    CaptureTake take() const {
        CaptureTake t;
        t.projectID = projectID;
        t.video = captureMovie().bytes;
        t.duration = captureMovie().duration;
        t.settings.videoWidth = 36;
        t.settings.videoHeight = 64;
        t.settings.frameRateNumerator = 30;
        t.settings.frameRateDenominator = 1;
        t.observations = clockSamples(10000, 2 * kGuideRate);
        t.editManifest = [](capture::CaptureManifest& m) { m.verification.mediaPlayable = true; };
        return t;
    }

    models::StackClip clip(const std::string& name) const {
        models::StackClip::Parameters p;
        p.name = name;
        p.filePath = (tmp / (name + ".mov")).string();
        p.duration = media::MediaTime::make(10, 1);
        return models::StackClip::make(std::move(p));
    }

    // A project with a guide clip and the guide digest the phone matched.
    models::StackProject project() const {
        models::StackProject::Fields f;
        f.id = projectID;
        f.name = "Duet";
        f.clips = {clip("Guide")};
        f.referenceClipID = f.clips.front().id;
        f.guideSHA256 = guideDigest;
        return models::StackProject(std::move(f));
    }

    // Writes the take as a committed package at `folder`, its source files kept aside.
    CapturePackage commit(const CaptureTake& t, const std::filesystem::path& folder) {
        auto package = t.writeSources(tmp / ("sources-" + std::to_string(++sourceFolders)));
        CaptureTake::writeCommitted(folder, package);
        return package;
    }

    std::filesystem::path inCaptureFolder(const CaptureTake& t) {
        const auto folder = layout.captureAssets / t.captureID.rawValue().string();
        commit(t, folder);
        return folder;
    }

    loop::Outcome<services::ImportedCapturedTake> run(const std::filesystem::path& package,
                                                     const models::StackProject& p,
                                                     std::optional<std::filesystem::path> packageRoot,
                                                     std::optional<Bytes> expectedGuideHash = std::nullopt,
                                                     loop::CancellationToken token = {},
                                                     const std::function<void()>& afterStart = {}) {
        auto started = start(services::CapturedAssetImportService::importPackage(
            executor, package, p, std::move(packageRoot), std::move(expectedGuideHash), token));
        if (afterStart) afterStart();
        EXPECT_TRUE(loop.runUntil([&] { return started->done; }));
        return std::move(started->outcome);
    }

    services::ImportedCapturedTake imported(const std::filesystem::path& package, const models::StackProject& p) {
        return run(package, p, root).get();
    }

    template <class E>
    std::optional<E> failure(const std::filesystem::path& package, const models::StackProject& p) {
        auto outcome = run(package, p, root);
        return thrownError<E>([&] { std::move(outcome).get(); });
    }

    // The project as the store leaves it after a take came in.
    static models::StackProject withTake(models::StackProject p, const services::ImportedCapturedTake& take) {
        p.registerAsset(take.asset);
        p.addClip(take.clip);
        return p;
    }
};

}  // namespace dz::testing
