/*
 * Checks the SHA-256 hasher on fixed vectors, on one million 'a' bytes fed in growing chunks or
 * read from a file, its reset after finish(), and its file errors; also the random byte source and
 * the constant-time comparison.
 */
#include "Platform/Crypto/Hex.h"
#include "Platform/Crypto/Random.h"
#include "Platform/Crypto/Sha256.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>

#include "fixtures/TemporaryFolder.h"

namespace {

using dz::crypto::Digest;
using dz::crypto::Sha256;

// Lowercase hex of a digest, the form the expected strings are written in.
std::string hex(const Digest& d) { return dz::crypto::lowercaseHex(d); }

// Expected digest of 1,000,000 'a' bytes, shared by the streaming and file tests.
const char* const kMillionA = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";

}  // namespace

TEST(Sha256, KnownVectors) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : cases) {
        // The pointer-and-length and the Bytes overloads must give the same digest.
        EXPECT_EQ(hex(Sha256::hash(c.input.data(), c.input.size())), c.digest) << c.input;
        EXPECT_EQ(hex(Sha256::hash(dz::crypto::Bytes(c.input.begin(), c.input.end()))), c.digest) << c.input;
    }
}

TEST(Sha256, StreamingInUnevenChunksMatchesOneShot) {
    const std::string million(1000000, 'a');
    Sha256 hasher;
    std::size_t offset = 0;
    std::size_t chunk = 1;
    while (offset < million.size()) {
        const std::size_t n = std::min(chunk, million.size() - offset);
        hasher.update(million.data() + offset, n);
        offset += n;
        // Chunk sizes run 1, 10, 37, 118, 361, 1090 and on; after 398540 bytes the next size,
        // 797158, is cut to the 601460 left.
        chunk = chunk * 3 + 7;  // crosses the 64-byte block boundary at every phase
    }
    EXPECT_EQ(hex(hasher.finish()), kMillionA);

    // finish() starts over: the same object hashes the next message from scratch.
    hasher.update("abc", 3);
    EXPECT_EQ(hex(hasher.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // With nothing fed since the last finish(), the digest is that of the empty message.
    EXPECT_EQ(hex(hasher.finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Sha256, FileLargerThanTheReadBuffer) {
    dz::testing::TemporaryFolder dir;
    const auto file = dir.path() / "take.bin";
    {
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < 1000; ++i) out << std::string(1000, 'a');
    }
    // 1,000,000 bytes: not a multiple of the file reader's buffer size either way
    EXPECT_EQ(hex(dz::crypto::sha256File(file)), kMillionA);

    const auto empty = dir.path() / "empty.bin";
    std::ofstream(empty, std::ios::binary).close();
    EXPECT_EQ(hex(dz::crypto::sha256File(empty)), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Sha256, FileErrorsThrowSystemError) {
    dz::testing::TemporaryFolder dir;
    try {
        dz::crypto::sha256File(dir.path() / "missing");
        FAIL() << "expected an error";
    } catch (const std::system_error& e) {
        // A missing file reports ENOENT through std::system_error rather than yielding a digest.
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
    try {
        dz::crypto::sha256File(dir.path());
        FAIL() << "expected an error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::is_a_directory);
    }
}

TEST(Random, BytesHaveTheRequestedLengthAndDiffer) {
    EXPECT_TRUE(dz::crypto::randomBytes(0).empty());
    std::set<dz::crypto::Bytes> seen;
    for (int i = 0; i < 16; ++i) {
        auto bytes = dz::crypto::randomBytes(32);
        ASSERT_EQ(bytes.size(), 32u);
        seen.insert(bytes);
    }
    // Sixteen distinct 32-byte draws; any repeat would shrink the set.
    EXPECT_EQ(seen.size(), 16u);
}

TEST(Random, ConstantTimeEqual) {
    const std::uint8_t a[] = {1, 2, 3, 4};
    const std::uint8_t b[] = {1, 2, 3, 5};
    EXPECT_TRUE(dz::crypto::constantTimeEqual(a, a, 4));
    // Only the first n bytes are compared: a and b differ at index 3, so n = 3 reports them equal.
    EXPECT_TRUE(dz::crypto::constantTimeEqual(a, b, 3));
    EXPECT_FALSE(dz::crypto::constantTimeEqual(a, b, 4));
    // A zero length compares nothing, so null pointers are accepted.
    EXPECT_TRUE(dz::crypto::constantTimeEqual(nullptr, nullptr, 0));
}
