#pragma once
// The Mac's end of a resumable upload. The phone announces a capture package with its
// transfer manifest, sends the files in chunks in any order, asks for the status at any
// time and finally asks for a commit. Each chunk is checked against the manifest before it
// is written at its offset in a preallocated part file and recorded in the journal; the
// commit verifies whole files and moves the package into the project's capture folder.
//
// One receiver serves one project package. Its operations may be called from any thread;
// they run one at a time, each to its end (disk work included), so a status always
// agrees with the chunks written before it.
//
// Folders are always derived from the receiver's own root: "Incoming/<transfer>.partial"
// for a transfer being received and "Assets/Capture/<capture or transfer>" for a committed
// one. Paths stored in the journal are never acted on, so a package moved to another
// root resumes there, and a copied or crafted journal cannot point the receiver at any
// other folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "DozazedizCaptureProtocol/ProtocolSchemasTransfer.h"
#include "DozazedizDomain/IDs.h"

namespace dz::transport {

class SQLiteTransferJournal;
struct JournalRecord;

// Free bytes on the volume of a folder, or nothing when unknown; may throw. Called from
// whichever thread runs the receiver's operation.
using CapacityProvider = std::function<std::optional<std::int64_t>(const std::filesystem::path&)>;

class ResumableTransferReceiver {
public:
    // Reads the volume's free space (statvfs); its error is thrown.
    static CapacityProvider defaultCapacityProvider();

    // Creates "Incoming" and "Assets/Capture" under the root when missing and opens the
    // journal "transfers.sqlite" there. Throws the file system's error or journalFailure.
    ResumableTransferReceiver(const std::filesystem::path& projectRoot, const domain::ProjectID& projectID,
                              CapacityProvider availableCapacityProvider = defaultCapacityProvider());
    ~ResumableTransferReceiver();
    ResumableTransferReceiver(const ResumableTransferReceiver&) = delete;
    ResumableTransferReceiver& operator=(const ResumableTransferReceiver&) = delete;

    // Starts a transfer, or answers the status of one already known with the same
    // manifest (an aborted one, or a committed one whose package is gone, starts over).
    capture::TransferStatus create(const capture::TransferManifest& manifest);
    capture::TransferStatus status(const domain::TransferID& transferID);
    capture::TransferManifest manifest(const domain::TransferID& transferID);
    capture::TransferStatus acceptChunk(const domain::TransferID& transferID, const crypto::Uuid& fileID,
                                        std::uint32_t sequence, std::uint64_t offset,
                                        std::span<const std::uint8_t> payload);
    // Verifies every file and publishes the package; can be repeated after any
    // interruption. The committed status names the package folder.
    capture::TransferStatus commit(const domain::TransferID& transferID);
    void abort(const domain::TransferID& transferID);
    // A committed transfer whose package is no longer in the capture folder (its take was
    // refused and the package moved aside) is committed no more: it is recorded as
    // aborted, its chunks forgotten, so that the same manifest sent again is received from
    // the start. Every operation does this first; true when it was done now.
    bool forgetMissingPackage(const domain::TransferID& transferID);

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path partialFolder(const domain::TransferID& transferID) const;
    std::filesystem::path finalFolder(const capture::TransferManifest& manifest) const;

private:
    JournalRecord requireRecord(const domain::TransferID& transferID);
    // The record, its package looked for when it says committed (forgetMissingPackage).
    std::optional<JournalRecord> currentRecord(const domain::TransferID& transferID);
    bool forgetIfPackageGone(JournalRecord& record);
    capture::TransferStatus statusFor(const capture::TransferManifest& manifest, const JournalRecord& record);
    capture::TransferStatus startTransfer(const capture::TransferManifest& manifest, bool restart);
    std::filesystem::path partialSourceURL(const capture::TransferFile& file, const std::filesystem::path& partial);
    void resetPartialFile(const capture::TransferFile& file, const std::filesystem::path& partial,
                          const domain::TransferID& transferID);

    std::mutex mutex_;  // held by every public operation for its whole run
    domain::ProjectID projectID_;
    std::filesystem::path root_;
    std::filesystem::path incomingRoot_;
    std::filesystem::path captureRoot_;
    std::unique_ptr<SQLiteTransferJournal> journal_;
    CapacityProvider availableCapacityProvider_;
};

// Whether an existing committed folder holds this transfer's package: the same transfer
// and capture, and for each file of `manifest` a stored file of the same role, length
// and digest whose bytes still hash to it. Throws the digest's errors.
bool committedPackageMatches(const std::filesystem::path& finalFolder, const capture::TransferManifest& manifest);

}  // namespace dz::transport
