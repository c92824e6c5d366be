/*
 * Handles ECDSA keys on the P-256 curve through OpenSSL's EVP interface, moving keys in and out as
 * X9.63 bytes: a 65-byte uncompressed point, 0x04 then X then Y, followed by the 32-byte private
 * scalar for a private key. Keys built from bytes go through keyFromParts, which rejects parts
 * that do not fit together; keys read back go through publicPoint, which accepts only P-256 keys
 * with an uncompressed point. Signing and verifying hash the message with SHA-256, and the
 * certificate helpers parse exactly one DER certificate to report its fields and public point.
 * unique_ptr deleters free each OpenSSL object on every return.
 */
#include "Platform/Crypto/P256.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include <ctime>
#include <utility>

namespace dz::crypto {
namespace {

constexpr std::size_t kCoordinateLength = 32;
constexpr std::size_t kPointLength = 1 + 2 * kCoordinateLength;
constexpr const char* kCurveName = "prime256v1";

struct PkeyDeleter {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct BnDeleter {
    // Clears the number's memory before freeing it, since it may hold a private scalar.
    void operator()(BIGNUM* p) const { BN_clear_free(p); }
};
struct ParamBldDeleter {
    void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
};
struct ParamDeleter {
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct X509Deleter {
    void operator()(X509* p) const { X509_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

bool isP256(EVP_PKEY* pkey) {
    // Checked by group name, so EC keys on other curves are refused.
    if (pkey == nullptr || EVP_PKEY_get_base_id(pkey) != EVP_PKEY_EC) return false;
    char group[64] = {};
    std::size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(pkey, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) != 1)
        return false;
    return std::string(group, length) == kCurveName;
}

std::optional<Bytes> publicPoint(EVP_PKEY* pkey) {
    if (!isP256(pkey)) return std::nullopt;
    Bytes point(kPointLength);
    std::size_t length = 0;
    // Anything but exactly 65 bytes starting with 0x04 is refused, a 33-byte compressed point
    // among others.
    if (EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &length) != 1 ||
        length != kPointLength || point[0] != 0x04)
        return std::nullopt;
    return point;
}

// An EC key from its parts; `scalar` is empty for a public key.
Pkey keyFromParts(const std::uint8_t* point, const std::uint8_t* scalar) {
    std::unique_ptr<OSSL_PARAM_BLD, ParamBldDeleter> builder(OSSL_PARAM_BLD_new());
    if (!builder) return nullptr;
    Bn secret;
    if (OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, kCurveName, 0) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point, kPointLength) != 1)
        return nullptr;
    if (scalar != nullptr) {
        // The scalar's 32 big-endian bytes go into a secure-heap number, wiped when it is freed.
        secret.reset(BN_secure_new());
        if (!secret || BN_bin2bn(scalar, static_cast<int>(kCoordinateLength), secret.get()) == nullptr ||
            OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, secret.get()) != 1)
            return nullptr;
    }
    std::unique_ptr<OSSL_PARAM, ParamDeleter> params(OSSL_PARAM_BLD_to_param(builder.get()));
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return nullptr;
    EVP_PKEY* raw = nullptr;
    // The keypair selection imports both parts; otherwise only the public point.
    const int selection = scalar != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY;
    if (EVP_PKEY_fromdata(ctx.get(), &raw, selection, params.get()) != 1) return nullptr;
    Pkey key(raw);
    // The parts must agree: a point on the curve that the scalar generates.
    PkeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!check) return nullptr;
    const int ok = scalar != nullptr ? EVP_PKEY_pairwise_check(check.get()) : EVP_PKEY_public_check(check.get());
    if (ok != 1) return nullptr;
    return key;
}

}  // namespace

struct P256PrivateKey::Key {
    Pkey pkey;
};

P256PrivateKey::P256PrivateKey(std::unique_ptr<Key> key) : key_(std::move(key)) {}
P256PrivateKey::P256PrivateKey(P256PrivateKey&&) noexcept = default;
P256PrivateKey& P256PrivateKey::operator=(P256PrivateKey&&) noexcept = default;
P256PrivateKey::~P256PrivateKey() = default;

std::optional<P256PrivateKey> P256PrivateKey::generate() {
    Pkey pkey(EVP_EC_gen(kCurveName));
    if (!pkey) return std::nullopt;
    auto key = std::make_unique<Key>();
    key->pkey = std::move(pkey);
    return P256PrivateKey(std::move(key));
}

std::optional<P256PrivateKey> P256PrivateKey::fromX963(const Bytes& representation) {
    // Example: 97 bytes, the first 65 the point and the last 32 the scalar; any other length, or a
    // first byte other than 0x04, fails.
    if (representation.size() != kPointLength + kCoordinateLength || representation[0] != 0x04) return std::nullopt;
    Pkey pkey = keyFromParts(representation.data(), representation.data() + kPointLength);
    if (!pkey) return std::nullopt;
    auto key = std::make_unique<Key>();
    key->pkey = std::move(pkey);
    return P256PrivateKey(std::move(key));
}

std::optional<Bytes> P256PrivateKey::publicKeyX963() const { return publicPoint(key_->pkey.get()); }

