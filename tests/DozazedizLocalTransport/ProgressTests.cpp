/*
 * Checks the readings TransferProgress derives from its verified bytes, total bytes, throughput
 * and state, and two free helpers: totalByteLength, which sums a manifest's file lengths, and
 * throughput, which gives bytes per second. Every expectation compares exact values, so each
 * expected double must match the computed one bit for bit.
 */
#include <gtest/gtest.h>

#include <limits>

#include "DozazedizLocalTransport/ResumableTransferError.h"
#include "DozazedizLocalTransport/TransferProgress.h"

using namespace dz::transport;
using dz::capture::TransferState;

namespace {

// Sets only the four fields the derived readings use; state defaults to receiving, so only the
// committed cases name it.
TransferProgress progress(std::uint64_t verified, std::uint64_t total, double speed,
                          TransferState state = TransferState::receiving) {
    TransferProgress p;
    p.state = state;
    p.verifiedBytes = verified;
    p.totalBytes = total;
    p.throughputBytesPerSecond = speed;
    return p;
}

}  // namespace

TEST(TransferProgress, DerivedReadings) {
    struct Case {
        const char* what;
        TransferProgress p;
        double fraction;
        std::uint64_t remaining;
        std::optional<double> seconds;
    };
    // Each row gives the expected fraction, remaining bytes and seconds left. For example, in
    // "half way" 5,000,000 of 10,000,000 is 0.5, which leaves 5,000,000 bytes; at 1,000,000 B/s
    // that is 5.0 seconds. A zero total reads 1.0 only once committed. Verified bytes above the
    // total clamp to 1.0 with nothing remaining. Zero or negative throughput, or a committed
    // state, gives no estimate.
    const std::vector<Case> cases = {
        {"half way", progress(5000000, 10000000, 1000000.0), 0.5, 5000000, 5.0},
        {"nothing to send, committed", progress(0, 0, 10, TransferState::committed), 1.0, 0, std::nullopt},
        {"nothing to send, receiving", progress(0, 0, 10), 0.0, 0, std::nullopt},
        {"more verified than total", progress(12, 10, 10), 1.0, 0, std::nullopt},
        {"no throughput yet", progress(1, 10, 0), 0.1, 9, std::nullopt},
        {"negative throughput", progress(1, 10, -5), 0.1, 9, std::nullopt},
        {"committed with bytes left", progress(4, 10, 10, TransferState::committed), 0.4, 6, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.p.fractionCompleted(), c.fraction) << c.what;
        EXPECT_EQ(c.p.remainingBytes(), c.remaining) << c.what;
        EXPECT_EQ(c.p.estimatedSecondsRemaining(), c.seconds) << c.what;
    }
    // Equality also compares throughput, so two values that differ only in speed are unequal.
    EXPECT_NE(progress(1, 10, 2.0), progress(1, 10, 2.5));
}

TEST(TransferProgress, TotalLengthFailsInsteadOfOverflowing) {
    dz::capture::TransferManifest m;
    // An empty manifest sums to zero.
    EXPECT_EQ(totalByteLength(m), 0u);
    m.files.resize(2);
    m.files[0].byteLength = std::numeric_limits<std::uint64_t>::max() - 5;
    m.files[1].byteLength = 5;
    // (max − 5) + 5 lands exactly on the maximum and is accepted. One byte more would wrap, so it
    // must throw instead.
    EXPECT_EQ(totalByteLength(m), std::numeric_limits<std::uint64_t>::max());
    m.files[1].byteLength = 6;
    EXPECT_THROW(totalByteLength(m), ResumableTransferError);
}

TEST(TransferProgress, ThroughputNeverDividesByZero) {
    EXPECT_EQ(throughput(0, std::chrono::nanoseconds(0)), 0.0);
    // A zero duration is expected to count as one microsecond: 10 bytes over 0.000001 s. Zero
    // bytes over zero time stays 0. 3,000,000 bytes over 2 s gives 1,500,000.
    EXPECT_EQ(throughput(10, std::chrono::nanoseconds(0)), 10.0 / 0.000001);
    EXPECT_EQ(throughput(3000000, std::chrono::seconds(2)), 1500000.0);
}
