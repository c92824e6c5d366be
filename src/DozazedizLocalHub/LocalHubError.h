#pragma once
// The hub's own errors, raised by pairing, the TLS identity, the listener and the
// coordinator; what() is the text the user is shown.

#include <exception>

namespace dz::localhub {

class LocalHubError : public std::exception {
public:
    enum class Kind {
        identityUnavailable,
        certificateUnavailable,
        pairingTokenUnavailable,
        listenerUnavailable,
        activePhone,
        noPairingSession,
        pairingExpired,
        invalidPairing,
        projectMismatch,
        sessionMismatch,
        tokenRejected,
        noLocalNetworkAddress,
    };

    explicit LocalHubError(Kind kind) noexcept : kind_(kind) {}
    Kind kind() const noexcept { return kind_; }
    const char* what() const noexcept override;

    friend bool operator==(const LocalHubError& a, const LocalHubError& b) { return a.kind_ == b.kind_; }

private:
    Kind kind_;
};

}  // namespace dz::localhub
