#include "Dozazediz/Services/CapturedAssetImportService.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <type_traits>
#include <utility>

#include "Dozazediz/Services/CaptureImportArtifacts.h"

namespace dz::services {

namespace fs = std::filesystem;
using localhub::LocalProjectPackageLayout;
using localhub::ValidatedCapturePackage;
using namespace captureimport;

namespace {

using Kind = CapturedAssetImportError::Kind;

domain::ProducerVersion importProducer() {
    return domain::ProducerVersion::current("Dozazediz.CapturedAssetImport", "0.1.0");
}

// Moves a package rejected in the capture folder aside, on the executor. A quarantine
// that fails is ignored: the caller reports the error that rejected the package.
loop::Task<void> quarantineIfManaged(loop::BackgroundExecutor& executor, fs::path packageURL,
                                     LocalProjectPackageLayout layout, std::string reason) {
    auto work = [&] {
        try {
            quarantine(packageURL, layout, reason);
        } catch (const std::exception&) {
        }
    };
    try {
        co_await executor.run(std::move(work));
    } catch (const loop::CancellationError&) {
        // The executor is shutting down; the package stays where it is.
    }
}

// Where a package that fails goes: into quarantine, unless a take of the project was
// imported from it (its clip would be left pointing at nothing).
struct Rejection {
    LocalProjectPackageLayout layout;
    bool quarantines = true;
};

// Runs `work` on the executor; when it throws (other than a cancellation), the package
// at `packageURL` is quarantined with the error's text as `rejection` says, and the error
// is thrown again.
template <class Work>
auto runOrQuarantine(loop::BackgroundExecutor& executor, Work work, fs::path packageURL, Rejection rejection)
    -> loop::Task<std::invoke_result_t<Work&>> {
    std::exception_ptr failure;
    std::string reason;
    try {
        co_return co_await executor.run(std::move(work));
    } catch (const loop::CancellationError&) {
        throw;
    } catch (const std::exception& e) {
        failure = std::current_exception();
        reason = e.what();
    }
    if (rejection.quarantines)
        co_await quarantineIfManaged(executor, std::move(packageURL), std::move(rejection.layout), std::move(reason));
    std::rethrow_exception(failure);
}

// Everything the validator checks but the guide, which judges the take only when the
// import decides.
loop::Task<ValidatedCapturePackage> validateOrQuarantine(loop::BackgroundExecutor& executor, fs::path packageURL,
                                                         domain::ProjectID projectID, Rejection rejection) {
    auto work = [&] { return validatePackage(packageURL, projectID, std::nullopt, std::nullopt); };
    co_return co_await runOrQuarantine(executor, std::move(work), packageURL, std::move(rejection));
}

// A new take must have been recorded against the project's guide: its asset, and its
// digest when one is known. A take that was not is quarantined as any other refusal.
loop::Task<void> checkGuideOrQuarantine(loop::BackgroundExecutor& executor, const ValidatedCapturePackage& package,
                                        std::optional<domain::AssetID> guideAsset,
                                        std::optional<crypto::Bytes> guideDigest, Rejection rejection) {
    std::exception_ptr failure;
    std::string reason;
    try {
        localhub::CapturePackageValidator::checkGuide(package.capture, guideAsset, guideDigest);
        co_return;
    } catch (const std::exception& e) {
        failure = std::current_exception();
        reason = e.what();
    }
    if (rejection.quarantines)
        co_await quarantineIfManaged(executor, package.packageURL, std::move(rejection.layout), std::move(reason));
    std::rethrow_exception(failure);
}

// The diagnostics and the record of one import, stamped now.
std::pair<CaptureImportDiagnostics, CaptureImportRecord> importDocuments(
    const ValidatedCapturePackage& package, const domain::CaptureID& captureID, const domain::ProjectID& projectID,
    const domain::AssetDescriptor& asset, const CaptureMediaProbe& probe, const std::string& packageRelativePath,
    bool guideMatched, bool placed) {
    const timemap::TimeMap& map = package.capture.timeMap;

    CaptureImportDiagnostics diagnostics;
    diagnostics.schemaVersion = 1;
    diagnostics.captureID = captureID;
    diagnostics.projectID = projectID;
    diagnostics.transferID = package.transfer.transferID;
    diagnostics.validatedAt = Date::now();
    diagnostics.packageRelativePath = packageRelativePath;
    diagnostics.guideHashMatched = guideMatched;
    diagnostics.classification = map.quality.classification;
    diagnostics.predictedP50ErrorMicros = map.quality.predictedP50ErrorMicros;
    diagnostics.predictedP95ErrorMicros = map.quality.predictedP95ErrorMicros;
    diagnostics.automaticPlacementApplied = placed;
    diagnostics.warnings = importWarnings(package.capture, guideMatched, placed);
    diagnostics.failures = importFailures(package.capture);
    diagnostics.mediaProbe = probe;
    diagnostics.producer = importProducer();

    CaptureImportRecord record;
    record.schemaVersion = 1;
    record.captureID = captureID;
    record.projectID = projectID;
    record.transferID = package.transfer.transferID;
    record.asset = asset;
    record.timeMapID = domain::TimeMapID(map.id);
    record.packageRelativePath = packageRelativePath;
    record.captureManifestRelativePath = captureManifestRelativePath(captureID);
    record.diagnosticsRelativePath = diagnosticsRelativePath(captureID);
    record.importedAt = Date::now();
    record.producer = importProducer();
    return {std::move(diagnostics), std::move(record)};
}

}  // namespace

loop::Task<ImportedCapturedTake> CapturedAssetImportService::importPackage(
    loop::BackgroundExecutor& executor, fs::path packageURL, models::StackProject project,
    std::optional<fs::path> projectPackageRoot, std::optional<crypto::Bytes> expectedGuideHash,
    loop::CancellationToken cancellation) {
    auto import = importPackage(
        executor, std::move(packageURL), [project = std::move(project)] { return std::optional(project); },
        std::move(projectPackageRoot), std::move(expectedGuideHash), std::move(cancellation));
    co_return co_await std::move(import);
}

loop::Task<ImportedCapturedTake> CapturedAssetImportService::importPackage(
    loop::BackgroundExecutor& executor, fs::path packageURL, ProjectReader currentProject,
    std::optional<fs::path> projectPackageRoot, std::optional<crypto::Bytes> expectedGuideHash,
    loop::CancellationToken cancellation) {
    cancellation.throwIfCancelled();
    const auto readProject = [&] {
        std::optional<models::StackProject> now = currentProject();
        if (!now) throw loop::CancellationError();
        return std::move(*now);
    };
    // What the package is checked for before the long work: the project it must belong to
    // and whether it is the package of one of the project's takes.
    const models::StackProject received = readProject();

    const fs::path root =
        projectPackageRoot ? *projectPackageRoot : inferredProjectPackageRoot(packageURL, received.id);
    const LocalProjectPackageLayout layout = LocalProjectPackageLayout(root).createDirectories();

    // Asked again for a package that was refused and moved aside: the reason it was refused.
    auto refusal = [&] { return quarantineReason(packageURL, layout); };
    if (auto reason = co_await executor.run(std::move(refusal)))
        throw CapturedAssetImportError::quarantinedPackage(std::move(*reason));

    // The guide decides only whether a new take gets in. A take the project already holds
    // was recorded against the guide of its day, and its package stays where its clip
    // finds it.
    auto ofATake = [&] { return holdsProjectTake(packageURL, received); };
    const bool heldByTake = co_await executor.run(std::move(ofATake));
    // A take the user removed stays out, its package where it is: taking it back is the
    // user's choice, by importing its movie.
    if (!heldByTake) {
        auto removed = [&] {
            const auto captureID = packageCaptureID(packageURL);
            return captureID && takeWasRemoved(layout, *captureID);
        };
        if (co_await executor.run(std::move(removed))) throw CapturedAssetImportError(Kind::removedTake);
    }
    const Rejection rejection{layout, !heldByTake};

    ValidatedCapturePackage package = co_await validateOrQuarantine(executor, packageURL, received.id, rejection);
    cancellation.throwIfCancelled();

    const domain::CaptureID manifestCaptureID = package.capture.captureID;
    auto adopt = [&] { return adoptPackageIfNeeded(package.packageURL, manifestCaptureID, layout); };
    const fs::path adopted = co_await executor.run(std::move(adopt));
    if (canonicalPath(adopted) != canonicalPath(package.packageURL)) {
        ValidatedCapturePackage inPlace = co_await validateOrQuarantine(executor, adopted, received.id, rejection);
        // The folder of that name may hold another recording; the package outside stays put.
        if (!packagesHaveSameCaptureIdentity(package, inPlace)) throw CapturedAssetImportError(Kind::duplicateCapture);
        package = std::move(inPlace);
    }
    cancellation.throwIfCancelled();

    if (!package.transfer.captureID) throw CapturedAssetImportError(Kind::duplicateCapture);
    const domain::CaptureID captureID = *package.transfer.captureID;

    auto measure = [&] {
        CaptureMediaProbe measured = probeMedia(package.captureMediaURL);
        validateMediaProbe(measured, package.capture);
        return measured;
    };
    const CaptureMediaProbe probe =
        co_await runOrQuarantine(executor, std::move(measure), package.packageURL, rejection);
    cancellation.throwIfCancelled();

    // The import decides now, against the project as it is now. The take was checked and
    // measured for long enough that the guide may have been set to another take and back
    // meanwhile: what counts is the guide the project has at this moment.
    const models::StackProject project = readProject();
    if (!(project.id == received.id)) throw loop::CancellationError();
    const std::optional<crypto::Bytes> guideDigest = expectedGuideHash ? expectedGuideHash : project.guideSHA256;
    if (!heldByTake) {
        auto judged = checkGuideOrQuarantine(executor, package, guideAssetID(project), guideDigest, rejection);
        co_await std::move(judged);
    }

    const bool guideMatched = guideHashMatched(package.capture, guideDigest);
    const std::optional<TimelinePlacement> placement = timelinePlacement(project, package.capture, guideMatched);
    const bool placed = placement.has_value();

    const capture::TransferFile& video = requiredFile(capture::TransferFileRole::captureVideo, package.transfer);
    const std::string movieRelativePath = relativePath(package.captureMediaURL, layout.root);
    const std::string packageRelativePath = relativePath(package.packageURL, layout.root);

    domain::AssetDescriptor asset = captureAssetDescriptor(package, video, probe, project.id, movieRelativePath);
    asset.validate();

    const models::StackClip* existing =
        previouslyImportedClip(project, captureID, asset, package.capture.timeMap);
    models::StackClip clip =
        existing != nullptr ? *existing : newCaptureClip(project, captureID, package, asset.id, probe, placement);

    auto documents =
        importDocuments(package, captureID, project.id, asset, probe, packageRelativePath, guideMatched, placed);

    // A take the project holds keeps the account of its own import: the guide the project
    // has now says nothing about how it was received and placed.
    auto persist = [&] {
        if (existing != nullptr) {
            if (auto held = heldImportDocuments(layout, documents.second)) {
                documents = {std::move(held->second), std::move(held->first)};
                return;
            }
        }
        persistImportArtifacts(package, documents.second, documents.first, layout);
    };
    co_await executor.run(std::move(persist));
    cancellation.throwIfCancelled();

    ImportedCapturedTake imported;
    imported.timingSummary =
        timingSummary(documents.first.automaticPlacementApplied, documents.first.classification);
    imported.clip = std::move(clip);
    imported.package = std::move(package);
    imported.asset = std::move(asset);
    imported.record = std::move(documents.second);
    imported.diagnostics = std::move(documents.first);
    imported.wasAlreadyImported = existing != nullptr;
    co_return imported;
}

std::vector<fs::path> CapturedAssetImportService::discoverCommittedPackages(const fs::path& projectPackageRoot) {
    const LocalProjectPackageLayout layout = LocalProjectPackageLayout(projectPackageRoot).createDirectories();
    std::vector<fs::path> packages;
    for (const auto& entry : fs::directory_iterator(layout.captureAssets)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".")) continue;  // an interrupted copy, or the system's own
        // A link is not a package, whatever it points at; an entry that cannot be read is skipped.
        std::error_code ec;
        const fs::file_status status = entry.symlink_status(ec);
        if (!ec && fs::is_directory(status)) packages.push_back(entry.path());
    }
    std::sort(packages.begin(), packages.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    return packages;
}

}  // namespace dz::services
