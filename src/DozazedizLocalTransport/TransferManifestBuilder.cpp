/*
 * Streams a file once, feeding each read into a whole-file SHA-256 and a per-chunk SHA-256, to get
 * the length and digests that a manifest carries. makeManifest runs this for each source file in
 * turn. filename names committed member files by identifier and role. ResumableTransferError's
 * constructor is here as well: its user-facing message is fixed per kind, and only journal
 * failures add the detail.
 */
#include "DozazedizLocalTransport/TransferManifestBuilder.h"

#include <system_error>

#include "DozazedizCaptureProtocol/ProtocolConstants.h"
#include "DozazedizLocalTransport/ResumableTransferError.h"
#include "Platform/Crypto/Sha256.h"
#include "Platform/Files/FileHandle.h"
#include "Platform/Json/Date.h"

namespace dz::transport {

namespace fs = std::filesystem;

namespace {

// Only journalFailure puts the detail into the message; every other kind keeps it in detail_
// alone. The trailing return covers values outside the enumeration.
std::string messageFor(ResumableTransferError::Kind kind, const std::string& detail) {
    using K = ResumableTransferError::Kind;
    switch (kind) {
    case K::journalFailure: return "Transfer recovery data could not be saved: " + detail;
    case K::invalidRoot: return "The local transfer folder is unavailable.";
    case K::transferNotFound: return "That transfer is no longer available.";
    case K::manifestMismatch: return "The transfer manifest does not match the saved transfer.";
    case K::insufficientDisk: return "There is not enough free space to receive this take.";
    case K::invalidFile: return "The transfer references an invalid file.";
    case K::invalidChunk: return "The received chunk is not at the expected position.";
    case K::checksumMismatch: return "A received media chunk did not pass verification.";
    case K::incompleteTransfer: return "The take is still transferring.";
    case K::alreadyAborted: return "This transfer has been cancelled.";
    }
    return {};
}

Bytes toBytes(const crypto::Digest& digest) { return Bytes(digest.begin(), digest.end()); }

}  // namespace

// message_ is built from kind_ and detail_, so those two must be declared before message_ to be
// initialized when this runs.
ResumableTransferError::ResumableTransferError(Kind kind, std::string detail)
    : kind_(kind), detail_(std::move(detail)), message_(messageFor(kind_, detail_)) {}

FileDigest TransferManifestBuilder::digestFile(const fs::path& url, std::int64_t chunkSize,
                                               const DigestProgress& onProgress,
                                               const std::optional<loop::CancellationToken>& cancellation) {
    if (chunkSize < 1) throw ResumableTransferError::invalidChunk();
    // The size is read first and its error passes through: a missing file is the file
    // system's error, not an invalid file.
    const std::uint64_t expected = fs::file_size(url);

    // Held in an optional so the open can sit inside the try while the handle outlives it. Only an
    // opening failure becomes invalidFile; later read errors pass through.
    std::optional<files::FileHandle> file;
    try {
        file.emplace(url, files::FileHandle::Mode::read);
    } catch (const std::system_error&) {
        throw ResumableTransferError::invalidFile();
    }

    crypto::Sha256 whole;
    crypto::Sha256 chunk;
    FileDigest digest;
    Bytes buffer(static_cast<std::size_t>(chunkSize));
    std::uint64_t read = 0;
    for (;;) {
        const std::size_t got = file->read(buffer.data(), buffer.size());
        // A zero-byte read ends the loop. An empty file therefore gives no chunk digests and a
        // length of 0.
        if (got == 0) break;
        // Checked after a read and before hashing, so cancelling discards the chunk just read.
        if (cancellation) cancellation->throwIfCancelled();
        whole.update(buffer.data(), got);
        chunk.update(buffer.data(), got);
        digest.chunkDigests.push_back(toBytes(chunk.finish()));
        // Example: a 10-byte file with chunkSize 4 reads 4, 4 and 2 bytes, giving three chunk
        // digests and progress calls of 4/10, 8/10 and 10/10.
        read += got;
        if (onProgress) onProgress(read, expected);
    }
    if (cancellation) cancellation->throwIfCancelled();
    // Compares the bytes read with the size taken before opening. A file that grows or shrinks
    // during the read fails here.
    if (read != expected) throw ResumableTransferError::invalidFile();
    digest.byteLength = read;
    digest.fullDigest = toBytes(whole.finish());
    return digest;
}

// Every byte reaches the whole-file hasher, so the result does not depend on chunkSize; it only
// sets the buffer.
Bytes TransferManifestBuilder::hashFile(const fs::path& url, std::int64_t chunkSize) {
    return digestFile(url, chunkSize).fullDigest;
}

capture::TransferManifest TransferManifestBuilder::makeManifest(const domain::ProjectID& projectID,
                                                                const std::optional<domain::CaptureID>& captureID,
                                                                const std::vector<TransferSourceFile>& files,
                                                                const domain::TransferID& transferID,
                                                                std::uint32_t chunkSize) {
    if (files.empty()) throw ResumableTransferError::invalidFile();
    if (chunkSize == 0 ||
        chunkSize > static_cast<std::uint64_t>(capture::CaptureProtocolConstants::maximumNegotiatedChunkPayload)) {
        throw ResumableTransferError::invalidChunk();
    }
    capture::TransferManifest manifest;
    manifest.schemaVersion = 1;
    manifest.transferID = transferID;
    manifest.projectID = projectID;
    manifest.captureID = captureID;
    for (const auto& source : files) {
        // Each file is read in full here. An error in any file abandons the whole manifest, and no
        // partial one is returned.
        FileDigest digest = digestFile(source.url, chunkSize);
        capture::TransferFile file;
        // A new random identifier on each call, so two manifests built from the same files never
        // share file IDs.
        file.fileID = crypto::Uuid::random();
        file.role = source.role;
        file.relativeName = source.relativeName;
        file.byteLength = digest.byteLength;
        file.sha256 = std::move(digest.fullDigest);
        file.chunkSize = chunkSize;
        file.chunkHashes = std::move(digest.chunkDigests);
        manifest.files.push_back(std::move(file));
    }
    // Stamped after every file has been hashed, so it marks when hashing ended rather than when it
    // began.
    manifest.createdAt = Date::now();
    manifest.validate();
    return manifest;
}

std::string TransferStorageNaming::filename(const capture::TransferFile& file) {
    using R = capture::TransferFileRole;
    // Kept as the value for any role outside the switch.
    const char* extension = ".json";
    switch (file.role) {
    case R::guide:
    case R::captureAudio: extension = ".caf"; break;
    case R::captureVideo: extension = ".mov"; break;
    case R::guideManifest:
    case R::captureManifest:
    case R::clockAnchors:
    case R::checksums: extension = ".json"; break;
    }
    // Only the identifier and role shape the name, so files with equal relative names cannot clash
    // in the package.
    return file.fileID.string() + extension;
}

}  // namespace dz::transport
