/*
 * Checks the DER encoding helpers and LocalTLSIdentityStore. The store keeps its key and
 * certificate under Dozazediz/LocalHub in the overridden data folder, with owner-only permissions.
 * Its self-signed certificate decodes with the expected fields, and reloading returns the stored
 * identity unless one of the two parts is foreign or missing. Each store test installs
 * ApplicationSupportOverride first, so nothing touches the real data folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "DozazedizCaptureProtocol/ProtocolSchemasPairing.h"
#include "DozazedizLocalHub/LocalHubError.h"
#include "DozazedizLocalHub/LocalTLSIdentity.h"
#include "HubTestSupport.h"
#include "Platform/Crypto/P256.h"
#include "Platform/Files/Files.h"

using namespace dz;
using namespace dz::localhub;
using dz::localhub::testing::ApplicationSupportOverride;

namespace {

// Masking with 0777 keeps only the permission bits. If stat fails, a test failure is recorded and
// the zeroed struct yields 0.
int modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return static_cast<int>(info.st_mode & 0777);
}

// Each int is narrowed to a byte, so a value above 255 would wrap.
Bytes hex(std::initializer_list<int> bytes) {
    Bytes out;
    for (int b : bytes) out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

}  // namespace

TEST(DER, EncodesLengthsIdentifiersAndIntegers) {
    // Lengths up to 127 take one byte. Longer lengths take 0x80 plus a byte count, then big-endian
    // bytes: 128 → 81 80, and 256 → 82 01 00. A negative length yields nothing.
    EXPECT_EQ(DER::length(127), hex({0x7F}));
    EXPECT_EQ(DER::length(128), hex({0x81, 0x80}));
    EXPECT_EQ(DER::length(256), hex({0x82, 0x01, 0x00}));
    EXPECT_EQ(DER::length(65536), hex({0x83, 0x01, 0x00, 0x00}));
    EXPECT_EQ(DER::length(-1), Bytes{});
    // The first two arcs combine as 40·1+2 = 42 = 0x2A, and 840 becomes base-128 bytes 0x86 0x48.
    // A single arc is refused and yields nothing.
    EXPECT_EQ(DER::oid({1, 2, 840, 10045, 4, 3, 2}), hex({0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02}));
    EXPECT_EQ(DER::oid({1}), Bytes{});
    // Leading zero bytes are stripped, but one is kept when the next byte has its high bit set, so
    // the value stays positive. For example, 00 00 80 becomes 00 80, and 00 01 becomes 01.
    EXPECT_EQ(DER::integer(hex({0x00, 0x00, 0x80})), hex({0x02, 0x02, 0x00, 0x80}));
    EXPECT_EQ(DER::integer(hex({0x00, 0x01})), hex({0x02, 0x01, 0x01}));
    // The leading 0x00 counts the unused bits in the last byte.
    EXPECT_EQ(DER::bitString(hex({0xAB})), hex({0x03, 0x02, 0x00, 0xAB}));
    const auto utc = DER::utcTime(Date::fromUnixSeconds(1'800'000'000));  // 2027-01-15T08:00:00Z
    // The first two bytes are the tag and length, so they are skipped before the time text.
    EXPECT_EQ(std::string(utc.begin() + 2, utc.end()), "270115080000Z");
}

TEST(LocalTLSIdentityStore, CreatesAPrivateIdentityAndLoadsItAgain) {
    ApplicationSupportOverride support;
    LocalTLSIdentityStore store("bty.nfhclkkpg.zedkxxqg.okcefzff.c8");
    const LocalTLSIdentity first = store.loadOrCreate();
    const auto folder = store.privateKeyFileURL()->parent_path();
    EXPECT_EQ(folder, support.folder.path() / "Dozazediz" / "LocalHub");
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(*store.privateKeyFileURL()), 0600);
    EXPECT_EQ(modeOf(*store.certificateFileURL()), 0600);
    // 97 bytes is the X9.63 form of a P-256 private key: 0x04, X and Y of 32 bytes each, then the
    // 32-byte scalar.
    EXPECT_EQ(files::readFileBytes(*store.privateKeyFileURL()).size(), 97u);
    EXPECT_EQ(first.certificateSHA256, capture::CertificateFingerprint::sha256(first.certificateData));

    const auto cert = crypto::describeCertificate(first.certificateData);
    ASSERT_TRUE(cert);
    EXPECT_EQ(cert->version, 3);
    EXPECT_EQ(cert->issuerCommonName, "Zizovivez Izivi Dav");
    EXPECT_EQ(cert->subjectCommonName, "Zizovivez Izivi Dav");
    EXPECT_TRUE(cert->issuerEqualsSubject);
    // The validity spans 3650 days exactly.
    EXPECT_EQ(cert->notAfterUnixSeconds - cert->notBeforeUnixSeconds, 3650LL * 86400);
    EXPECT_LE(cert->serialMagnitude.size(), 16u);
    EXPECT_FALSE(cert->serialNegative);
    EXPECT_TRUE(cert->selfSignatureVerifies);

    EXPECT_EQ(store.loadOrCreate().certificateSHA256, first.certificateSHA256) << "reloaded, not remade";
}

TEST(LocalTLSIdentityStore, KeepsAKeyWhoseScalarStartsWithZero) {
    ApplicationSupportOverride support;
    // Slashes and backslashes in the tag become underscores in both file names.
    LocalTLSIdentityStore store("a/b\\c");
    EXPECT_EQ(store.privateKeyFileURL()->filename(), "a_b_c.key");
    EXPECT_EQ(store.certificateFileURL()->filename(), "a_b_c.der");
    // Look for a key whose scalar's first byte is zero (1 in 256).
    std::optional<Bytes> representation;
    // Byte 65 is the first byte of the scalar, after 1+32+32. The chance that 4096 tries all miss
    // is about (255/256)^4096 ≈ e^-16.
    for (int i = 0; i < 4096 && !representation; ++i) {
        auto key = crypto::P256PrivateKey::generate();
        auto bytes = key->x963Representation();
        if (bytes && (*bytes)[65] == 0) representation = bytes;
    }
    ASSERT_TRUE(representation);
    // The key and certificate are written by hand in place of the store. Both loads must return
    // this certificate, so a scalar with a leading zero byte still counts as matching.
    const Bytes certificate = makeSelfSignedCertificate(*representation);
    std::filesystem::create_directories(store.privateKeyFileURL()->parent_path());
    files::writeFileAtomically(*store.privateKeyFileURL(), *representation, 0600);
    files::writeFileAtomically(*store.certificateFileURL(), certificate, 0600);
    EXPECT_EQ(store.loadOrCreate().certificateData, certificate);
    EXPECT_EQ(store.loadOrCreate().certificateData, certificate);
}

TEST(LocalTLSIdentityStore, AForeignOrMissingPartMakesANewIdentity) {
    ApplicationSupportOverride support;
    LocalTLSIdentityStore store("tag");
    const auto first = store.loadOrCreate();
    // A key that belongs to another certificate.
    auto other = crypto::P256PrivateKey::generate();
    // Only the key is replaced, so it no longer matches the stored certificate and the next load
    // makes a new identity. That identity then stays stable until its certificate file is removed.
    files::writeFileAtomically(*store.privateKeyFileURL(), *other->x963Representation(), 0600);
    const auto second = store.loadOrCreate();
    EXPECT_NE(second.certificateSHA256, first.certificateSHA256);
    EXPECT_EQ(store.loadOrCreate().certificateSHA256, second.certificateSHA256);
    std::filesystem::remove(*store.certificateFileURL());
    EXPECT_NE(store.loadOrCreate().certificateSHA256, second.certificateSHA256);
}

