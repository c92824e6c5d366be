/*
 * Implements the one-phone pairing store, the JSON form of a paired phone, and the QR image of a
 * pairing link. create mints a payload around 32 fresh random bytes and keeps only their digest in
 * the single record. authenticate checks a hello against that record in a fixed order and marks it
 * connected. current and invalidate read or drop the record. The QR generator validates a payload
 * before it encodes the payload's link.
 */
#include "DozazedizLocalHub/LocalHubPairing.h"

#include "DozazedizCaptureProtocol/ProtocolConstants.h"
#include "DozazedizLocalHub/LocalHubError.h"
#include "Platform/Crypto/Random.h"

namespace dz::localhub {

using capture::PairingPayload;
using Kind = LocalHubError::Kind;

PairingSessionInfo PairingSessionInfo::fromJson(const json::Value& v, const json::Options& o) {
    json::ObjectReader r(v, o);
    PairingSessionInfo info;
    info.sessionID = r.required<domain::SessionID>("sessionID");
    info.projectID = r.required<domain::ProjectID>("projectID");
    info.deviceName = r.required<std::string>("deviceName");
    info.deviceModel = r.required<std::string>("deviceModel");
    info.appVersion = r.required<std::string>("appVersion");
    info.connectedAt = r.required<Date>("connectedAt");
    return info;
}

json::Value PairingSessionInfo::toJson(const json::Options& o) const {
    json::ObjectWriter w(o);
    w.set("sessionID", sessionID);
    w.set("projectID", projectID);
    w.set("deviceName", deviceName);
    w.set("deviceModel", deviceModel);
    w.set("appVersion", appVersion);
    w.set("connectedAt", connectedAt);
    return w.take();
}

PairingSessionStore::PairingSessionStore(const crypto::Uuid& hubID, std::string serviceName, Bytes certificateSHA256,
                                         RandomBytes randomBytes)
    : hubID_(hubID),
      serviceName_(std::move(serviceName)),
      certificateSHA256_(std::move(certificateSHA256)),
      randomBytes_(std::move(randomBytes)) {}

std::optional<Bytes> PairingSessionStore::secureRandomBytes(std::int64_t count) {
    // A count below 1 returns empty bytes without calling the system generator. Any exception from
    // the generator becomes nullopt, which create turns into pairingTokenUnavailable.
    if (count < 1) return Bytes{};
    try {
        return crypto::randomBytes(static_cast<std::size_t>(count));
    } catch (...) {
        return std::nullopt;
    }
}

PairingPayload PairingSessionStore::create(const domain::ProjectID& projectID, std::vector<std::string> endpointHosts,
                                           std::optional<std::uint16_t> endpointPort, Date now) {
    // A connected phone blocks a new code only while its code is unexpired. With expiresAt 10:00
    // and now 10:00 the test fails, so the old record is replaced.
    if (record_ && record_->connected && record_->payload.expiresAt > now) throw LocalHubError(Kind::activePhone);
    // The token is checked before record_ is touched. A missing source, a nullopt, or a short
    // result such as 31 bytes leaves the current code in place.
    std::optional<Bytes> token = randomBytes_ ? randomBytes_(32) : std::nullopt;
    if (!token || token->size() != 32) throw LocalHubError(Kind::pairingTokenUnavailable);
    PairingPayload payload;
    payload.protocolVersion = capture::CaptureProtocolConstants::protocolVersion;
    // Each code gets a fresh session ID, so a hello carrying an earlier code's session fails
    // sessionMismatch.
    payload.sessionID = domain::SessionID();
    payload.projectID = projectID;
    payload.hubID = hubID_;
    payload.bonjourServiceName = serviceName_;
    payload.endpointHosts.assign(endpointHosts.begin(), endpointHosts.end());
    payload.endpointPort = endpointPort;
    payload.certificateSHA256 = certificateSHA256_;
    payload.oneTimeToken = *token;
    payload.expiresAt = now.adding(capture::CaptureProtocolConstants::pairingLifetime);
    // Only the token's digest is kept for comparison. connected starts empty, so authenticate can
    // succeed once.
    record_ = Record{payload, capture::PairingTokenHasher::hash(*token), std::nullopt};
    return payload;
}

PairingSessionInfo PairingSessionStore::authenticate(const capture::AuthenticatedHello& hello, Date now) {
    if (!record_) throw LocalHubError(Kind::noPairingSession);
    // Expiry is checked first and drops the record, so any later hello gets noPairingSession until
    // create runs again.
    if (!(record_->payload.expiresAt > now)) {
        record_.reset();
        throw LocalHubError(Kind::pairingExpired);
    }
    if (hello.sessionID != record_->payload.sessionID) throw LocalHubError(Kind::sessionMismatch);
    if (hello.projectID != record_->payload.projectID) throw LocalHubError(Kind::projectMismatch);
    if (record_->connected) throw LocalHubError(Kind::activePhone);
    const Bytes presented = capture::PairingTokenHasher::hash(hello.oneTimeToken);
    // The sizes are compared first because constantTimeEqual reads presented.size() bytes from
    // both buffers.
    if (presented.size() != record_->tokenHash.size() ||
        !crypto::constantTimeEqual(presented.data(), record_->tokenHash.data(), presented.size()))
        throw LocalHubError(Kind::tokenRejected);
    PairingSessionInfo info{hello.sessionID, hello.projectID, hello.deviceName, hello.deviceModel, hello.appVersion,
                            now};
    record_->connected = info;
    // Once a phone connects, the digest is dropped, and connected alone records the pairing.
    record_->tokenHash.clear();
    return info;
}

std::optional<PairingSessionInfo> PairingSessionStore::current() const {
    if (!record_) return std::nullopt;
    return record_->connected;
}

void PairingSessionStore::invalidate() { record_.reset(); }

qr::QrMatrix PairingQRCodeGenerator::image(const PairingPayload& payload, Date now) {
    // Throws for a payload that is not valid at now before anything is encoded. Only the encoder's
    // QrError is mapped to invalidPairing.
    payload.validate(now);
    try {
        return qr::encodeText(payload.url(), qr::ErrorCorrection::medium, 4);
    } catch (const qr::QrError&) {
        throw LocalHubError(Kind::invalidPairing);
    }
}

}  // namespace dz::localhub
