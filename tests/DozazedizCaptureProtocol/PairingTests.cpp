/*
 * Tests pairing: payload validation against an injected time, the link form and its parsing,
 * cleanup of pasted link text, the token and certificate digests, and the URL splitter beneath
 * them. payload() builds a valid payload that expires 600 seconds after kNow. Cases change fields
 * and read the protocol error to learn which check runs first. payloadJson undoes the link
 * encoding by hand, so tests can inspect the JSON text the link carries.
 */
#include <gtest/gtest.h>

#include <limits>

#include "DozazedizCaptureProtocol/ProtocolFixtures.h"
#include "Platform/Crypto/Base64.h"

namespace dz::capture {
namespace {

using testing::Error;
using testing::protocolError;

// A fixed "now" for every check, so nothing depends on the wall clock.
const dz::Date kNow{800000000.0};

// Two hosts, a port, and a 32-byte digest and token filled with different bytes, so every optional
// endpoint field is present.
PairingPayload payload() {
    PairingPayload p;
    p.protocolVersion = 1;
    p.hubID = Uuid::random();
    p.bonjourServiceName = "Vororidir Avedir";
    p.endpointHosts = {"192.168.1.20", "fe80::1"};
    p.endpointPort = 50123;
    p.certificateSHA256 = Bytes(32, 0x11);
    p.oneTimeToken = Bytes(32, 0x22);
    p.expiresAt = kNow.adding(600);
    return p;
}

// Strips the prefix, maps the URL-safe characters back ('-' to '+', '_' to '/') and pads with '='
// to a multiple of four; for example, a 22-character tail gets two '=' before decoding.
std::string payloadJson(const std::string& link) {
    std::string text = link.substr(kPairingLinkPrefix.size());
    for (auto& c : text) {
        if (c == '-') c = '+';
        if (c == '_') c = '/';
    }
    while (text.size() % 4) text += '=';
    auto bytes = dz::crypto::base64Decode(text);
    EXPECT_TRUE(bytes);
    return std::string(bytes->begin(), bytes->end());
}

TEST(PairingPayload, ValidationOrder) {
    struct Case {
        const char* name;
        std::function<void(PairingPayload&)> change;
        std::optional<Error> expected;
    };
    // Hosts may hold no whitespace of any kind, at the ends or inside, no-break space included.
    // Port 0 fails, a port needs at least one host, and hosts without a port pass.
    const std::vector<Case> cases = {
        {"valid", [](auto&) {}, std::nullopt},
        {"version first",
         [](auto& p) {
             // Version 2 with an empty service name, an empty token and an expiry at now reports
             // only the version, so it is checked first.
             p.protocolVersion = 2;
             p.bonjourServiceName = "";
             p.oneTimeToken = {};
             p.expiresAt = kNow;
         },
         Error::unsupportedProtocolVersion(2)},
        {"blank service", [](auto& p) { p.bonjourServiceName = " \n\t\u2028"; },
         Error::emptyRequiredField("bonjourServiceName")},
        {"host with leading space", [](auto& p) { p.endpointHosts = {" 10.0.0.1"}; },
         Error::invalidCapture("endpoint host")},
        {"host with trailing line break", [](auto& p) { p.endpointHosts = {"10.0.0.1\n"}; },
         Error::invalidCapture("endpoint host")},
        {"host with inner space", [](auto& p) { p.endpointHosts = {"10.0.0.1", "my host"}; },
         Error::invalidCapture("endpoint host")},
        {"host with no-break space", [](auto& p) { p.endpointHosts = {"a\u00a0b"}; },
         Error::invalidCapture("endpoint host")},
        {"empty host", [](auto& p) { p.endpointHosts = {""}; }, Error::invalidCapture("endpoint host")},
        {"no hosts, no port",
         [](auto& p) {
             // A payload with no endpoint at all is valid.
             p.endpointHosts = {};
             p.endpointPort.reset();
         },
         std::nullopt},
        {"port 0", [](auto& p) { p.endpointPort = 0; }, Error::invalidCapture("endpoint")},
        {"port without hosts", [](auto& p) { p.endpointHosts = {}; }, Error::invalidCapture("endpoint")},
        {"hosts without port", [](auto& p) { p.endpointPort.reset(); }, std::nullopt},
        {"short certificate digest before short token",
         [](auto& p) {
             // The certificate digest is checked before the token.
             p.certificateSHA256 = Bytes(31);
             p.oneTimeToken = Bytes(16);
         },
         Error::invalidHash("certificateSHA256")},
        {"short token", [](auto& p) { p.oneTimeToken = Bytes(16); }, Error::invalidToken()},
        {"expiring now", [](auto& p) { p.expiresAt = kNow; }, Error::pairingExpired()},
        {"expired", [](auto& p) { p.expiresAt = kNow.adding(-1); }, Error::pairingExpired()},
        {"one second left", [](auto& p) { p.expiresAt = kNow.adding(1); }, std::nullopt},
        // What the link cannot carry is refused, so that every valid payload gives its link.
        {"service name not UTF-8", [](auto& p) { p.bonjourServiceName = "Hub \xff"; },
         Error::invalidCapture("bonjourServiceName")},
        {"host not UTF-8", [](auto& p) { p.endpointHosts = {"10.0.0.1", "h\xc3"}; },
         Error::invalidCapture("endpoint host")},
        {"expiry after the year 9999", [](auto& p) { p.expiresAt = dz::Date::fromUnixSeconds(253402300800.0); },
         Error::invalidCapture("expiresAt")},
        {"infinite expiry",
         [](auto& p) { p.expiresAt = dz::Date{std::numeric_limits<double>::infinity()}; },
         Error::invalidCapture("expiresAt")},
        {"expired before the year 9999 is checked",
         [](auto& p) { p.expiresAt = dz::Date{-std::numeric_limits<double>::infinity()}; }, Error::pairingExpired()},
        {"the last second of 9999", [](auto& p) { p.expiresAt = dz::Date::fromUnixSeconds(253402300799.5); },
         std::nullopt},
    };
    // Expiry at now fails and one second later passes, so the expiry must lie strictly after now.
    // Negative infinity reports expired while positive infinity reports a bad expiresAt, so the
    // time check runs before the range check.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = payload();
        c.change(p);
        if (c.expected) {
            EXPECT_EQ(protocolError([&] { p.validate(kNow); }), *c.expected);
        } else {
            // Every payload that validate accepts must also produce its link.
            EXPECT_NO_THROW(p.validate(kNow));
            EXPECT_NO_THROW(p.url());
        }
    }
}

TEST(PairingPayload, LinkRoundTrip) {
    auto p = payload();
    // A fresh payload's link decodes back to an equal payload.
    std::string link = p.url();
    ASSERT_TRUE(link.starts_with("dozazediz://pair/"));
    EXPECT_EQ(PairingPayload::fromPairingURL(link, kNow), p);
}

TEST(PairingPayload, LinkIsSortedCompactJsonInBase64UrlWithoutPadding) {
    auto p = payload();
    p.oneTimeToken = Bytes(32, 0xFF);  // base64 "////...8=" puts slashes into the JSON
    p.expiresAt = dz::Date::fromUnixSeconds(1796000000.75);  // a fraction that the link drops
    std::string link = p.url();
    std::string tail = link.substr(kPairingLinkPrefix.size());
    // The tail uses only the URL-safe alphabet and carries no padding.
    EXPECT_EQ(tail.find_first_of("+/="), std::string::npos);

    std::string json = payloadJson(link);
    // The JSON escapes '/' as \/ and puts no space after ':' or ','.
    EXPECT_NE(json.find("\\/"), std::string::npos);
    EXPECT_EQ(json.find(": "), std::string::npos);
    EXPECT_EQ(json.find(", "), std::string::npos);
    EXPECT_NE(json.find("\"expiresAt\":\"2026-11-30T00:53:20Z\""), std::string::npos) << json;
    std::vector<std::string> order = {"bonjourServiceName", "certificateSHA256", "endpointHosts", "endpointPort",
                                      "expiresAt",          "hubID",             "oneTimeToken",  "projectID",
                                      "protocolVersion",    "sessionID"};
    // Each key must appear after the one before, so text order is checked and not just presence;
    // projectID and sessionID must be written although payload() never sets them.
    std::size_t last = 0;
    for (const auto& key : order) {
        auto at = json.find("\"" + key + "\"");
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key;
        last = at;
    }
    EXPECT_NE(json.find("\"hubID\":\"" + p.hubID.string() + "\""), std::string::npos);

    // The parsed expiry is the whole second before, so the payloads differ.
    auto parsed = PairingPayload::fromPairingURL(link, kNow);
    EXPECT_EQ(parsed.expiresAt.unixSeconds(), 1796000000.0);
    EXPECT_NE(parsed, p);
}

TEST(PairingPayload, LinkParsingErrors) {
    std::string link = payload().url();
    std::string tail = link.substr(kPairingLinkPrefix.size());

    // Scheme and host match regardless of case, and extra slashes around the encoded part are
    // ignored. Another host, another scheme, no scheme, plain text or a scheme without '//' all
    // give the URL error.
    EXPECT_NO_THROW(PairingPayload::fromPairingURL("DOZAZEDIZ://PAIR/" + tail, kNow));
    EXPECT_NO_THROW(PairingPayload::fromPairingURL("dozazediz://pair///" + tail + "//", kNow));
    for (std::string bad : {"dozazediz://other/" + tail, "https://pair/" + tail, "pair/" + tail,
                            std::string("not a link"), "dozazediz:pair/" + tail})
        EXPECT_EQ(protocolError([&] { PairingPayload::fromPairingURL(bad, kNow); }),
                  Error::invalidCapture("pairing URL"))
            << bad;

    // Trimming to a multiple of four and adding one character leaves a length no base64 can have;
    // a 130-character tail becomes 128 + 1 = 129.
    std::string oneTooMany = tail.substr(0, (tail.size() / 4) * 4) + "A";  // length 1 mod 4
    ASSERT_EQ(oneTooMany.size() % 4, 1u);
    EXPECT_EQ(protocolError([&] { PairingPayload::fromPairingURL("dozazediz://pair/" + oneTooMany, kNow); }),
              Error::invalidCapture("pairing URL encoding"));
    // '*' lies outside the base64url alphabet, so it is an encoding error rather than a URL error.
    EXPECT_EQ(protocolError([&] { PairingPayload::fromPairingURL("dozazediz://pair/ab*d", kNow); }),
              Error::invalidCapture("pairing URL encoding"));

    // Well-formed base64 of something that is not a payload is a JSON error.
    EXPECT_THROW(PairingPayload::fromPairingURL("dozazediz://pair/" + dz::crypto::base64UrlEncode(Bytes{'{', '}'}),
                                                kNow),
                 dz::json::DecodingError);

    // A parser's complaint must not quote the payload, which holds the token.
    std::string broken = "{\"oneTimeToken\":\"SECRETSECRETSECRET";
    try {
        PairingPayload::fromPairingURL(
            "dozazediz://pair/" + dz::crypto::base64UrlEncode(Bytes(broken.begin(), broken.end())), kNow);
        FAIL();
    } catch (const dz::json::DecodingError& e) {
        EXPECT_EQ(std::string(e.what()).find("SECRET"), std::string::npos) << e.what();
    }

    // The payload is checked against the injected time.
    EXPECT_EQ(protocolError([&] { PairingPayload::fromPairingURL(link, kNow.adding(600)); }),
              Error::pairingExpired());
}

TEST(PairingPayload, JsonDefaultsAndRequiredKeys) {
    auto p = payload();
    // Missing endpointHosts and endpointPort decode to an empty list and no port.
    auto json = p.toJson(testing::iso());
    json.erase("endpointHosts");
    json.erase("endpointPort");
    auto decoded = PairingPayload::decode(json, testing::iso(), kNow);
    EXPECT_TRUE(decoded.endpointHosts.empty());
    EXPECT_FALSE(decoded.endpointPort);

    auto noPort = p;
    noPort.endpointPort.reset();
    // When writing, an absent port is left out, but an empty host list is still written.
    auto written = noPort.toJson(testing::iso());
    EXPECT_FALSE(written.contains("endpointPort"));
    noPort.endpointHosts.clear();
    EXPECT_TRUE(noPort.toJson(testing::iso()).contains("endpointHosts"));

    auto missing = p.toJson(testing::iso());
    missing.erase("oneTimeToken");
    EXPECT_THROW(PairingPayload::decode(missing, testing::iso(), kNow), dz::json::DecodingError);

    // decode checks the expiry against the now it is given; 1000 seconds later, the 600-second
    // payload has expired.
    auto expired = p.toJson(testing::iso());
    EXPECT_EQ(protocolError([&] { PairingPayload::decode(expired, testing::iso(), kNow.adding(1000)); }),
              Error::pairingExpired());
}

TEST(PairingLinkInput, NormalisesPastedText) {
    std::string link = payload().url();
    // Whitespace and line breaks around the link are trimmed.
    EXPECT_EQ(PairingLinkInput::url("  \n" + link + "\r\n "), link);
    // The scheme and host keep their typed case, and the encoded part is only checked for shape,
    // not decoded.
    EXPECT_EQ(PairingLinkInput::url("DozaZediz://Pair/abc"), "DozaZediz://Pair/abc");
    // Text with no encoded part, a wrong scheme or host, or a space inside gives nullopt.
    for (std::string bad : {std::string("dozazediz://pair"), std::string("dozazediz://pair/"), std::string(""),
                            std::string(" \n "), std::string("https://pair/abc"), std::string("dozazediz://pear/abc"),
                            std::string("dozazediz://pair/a b")})
        EXPECT_EQ(PairingLinkInput::url(bad), std::nullopt) << bad;
}

TEST(PairingDigests, TokenAndCertificate) {
    // SHA-256 of "abc".
    const Bytes abc = {'a', 'b', 'c'};
    const Bytes expected = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                            0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                            0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
    // The token hash and the certificate fingerprint give the same digest for the same input, and
    // empty input still gives 32 bytes.
    EXPECT_EQ(PairingTokenHasher::hash(abc), expected);
    EXPECT_EQ(CertificateFingerprint::sha256(abc), expected);
    EXPECT_EQ(PairingTokenHasher::hash({}).size(), 32u);

    EXPECT_TRUE(CertificateFingerprint::matches(abc, expected));
    // matches needs an exact length and exact bytes: one byte more, one byte less or one flipped
    // bit in the last byte are all refused.
    Bytes longer = expected;
    longer.push_back(0);
    EXPECT_FALSE(CertificateFingerprint::matches(abc, longer));
    EXPECT_FALSE(CertificateFingerprint::matches(abc, Bytes(expected.begin(), expected.end() - 1)));
    Bytes flipped = expected;
    flipped[31] ^= 1;
    EXPECT_FALSE(CertificateFingerprint::matches(abc, flipped));
}

TEST(ParseUrl, SplitsSchemeHostAndPath) {
    // The user part and port are left out of host, the host keeps its case, and the path is
    // percent-decoded (%2F becomes '/') and holds neither query nor fragment.
    auto url = detail::parseUrl("dozazediz://user@Pair:80/a%2Fb?x=1#f");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "dozazediz");
    EXPECT_EQ(url->host, "Pair");
    EXPECT_EQ(url->path, "/a/b");
    // A truncated escape or a control character makes parsing fail.
    EXPECT_FALSE(detail::parseUrl("dozazediz://pair/a%2"));
    EXPECT_FALSE(detail::parseUrl("dozazediz://pair/\x01"));
    // A single slash after the scheme still parses, but with no host.
    auto noHost = detail::parseUrl("dozazediz:/pair/x");
    ASSERT_TRUE(noHost);
    EXPECT_FALSE(noHost->host);
}

}  // namespace
}  // namespace dz::capture