std::optional<Bytes> P256PrivateKey::x963Representation() const {
    auto point = publicPoint(key_->pkey.get());
    if (!point) return std::nullopt;
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key_->pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw) != 1) return std::nullopt;
    // From here scalar owns the number and clears it on every return.
    Bn scalar(raw);
    Bytes out = std::move(*point);
    out.resize(kPointLength + kCoordinateLength);
    // A scalar with leading zero bytes is still written as 32 bytes.
    if (BN_bn2binpad(scalar.get(), out.data() + kPointLength, static_cast<int>(kCoordinateLength)) !=
        static_cast<int>(kCoordinateLength))
        return std::nullopt;
    return out;
}

std::optional<Bytes> P256PrivateKey::signSHA256(const Bytes& message) const {
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_->pkey.get()) != 1)
        return std::nullopt;
    std::size_t length = 0;
    // This first call only asks for the buffer size and the second signs; the DER signature can
    // come out shorter, hence the resize.
    if (EVP_DigestSign(ctx.get(), nullptr, &length, message.data(), message.size()) != 1) return std::nullopt;
    Bytes signature(length);
    if (EVP_DigestSign(ctx.get(), signature.data(), &length, message.data(), message.size()) != 1)
        return std::nullopt;
    signature.resize(length);
    return signature;
}

std::optional<Bytes> P256PrivateKey::privateKeyDER() const {
    // With a null output this only measures; the second call writes and advances out past the
    // written bytes.
    const int length = i2d_PrivateKey(key_->pkey.get(), nullptr);
    if (length <= 0) return std::nullopt;
    Bytes der(static_cast<std::size_t>(length));
    unsigned char* out = der.data();
    if (i2d_PrivateKey(key_->pkey.get(), &out) != length) return std::nullopt;
    return der;
}

bool verifyP256SHA256(const Bytes& publicKeyX963, const Bytes& message, const Bytes& signature) {
    // Only 65-byte points are accepted; keyFromParts also checks that the point lies on the curve.
    if (publicKeyX963.size() != kPointLength) return false;
    Pkey key = keyFromParts(publicKeyX963.data(), nullptr);
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return false;
    // Any result but 1, a mismatch or an error alike, counts as not verified.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

namespace {

std::unique_ptr<X509, X509Deleter> parseCertificate(const Bytes& der) {
    if (der.empty()) return nullptr;
    const unsigned char* in = der.data();
    std::unique_ptr<X509, X509Deleter> certificate(d2i_X509(nullptr, &in, static_cast<long>(der.size())));
    // Trailing bytes mean this is not one certificate.
    if (!certificate || in != der.data() + der.size()) return nullptr;
    return certificate;
}

std::string commonName(const X509_NAME* name) {
    // Only the first common-name entry is used; empty when none exists or it cannot be converted
    // to UTF-8.
    const int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (index < 0) return {};
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, data);
    if (length < 0) return {};
    std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return text;
}

std::int64_t unixSeconds(const ASN1_TIME* time) {
    struct tm parts {};
    // Unreadable times become 0; timegm reads the broken-down time as UTC.
    if (ASN1_TIME_to_tm(time, &parts) != 1) return 0;
    return static_cast<std::int64_t>(timegm(&parts));
}

}  // namespace

std::optional<CertificateDescription> describeCertificate(const Bytes& der) {
    auto certificate = parseCertificate(der);
    if (!certificate) return std::nullopt;
    CertificateDescription d;
    // X.509 stores the version counted from zero, so a v3 certificate's value 2 becomes 3.
    d.version = X509_get_version(certificate.get()) + 1;
    const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate.get());
    Bn serialNumber(ASN1_INTEGER_to_BN(serial, nullptr));
    if (serialNumber) {
        // Big-endian magnitude with the sign kept apart; a zero serial gives an empty vector.
        d.serialMagnitude.resize(static_cast<std::size_t>(BN_num_bytes(serialNumber.get())));
        BN_bn2bin(serialNumber.get(), d.serialMagnitude.data());
        d.serialNegative = BN_is_negative(serialNumber.get()) != 0;
    }
    const X509_NAME* issuer = X509_get_issuer_name(certificate.get());
    const X509_NAME* subject = X509_get_subject_name(certificate.get());
    d.issuerCommonName = commonName(issuer);
    d.subjectCommonName = commonName(subject);
    // Compares the whole names, not just their common names.
    d.issuerEqualsSubject = X509_NAME_cmp(issuer, subject) == 0;
    d.notBeforeUnixSeconds = unixSeconds(X509_get0_notBefore(certificate.get()));
    d.notAfterUnixSeconds = unixSeconds(X509_get0_notAfter(certificate.get()));
    EVP_PKEY* key = X509_get0_pubkey(certificate.get());
    // None when the key is not an uncompressed P-256 point; the other fields are filled all the
    // same.
    d.publicKeyX963 = publicPoint(key);
    // Checks the certificate's signature against its own public key, so true only for a
    // self-signed certificate that verifies.
    d.selfSignatureVerifies = key != nullptr && X509_verify(certificate.get(), key) == 1;
    return d;
}

std::optional<Bytes> certificatePublicKeyX963(const Bytes& der) {
    auto certificate = parseCertificate(der);
    if (!certificate) return std::nullopt;
    // The same acceptance as publicPoint: none for any other key type.
    return publicPoint(X509_get0_pubkey(certificate.get()));
}

}  // namespace dz::crypto
