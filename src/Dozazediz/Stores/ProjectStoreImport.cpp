// Bringing local movie files in as takes: each file is checked, registered as an asset,
// added, and lined up with the guide where possible (by its slate, else by its audio);
// then the takes are laid out, the preview is marked dirty, the project is saved, and one
// line sums the request up, opening the take that needs attention in Sync Mode. Every
// file that is not added is named with its reason in one standing failure, which stays
// until the user dismisses it or those files are in the project.
//
// A file's changes are made after its waits, in one run on the loop, so that a failure
// takes back only that file's own take and asset and never what the user did meanwhile.
// A project opened during the request ends it: nothing more is added, laid out, saved or
// reported.

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "Dozazediz/Services/ExternalMediaAssetService.h"
#include "Dozazediz/Services/ExternalSyncImportService.h"
#include "Dozazediz/Services/VideoFileFilter.h"
#include "Dozazediz/Stores/ProjectStore.h"
#include "Platform/Media/Asset.h"

namespace dz::stores {

namespace fs = std::filesystem;
using timemap::ExternalSyncDecision;

namespace {

// Below this confidence an applied slate lineup counts as sweep-assisted.
constexpr double kConfidentSlate = 0.28;

// One step of a file's import on the executor: its result, or nothing when the request
// ended during the wait (the store closed, another project was opened) or when the work
// threw, which `failWith` then records against the file.
template <typename Work, typename StillOpen, typename FailWith>
loop::Task<std::optional<std::invoke_result_t<Work&>>> runFileStep(loop::BackgroundExecutor& executor, Work work,
                                                                  const StillOpen& stillOpen, const FailWith& failWith) {
    std::optional<std::invoke_result_t<Work&>> result;
    std::exception_ptr failure;
    try {
        result = co_await executor.run(std::move(work));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!stillOpen()) co_return std::nullopt;
    if (failure) {
        failWith(failure);
        co_return std::nullopt;
    }
    co_return result;
}

std::string plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A file's identity for spotting duplicates: its absolute path with "." and ".." and
// symbolic links resolved (as far as the path exists).
std::string duplicateKey(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error);
    if (error) resolved = path.lexically_normal();
    return resolved.string();
}

// "Loaded 2 takes. Skipped 1 duplicate." and the like; none when nothing was skipped.
std::optional<std::string> importSummaryStatus(std::size_t imported, std::size_t duplicates,
                                               std::size_t overLimit) {
    if (duplicates == 0 && overLimit == 0) return std::nullopt;
    std::string summary = "Loaded " + plural(imported, "take", "takes") + ".";
    if (duplicates > 0) summary += " Skipped " + plural(duplicates, "duplicate", "duplicates") + ".";
    if (overLimit > 0) {
        summary += " Dozazediz accepts up to 8 takes; skipped " + std::to_string(overLimit) + " over the limit.";
    }
    return summary;
}

// A take of the request, by the name the summary line gives it.
struct NamedTake {
    crypto::Uuid id;
    std::string name;
};

using FileFailure = FailedFile;

FileFailure fileFailure(const fs::path& url, std::string text) {
    return {url.filename().string(), std::move(text), duplicateKey(url)};
}

// A file that came when the project already held as many clips as it may.
FileFailure overTheLimit(const fs::path& url) {
    return fileFailure(url, url.filename().string() + ": Dozazediz accepts up to " +
                                std::to_string(models::StackProject::maxClips) + " takes.");
}

// ".mov, .mp4, .m4v, .hevc and .qt"
std::string supportedEndings() {
    const auto& extensions = services::VideoFileFilter::supportedExtensionsInOrder();
    std::string endings;
    for (std::size_t i = 0; i < extensions.size(); ++i) {
        endings += (i == 0 ? "" : i + 1 == extensions.size() ? " and " : ", ") + ("." + extensions[i]);
    }
    return endings;
}

// A file handed over as if it were a video (the desktop's "Open with", the command line):
// a project file says how a project is opened, any other file which files are taken.
FileFailure notAVideo(const fs::path& url) {
    const bool projectFile = services::VideoFileFilter::isProjectFileURL(services::Url::file(url.string()));
    return fileFailure(url, url.filename().string() + " is not a video and was not added. " +
                                (projectFile ? std::string("To open a project, use Project > Open Project (Ctrl+O).")
                                             : "Dozazediz adds " + supportedEndings() + " files."));
}

std::string sentencesOf(const std::vector<FileFailure>& failures) {
    std::string sentences;
    for (const auto& failure : failures) sentences += (sentences.empty() ? "" : "\n") + failure.text;
    return sentences;
}

// The files that failed, as one line: the sentence itself for one file; for several, how
// many and which, with each sentence in the details.
StatusFailure importFailure(const std::vector<FileFailure>& failures) {
    if (failures.size() == 1) return {failures.front().text, {}, FailureTopic::importing};
    std::string names;
    for (const auto& failure : failures) names += (names.empty() ? "" : ", ") + failure.name;
    return {"Could not import " + std::to_string(failures.size()) + " files: " + names + ".", sentencesOf(failures),
            FailureTopic::importing};
}

}  // namespace

