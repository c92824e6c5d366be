/*
 * Parses, checks and builds pairing links, and hashes tokens and certificates. PairingPayload::url
 * serialises the payload as sorted compact JSON with ISO-8601 dates, base64url-encodes it and
 * appends it to a fixed prefix. fromPairingURL reverses this: it runs detail::parseUrl, confirms
 * the scheme and host, restores the standard base64 alphabet and padding, parses the JSON and
 * hands it to decode, which validates against a caller-given time. PairingLinkInput::url only
 * screens pasted text, and the hashing helpers wrap SHA-256 over raw bytes.
 */
#include "DozazedizCaptureProtocol/ProtocolSchemasPairing.h"

#include <algorithm>

#include "Platform/Crypto/Base64.h"
#include "Platform/Crypto/Random.h"
#include "Platform/Crypto/Sha256.h"
#include "Platform/Text/Text.h"

namespace dz::capture {

using dz::json::ObjectReader;
using dz::json::ObjectWriter;
using dz::json::Options;
using dz::json::Value;
using Error = CaptureProtocolValidationError;

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Called only after isHex has accepted c, so the last branch may assume an upper-case A through F.
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Unreserved, reserved and the percent sign (checked separately).
bool isUrlCharacter(char c) {
    if (isAlpha(c) || isDigit(c)) return true;
    switch (c) {
        case '-': case '.': case '_': case '~':
        case ':': case '/': case '?': case '#': case '[': case ']': case '@':
        case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
        case '%':
            return true;
        default:
            return false;
    }
}

// Lowers ASCII only: bytes outside A through Z, including UTF-8 multi-byte sequences, pass through
// unchanged.
std::string lowercased(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Returns nullopt when a percent sign is not followed by two hex digits; otherwise each triple
// becomes one byte. Example: "a%2Fb" gives "a/b", while "%2" and "%zz" give nullopt. A decoded
// byte, even a percent sign, is not decoded again.
std::optional<std::string> percentDecoded(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return std::nullopt;
            out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The scheme and host of a pairing link, in any case.
bool isPairingLink(const detail::ParsedUrl& url) {
    // Compares lower-cased copies, so upper or mixed case matches. A link without an authority has
    // no host and is refused.
    return !url.scheme.empty() && lowercased(url.scheme) == "dozazediz" && url.host && lowercased(*url.host) == "pair";
}

Bytes sha256Of(const Bytes& bytes) {
    const auto d = dz::crypto::Sha256::hash(bytes);
    return Bytes(d.begin(), d.end());
}

}  // namespace

namespace detail {

std::optional<ParsedUrl> parseUrl(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isUrlCharacter(text[i])) return std::nullopt;
        // Escapes are checked here over the whole text, so the later decoding of host and path can
        // fail only on what this loop already refuses.
        if (text[i] == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])))
            return std::nullopt;
    }
    ParsedUrl url;
    std::string_view rest = text;
    // A scheme is letters, digits, "+", "-" and "." after a first letter, ended by ":".
    auto colon = rest.find(':');
    // When the text before the first colon is not a valid scheme, no scheme is kept and the whole
    // text is parsed as authority or path. For example, "1a:b" has no scheme and the path "1a:b".
    if (colon != std::string_view::npos && colon > 0 && isAlpha(rest[0])) {
        bool ok = std::all_of(rest.begin() + 1, rest.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
            return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
        });
        if (ok) {
            url.scheme = std::string(rest.substr(0, colon));
            rest.remove_prefix(colon + 1);
        }
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto end = rest.find_first_of("/?#");
        std::string_view authority = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
        // Drops user information up to the last "@".
        if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        std::string_view host = authority;
        std::string_view port;
        // A bracketed host keeps its brackets, so "[::1]:8" gives host "[::1]". Anything after "]"
        // must be a colon followed by the port.
        if (authority.starts_with('[')) {
            auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            host = authority.substr(0, close + 1);
            std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':') return std::nullopt;
                port = after.substr(1);
            }
        } else if (auto c = authority.find(':'); c != std::string_view::npos) {
            // Without brackets, the first colon splits host from port. "::1" therefore yields an
            // empty host and the port ":1", which the digit check below refuses.
            host = authority.substr(0, c);
            port = authority.substr(c + 1);
        }
        // An empty port passes, so "h:" is accepted.
        if (!std::all_of(port.begin(), port.end(), isDigit)) return std::nullopt;
        if (host.find_first_of("[]") != std::string_view::npos && !host.starts_with('[')) return std::nullopt;
        if (!host.empty()) {
            auto decoded = percentDecoded(host);
            if (!decoded) return std::nullopt;
            url.host = *decoded;
        }
    }
    // The path runs to the first "?" or "#" and is percent-decoded. With no "//", everything after
    // any scheme is the path.
    std::string_view path = rest.substr(0, rest.find_first_of("?#"));
    auto decodedPath = percentDecoded(path);
    if (!decodedPath) return std::nullopt;
    url.path = *decodedPath;
    return url;
}

}  // namespace detail

