/*
 * Turns each error kind into the fixed sentence the user reads. quarantinedPackage is the only
 * kind whose text comes from the error itself: it returns the stored reason's buffer, which stays
 * valid only while the error object lives and its reason is unchanged.
 */
#include "Dozazediz/Services/CapturedAssetImportError.h"

namespace dz::services {

const char* CapturedAssetImportError::what() const noexcept {
    switch (kind_) {
        case Kind::noVideoTrack: return "The received take does not contain a readable video track.";
        case Kind::noAudioTrack: return "The received take does not contain a readable audio track.";
        case Kind::invalidDuration: return "The received take has no readable duration.";
        case Kind::durationMismatch:
            return "The received take has an unexpected duration. Record it again, then resend it to Zavazu.";
        case Kind::mediaMetadataMismatch:
            return "The received take has an unexpected format. Record it again, then resend it to Zavazu.";
        case Kind::duplicateCapture:
            return "A different take already uses this recording. Record a new take before sending again.";
        case Kind::unsupportedTimeMap: return "This take needs a timing check. Open Sync Mode before exporting.";
        case Kind::invalidProjectPackage:
            return "The local Dozazediz project is unavailable. Reopen the project and try again.";
        case Kind::conflictingImportRecord:
            return "This take conflicts with a saved import. Reopen the project, then send the take again.";
        // An empty reason gives an empty sentence.
        case Kind::quarantinedPackage: return reason_.c_str();
        case Kind::removedTake:
            return "This take was removed from the project. Import its movie file to add it again.";
    }
    // Reached only for a value outside the listed kinds, such as an integer cast into the enum.
    return "";
}

}  // namespace dz::services