// The working state of one import request.
struct ProjectStore::ImportRequest {
    std::uint64_t generation = 0;
    // Set when the store went away or another project was opened: the request ends.
    bool abandoned = false;
    std::size_t duplicates = 0;
    std::size_t overLimit = 0;
    std::size_t imported = 0;
    // The files added, by duplicateKey.
    std::vector<std::string> added;
    // Every file that was not added: the files that are no videos first, then the others
    // in the order given.
    std::vector<FileFailure> failures;
    // The outcome lists, in the order in which they decide the summary line.
    std::vector<NamedTake> noSlate;
    std::vector<std::pair<crypto::Uuid, ExternalSyncDecision>> review;
    std::vector<crypto::Uuid> noMatch;
    std::vector<NamedTake> autoLineup;
    std::vector<NamedTake> slateAssisted;
    std::vector<NamedTake> sweepAssisted;
    std::vector<NamedTake> slateFound;
};

// A request's files in importingVideoNames() while they are being added: each leaves with
// done(), whatever is left when the request ends however it ends. Once another project is
// open (which forgets them all) or the store is gone (a request's frame goes when its task
// does), it touches nothing.
class ProjectStore::ImportingNames {
public:
    ImportingNames(ProjectStore& store, const std::vector<fs::path>& files)
        : store_(store), life_(store.lifetime_), generation_(store.projectGeneration_) {
        for (const auto& file : files) names_.push_back(file.filename().string());
        std::vector<std::string> all = store_.importingVideoNames_;
        all.insert(all.end(), names_.begin(), names_.end());
        store_.setImportingVideoNames(std::move(all));
    }
    ImportingNames(const ImportingNames&) = delete;
    ImportingNames& operator=(const ImportingNames&) = delete;
    ~ImportingNames() {
        if (!stillOpen()) return;
        std::vector<std::string> all = store_.importingVideoNames_;
        for (const auto& name : names_) forget(all, name);
        store_.setImportingVideoNames(std::move(all));
    }
    // The first of the request's files left is in the project, or failed.
    void done() {
        if (names_.empty() || !stillOpen()) return;
        std::vector<std::string> all = store_.importingVideoNames_;
        forget(all, names_.front());
        names_.erase(names_.begin());
        store_.setImportingVideoNames(std::move(all));
    }

private:
    bool stillOpen() const { return !life_.isCancelled() && store_.projectGeneration_ == generation_; }
    // Another request may be adding a file of the same name: one of them goes.
    static void forget(std::vector<std::string>& all, const std::string& name) {
        const auto found = std::find(all.begin(), all.end(), name);
        if (found != all.end()) all.erase(found);
    }

    ProjectStore& store_;
    loop::CancellationToken life_;
    std::uint64_t generation_;
    std::vector<std::string> names_;
};

void ProjectStore::importPanel() {
    std::vector<fs::path> urls = panels_.runOpenPanel(services::PanelConfigurations::importVideos());
    if (urls.empty()) return;
    startTask(importVideos(std::move(urls)));
}

