/*
 * Derives a resumable transfer's progress figures from its byte counters, and sums the manifest
 * and status totals that feed those counters. throughput turns a byte count and an elapsed
 * monotonic time into a rate.
 */
#include "DozazedizLocalTransport/TransferProgress.h"

#include <algorithm>

#include "DozazedizLocalTransport/ResumableTransferError.h"

namespace dz::transport {

double TransferProgress::fractionCompleted() const {
    // With nothing to send, a ratio is impossible, so the state decides: an empty transfer shows 1
    // only once committed.
    if (totalBytes == 0) return state == capture::TransferState::committed ? 1.0 : 0.0;
    // Capped at 1 because verified bytes may exceed the total; e.g. 150 of 100 gives 1.0, while 30
    // of 100 gives 0.3.
    return std::min(1.0, static_cast<double>(verifiedBytes) / static_cast<double>(totalBytes));
}

std::uint64_t TransferProgress::remainingBytes() const {
    // Clamps to zero rather than letting the unsigned subtraction wrap when verified bytes exceed
    // the total.
    return verifiedBytes > totalBytes ? 0 : totalBytes - verifiedBytes;
}

std::optional<double> TransferProgress::estimatedSecondsRemaining() const {
    // The negated comparison also rejects a NaN throughput, and the byte check keeps the unsigned
    // subtraction below from wrapping.
    if (verifiedBytes >= totalBytes || !(throughputBytesPerSecond > 0) || state == capture::TransferState::committed)
        return std::nullopt;
    return static_cast<double>(totalBytes - verifiedBytes) / throughputBytesPerSecond;
}

std::uint64_t totalByteLength(const capture::TransferManifest& manifest) {
    std::uint64_t total = 0;
    for (const auto& file : manifest.files)
        if (__builtin_add_overflow(total, file.byteLength, &total)) throw ResumableTransferError::invalidFile();
    return total;
}

std::int64_t totalChunkCount(const capture::TransferManifest& manifest) {
    std::int64_t total = 0;
    for (const auto& file : manifest.files) total += static_cast<std::int64_t>(file.chunkHashes.size());
    return total;
}

std::int64_t completedChunkCount(const capture::TransferStatus& status) {
    std::int64_t total = 0;
    for (const auto& file : status.files) total += static_cast<std::int64_t>(file.completedChunks.size());
    return total;
}

double throughput(std::uint64_t bytes, std::chrono::nanoseconds elapsed) {
    const double seconds = static_cast<double>(elapsed.count()) / 1000000000.0;
    // The one-microsecond floor avoids dividing by zero; e.g. 4096 bytes in 0 ns counts as 4096
    // bytes per 0.000001 s, 4.096e9 bytes per second.
    return static_cast<double>(bytes) / std::max(seconds, 0.000001);
}

}  // namespace dz::transport
