#pragma once
// What a pairing code carries, the "dozazediz://pair/..." link that wraps it, and the
// digests of the one-time token and of the hub's certificate.
//
// The token is a secret for as long as the code lives. Nothing here writes a payload,
// a token or a link to a log or a stream, and no operator<< exists for them; keep it so.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DozazedizCaptureProtocol/ProtocolSchemasSupport.h"
#include "DozazedizDomain/IDs.h"
#include "Platform/Json/Date.h"
#include "Platform/Text/Text.h"

namespace dz::capture {

inline constexpr std::string_view kPairingLinkPrefix = "dozazediz://pair/";

struct PairingPayload {
    std::uint16_t protocolVersion = CaptureProtocolConstants::protocolVersion;
    dz::domain::SessionID sessionID;
    dz::domain::ProjectID projectID;
    Uuid hubID;
    dz::text::CanonicalString bonjourServiceName;
    std::vector<dz::text::CanonicalString> endpointHosts;
    std::optional<std::uint16_t> endpointPort;
    Bytes certificateSHA256;
    Bytes oneTimeToken;
    dz::Date expiresAt;

    // The code is usable strictly before `expiresAt`. Throws CaptureProtocolValidationError.
    // Beyond the protocol's own rules it refuses what the link cannot carry: texts that are
    // not UTF-8 (invalidCapture "bonjourServiceName" or "endpoint host") and an expiry after
    // the year 9999 (invalidCapture "expiresAt", checked last).
    void validate(dz::Date now) const;

    // The link: sorted compact JSON (ISO-8601 expiry in whole seconds) as base64url
    // without padding after "dozazediz://pair/". Never fails for a payload that validates.
    std::string url() const;

    // Parses a link and decodes its payload, which is validated at `now`. Throws
    // CaptureProtocolValidationError (wrong scheme or host, bad encoding, invalid or
    // expired payload) or dz::json::DecodingError (a payload that is no valid JSON form).
    static PairingPayload fromPairingURL(std::string_view url, dz::Date now = dz::Date::now());

    // Reading validates at the current time; decode() takes the time to check against.
    static PairingPayload fromJson(const dz::json::Value& v, const dz::json::Options& o);
    static PairingPayload decode(const dz::json::Value& v, const dz::json::Options& o, dz::Date now);
    dz::json::Value toJson(const dz::json::Options& o) const;

    friend bool operator==(const PairingPayload&, const PairingPayload&) = default;
};

namespace PairingLinkInput {
// Text that a user pasted or a scanner produced, trimmed, when it is a pairing link
// (scheme "dozazediz", host "pair", any letter case, and a path beyond "/"); nothing
// otherwise. The payload is not decoded here.
std::optional<std::string> url(std::string_view text);
}  // namespace PairingLinkInput

namespace PairingTokenHasher {
// SHA-256 of the raw token bytes; the hub keeps this instead of the token.
Bytes hash(const Bytes& token);
}  // namespace PairingTokenHasher

namespace CertificateFingerprint {
// SHA-256 of a certificate's DER bytes.
Bytes sha256(const Bytes& der);
// Whether the certificate's digest is `expected`; false for an expected value that is
// not 32 bytes long. Compared in constant time.
bool matches(const Bytes& der, const Bytes& expected);
}  // namespace CertificateFingerprint

namespace detail {
// The parts of a URL that the pairing link needs. Strict: a scheme, "//", an authority
// and an optional path, query and fragment, built only of characters a URL may hold;
// the path is percent-decoded.
struct ParsedUrl {
    std::string scheme;
    std::optional<std::string> host;
    std::string path;
};
std::optional<ParsedUrl> parseUrl(std::string_view text);
}  // namespace detail

}  // namespace dz::capture

DZ_CAPTURE_DECLARE_HASH(PairingPayload)
