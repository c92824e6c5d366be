#pragma once
// The sending side of a resumable transfer, run by the phone: checks every reply of the
// receiver against the manifest, sends only the chunks the receiver lacks with at most
// four in flight, repeats a failed chunk send a bounded number of times with a growing
// pause, commits, recovers once from a failed commit, and reports progress. It computes
// no digests; the manifest already holds them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>

#include "DozazedizCaptureProtocol/ProtocolSchemasTransfer.h"
#include "DozazedizLocalTransport/TransferProgress.h"
#include "DozazedizLocalTransport/TransferUploadTransport.h"
#include "Platform/Loop/Cancellation.h"
#include "Platform/Loop/MainLoop.h"
#include "Platform/Loop/Task.h"

namespace dz::transport {

using SourceURLs = std::map<crypto::Uuid, std::filesystem::path>;

struct ResumableTransferUploader {
    // Uploads the manifest's files and returns the receiver's committed status. Runs on
    // `loop`; chunk sends run as tasks of their own, at most `maximumInFlight` (1 to 4) at
    // once, each tried at most `maximumChunkAttempts` times. `onProgress` is called on the
    // loop, one report at a time. Cancelling `cancellation` cancels the chunk sends and
    // their pauses; the transfer stays on the receiver, resumable by a later call.
    static loop::Task<capture::TransferStatus> upload(
        loop::MainLoop& loop, capture::TransferManifest manifest, SourceURLs sourceURLs,
        TransferUploadTransport transport, int maximumInFlight, int maximumChunkAttempts,
        std::function<void(const TransferProgress&)> onProgress = {},
        loop::CancellationToken cancellation = loop::CancellationToken(), MonotonicClock clock = {});
};

}  // namespace dz::transport