loop::Task<void> ProjectStore::importVideos(std::vector<fs::path> urls) {
    const loop::CancellationToken life = lifetime_;
    // Videos handed over while the user is asked whether to keep the project wait for the
    // answer, and come to nothing when it ends the editor.
    if (areWritesHeld()) {
        auto answered = untilWritesResume();
        co_await std::move(answered);
        if (life.isCancelled()) co_return;
    }
    // A failure that stands is settled by its own files coming in, not by another
    // import's progress: it stays beside this request's lines.
    if (urls.empty()) {
        setStatusMessage("No video files found in that drop.");
        co_return;
    }
    ImportRequest request;
    request.generation = projectGeneration_;
    std::set<std::string> known;
    for (const auto& c : project_.clips()) known.insert(duplicateKey(c.filePath));
    std::vector<fs::path> candidates;
    for (const auto& url : urls) {
        if (!services::VideoFileFilter::isSupportedVideoURL(services::Url::file(url.string()))) {
            request.failures.push_back(notAVideo(url));
        } else if (known.insert(duplicateKey(url)).second) {
            candidates.push_back(url);
        } else {
            ++request.duplicates;
        }
    }
    if (candidates.empty()) {
        if (!request.failures.empty()) {
            finishImport(request);
        } else {
            setStatusMessage(request.duplicates == 1 ? std::string("That video is already in this project.")
                                                     : "Skipped " + std::to_string(request.duplicates) + " duplicates.");
        }
        co_return;
    }
    if (project_.clips().size() >= models::StackProject::maxClips) {
        // Nothing is added: the line counts what was skipped, the details name each file.
        for (const auto& url : candidates) request.failures.push_back(overTheLimit(url));
        reportImportFailure({"Dozazediz accepts up to 8 takes. Loaded 0, skipped " +
                                 std::to_string(request.duplicates + candidates.size()) + ".",
                             sentencesOf(request.failures), FailureTopic::importing},
                            request.failures);
        co_return;
    }
    ImportingNames importing(*this, candidates);
    setStatusMessage("Importing " + plural(candidates.size(), "video", "videos") + "\u2026");
    // Each file in turn while the project has room: a file that fails leaves its place to
    // the next, and the files that come once the project is full are over the limit.
    for (auto& url : candidates) {
        if (project_.clips().size() >= models::StackProject::maxClips) {
            ++request.overLimit;
            request.failures.push_back(overTheLimit(url));
        } else {
            auto file = importVideoFile(request, std::move(url));
            co_await std::move(file);
            if (life.isCancelled() || request.abandoned) co_return;
        }
        importing.done();
    }
    finishImport(request);
}

