#pragma once
// The one way files of the capture protocol are hashed: a single streaming read gives a
// file's length, its SHA-256 and the SHA-256 of each fixed-size chunk. The phone builds
// a transfer's manifest from it; the Mac verifies received files with it. Also the names
// of a committed transfer's member files.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DozazedizCaptureProtocol/ProtocolSchemasTransfer.h"
#include "DozazedizDomain/IDs.h"
#include "Platform/Loop/Cancellation.h"

namespace dz::transport {

using Bytes = std::vector<std::uint8_t>;

struct FileDigest {
    std::uint64_t byteLength = 0;
    Bytes fullDigest;
    std::vector<Bytes> chunkDigests;  // one per chunk; the last chunk may be shorter
    friend bool operator==(const FileDigest&, const FileDigest&) = default;
};

struct TransferSourceFile {
    capture::TransferFileRole role = capture::TransferFileRole::captureVideo;
    std::string relativeName;  // as it will appear in the manifest
    std::filesystem::path url;  // the local file to read
};

// Called after each chunk with the bytes hashed so far and the byte count expected.
using DigestProgress = std::function<void(std::uint64_t hashed, std::uint64_t expected)>;

struct TransferManifestBuilder {
    // Reads the file once in chunks of `chunkSize` bytes. Throws
    // ResumableTransferError::invalidChunk for a chunk size below 1 (before touching the
    // file), std::filesystem::filesystem_error when the file's size cannot be read,
    // invalidFile when it cannot be opened or its length changes while it is read, a read
    // error as std::system_error, and loop::CancellationError between chunks once
    // `cancellation` is cancelled.
    static FileDigest digestFile(const std::filesystem::path& url, std::int64_t chunkSize,
                                 const DigestProgress& onProgress = {},
                                 const std::optional<loop::CancellationToken>& cancellation = std::nullopt);

    static Bytes hashFile(const std::filesystem::path& url, std::int64_t chunkSize);

    // A validated manifest of the files in the given order, each with a new file
    // identifier, created now. Throws invalidFile for no files, invalidChunk for a chunk
    // size of 0 or above the largest negotiable payload, the digest's errors, and the
    // manifest's own validation error.
    static capture::TransferManifest makeManifest(const domain::ProjectID& projectID,
                                                  const std::optional<domain::CaptureID>& captureID,
                                                  const std::vector<TransferSourceFile>& files,
                                                  const domain::TransferID& transferID, std::uint32_t chunkSize);
};

struct TransferStorageNaming {
    // The member file's name in a committed package: its identifier as upper-case UUID
    // text and an extension by role. The manifest's relative name plays no part.
    static std::string filename(const capture::TransferFile& file);
};

}  // namespace dz::transport
