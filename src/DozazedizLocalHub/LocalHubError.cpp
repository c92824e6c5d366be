/*
 * Turns each LocalHubError kind into the sentence shown to the user. The switch has a case for
 * every enumerator, so the text depends on the kind alone, and two errors of one kind read the
 * same. The messages for failures the user can act on also say what to do next.
 */
#include "DozazedizLocalHub/LocalHubError.h"

namespace dz::localhub {

const char* LocalHubError::what() const noexcept {
    switch (kind_) {
    case Kind::identityUnavailable: return "Dozazediz could not create its local TLS identity. Try pairing again.";
    case Kind::certificateUnavailable: return "The local TLS certificate could not be loaded.";
    case Kind::pairingTokenUnavailable: return "A secure pairing token could not be created.";
    case Kind::listenerUnavailable: return "The local hub listener could not be started.";
    case Kind::activePhone: return "A phone is already connected to this Zavazu session.";
    case Kind::noPairingSession: return "There is no active pairing session.";
    case Kind::pairingExpired:
        return "This pairing session has expired. Open Record with iPhone in Zavazu to generate a fresh code, then "
               "scan it again.";
    case Kind::invalidPairing: return "The pairing request is invalid.";
    case Kind::projectMismatch: return "The pairing request belongs to a different project.";
    case Kind::sessionMismatch: return "The pairing request belongs to a different Zavazu session.";
    case Kind::tokenRejected: return "The one-time pairing token was rejected.";
    case Kind::noLocalNetworkAddress:
        return "This computer has no local network address that an iPhone on the same Wi-Fi can reach. Connect "
               "to a Wi-Fi or local network, then try again.";
    }
    // Reached only when kind_ holds a value outside the enumerators, such as one cast from an
    // integer; what() then yields an empty message instead of running off the end of the function.
    return "";
}

}  // namespace dz::localhub
