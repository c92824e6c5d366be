#pragma once
// Lines a take up with the guide from the two assets' envelope signals: finds the offset at
// which the take best matches, measures its rate against the guide, decides whether the
// placement may be applied without asking, and returns validated evidence with a proposed
// time map when the match allows one.

#include <optional>

#include "DozazedizDomain/IDs.h"
#include "DozazedizDomain/ProducerVersion.h"
#include "DozazedizDomain/RationalTime.h"
#include "DozazedizTimeMap/EnvelopeSignal.h"
#include "DozazedizTimeMap/ExternalSyncAnalysisConfiguration.h"
#include "DozazedizTimeMap/ExternalSyncEvidence.h"
#include "Platform/Json/Date.h"

namespace dz::timemap {

// The identity and timing of one match; copied into the record and the proposed map.
struct ExternalSyncAnalysisContext {
    dz::domain::ProjectID projectID;
    dz::domain::AssetID guideAssetID;
    dz::domain::AssetID takeAssetID;
    dz::domain::RationalTime guideTimelineStart;  // added to guide times to make project times
    dz::domain::RationalTime takeDuration;        // end of the proposed map's one segment
    std::optional<ExternalSyncDerivativeReference> guideDerivative;
    std::optional<ExternalSyncDerivativeReference> takeDerivative;
    dz::Date analyzedAt;
};

namespace ExternalSyncAnalyzer {

// "external-sync-analyzer" "1.0.0": stamps every record and proposed map.
const dz::domain::ProducerVersion& producer();

// The review warning carried by maps that need the user's review.
TimingWarning reviewWarning();

// A pure function of its arguments apart from the fresh record and map identifiers.
//
// Throws ExternalSyncAnalysisError (invalidConfiguration, invalidSignal,
// incompatibleSignals, invalidContext, insufficientOverlap, arithmeticFailure), or passes
// on a TimeMapValidationError / ExternalSyncEvidenceValidationError from the final
// validations. A match that finds nothing good enough is not an error: it returns a record
// with decision insufficientEvidence and no map.
ExternalSyncEvidence analyze(const ExternalSyncAnalysisSignal& guide, const ExternalSyncAnalysisSignal& take,
                             const ExternalSyncAnalysisContext& context,
                             const ExternalSyncAnalysisConfiguration& configuration);

}  // namespace ExternalSyncAnalyzer

}  // namespace dz::timemap