loop::Task<void> ProjectStore::importVideoFile(ImportRequest& request, fs::path url) {
    const loop::CancellationToken life = lifetime_;
    const std::string name = url.filename().string();
    // After every wait: the request goes on only with the store alive and its project open.
    const auto stillOpen = [&] {
        if (life.isCancelled() || projectGeneration_ != request.generation) request.abandoned = true;
        return !request.abandoned;
    };
    const auto fail = [&](std::string text) { request.failures.push_back(fileFailure(url, std::move(text))); };
    const auto failWith = [&](const std::exception_ptr& error) {
        fail(name + ": " + loop::errorDescription(error, "The file could not be read."));
    };

    // The file must be a movie with a picture and a length.
    auto probe = runFileStep(executor_, [url] { return media::probeAsset(url); }, stillOpen, failWith);
    const std::optional<media::AssetInfo> probed = co_await std::move(probe);
    if (!probed) co_return;
    const media::AssetInfo& asset = *probed;
    if (asset.videoTracks.empty()) {
        fail(name + " has no readable video track.");
        co_return;
    }
    const media::MediaTime duration = asset.duration;
    if (!std::isfinite(duration.seconds()) || !(duration > media::MediaTime::zero())) {
        fail(name + " has no readable duration.");
        co_return;
    }

    // The asset: its digest, its media facts and a way to find it again.
    fs::path root;
    try {
        root = localProjectPackageRoot();
    } catch (...) {
        failWith(std::current_exception());
        co_return;
    }
    auto work = [url, asset, duration, projectID = project_.id, root] {
        return services::ExternalMediaAssetService::registerMedia(url, asset, duration, projectID, root);
    };
    auto registration = runFileStep(executor_, std::move(work), stillOpen, failWith);
    const std::optional<services::RegisteredExternalMedia> registered = co_await std::move(registration);
    if (!registered) co_return;

    models::StackClip::Parameters parameters;
    parameters.assetID = registered->descriptor.id;
    parameters.filePath = registered->mediaURL.string();
    parameters.name = name;
    parameters.duration = duration;
    const models::StackClip take = models::StackClip::make(std::move(parameters));
    try {
        // Both or neither: a failure leaves the project as it is now.
        editProject([&](models::StackProject& p) {
            p.addClip(take);
            p.registerAsset(registered->descriptor);
            if (p.referenceClipID() == take.id) p.setGuideSHA256(registered->descriptor.sha256);
        });
    } catch (...) {
        failWith(std::current_exception());
        co_return;
    }
    const bool hadNoSlateSession = !project_.slateSession;
    const auto markNeedsSync = [&] {
        editProject([&](models::StackProject& p) {
            p.updateClip(take.id, [](models::StackClip& c) { c.syncStatus = models::ClipSyncStatus::needsSync; });
        });
    };

    // Lined up by its slate, else by its audio against the guide.
    auto slateSearch = slateSuggestion(take);
    const std::optional<models::SlateSyncSuggestion> suggestion = co_await std::move(slateSearch);
    if (!stillOpen()) co_return;
    const models::StackClip* guide = guideClip();
    const bool canAnalyze = guide && guide->id != take.id && guide->assetID && project_.asset(*guide->assetID) &&
                            project_.asset(registered->descriptor.id);
    if (suggestion) {
        editProject([&](models::StackProject& p) {
            p.updateClip(take.id, [&](models::StackClip& c) { c.slateSuggestion = suggestion; });
        });
        if (applySlateSuggestion(take.id)) {
            (suggestion->confidence < kConfidentSlate ? request.sweepAssisted : request.slateAssisted)
                .push_back({take.id, name});
        } else {
            request.slateFound.push_back({take.id, name});
        }
    } else if (canAnalyze) {
        setStatusMessage("Analyzing local audio for " + name + "\u2026");
        const models::StackClip guideCopy = *guide;
        const domain::AssetDescriptor guideDescriptor = *project_.asset(*guide->assetID);
        std::optional<timemap::ExternalSyncEvidence> evidence;
        try {
            // The gate stays with the analysis even should the store go away meanwhile.
            const auto coordinator = externalSyncAnalysis_;
            auto analysis = services::ExternalSyncImportService::analyze(
                guideCopy, guideDescriptor, take, registered->descriptor, project_.id, root, *coordinator, life);
            evidence = co_await std::move(analysis);
            if (stillOpen()) services::ExternalSyncImportService::persist(*evidence, take.id, root);
        } catch (...) {
            evidence.reset();
        }
        if (!stillOpen()) co_return;
        if (!evidence) {
            markNeedsSync();
            request.noMatch.push_back(take.id);
        } else if (applyExternalSyncEvidence(*evidence, take.id)) {
            request.autoLineup.push_back({take.id, name});
        } else {
            const models::StackClip* stored = clip(take.id);
            request.review.emplace_back(take.id, stored && stored->externalSyncEvidence
                                                      ? stored->externalSyncEvidence->decision
                                                      : ExternalSyncDecision::insufficientEvidence);
        }
    } else if (hadNoSlateSession) {
        if (guide && guide->id != take.id) {
            markNeedsSync();
            request.noMatch.push_back(take.id);
        }
    } else {
        markNeedsSync();
        request.noSlate.push_back({take.id, name});
    }

    ClipThumbnail thumbnail;
    try {
        auto still = makeThumbnail(url);
        thumbnail = co_await std::move(still);
    } catch (...) {
        // The take goes without a picture.
    }
    if (!stillOpen()) co_return;
    if (thumbnail && clip(take.id)) {
        auto thumbnails = clipThumbnails_;
        thumbnails[take.id] = std::move(thumbnail);
        setClipThumbnails(std::move(thumbnails));
    }
    ++request.imported;
    request.added.push_back(duplicateKey(url));
    setSelectedClipID(take.id);
}

void ProjectStore::reportImportFailure(StatusFailure failure, std::vector<FailedFile> files, bool showLine) {
    importFailureFiles_ = ImportFailureFiles{failure, std::move(files)};
    if (showLine) {
        reportFailure(std::move(failure.message), failure.topic, std::move(failure.details));
    } else {
        standFailure(std::move(failure));
    }
}

void ProjectStore::settleImportFailureFiles(const std::set<std::string>& in) {
    if (!statusFailure_ || !importFailureFiles_ || importFailureFiles_->failure != *statusFailure_) return;
    auto& files = importFailureFiles_->files;
    if (std::erase_if(files, [&](const FailedFile& file) { return in.count(file.key) > 0; }) == 0) return;
    if (files.empty()) {
        importFailureFiles_.reset();
        settleFailure(FailureTopic::importing);
        return;
    }
    // The files still out, in the words a failure of only them has: the line and Details
    // must not name a file that is in.
    const std::string before = statusFailure_->message;
    StatusFailure remaining = importFailure(files);
    importFailureFiles_->failure = remaining;
    standFailure(remaining);
    if (statusMessage_ == before) showStatus(std::move(remaining.message));
}