// Checks in a fixed order so the first fault decides the error: version, service name, hosts,
// port, certificate digest, token length, expiry, then the expiry's text form.
void PairingPayload::validate(dz::Date now) const {
    if (protocolVersion != CaptureProtocolConstants::protocolVersion)
        throw Error::unsupportedProtocolVersion(protocolVersion);
    if (dz::text::isBlank(bonjourServiceName)) throw Error::emptyRequiredField("bonjourServiceName");
    // The link is JSON text, which holds only UTF-8; a payload that validates must give its link.
    if (!dz::text::isValidUtf8(bonjourServiceName)) throw Error::invalidCapture("bonjourServiceName");
    for (const auto& host : endpointHosts) {
        // Non-empty, untrimmed and free of white space anywhere: all three come down to a
        // non-empty text without a single white-space code point.
        if (host.empty() || dz::text::containsWhiteSpaceOrNewline(host) || !dz::text::isValidUtf8(host))
            throw Error::invalidCapture("endpoint host");
    }
    // A port needs at least one host and must not be 0. Hosts without a port are allowed.
    if (endpointPort && (*endpointPort == 0 || endpointHosts.empty())) throw Error::invalidCapture("endpoint");
    detail::validateSHA256(certificateSHA256, "certificateSHA256");
    if (oneTimeToken.size() != 32) throw Error::invalidToken();
    // The expiry must be strictly later than now, so a payload expiring at exactly now is refused
    // as expired.
    if (!(expiresAt > now)) throw Error::pairingExpired();
    // The link writes the expiry as ISO-8601 text with four year digits.
    if (!expiresAt.hasIso8601Form()) throw Error::invalidCapture("expiresAt");
}

// Does not validate, so a payload that would fail validate still yields a link. The fixed date
// form and the sorted compact style make equal payloads give equal link text.
std::string PairingPayload::url() const {
    Options o{dz::json::DateForm::iso8601};
    std::string json = dz::json::write(toJson(o), dz::json::Style::compactSorted);
    return std::string(kPairingLinkPrefix) +
           dz::crypto::base64UrlEncode(reinterpret_cast<const std::uint8_t*>(json.data()), json.size());
}

