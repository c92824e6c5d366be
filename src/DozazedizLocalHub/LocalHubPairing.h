#pragma once
// Pairing one phone at a time with a one-time code: the store of the current code, the
// values the hub hands to the pairing window, and the QR code of a code's link.
//
// The store lives on the hub's loop: its operations run there one at a time, so a code
// cannot be replaced in the middle of an authentication and a token is never accepted
// twice. It keeps the token only inside the payload it minted (the window shows it) and
// compares digests in constant time.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DozazedizCaptureProtocol/ProtocolSchemasEnvelope.h"
#include "DozazedizCaptureProtocol/ProtocolSchemasPairing.h"
#include "DozazedizDomain/IDs.h"
#include "Platform/Json/Date.h"
#include "Platform/QR/QrCode.h"

namespace dz::localhub {

using Bytes = std::vector<std::uint8_t>;

// The phone that authenticated with a code.
struct PairingSessionInfo {
    domain::SessionID sessionID;
    domain::ProjectID projectID;
    std::string deviceName;
    std::string deviceModel;
    std::string appVersion;
    Date connectedAt;

    static PairingSessionInfo fromJson(const json::Value& v, const json::Options& o);
    json::Value toJson(const json::Options& o) const;
    friend bool operator==(const PairingSessionInfo&, const PairingSessionInfo&) = default;
};

// What the pairing window shows for one code.
struct PairingPresentation {
    capture::PairingPayload payload;  // the token included
    std::string serviceName;
    std::string serviceType;
    Bytes certificateSHA256;
    std::optional<std::uint16_t> listenerPort;
};

class PairingSessionStore {
public:
    // Returns `count` random bytes, or nothing when the source fails.
    using RandomBytes = std::function<std::optional<Bytes>(std::int64_t count)>;

    PairingSessionStore(const crypto::Uuid& hubID, std::string serviceName, Bytes certificateSHA256,
                        RandomBytes randomBytes = secureRandomBytes);

    // A fresh code replacing the current one. Throws LocalHubError: activePhone while a
    // phone authenticated with a code that has not expired, pairingTokenUnavailable when
    // the random source fails (the current code stays).
    capture::PairingPayload create(const domain::ProjectID& projectID, std::vector<std::string> endpointHosts,
                                   std::optional<std::uint16_t> endpointPort, Date now);

    // Checks a decoded hello against the code. Throws LocalHubError: noPairingSession,
    // pairingExpired (the code is dropped), sessionMismatch, projectMismatch, activePhone,
    // tokenRejected.
    PairingSessionInfo authenticate(const capture::AuthenticatedHello& hello, Date now);

    // The phone that authenticated with the current code.
    std::optional<PairingSessionInfo> current() const;
    void invalidate();

    // Count below 1: empty bytes; the system's generator otherwise, nothing on failure.
    static std::optional<Bytes> secureRandomBytes(std::int64_t count);

private:
    struct Record {
        capture::PairingPayload payload;
        Bytes tokenHash;  // empty once a phone authenticated
        std::optional<PairingSessionInfo> connected;
    };

    crypto::Uuid hubID_;
    std::string serviceName_;
    Bytes certificateSHA256_;
    RandomBytes randomBytes_;
    std::optional<Record> record_;
};

struct PairingQRCodeGenerator {
    // The link of a payload valid at `now` as an unscaled QR code at level M with a
    // 4-module quiet zone. Throws the payload's CaptureProtocolValidationError, or
    // LocalHubError::invalidPairing when the encoder fails.
    static qr::QrMatrix image(const capture::PairingPayload& payload, Date now = Date::now());
};

}  // namespace dz::localhub
