/*
 * Streams SHA-256 through an OpenSSL digest context that each Sha256 owns inside a State. update
 * feeds bytes in, and finish takes the digest and reinitialises the same context; hash and
 * sha256File are both built on that pair. A moved-from object rebuilds its State on first use.
 */
#include "Platform/Crypto/Sha256.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace dz::crypto {

struct Sha256::State {
    EVP_MD_CTX* ctx = nullptr;

    // Throws rather than keep a null context, so every live State holds one that is ready for
    // SHA-256.
    State() {
        ctx = EVP_MD_CTX_new();
        if (!ctx) throw std::bad_alloc();
        reset();
    }
    ~State() { EVP_MD_CTX_free(ctx); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void reset() {
        if (EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 unavailable");
    }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const void* data, std::size_t size) {
    if (size == 0) return;
    if (!state_) state_ = std::make_unique<State>();  // a moved-from hasher starts afresh
    if (EVP_DigestUpdate(state_->ctx, data, size) != 1) throw std::runtime_error("SHA-256 update failed");
}

Digest Sha256::finish() {
    if (!state_) state_ = std::make_unique<State>();
    Digest digest{};
    unsigned int length = 0;
    // A length other than 32 would leave the digest partly unwritten, so it is treated as a
    // failure.
    if (EVP_DigestFinal_ex(state_->ctx, digest.data(), &length) != 1 || length != digest.size())
        throw std::runtime_error("SHA-256 finish failed");
    // Reinitialising here is what lets finish be called again for a new message. On a moved-from
    // hasher, finish yields the digest of empty input.
    state_->reset();
    return digest;
}

Digest Sha256::hash(const void* data, std::size_t size) {
    Sha256 h;
    h.update(data, size);
    return h.finish();
}

Digest Sha256::hash(const Bytes& bytes) { return hash(bytes.data(), bytes.size()); }

Digest sha256File(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
    // Closes the descriptor on every exit, the throws below included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    Sha256 hasher;
    std::vector<std::uint8_t> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            // A read interrupted by a signal is retried rather than reported.
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "cannot read " + path.string());
        }
        if (n == 0) break;
        hasher.update(buffer.data(), static_cast<std::size_t>(n));
    }
    return hasher.finish();
}

}  // namespace dz::crypto
