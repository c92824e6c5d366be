#pragma once
// EC P-256 keys and ECDSA with SHA-256, and what the hub needs to know about an X.509
// certificate. Keys travel in the platform's external representation (ANSI X9.63):
// the uncompressed public point 04 || X || Y (65 bytes) and, for a private key, the
// scalar appended, padded to 32 bytes (97 bytes in all).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Crypto/Bytes.h"

namespace dz::crypto {

class P256PrivateKey {
public:
    // A fresh random key, or nothing when the generator fails.
    static std::optional<P256PrivateKey> generate();
    // Reads the 97-byte form; nothing unless the point lies on the curve and belongs to
    // the scalar.
    static std::optional<P256PrivateKey> fromX963(const Bytes& representation);

    P256PrivateKey(P256PrivateKey&&) noexcept;
    P256PrivateKey& operator=(P256PrivateKey&&) noexcept;
    ~P256PrivateKey();

    // 97 bytes; a secret. Nothing when the key cannot be exported.
    std::optional<Bytes> x963Representation() const;
    // 65 bytes.
    std::optional<Bytes> publicKeyX963() const;
    // The DER ECDSA signature (a SEQUENCE of r and s) over SHA-256 of `message`.
    std::optional<Bytes> signSHA256(const Bytes& message) const;
    // The key as DER that TLS stacks load (a secret).
    std::optional<Bytes> privateKeyDER() const;

private:
    struct Key;
    explicit P256PrivateKey(std::unique_ptr<Key> key);
    std::unique_ptr<Key> key_;
};

// Whether `signature` (DER) is a valid ECDSA SHA-256 signature of `message` by the
// 65-byte public point.
bool verifyP256SHA256(const Bytes& publicKeyX963, const Bytes& message, const Bytes& signature);

// What a DER certificate says about itself, read by the TLS library's own parser.
struct CertificateDescription {
    long version = 0;                  // 3 for an X.509 v3 certificate
    Bytes serialMagnitude;             // big-endian, no leading zero bytes
    bool serialNegative = false;
    std::string issuerCommonName;
    std::string subjectCommonName;
    bool issuerEqualsSubject = false;
    std::int64_t notBeforeUnixSeconds = 0;
    std::int64_t notAfterUnixSeconds = 0;
    std::optional<Bytes> publicKeyX963;  // for an EC P-256 key
    bool selfSignatureVerifies = false;  // signed by its own public key
};

// Nothing when `der` is not exactly one certificate.
std::optional<CertificateDescription> describeCertificate(const Bytes& der);

// The certificate's EC P-256 public key (65 bytes), or nothing.
std::optional<Bytes> certificatePublicKeyX963(const Bytes& der);

}  // namespace dz::crypto
