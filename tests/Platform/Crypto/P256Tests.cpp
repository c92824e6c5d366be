/*
 * Generates P-256 keys, signs and verifies with SHA-256, and checks that a key imports from its
 * X9.63 form only when that form is whole and its parts agree.
 */
#include <gtest/gtest.h>

#include "Platform/Crypto/P256.h"

using namespace dz::crypto;

TEST(P256, SignsVerifiesAndRoundTripsTheKey) {
    auto key = P256PrivateKey::generate();
    ASSERT_TRUE(key);
    const auto x963 = key->x963Representation();
    ASSERT_TRUE(x963);
    // 97 bytes: the 0x04 prefix, the 64-byte public point, then the 32-byte private scalar.
    EXPECT_EQ(x963->size(), 97u);
    EXPECT_EQ((*x963)[0], 0x04);
    const Bytes message = {1, 2, 3};
    const auto signature = key->signSHA256(message);
    ASSERT_TRUE(signature);
    EXPECT_TRUE(verifyP256SHA256(*key->publicKeyX963(), message, *signature));
    EXPECT_FALSE(verifyP256SHA256(*key->publicKeyX963(), {1, 2, 4}, *signature));
    auto again = P256PrivateKey::fromX963(*x963);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->x963Representation(), x963);
}

TEST(P256, RefusesAKeyWhosePointIsNotItsOwn) {
    auto a = P256PrivateKey::generate(), b = P256PrivateKey::generate();
    Bytes mixed = *a->publicKeyX963();
    const Bytes other = *b->x963Representation();
    // Joins a's 65-byte public point to b's scalar from byte 65 on, giving a key of the right size
    // whose point does not match its scalar.
    mixed.insert(mixed.end(), other.begin() + 65, other.end());
    EXPECT_FALSE(P256PrivateKey::fromX963(mixed));
    EXPECT_FALSE(P256PrivateKey::fromX963(Bytes(97, 0)));
    EXPECT_FALSE(P256PrivateKey::fromX963(Bytes(96, 4)));
    EXPECT_FALSE(describeCertificate(Bytes{0x30, 0x00}));
}
