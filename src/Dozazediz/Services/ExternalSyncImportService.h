#pragma once
// Lines a take without a slate up with the guide by their audio: checks that guide and
// take belong together, finds their media, prepares both analyses one after the other
// under the application's reader gate, and runs the external sync analyzer in the
// background. Also writes the evidence as a diagnostics file and words it for the
// inspector.

#include <filesystem>
#include <string>

#include "Dozazediz/Models/ClipModel.h"
#include "Dozazediz/Services/ExternalSyncAudioAnalysisService.h"
#include "DozazedizDomain/AssetModels.h"
#include "DozazedizDomain/IDs.h"
#include "DozazedizTimeMap/ExternalSyncAnalysisConfiguration.h"
#include "DozazedizTimeMap/ExternalSyncEvidence.h"
#include "Platform/Crypto/Uuid.h"
#include "Platform/Loop/Cancellation.h"
#include "Platform/Loop/Task.h"

namespace dz::services {

class ExternalSyncImportService {
public:
    // The thresholds every import uses.
    static timemap::ExternalSyncAnalysisConfiguration configuration();

    // Runs on the coordinator's loop. Throws, in order of the steps:
    // timemap::ExternalSyncAnalysisError::invalidContext before any file is touched when
    // the clips and descriptors do not belong together or to `projectID`; the asset
    // resolver's errors; for each preparation a loop::CancellationError when cancelled
    // while waiting for the gate, or the preparation's errors (`cancelled` while
    // extracting); domain::RationalTimeError::invalidCMTime for an unusable guide start or
    // take duration; the analyzer's errors. Once started, the analysis itself runs to its
    // end whatever happens to `cancellation`.
    static loop::Task<timemap::ExternalSyncEvidence> analyze(models::StackClip guide,
                                                             domain::AssetDescriptor guideDescriptor,
                                                             models::StackClip take,
                                                             domain::AssetDescriptor takeDescriptor,
                                                             domain::ProjectID projectID,
                                                             std::filesystem::path projectPackageRoot,
                                                             ExternalSyncAudioAnalysisCoordinator& coordinator,
                                                             loop::CancellationToken cancellation);

    // Writes the validated evidence to "Diagnostics/ExternalSync/<clip UUID>-sync.json",
    // replacing an earlier file; returns its path. Nothing is written when the evidence
    // is invalid (its validation error passes through).
    static std::filesystem::path persist(const timemap::ExternalSyncEvidence& evidence, const crypto::Uuid& clipID,
                                         const std::filesystem::path& projectPackageRoot);
};

namespace ExternalSyncPresentation {

// The one line the inspector shows for a take's audio match.
std::string inspectorSummary(const timemap::ExternalSyncEvidence& evidence);

}  // namespace ExternalSyncPresentation

}  // namespace dz::services
