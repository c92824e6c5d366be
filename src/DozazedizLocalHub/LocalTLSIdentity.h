#pragma once
// The hub's TLS identity: a random EC P-256 key and a self-signed X.509 certificate made
// by our own DER encoder, kept in the application's folder ("Dozazediz/LocalHub") so
// that the certificate digest the phone pins stays the same from launch to launch.
//
// Files: "<tag>.key" holds the key in the X9.63 form (04, X, Y, scalar; 97 bytes) and
// "<tag>.der" the certificate; both are written 0600 from their first byte, in a folder
// made 0700. A user without a data folder gets identityUnavailable: the key never goes
// to a shared temporary folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Json/Date.h"
#include "Platform/Net/Tls.h"

namespace dz::localhub {

using Bytes = std::vector<std::uint8_t>;

struct LocalTLSIdentity {
    net::TlsServerIdentity secIdentity;  // what the listener presents to the phone
    Bytes certificateData;               // DER
    Bytes certificateSHA256;

    LocalTLSIdentity(net::TlsServerIdentity secIdentity, Bytes certificateData);
};

class LocalTLSIdentityStore {
public:
    // Derives the file locations ("/" and "\" in the tag become "_"); touches no file.
    explicit LocalTLSIdentityStore(std::string keychainTag);

    // The stored identity when it is usable, else a new one, stored before it is
    // returned. Blocking (key generation and file work): call it off the loop, one call
    // at a time. Throws LocalHubError (identityUnavailable, certificateUnavailable) and
    // the file system's errors from storing.
    LocalTLSIdentity loadOrCreate() const;

    // Absent when the user has no data folder.
    const std::optional<std::filesystem::path>& privateKeyFileURL() const { return privateKeyFileURL_; }
    const std::optional<std::filesystem::path>& certificateFileURL() const { return certificateFileURL_; }

private:
    std::optional<LocalTLSIdentity> loadFromDisk() const;
    void store(const Bytes& privateKeyX963, const Bytes& certificateData) const;

    std::optional<std::filesystem::path> privateKeyFileURL_;
    std::optional<std::filesystem::path> certificateFileURL_;
};

// The DER routines of the certificate, exposed for their tests.
namespace DER {
Bytes length(std::int64_t count);
Bytes tlv(std::uint8_t tag, const Bytes& content);
Bytes oid(const std::vector<std::uint64_t>& components);
Bytes bitString(const Bytes& bytes);
Bytes sequence(const std::vector<Bytes>& elements);
Bytes set(const std::vector<Bytes>& elements);
Bytes utcTime(Date date);
Bytes integer(const Bytes& bigEndian);
}  // namespace DER

// The self-signed certificate for a key, valid from `now` - 300 s for 3,650 days.
// Throws LocalHubError::certificateUnavailable.
Bytes makeSelfSignedCertificate(const Bytes& privateKeyX963, Date now = Date::now());

}  // namespace dz::localhub
