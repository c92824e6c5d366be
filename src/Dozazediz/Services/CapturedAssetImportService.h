#pragma once
// Turns a committed capture package (a take the phone sent) into a project asset and a
// take: validates the package again, brings it into the project's capture folder, measures
// the movie against what the phone recorded, places the take from its clock evidence when
// the evidence allows, and writes the import's records. A package in the capture folder
// that fails validation or measurement is moved into quarantine, unless a take of the
// project came from it: that package is never moved, and the project's guide judges only
// new takes. The project is only read, never changed: the store registers the asset and
// adds the clip.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Dozazediz/Models/ClipModel.h"
#include "Dozazediz/Models/ProjectModel.h"
#include "Dozazediz/Services/CaptureImportRecords.h"
#include "Dozazediz/Services/CapturedAssetImportError.h"
#include "Dozazediz/Services/CapturedAssetImportSteps.h"
#include "DozazedizDomain/AssetModels.h"
#include "DozazedizLocalHub/LocalProjectPackage.h"
#include "Platform/Crypto/Bytes.h"
#include "Platform/Loop/BackgroundExecutor.h"
#include "Platform/Loop/Cancellation.h"
#include "Platform/Loop/Task.h"

namespace dz::services {

struct ImportedCapturedTake {
    // The new take, or the project's own clip for this capture when it came in before.
    models::StackClip clip;
    // Validated at its final place in the project's capture folder.
    localhub::ValidatedCapturePackage package;
    domain::AssetDescriptor asset;
    CaptureImportRecord record;
    CaptureImportDiagnostics diagnostics;
    std::string timingSummary;
    // The project already holds the clip (and its asset); register and add nothing.
    bool wasAlreadyImported = false;
};

struct CapturedAssetImportService {
    static constexpr std::uint32_t compatibleRateDeviationPartsPerMillion =
        captureimport::compatibleRateDeviationPartsPerMillion;

    // The project as it is at the moment of asking, read on the loop; none once the
    // project the import began for has been let go (the import then stops as cancelled).
    using ProjectReader = std::function<std::optional<models::StackProject>()>;

    // Imports the package at `packageURL` for the project `currentProject` reads. It is
    // read when the import begins and again when the import decides, once the package has
    // been checked and measured: the take is judged against the guide the project has
    // then (its asset and digest), and named, placed and matched with the project's takes
    // as the project is then. `projectPackageRoot` is the project's package, inferred from
    // the package's place when absent. The guide digest the take must match is
    // `expectedGuideHash` when given, else the project's.
    //
    // Runs on the executor's loop; validation, adoption, measurement, persisting and
    // quarantine run on the executor and each runs to its end once started. `cancellation`
    // is checked before starting, after validation, after adoption, after measurement
    // (right before the project is read to decide) and after the records are written
    // (they then stay). A package asked for again at the
    // place it was quarantined from fails with the reason it was refused
    // (CapturedAssetImportError::quarantinedPackage); one whose take the user removed
    // fails with CapturedAssetImportError::removedTake and stays where it is. A take the
    // project already holds comes back with the records of its own import, which are not
    // written again. Throws CapturedAssetImportError,
    // LocalProjectPackageError, domain::AssetValidationError, media::MediaError, the file
    // system's and JSON errors, and loop::CancellationError; what() of each is the text
    // to show.
    static loop::Task<ImportedCapturedTake> importPackage(loop::BackgroundExecutor& executor,
                                                          std::filesystem::path packageURL,
                                                          ProjectReader currentProject,
                                                          std::optional<std::filesystem::path> projectPackageRoot,
                                                          std::optional<crypto::Bytes> expectedGuideHash = std::nullopt,
                                                          loop::CancellationToken cancellation = {});
    // The same for a project that stays as it is given.
    static loop::Task<ImportedCapturedTake> importPackage(loop::BackgroundExecutor& executor,
                                                          std::filesystem::path packageURL,
                                                          models::StackProject project,
                                                          std::optional<std::filesystem::path> projectPackageRoot,
                                                          std::optional<crypto::Bytes> expectedGuideHash = std::nullopt,
                                                          loop::CancellationToken cancellation = {});

    // The committed package folders in the package's capture folder, sorted by name.
    // Hidden entries (an interrupted ".importing" copy among them), files and links are
    // not listed. Creates the package's folders first. Throws the file system's errors.
    // Blocks on the file system.
    static std::vector<std::filesystem::path> discoverCommittedPackages(const std::filesystem::path& projectPackageRoot);
};

}  // namespace dz::services
