// Writing the open project (the package snapshot and the user's project file), the
// package root, the save panel, and opening a project file.

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "Dozazediz/Presentation/SaveFailurePresentation.h"
#include "Dozazediz/Services/PanelConfigurations.h"
#include "Dozazediz/Services/ProjectAssetResolver.h"
#include "Dozazediz/Stores/ProjectStore.h"
#include "Platform/Files/Files.h"

namespace dz::stores {

std::filesystem::path ProjectStore::localProjectPackageRoot() {
    if (!currentProjectPackageRoot_) {
        currentProjectPackageRoot_ = localhub::LocalProjectPackageLocation::projectRoot(project_.id, fileManager_);
    }
    return *currentProjectPackageRoot_;
}

void ProjectStore::persistLocalProjectSnapshot() {
    const localhub::LocalProjectPackageLayout layout(localProjectPackageRoot());
    layout.createDirectories();
    models::writeProjectDocument(project_, layout.projectJSON);
}

void ProjectStore::persistCurrentProjectState() {
    // The user is being asked whether to keep these edits: the answer decides.
    if (areWritesHeld()) {
        owedSaveGeneration_ = projectGeneration_;
        return;
    }
    persistLocalProjectSnapshot();
    if (!currentProjectURL_) return;
    const localhub::LocalProjectPackageLayout layout(localProjectPackageRoot());
    // A project opened as its package's own "project.json" was just written.
    if (localhub::standardizedPath(*currentProjectURL_) != localhub::standardizedPath(layout.projectJSON)) {
        models::writeProjectDocument(project_, *currentProjectURL_);
    }
    savedProject_ = project_;
    settleFailure(FailureTopic::saving);
}

ProjectStore::WriteHold::WriteHold(ProjectStore& store) : store_(&store), life_(store.lifetime_) {
    ++store.writeHolds_;
}

ProjectStore::WriteHold::WriteHold(WriteHold&& other) noexcept
    : store_(std::exchange(other.store_, nullptr)), life_(other.life_) {}

ProjectStore::WriteHold::~WriteHold() {
    // A hold may outlive its store (kept by a task that the store's end finished).
    if (store_ && !life_.isCancelled()) store_->releaseWriteHold();
}

void ProjectStore::WriteHold::endEditor() {
    if (store_ && !life_.isCancelled()) store_->editorEnding_ = true;
}

void ProjectStore::releaseWriteHold() {
    if (--writeHolds_ > 0 || editorEnding_) return;
    const auto owed = std::exchange(owedSaveGeneration_, std::nullopt);
    if (owed == projectGeneration_) {
        try {
            persistCurrentProjectState();
        } catch (const std::exception& error) {
            reportFailure(presentation::SaveFailurePresentation::couldNotSave(project_.name, savingFailureReason(error)),
                          FailureTopic::saving);
        }
    }
    std::exchange(writesResumed_, loop::CancellationToken()).cancel();
}

loop::Task<void> ProjectStore::untilWritesResume() {
    const loop::CancellationToken life = lifetime_;
    while (!life.isCancelled() && areWritesHeld()) {
        auto resumed = loop::untilCancelled(loop_, writesResumed_);
        co_await resumed;
    }
}

void ProjectStore::save(const std::filesystem::path& url) {
    models::writeProjectDocument(project_, url);
    savedProject_ = project_;
    setCurrentProjectURL(url);
    // The package stays where it is once it has a place, whatever file the project is saved to.
    if (!currentProjectPackageRoot_) {
        currentProjectPackageRoot_ =
            localhub::LocalProjectPackageLocation::inferredProjectRoot(url, project_.id, fileManager_);
    }
    persistLocalProjectSnapshot();
    settleFailure(FailureTopic::saving);
}

std::string ProjectStore::savingFailureReason(const std::exception& error,
                                              std::optional<std::filesystem::path> projectFile) const {
    if (!projectFile) projectFile = currentProjectURL_;
    // The folder the system refused: the one a file was written into, or the one that could
    // not be made.
    std::optional<std::filesystem::path> folder;
    std::optional<std::string> failedPath;
    std::error_code code;
    if (const auto* fileError = dynamic_cast<const files::FileError*>(&error)) {
        failedPath = fileError->path().string();
        std::error_code ignored;
        const bool isFolder = std::filesystem::is_directory(fileError->path(), ignored);
        folder = isFolder ? fileError->path() : fileError->path().parent_path();
        code = fileError->code();
    } else if (const auto* folderError = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        folder = folderError->path1();
        failedPath = folder->string();
        code = folderError->code();
    } else if (const auto* systemError = dynamic_cast<const std::system_error*>(&error)) {
        code = systemError->code();
    } else {
        // Not the system's refusal (a project that cannot be encoded): its own words.
        return error.what();
    }
    if ((!folder || folder->empty()) && projectFile) folder = projectFile->parent_path();
    const std::optional<std::string> file =
        projectFile ? std::optional(projectFile->filename().string()) : std::nullopt;
    return presentation::SaveFailurePresentation::reason(
        code, file, folder && !folder->empty() ? std::optional(folder->string()) : std::nullopt, failedPath);
}

bool ProjectStore::saveProject() {
    if (!currentProjectURL_) return saveProjectPanel();
    return saveReporting(*currentProjectURL_);
}

bool ProjectStore::saveProjectPanel() {
    const auto url = panels_.runSavePanel(
        services::PanelConfigurations::saveProject(project_.name, currentProjectURL_, documentsDirectory_));
    if (!url) return false;
    return saveReporting(*url);
}

bool ProjectStore::saveReporting(std::filesystem::path url) {
    try {
        save(url);
    } catch (const std::exception& error) {
        reportFailure(presentation::SaveFailurePresentation::couldNotSave(project_.name, savingFailureReason(error, url)),
                      FailureTopic::saving);
        return false;
    }
    setStatusMessage("Saved " + url.filename().string() + ".");
    return true;
}

void ProjectStore::openProjectPanel() {
    const auto urls = panels_.runOpenPanel(services::PanelConfigurations::openProject());
    if (urls.empty()) return;
    try {
        load(urls.front());
    } catch (const ProjectOpeningError& error) {
        reportFailure(error.what(), FailureTopic::opening, error.details());
    } catch (const std::exception& error) {
        reportFailure(error.what(), FailureTopic::opening);
    }
}

namespace {

// The project in the file, or why the file cannot be opened as one.
models::StackProject readProjectFile(const std::filesystem::path& url) {
    const std::string name = url.filename().string();
    try {
        return models::readProjectDocument(url);
    } catch (const std::system_error& error) {
        // The file itself could not be read (gone, a folder, not allowed).
        throw ProjectOpeningError("Could not open " + name + ": " + error.code().message() + ".", {});
    } catch (const std::exception& error) {
        // The reader's words name the place in the file; the user learns first which file
        // it is and that it holds no project.
        throw ProjectOpeningError("Could not open " + name + ": it is not a readable project file.", error.what());
    }
}

}  // namespace

void ProjectStore::load(const std::filesystem::path& url) {
    // A metronome edit still waiting for its delayed save belongs to the project being
    // closed: it is saved there now, and its save never reaches the project opened next.
    // It is saved before the file is read, for the file may be that very project's.
    if (metronomePersistenceTask_.isOccupied()) {
        metronomePersistenceTask_.cancel();
        try {
            persistCurrentProjectState();
        } catch (const std::exception&) {
            // Lost with the project it belonged to, as a failed automatic save would be.
        }
    }

    models::StackProject loaded = readProjectFile(url);
    // The package is settled before anything changes, so that a failure leaves the open
    // project paired with its own file and package.
    const std::filesystem::path root =
        localhub::LocalProjectPackageLocation::inferredProjectRoot(url, loaded.id, fileManager_);
    services::ProjectAssetResolutionResult resolved = services::ProjectAssetResolver::resolve(loaded, root, fileManager_);

    ++projectGeneration_;
    // The user was told that the export stops; nothing of it reaches the project opened.
    endExport();
    // Imports into the project let go end at their next step; they add nothing here.
    setImportingVideoNames({});
    // What went wrong with the project that was open is no longer the user's concern.
    if (statusFailure_ && concernsOpenProject(statusFailure_->topic)) publish(statusFailure_, {}, Property::statusFailure);
    currentProjectPackageRoot_ = root;
    setProject(std::move(resolved.project));
    const std::size_t missingCount = resolved.missingAssetIDs.size();
    setMissingAssetIDs(std::move(resolved.missingAssetIDs), std::move(resolved.differingAssetIDs));

    setSelectedClipID(project_.clips().empty() ? std::nullopt : std::optional(project_.clips().front().id));
    setSyncModeClipID(std::nullopt);
    setLastExportURL(std::nullopt);
    setFirstExportLayoutChosen(hasCurrentBuiltLayout());
    setClipThumbnails({});
    setClipWaveforms({});
    cancelWaveformAnalysis();
    setCurrentProjectURL(url);
    savedProject_ = project_;
    setLastCaptureReceipt(std::nullopt);
    markPreviewDirty();

    const std::string name = url.filename().string();
    // Takes whose media are gone play as nothing: the user has to see that at once.
    if (missingCount == 0) {
        setStatusMessage("Loaded " + name + ".");
    } else {
        missingMediaDismissed_ = false;
        StatusFailure missing = missingMediaFailure();
        reportFailure(std::move(missing.message), missing.topic, std::move(missing.details));
    }
    startTask(recoverAndRegenerateAfterLoad(projectGeneration_));
}

void ProjectStore::setMissingAssetIDs(std::vector<domain::AssetID> ids,
                                      std::optional<std::vector<domain::AssetID>> differing) {
    if (differing) differingAssetIDs_ = std::move(*differing);
    std::erase_if(differingAssetIDs_,
                  [&](const domain::AssetID& id) { return std::ranges::find(ids, id) == ids.end(); });
    publish(missingAssetIDs_, std::move(ids), Property::missingAssetIDs);
    if (!statusFailure_ || statusFailure_->topic != FailureTopic::missingMedia) return;
    if (missingAssetIDs_.empty())
        settleFailure(FailureTopic::missingMedia);
    else
        standFailure(missingMediaFailure());
}

StatusFailure ProjectStore::missingMediaFailure() const {
    const std::string project = currentProjectURL_ ? currentProjectURL_->filename().string() : project_.name;
    std::string details;
    for (const auto& id : missingAssetIDs_) {
        // A file that is there but is not the take's is no missing file: the user must not
        // look for it, but replace it.
        const bool differs = std::ranges::find(differingAssetIDs_, id) != differingAssetIDs_.end();
        // The take's own path says where the file was; an asset no take uses has its name.
        std::string line;
        for (const auto& take : project_.clips()) {
            if (take.assetID != id) continue;
            line = std::filesystem::path(take.filePath).filename().string() +
                   (differs ? ": the file at " + take.filePath + " is not the project's media (its content differs)"
                            : ": not found at " + take.filePath);
            break;
        }
        if (line.empty()) {
            const domain::AssetDescriptor* asset = project_.asset(id);
            line = (asset ? asset->originalFilename.str() : id.rawValue().string()) +
                   (differs ? ": the file in its place is not the project's media (its content differs)"
                            : ": not found");
        }
        details += (details.empty() ? "" : "\n") + line;
    }
    return {"Loaded " + project + ". " + std::to_string(missingAssetIDs_.size()) +
                " media file(s) need to be reconnected.",
            std::move(details), FailureTopic::missingMedia};
}

loop::Task<void> ProjectStore::recoverAndRegenerateAfterLoad(std::uint64_t generation) {
    const loop::CancellationToken life = lifetime_;
    const std::shared_ptr<ProjectCaptureMutationGate> gate = captureMutationGate_;
    {
        auto lease = co_await gate->acquire();
        if (life.isCancelled()) co_return;
        auto recovery = recoverCapturedPackagesWithoutLock(generation);
        co_await std::move(recovery);
        if (life.isCancelled()) co_return;
    }
    auto thumbnails = regenerateThumbnailsForCurrentProject();
    co_await std::move(thumbnails);
}

}  // namespace dz::stores
