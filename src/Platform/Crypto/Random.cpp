/*
 * Wraps OpenSSL's generator and constant-time comparison; randomBytes either fills every requested
 * byte or throws, and never returns a partly filled buffer.
 */
#include "Platform/Crypto/Random.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace dz::crypto {

Bytes randomBytes(std::size_t count) {
    Bytes out(count);
    std::size_t done = 0;
    while (done < count) {
        // RAND_bytes takes an int length; larger requests are filled in pieces.
        const std::size_t chunk = std::min<std::size_t>(count - done, INT_MAX);
        if (RAND_bytes(out.data() + done, static_cast<int>(chunk)) != 1)
            throw std::runtime_error("secure random generator failed");
        done += chunk;
    }
    return out;
}

bool constantTimeEqual(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    // With n zero nothing is read, so a and b may then be null, and the call into OpenSSL is
    // skipped.
    if (n == 0) return true;
    return CRYPTO_memcmp(a, b, n) == 0;
}

}  // namespace dz::crypto