void ProjectStore::finishImport(ImportRequest& request) {
    if (request.imported == 0) {
        if (request.failures.empty()) {
            reportFailure("Could not import those video files.", FailureTopic::importing);
        } else {
            reportImportFailure(importFailure(request.failures), request.failures);
        }
        return;
    }
    // The import failure standing is settled once every file it could not add is in:
    // the user mended or made room for those files and added them again, maybe over
    // several requests.
    std::set<std::string> in(request.added.begin(), request.added.end());
    for (const auto& c : project_.clips()) in.insert(duplicateKey(c.filePath));
    settleImportFailureFiles(in);
    setLastExportURL(std::nullopt);
    setFirstExportLayoutChosen(false);
    applyPreset(presetForClipCount(project_.clips().size()), false);
    markPreviewDirty();

    const auto summary = importSummaryStatus(request.imported, request.duplicates, request.overLimit);
    const auto openForReview = [&](const crypto::Uuid& id, ExternalSyncDecision decision) {
        activateExternalSyncReview(id, decision);
        if (summary) setStatusMessage(*summary);
    };
    // The line names the last take of its list, and goes when that take is lined up, moved
    // or removed.
    const auto aboutTake = [&](const std::vector<NamedTake>& takes, std::string_view before, std::string_view after) {
        showTakeStatus(takes.back().id, std::string(before) + takes.back().name + std::string(after));
    };
    // Whether the line now says what came of this import.
    bool lineSet = true;
    if (!request.noSlate.empty()) {
        aboutTake(request.noSlate, "Could not line up ", ". No Dozazediz slate found.");
    } else if (!request.review.empty()) {
        openForReview(request.review.back().first, request.review.back().second);
    } else if (!request.noMatch.empty()) {
        openForReview(request.noMatch.back(), ExternalSyncDecision::insufficientEvidence);
    } else if (!request.autoLineup.empty()) {
        aboutTake(request.autoLineup, "Automatically lined up ", " from local audio. Play preview to verify.");
    } else if (!request.slateAssisted.empty()) {
        aboutTake(request.slateAssisted, "Slate-assisted automatic lineup found in ",
                  ". Play preview and fine-tune by ear.");
    } else if (!request.sweepAssisted.empty()) {
        aboutTake(request.sweepAssisted, "Sweep-assisted lineup found in ", ". Play preview and fine-tune by ear.");
    } else if (!request.slateFound.empty()) {
        aboutTake(request.slateFound, "Slate found in ", ". Line up or ignore.");
    } else if (request.failures.empty()) {
        const std::string loaded = "Loaded " + plural(request.imported, "take", "takes");
        if (summary)
            setStatusMessage(*summary);
        else
            showUntilPreviewBuilt(loaded + ". Preparing preview...", loaded + ".");
    } else {
        lineSet = false;
    }
    // A line about one take goes with that take's state; the files that failed, and a save
    // that failed, are no part of it and stand beside it on their own, or they would go
    // with it (and the line, cut short in the middle, would hide them meanwhile).
    const bool lineAboutTake = takeStatus_ && takeStatus_->line == statusMessage_;
    // The files that failed beside the takes that came in are named after a line that sums
    // the takes up (or, with nothing else to say, after how many takes this request
    // loaded), or the user never learns they were left out.
    std::optional<StatusFailure> failure;
    if (!request.failures.empty()) {
        failure = importFailure(request.failures);
        if (!lineAboutTake) {
            failure->message = (lineSet ? statusMessage_ : plural(request.imported, "take", "takes") + " loaded.") +
                               " " + failure->message;
        }
    }

    try {
        persistCurrentProjectState();
    } catch (const std::exception& error) {
        const std::string notSaved = "Project changes could not be saved: " + savingFailureReason(error);
        if (failure) {
            failure->message += " " + notSaved;
        } else if (lineAboutTake) {
            failure = StatusFailure{notSaved, {}, {}};
        } else {
            // The failure outlives the preview's preparation: it keeps the line that follows it.
            const bool preparing = previewBuildStatus_ && previewBuildStatus_->first == statusMessage_;
            failure = StatusFailure{(preparing ? previewBuildStatus_->second : statusMessage_) + " " + notSaved, {}, {}};
        }
        failure->topic = FailureTopic::saving;
    }
    if (!failure) return;
    // A failed save is settled by the next good save, whatever the files.
    std::vector<FailedFile> files;
    if (failure->topic == FailureTopic::importing) files = request.failures;
    reportImportFailure(std::move(*failure), std::move(files), !lineAboutTake);
}

}  // namespace dz::stores
