#pragma once
// The steps of the uploader below its overall flow, open to its tests: checking the
// sources, working out the missing chunks, the chunk window, one chunk's attempts, reading
// a chunk and folding replies into one running status.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "DozazedizLocalTransport/ResumableTransferUploader.h"

namespace dz::transport::upload {

struct PendingChunk {
    crypto::Uuid fileID;
    std::uint32_t sequence = 0;
    std::uint64_t offset = 0;
    std::int64_t length = 0;
    std::filesystem::path sourceURL;
    friend bool operator==(const PendingChunk&, const PendingChunk&) = default;
};

struct UploadedChunk {
    capture::TransferStatus status;  // validated against the manifest
    std::uint64_t byteCount = 0;
    std::int64_t retries = 0;        // failed attempts before the one that succeeded
};

using OnUploaded = std::function<void(const UploadedChunk&, const capture::TransferStatus&)>;

void validateSources(const capture::TransferManifest& manifest, const SourceURLs& sourceURLs);

// By file in manifest order, then by ascending sequence, skipping completed chunks.
std::vector<PendingChunk> pendingChunks(const capture::TransferManifest& manifest, const SourceURLs& sourceURLs,
                                        const capture::TransferStatus& initialStatus);

// Throws TransferUploadError::invalidStatus with the check's description.
void checkStatus(const capture::TransferStatus& status, const capture::TransferManifest& manifest);

loop::Task<capture::TransferStatus> uploadMissingChunks(loop::MainLoop& loop, const capture::TransferManifest& manifest,
                                                        const SourceURLs& sourceURLs,
                                                        capture::TransferStatus initialStatus,
                                                        const TransferUploadTransport& transport, int maximumInFlight,
                                                        int maximumChunkAttempts, OnUploaded onUploaded,
                                                        loop::CancellationToken cancellation);

loop::Task<UploadedChunk> uploadChunk(loop::MainLoop& loop, PendingChunk chunk,
                                      const capture::TransferManifest& manifest,
                                      const TransferUploadTransport& transport, int maximumAttempts,
                                      loop::CancellationToken cancellation);

std::vector<std::uint8_t> readChunk(const PendingChunk& chunk);

capture::TransferStatus merge(const capture::TransferStatus& running, const capture::TransferStatus& reply,
                              const capture::TransferManifest& manifest);

std::uint64_t verifiedBytes(const std::vector<capture::TransferFileStatus>& files,
                            const capture::TransferManifest& manifest);

}  // namespace dz::transport::upload
