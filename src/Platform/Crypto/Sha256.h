#pragma once
// SHA-256, streaming, so large takes can be hashed while they are read or received.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "Platform/Crypto/Bytes.h"
#include "Platform/Crypto/Random.h"

namespace dz::crypto {

using Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    // Returns the digest of everything passed to update() and starts over, so one
    // object can hash several messages in turn.
    Digest finish();

    static Digest hash(const void* data, std::size_t size);
    static Digest hash(const Bytes& bytes);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Hashes a whole file without loading it. Throws std::system_error when the file
// cannot be opened or read.
Digest sha256File(const std::filesystem::path& path);

}  // namespace dz::crypto
