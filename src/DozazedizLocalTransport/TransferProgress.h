#pragma once
// How far a resumable transfer has come: one value produced by the phone's uploader and
// by the hub for each incoming transfer, and shown by the pairing window.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "DozazedizCaptureProtocol/ProtocolSchemasTransfer.h"
#include "DozazedizDomain/IDs.h"

namespace dz::transport {

struct TransferProgress {
    domain::TransferID transferID;
    capture::TransferState state = capture::TransferState::created;
    std::uint64_t verifiedBytes = 0;
    std::uint64_t totalBytes = 0;
    std::uint64_t resumedBytes = 0;          // verified when the current attempt started
    std::uint64_t bytesSentThisAttempt = 0;
    std::int64_t completedChunks = 0;
    std::int64_t totalChunks = 0;
    std::int64_t retryCount = 0;             // chunk sends repeated during this attempt
    double throughputBytesPerSecond = 0;

    // verifiedBytes / totalBytes capped at 1; without bytes, 1 once committed and 0 before.
    double fractionCompleted() const;
    std::uint64_t remainingBytes() const;
    // Only while bytes remain, the throughput is positive and the transfer is not committed.
    std::optional<double> estimatedSecondsRemaining() const;

    friend bool operator==(const TransferProgress&, const TransferProgress&) = default;
};

// The sum of the manifest's file lengths; ResumableTransferError::invalidFile when it does
// not fit 64 bits.
std::uint64_t totalByteLength(const capture::TransferManifest& manifest);

// The number of chunk digests of all the manifest's files.
std::int64_t totalChunkCount(const capture::TransferManifest& manifest);

// The entries of all completed-chunk lists of a status.
std::int64_t completedChunkCount(const capture::TransferStatus& status);

// A monotonic clock read for throughput; an empty one means the running loop's clock.
using MonotonicClock = std::function<std::chrono::nanoseconds()>;

// Bytes per second over an elapsed time, the time taken as at least one microsecond.
double throughput(std::uint64_t bytes, std::chrono::nanoseconds elapsed);

}  // namespace dz::transport