// now is the instant the expiry is checked against, so the same link can be tested at any time.
PairingPayload PairingPayload::fromPairingURL(std::string_view link, dz::Date now) {
    auto url = detail::parseUrl(link);
    if (!url || !isPairingLink(*url)) throw Error::invalidCapture("pairing URL");
    // Leading and trailing slashes are ignored, so "/abc/" and "abc" carry the same payload text.
    std::string_view path = url->path;
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::string text(path);
    // Maps the base64url alphabet back to standard base64 before decoding.
    for (auto& c : text) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    // Restores stripped padding. For example, 22 characters gain "==" to reach 24.
    if (text.size() % 4 != 0) text.append(4 - text.size() % 4, '=');
    auto bytes = dz::crypto::base64Decode(text);
    // The error names only the field, not the text, so the token inside is not echoed.
    if (!bytes) throw Error::invalidCapture("pairing URL encoding");
    Options o{dz::json::DateForm::iso8601};
    Value v;
    try {
        v = dz::json::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    } catch (const dz::json::DecodingError&) {
        // The parser's message quotes the text around the fault, which may be the token.
        throw dz::json::DecodingError(dz::json::DecodingError::Kind::dataCorrupted, "",
                                      "the pairing payload is not valid JSON");
    }
    // decode applies the same rules as fromJson but against the given now.
    return decode(v, o, now);
}

// Uses the current clock for the expiry check, so the same JSON can read successfully now and
// throw pairingExpired later.
PairingPayload PairingPayload::fromJson(const Value& v, const Options& o) { return decode(v, o, dz::Date::now()); }

PairingPayload PairingPayload::decode(const Value& v, const Options& o, dz::Date now) {
    ObjectReader r(v, o);
    PairingPayload p;
    p.protocolVersion = r.required<std::uint16_t>("protocolVersion");
    p.sessionID = r.required<dz::domain::SessionID>("sessionID");
    p.projectID = r.required<dz::domain::ProjectID>("projectID");
    p.hubID = r.required<Uuid>("hubID");
    p.bonjourServiceName = r.required<std::string>("bonjourServiceName");
    // Absent hosts become an empty list, which validate then accepts only if endpointPort is also
    // absent.
    p.endpointHosts = r.optionalOr<std::vector<dz::text::CanonicalString>>("endpointHosts", {});
    p.endpointPort = r.optional<std::uint16_t>("endpointPort");
    p.certificateSHA256 = r.required<Bytes>("certificateSHA256");
    p.oneTimeToken = r.required<Bytes>("oneTimeToken");
    p.expiresAt = r.required<dz::Date>("expiresAt");
    p.validate(now);
    return p;
}

Value PairingPayload::toJson(const Options& o) const {
    ObjectWriter w(o);
    w.set("protocolVersion", protocolVersion);
    w.set("sessionID", sessionID);
    w.set("projectID", projectID);
    w.set("hubID", hubID);
    w.set("bonjourServiceName", bonjourServiceName);
    w.set("endpointHosts", endpointHosts);
    w.set("endpointPort", endpointPort);
    w.set("certificateSHA256", certificateSHA256);
    w.set("oneTimeToken", oneTimeToken);
    w.set("expiresAt", expiresAt);
    return w.take();
}

// Returns the trimmed text itself, not a rebuilt URL, when it parses as a pairing link with a path
// longer than "/". The payload inside is neither decoded nor validated, so fromPairingURL can
// still throw on a returned link.
std::optional<std::string> PairingLinkInput::url(std::string_view text) {
    std::string_view trimmed = dz::text::trimmed(text);
    if (trimmed.empty()) return std::nullopt;
    auto parsed = detail::parseUrl(trimmed);
    if (!parsed) return std::nullopt;
    if (!isPairingLink(*parsed) || parsed->path.size() <= 1) return std::nullopt;
    return std::string(trimmed);
}

// Plain SHA-256 of the token bytes, with no key or salt.
Bytes PairingTokenHasher::hash(const Bytes& token) { return sha256Of(token); }

Bytes CertificateFingerprint::sha256(const Bytes& der) { return sha256Of(der); }

// An expected value of any length other than 32 is refused before hashing, because the comparison
// reads exactly the 32 digest bytes from both buffers.
bool CertificateFingerprint::matches(const Bytes& der, const Bytes& expected) {
    if (expected.size() != 32) return false;
    auto d = dz::crypto::Sha256::hash(der);
    return dz::crypto::constantTimeEqual(d.data(), expected.data(), d.size());
}

}  // namespace dz::capture
