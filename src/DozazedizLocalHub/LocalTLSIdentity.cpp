/*
 * Builds, stores and reloads the hub's TLS server identity: an EC P-256 key and a self-signed
 * X.509 certificate made with the small DER encoder at the end of the file. LocalTLSIdentityStore
 * turns a tag into two file paths. loadOrCreate first tries loadFromDisk, which accepts the pair
 * only when both files read, the key forms a usable server identity, and its public key matches
 * the certificate's. Otherwise it generates a new key, has makeSelfSignedCertificate sign a
 * certificate for it, and calls store to write both files owner-only before returning the
 * identity.
 */
#include "DozazedizLocalHub/LocalTLSIdentity.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <system_error>

#include "DozazedizCaptureProtocol/ProtocolSchemasPairing.h"
#include "DozazedizLocalHub/LocalHubError.h"
#include "Platform/Crypto/P256.h"
#include "Platform/Crypto/Random.h"
#include "Platform/Files/ApplicationFolders.h"
#include "Platform/Files/Files.h"

namespace dz::localhub {
namespace fs = std::filesystem;
using Kind = LocalHubError::Kind;

namespace {

constexpr std::string_view kCommonName = "Zizovivez Izivi Dav";
constexpr double kNotBeforeLead = 300;            // seconds
constexpr double kValidity = 315360000;           // 3,650 days

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// ecdsa-with-SHA256, without parameters.
Bytes signatureAlgorithm() { return DER::sequence({DER::oid({1, 2, 840, 10045, 4, 3, 2})}); }

Bytes commonNameRDN() {
    const Bytes name(kCommonName.begin(), kCommonName.end());
    return DER::sequence({DER::set({DER::sequence({DER::oid({2, 5, 4, 3}), DER::tlv(0x0C, name)})})});
}

// SubjectPublicKeyInfo for an EC key on P-256 (id-ecPublicKey with the prime256v1 curve as
// parameter), with the public point placed in a BIT STRING.
Bytes subjectPublicKeyInfo(const Bytes& point) {
    return DER::sequence({DER::sequence({DER::oid({1, 2, 840, 10045, 2, 1}), DER::oid({1, 2, 840, 10045, 3, 1, 7})}),
                          DER::bitString(point)});
}

// Sets the exact mode whatever the creating call left, and turns a failed chmod into a
// system_error that carries errno and the path.
void restrictPermissions(const fs::path& path, mode_t mode) {
    if (::chmod(path.c_str(), mode) != 0) throw std::system_error(errno, std::generic_category(), path.string());
}

// Makes the folder (0700 from the start when it is new) and holds it to 0700.
void makePrivateFolder(const fs::path& folder) {
    // Only the parents are made here, with default permissions, so that the mkdir below can create
    // the last folder itself with mode 0700.
    fs::create_directories(folder.parent_path());
    // EEXIST is tolerated, so an existing folder passes and is then tightened to 0700 by the
    // chmod.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), folder.string());
    restrictPermissions(folder, 0700);
}

// Pairs the key's DER with the certificate and asks the TLS layer whether the pair can serve.
// Empty when the key will not export or the pair is refused.
std::optional<net::TlsServerIdentity> formIdentity(const crypto::P256PrivateKey& key, const Bytes& certificate) {
    auto keyDER = key.privateKeyDER();
    if (!keyDER) return std::nullopt;
    net::TlsServerIdentity identity{certificate, std::move(*keyDER)};
    if (!net::isUsableTlsServerIdentity(identity)) return std::nullopt;
    return identity;
}

}  // namespace

// this->certificateData is needed because the parameter has already been moved from; the digest
// depends on certificateData being declared before certificateSHA256.
LocalTLSIdentity::LocalTLSIdentity(net::TlsServerIdentity secIdentity, Bytes certificateData)
    : secIdentity(std::move(secIdentity)),
      certificateData(std::move(certificateData)),
      certificateSHA256(capture::CertificateFingerprint::sha256(this->certificateData)) {}

// With no user data folder both paths stay empty, and every loadOrCreate then throws
// identityUnavailable.
LocalTLSIdentityStore::LocalTLSIdentityStore(std::string keychainTag) {
    for (char& c : keychainTag)
        if (c == '/' || c == '\\') c = '_';
    const auto support = files::userApplicationSupportDirectory();
    if (!support) return;
    const fs::path folder = *support / std::string(files::kApplicationFolderName) / "LocalHub";
    privateKeyFileURL_ = folder / (keychainTag + ".key");
    certificateFileURL_ = folder / (keychainTag + ".der");
}

LocalTLSIdentity LocalTLSIdentityStore::loadOrCreate() const {
    if (!privateKeyFileURL_ || !certificateFileURL_) throw LocalHubError(Kind::identityUnavailable);
    // Any failed load, including a mismatched or unreadable pair, falls through to a fresh key
    // whose files replace the old ones, so the pinned digest changes.
    if (auto stored = loadFromDisk()) return std::move(*stored);
    auto key = crypto::P256PrivateKey::generate();
    if (!key) throw LocalHubError(Kind::identityUnavailable);
    auto representation = key->x963Representation();
    if (!representation) throw LocalHubError(Kind::identityUnavailable);
    Bytes certificate = makeSelfSignedCertificate(*representation);
    auto identity = formIdentity(*key, certificate);
    // The identity is formed before anything is written, so a pair the TLS layer refuses never
    // reaches disk.
    if (!identity) throw LocalHubError(Kind::certificateUnavailable);
    store(*representation, certificate);
    return LocalTLSIdentity(std::move(*identity), std::move(certificate));
}

std::optional<LocalTLSIdentity> LocalTLSIdentityStore::loadFromDisk() const {
    try {
        // Both paths are dereferenced unchecked; loadOrCreate has already checked them. Read
        // errors for missing files land in the catch below.
        const Bytes keyBytes = files::readFileBytes(*privateKeyFileURL_);
        Bytes certificate = files::readFileBytes(*certificateFileURL_);
        auto key = crypto::P256PrivateKey::fromX963(keyBytes);
        if (!key) return std::nullopt;
        auto identity = formIdentity(*key, certificate);
        if (!identity) return std::nullopt;
        // The key must be the certificate's own; a stray pair makes a new identity.
        const auto ours = key->publicKeyX963();
        const auto theirs = crypto::certificatePublicKeyX963(certificate);
        if (!ours || !theirs || *ours != *theirs) return std::nullopt;
        return LocalTLSIdentity(std::move(*identity), std::move(certificate));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The key file is written first. The second makePrivateFolder call finds the same folder and only
// re-applies 0700.
void LocalTLSIdentityStore::store(const Bytes& privateKeyX963, const Bytes& certificateData) const {
    makePrivateFolder(privateKeyFileURL_->parent_path());
    files::writeFileAtomically(*privateKeyFileURL_, privateKeyX963, 0600);
    // Re-applies 0600 in case the file already existed with wider permissions.
    restrictPermissions(*privateKeyFileURL_, 0600);
    makePrivateFolder(certificateFileURL_->parent_path());
    files::writeFileAtomically(*certificateFileURL_, certificateData, 0600);
    restrictPermissions(*certificateFileURL_, 0600);
}

Bytes makeSelfSignedCertificate(const Bytes& privateKeyX963, Date now) {
    auto key = crypto::P256PrivateKey::fromX963(privateKeyX963);
    if (!key) throw LocalHubError(Kind::certificateUnavailable);
    auto point = key->publicKeyX963();
    if (!point) throw LocalHubError(Kind::certificateUnavailable);
    const Date notBefore = now.adding(-kNotBeforeLead);
    const Date notAfter = notBefore.adding(kValidity);
    // Sixteen random bytes. Clearing the top bit keeps the DER INTEGER positive without a sign
    // pad, and an all-zero draw becomes 00…01, so the serial is never zero.
    Bytes serial = crypto::randomBytes(16);
    serial[0] &= 0x7F;
    bool allZero = true;
    for (auto b : serial) allZero = allZero && b == 0;
    if (allZero) serial.back() = 0x01;
    const Bytes name = commonNameRDN();
    // TBSCertificate fields in X.509 order: explicit [0] version 2 (v3), serial, signature
    // algorithm, issuer, validity, subject (the same name), and the key.
    const Bytes tbs = DER::sequence({
        DER::tlv(0xA0, DER::integer({0x02})),
        DER::integer(serial),
        signatureAlgorithm(),
        name,
        DER::sequence({DER::utcTime(notBefore), DER::utcTime(notAfter)}),
        name,
        subjectPublicKeyInfo(*point),
    });
    // The signature covers the exact DER bytes of tbs, which are then embedded unchanged in the
    // outer sequence.
    auto signature = key->signSHA256(tbs);
    if (!signature) throw LocalHubError(Kind::certificateUnavailable);
    return DER::sequence({tbs, signatureAlgorithm(), DER::bitString(*signature)});
}

namespace DER {

// DER length: a negative count gives no bytes, below 128 one byte (5 → 05), otherwise 0x80 plus
// the number of big-endian digits (300 → 82 01 2C).
Bytes length(std::int64_t count) {
    if (count < 0) return {};
    if (count < 128) return {static_cast<std::uint8_t>(count)};
    Bytes digits;
    for (auto n = static_cast<std::uint64_t>(count); n > 0; n >>= 8)
        digits.insert(digits.begin(), static_cast<std::uint8_t>(n & 0xFF));
    digits.insert(digits.begin(), static_cast<std::uint8_t>(0x80 + digits.size()));
    return digits;
}

Bytes tlv(std::uint8_t tag, const Bytes& content) {
    Bytes out{tag};
    append(out, length(static_cast<std::int64_t>(content.size())));
    append(out, content);
    return out;
}

Bytes oid(const std::vector<std::uint64_t>& components) {
    if (components.size() < 2) return {};
    // The first two arcs share one byte: {1, 2} → 40·1 + 2 = 42 (0x2A).
    Bytes content{static_cast<std::uint8_t>(40 * components[0] + components[1])};
    for (std::size_t i = 2; i < components.size(); ++i) {
        Bytes groups;
        std::uint64_t n = components[i];
        groups.insert(groups.begin(), static_cast<std::uint8_t>(n & 0x7F));
        // Each later arc becomes base-128 digits, most significant first, with bit 7 set on all
        // but the last: 840 → 86 48.
        for (n >>= 7; n > 0; n >>= 7) groups.insert(groups.begin(), static_cast<std::uint8_t>(0x80 | (n & 0x7F)));
        append(content, groups);
    }
    return tlv(0x06, content);
}

// The leading 0x00 is the count of unused bits, which is always zero here because whole bytes are
// encoded.
Bytes bitString(const Bytes& bytes) {
    Bytes content{0x00};
    append(content, bytes);
    return tlv(0x03, content);
}

// SEQUENCE (0x30) and SET (0x31) encode their elements in the order given, with no sorting.
Bytes sequence(const std::vector<Bytes>& elements) {
    Bytes content;
    for (const auto& e : elements) append(content, e);
    return tlv(0x30, content);
}

Bytes set(const std::vector<Bytes>& elements) {
    Bytes content;
    for (const auto& e : elements) append(content, e);
    return tlv(0x31, content);
}

// Fractional seconds are floored. Because UTCTime uses a two-digit year, the result reads as
// YYMMDDHHMMSSZ in UTC, 13 characters that fit the 16-byte buffer.
Bytes utcTime(Date date) {
    const auto seconds = static_cast<std::time_t>(std::floor(date.unixSeconds()));
    struct tm parts {};
    gmtime_r(&seconds, &parts);
    char text[16] = {};
    std::strftime(text, sizeof text, "%y%m%d%H%M%SZ", &parts);
    const std::string s(text);
    return tlv(0x17, Bytes(s.begin(), s.end()));
}

Bytes integer(const Bytes& bigEndian) {
    std::size_t start = 0;
    while (bigEndian.size() - start >= 2 && bigEndian[start] == 0x00) ++start;
    Bytes content(bigEndian.begin() + static_cast<std::ptrdiff_t>(start), bigEndian.end());
    if (!content.empty() && (content[0] & 0x80) != 0) content.insert(content.begin(), 0x00);
    return tlv(0x02, content);
}

}  // namespace DER
}  // namespace dz::localhub
