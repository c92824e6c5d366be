/*
 * Implements the receiving end of a chunked, resumable upload on top of a SQLite journal and a
 * per-transfer folder of preallocated part files. create validates and records a manifest.
 * acceptChunk checks each chunk's place, length and SHA-256 before writing it and journaling it.
 * commit re-hashes whole files, renames part files to their member names and moves the folder into
 * the capture folder. Every public operation holds mutex_ for its whole run, and lookups go
 * through currentRecord, so a committed transfer whose package has vanished is turned back into an
 * aborted one before anything else happens.
 */
#include "DozazedizLocalTransport/ResumableTransferReceiver.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <set>
#include <system_error>

#include "DozazedizLocalTransport/PackageFiles.h"
#include "DozazedizLocalTransport/ResumableTransferError.h"
#include "DozazedizLocalTransport/TransferJournal.h"
#include "DozazedizLocalTransport/TransferManifestBuilder.h"
#include "DozazedizLocalTransport/TransferProgress.h"
#include "Platform/Crypto/Sha256.h"
#include "Platform/Files/FileHandle.h"
#include "Platform/Files/Files.h"

namespace dz::transport {

namespace fs = std::filesystem;
using capture::TransferFile;
using capture::TransferManifest;
using capture::TransferState;
using capture::TransferStatus;

namespace {

// "." and ".." resolved, no trailing separator.
fs::path standardized(const fs::path& path) {
    // lexically_normal folds "." and ".." but keeps a trailing separator, so "/p/./q/" becomes
    // "/p/q/"; the loop then strips that to "/p/q", and the size check keeps a bare "/" intact.
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

// The part file is named after the fileID, as "<partial>/<fileID>.part", so its place does not
// depend on the member name it gets at commit.
fs::path partName(const fs::path& partial, const TransferFile& file) {
    return partial / (file.fileID.string() + ".part");
}

// symlink_status looks at the entry itself, so a symbolic link, even one to a regular file, counts
// as not regular; an error gives false.
bool isRegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

// True for any kind of entry, a dangling link included, and false when the status cannot be read.
bool somethingAt(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// Creates the part file at its full length, never through a symbolic link. A volume
// that cannot hold it is the same refusal as a failed capacity check.
void preallocate(const fs::path& url, std::uint64_t length) {
    // ENOSPC and EDQUOT are the two codes mapped; every other system error, and any other
    // exception, passes through unchanged.
    try {
        files::createPreallocatedFile(url, length);
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::no_space_on_device || error.code().value() == EDQUOT)
            throw ResumableTransferError::insufficientDisk();
        throw;
    }
}

bool digestEquals(const Bytes& expected, const crypto::Digest& actual) {
    // The size check comes first, so std::equal never reads past the end of a shorter expected
    // digest.
    return expected.size() == actual.size() && std::equal(actual.begin(), actual.end(), expected.begin());
}

// Read size of 1 MiB, handed to digestFile when whole files are re-hashed at commit and when a
// published package is checked.
constexpr std::int64_t kVerifyChunkSize = 1048576;

}  // namespace

CapacityProvider ResumableTransferReceiver::defaultCapacityProvider() {
    // Never returns nothing: the free byte count is clamped to the int64 maximum, so the signed
    // cast cannot turn a huge volume negative.
    return [](const fs::path& folder) -> std::optional<std::int64_t> {
        const std::uint64_t free = files::freeSpace(folder);
        return static_cast<std::int64_t>(
            std::min<std::uint64_t>(free, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    };
}

ResumableTransferReceiver::ResumableTransferReceiver(const fs::path& projectRoot, const domain::ProjectID& projectID,
                                                     CapacityProvider availableCapacityProvider)
    : projectID_(projectID),
      root_(standardized(projectRoot)),
      incomingRoot_(root_ / "Incoming"),
      captureRoot_(root_ / "Assets/Capture"),
      availableCapacityProvider_(std::move(availableCapacityProvider)) {
    // Both folders exist before the journal opens, so later operations can assume them; the
    // journal file sits directly under the standardized root.
    fs::create_directories(incomingRoot_);
    fs::create_directories(captureRoot_);
    journal_ = std::make_unique<SQLiteTransferJournal>(root_ / "transfers.sqlite");
}

ResumableTransferReceiver::~ResumableTransferReceiver() = default;

fs::path ResumableTransferReceiver::partialFolder(const domain::TransferID& transferID) const {
    return incomingRoot_ / (transferID.rawValue().string() + ".partial");
}

fs::path ResumableTransferReceiver::finalFolder(const TransferManifest& manifest) const {
    // A package is published under its captureID when the manifest has one and otherwise under its
    // transferID, in both cases inside captureRoot_.
    const crypto::Uuid& name = manifest.captureID ? manifest.captureID->rawValue() : manifest.transferID.rawValue();
    return captureRoot_ / name.string();
}

JournalRecord ResumableTransferReceiver::requireRecord(const domain::TransferID& transferID) {
    auto record = currentRecord(transferID);
    if (!record) throw ResumableTransferError::transferNotFound();
    return std::move(*record);
}

std::optional<JournalRecord> ResumableTransferReceiver::currentRecord(const domain::TransferID& transferID) {
    // Public lookups pass through here, so a committed record whose package folder is gone reaches
    // callers already turned into an aborted one.
    auto record = journal_->record(transferID);
    if (record) forgetIfPackageGone(*record);
    return record;
}

// A journal that says committed for a package that is gone would answer every send of it
// with a package nobody can import, for ever (and after a restart too).
bool ResumableTransferReceiver::forgetIfPackageGone(JournalRecord& record) {
    // Only a committed record with nothing at its final folder is touched; any entry at that name,
    // even a non-folder, keeps it committed. Chunks are cleared before the state changes, and the
    // in-memory copy is updated too, so the caller sees aborted without a second read.
    if (record.state != TransferState::committed || somethingAt(finalFolder(record.manifest))) return false;
    const domain::TransferID& transferID = record.manifest.transferID;
    for (const auto& file : record.manifest.files) journal_->clearChunks(transferID, file.fileID);
    journal_->markState(transferID, TransferState::aborted, std::nullopt);
    record.state = TransferState::aborted;
    record.finalPath.reset();
    return true;
}

bool ResumableTransferReceiver::forgetMissingPackage(const domain::TransferID& transferID) {
    std::lock_guard lock(mutex_);
    // Reads the journal directly, not through currentRecord, so the return value can tell whether
    // the forgetting happened in this call.
    auto record = journal_->record(transferID);
    return record && forgetIfPackageGone(*record);
}

TransferStatus ResumableTransferReceiver::statusFor(const TransferManifest& manifest, const JournalRecord& record) {
    TransferStatus status;
    status.transferID = manifest.transferID;
    status.state = record.state;
    for (const auto& file : manifest.files) {
        // Verified bytes are summed per completed chunk taken from the journal, so the figure
        // always matches the chunk list reported beside it.
        capture::TransferFileStatus entry(file.fileID, journal_->completedChunks(manifest.transferID, file.fileID));
        for (std::uint32_t index : entry.completedChunks)
            status.verifiedBytes += TransferFile::chunkLength(file.byteLength, file.chunkSize, index);
        status.files.push_back(std::move(entry));
    }
    // The package lies where this receiver's root puts it now, whatever path was current
    // when it was committed.
    if (record.finalPath) status.finalPackagePath = finalFolder(manifest).string();
    return status;
}

// ---- create, status, manifest --------------------------------------------------------

TransferStatus ResumableTransferReceiver::create(const TransferManifest& manifest) {
    std::lock_guard lock(mutex_);
    // Refusals come in this order: an invalid manifest, then one for another project, then a known
    // transfer whose manifest differs. An identical manifest sent again only reports status.
    manifest.validate();
    if (!(manifest.projectID == projectID_)) throw ResumableTransferError::manifestMismatch();
    if (auto record = currentRecord(manifest.transferID)) {
        if (!(record->manifest == manifest)) throw ResumableTransferError::manifestMismatch();
        // An aborted record restarts in place. This also covers a committed one whose package went
        // missing, since currentRecord has already made it aborted.
        if (record->state == TransferState::aborted) return startTransfer(manifest, true);
        return statusFor(record->manifest, *record);
    }
    return startTransfer(manifest, false);
}

TransferStatus ResumableTransferReceiver::startTransfer(const TransferManifest& manifest, bool restart) {
    const std::uint64_t total = totalByteLength(manifest);
    // The check is against the whole transfer's size, not what is left, and is skipped when the
    // provider returns nothing. The total is clamped first, so the cast to int64 cannot wrap to a
    // negative number.
    if (auto capacity = availableCapacityProvider_(root_)) {
        const auto needed = std::min<std::uint64_t>(total, std::numeric_limits<std::int64_t>::max());
        if (*capacity < static_cast<std::int64_t>(needed)) throw ResumableTransferError::insufficientDisk();
    }

    const fs::path partial = partialFolder(manifest.transferID);
    try {
        // A restart throws away every byte of the earlier attempt before the folder is made again.
        if (restart) fs::remove_all(partial);
        fs::create_directories(partial);
        // Member files are made inside a real folder only, never through a link that an
        // earlier copy of the package left at this name.
        if (fs::symlink_status(partial).type() != fs::file_type::directory) throw ResumableTransferError::invalidFile();
        for (const auto& file : manifest.files) preallocate(partName(partial, file), file.byteLength);
        const std::string manifestFile = json::encodeText(manifest, json::Style::compactSorted, packageDates());
        // IfExists::fail refuses to replace a manifest file already there; a failure here, like
        // any other in this block, removes the partial folder.
        files::writeFileAtomically(partial / transferManifestFilename, manifestFile, 0644, files::IfExists::fail);
        // The journal changes last, so a failure while making files leaves no new record. A
        // restart reuses the existing record, clearing its chunks and returning it to created.
        if (restart) {
            for (const auto& file : manifest.files) journal_->clearChunks(manifest.transferID, file.fileID);
            journal_->markState(manifest.transferID, TransferState::created, std::nullopt);
        } else {
            journal_->create(manifest, partial.string(), Date::now());
        }
    } catch (...) {
        // Cleanup errors are swallowed so the original exception is the one that reaches the
        // caller.
        std::error_code ignored;
        fs::remove_all(partial, ignored);
        throw;
    }
    // Re-reads the record so the returned status reflects the state just written.
    return statusFor(manifest, requireRecord(manifest.transferID));
}

TransferStatus ResumableTransferReceiver::status(const domain::TransferID& transferID) {
    std::lock_guard lock(mutex_);
    JournalRecord record = requireRecord(transferID);
    return statusFor(record.manifest, record);
}

TransferManifest ResumableTransferReceiver::manifest(const domain::TransferID& transferID) {
    std::lock_guard lock(mutex_);
    return requireRecord(transferID).manifest;
}

// ---- chunks --------------------------------------------------------------------------

TransferStatus ResumableTransferReceiver::acceptChunk(const domain::TransferID& transferID, const crypto::Uuid& fileID,
                                                      std::uint32_t sequence, std::uint64_t offset,
                                                      std::span<const std::uint8_t> payload) {
    std::lock_guard lock(mutex_);
    // An unknown transfer is transferNotFound and an aborted one refuses. A committed one answers
    // its status without writing, so a late duplicate after commit is harmless.
    JournalRecord record = requireRecord(transferID);
    if (record.state == TransferState::aborted) throw ResumableTransferError::alreadyAborted();
    if (record.state == TransferState::committed) return statusFor(record.manifest, record);

    const auto& files = record.manifest.files;
    auto file = std::find_if(files.begin(), files.end(), [&](const TransferFile& f) { return f.fileID == fileID; });
    if (file == files.end()) throw ResumableTransferError::invalidFile();

    // A 32-bit sequence times a 32-bit chunk size cannot overflow 64 bits.
    const std::uint64_t expectedOffset = std::uint64_t{file->chunkSize} * sequence;
    // The offset is derived from sequence, never taken from the sender. With chunkSize 4 and
    // byteLength 10, sequence 2 expects offset 8 and length min(4, 2) = 2, while sequence 3 gives
    // offset 12 and is refused. With byteLength 8, sequence 2 gives length 0 and is refused too.
    if (expectedOffset > file->byteLength) throw ResumableTransferError::invalidChunk();
    const std::uint64_t expectedLength = std::min<std::uint64_t>(file->chunkSize, file->byteLength - expectedOffset);
    if (expectedLength == 0 || offset != expectedOffset) throw ResumableTransferError::invalidChunk();
    if (payload.size() != expectedLength) throw ResumableTransferError::invalidChunk();
    // The hash is checked before anything touches disk, and a sequence beyond the manifest's chunk
    // list is reported as a checksum mismatch.
    if (sequence >= file->chunkHashes.size() ||
        !digestEquals(file->chunkHashes[sequence], crypto::Sha256::hash(payload.data(), payload.size()))) {
        throw ResumableTransferError::checksumMismatch();
    }

    const auto done = journal_->completedChunks(transferID, fileID);
    // A chunk already journaled is not written again; binary_search relies on completedChunks
    // returning sequences in ascending order.
    if (std::binary_search(done.begin(), done.end(), sequence)) return statusFor(record.manifest, record);

    const fs::path part = partName(partialFolder(transferID), *file);
    // The part file must still be a regular file, not a link or a missing entry, before it is
    // opened for writing.
    if (!isRegularFile(part)) throw ResumableTransferError::invalidFile();
    {
        files::FileHandle handle(part, files::FileHandle::Mode::update);
        handle.writeAt(offset, payload.data(), payload.size());
        // On disk before it is recorded: a journaled chunk survives a crash.
        handle.sync();
    }
    // The handle is closed before the chunk is journaled; the first chunk also moves the transfer
    // from created to receiving.
    journal_->markChunk(transferID, fileID, sequence, payload.size());
    if (record.state == TransferState::created) journal_->markState(transferID, TransferState::receiving, std::nullopt);
    return statusFor(record.manifest, requireRecord(transferID));
}

// ---- abort ---------------------------------------------------------------------------

void ResumableTransferReceiver::abort(const domain::TransferID& transferID) {
    std::lock_guard lock(mutex_);
    JournalRecord record = requireRecord(transferID);
    // Aborting a committed transfer does nothing and leaves the published package alone. The
    // journal is marked before the folder is removed, so a failure during removal still leaves the
    // transfer aborted.
    if (record.state == TransferState::committed) return;
    for (const auto& file : record.manifest.files) journal_->clearChunks(transferID, file.fileID);
    journal_->markState(transferID, TransferState::aborted, std::nullopt);
    const fs::path partial = partialFolder(transferID);
    if (somethingAt(partial)) fs::remove_all(partial);
}

// ---- commit --------------------------------------------------------------------------

fs::path ResumableTransferReceiver::partialSourceURL(const TransferFile& file, const fs::path& partial) {
    fs::path part = partName(partial, file);
    // The part file comes first, and a member file already renamed by an interrupted commit is the
    // fallback; if neither is a regular file, the result is invalidFile.
    if (isRegularFile(part)) return part;
    fs::path finalName = memberFileURL(partial, file);
    if (isRegularFile(finalName)) return finalName;
    throw ResumableTransferError::invalidFile();
}

void ResumableTransferReceiver::resetPartialFile(const TransferFile& file, const fs::path& partial,
                                                 const domain::TransferID& transferID) {
    // Both possible names are removed, then a fresh full-length part file is made and the file's
    // chunks are forgotten, so the sender sends that file again from its first chunk.
    for (const fs::path& name : {partName(partial, file), memberFileURL(partial, file)})
        if (somethingAt(name)) fs::remove(name);
    preallocate(partName(partial, file), file.byteLength);
    journal_->clearChunks(transferID, file.fileID);
}

TransferStatus ResumableTransferReceiver::commit(const domain::TransferID& transferID) {
    std::lock_guard lock(mutex_);
    JournalRecord record = requireRecord(transferID);
    if (record.state == TransferState::aborted) throw ResumableTransferError::alreadyAborted();
    // Repeating a commit after success only reports the committed status.
    if (record.state == TransferState::committed) return statusFor(record.manifest, record);

    const TransferManifest& manifest = record.manifest;
    const fs::path final = finalFolder(manifest);
    const fs::path partial = partialFolder(transferID);

    // A package already published by an earlier, interrupted commit.
    if (somethingAt(final)) {
        // A folder at the final name is accepted only if its manifest and members match this
        // transfer. Then the leftover partial folder is removed and the journal catches up to
        // committed.
        if (!committedPackageMatches(final, manifest)) throw ResumableTransferError::checksumMismatch();
        if (somethingAt(partial)) fs::remove_all(partial);
        journal_->markState(transferID, TransferState::committed, final.string());
        return statusFor(manifest, requireRecord(transferID));
    }

    for (const auto& file : manifest.files) {
        const auto done = journal_->completedChunks(transferID, file.fileID);
        // Completeness counts distinct sequences, so a chunk journaled twice cannot stand in for a
        // missing one; 3 chunk hashes need {0, 1, 2}.
        const std::set<std::uint32_t> distinct(done.begin(), done.end());
        if (distinct.size() != file.chunkHashes.size()) throw ResumableTransferError::incompleteTransfer();
    }

    journal_->markState(transferID, TransferState::verifying, std::nullopt);
    std::vector<const TransferFile*> failed;
    for (const auto& file : manifest.files) {
        const fs::path source = partialSourceURL(file, partial);
        if (TransferManifestBuilder::digestFile(source, kVerifyChunkSize).fullDigest != file.sha256)
            failed.push_back(&file);
    }
    // Every file is hashed before anything is reset, so all failing files are known. Only those
    // are reset, the others keep their chunks, and the state returns to receiving before the error
    // is thrown.
    if (!failed.empty()) {
        for (const TransferFile* file : failed) resetPartialFile(*file, partial, transferID);
        journal_->markState(transferID, TransferState::receiving, std::nullopt);
        throw ResumableTransferError::checksumMismatch();
    }

    for (const auto& file : manifest.files) {
        // The part file is the one just verified whenever it exists, so it wins over a
        // final name left by an earlier commit.
        const fs::path part = partName(partial, file);
        if (isRegularFile(part)) files::moveItem(part, memberFileURL(partial, file), files::IfExists::replace);
    }
    // The whole folder moves in one step and fails if the final name is taken. If the process
    // stops between this move and the journal update, the next commit finds the folder at the
    // final name and takes the branch above.
    files::moveItem(partial, final, files::IfExists::fail);
    journal_->markState(transferID, TransferState::committed, final.string());
    return statusFor(manifest, requireRecord(transferID));
}

bool committedPackageMatches(const fs::path& finalFolder, const TransferManifest& manifest) {
    // A link at the package's name would publish whatever folder it points to.
    std::error_code ec;
    if (fs::symlink_status(finalFolder, ec).type() != fs::file_type::directory) return false;
    TransferManifest stored;
    try {
        // Any failure to read or decode the stored manifest means no match rather than an error.
        stored = readPackageDocument<TransferManifest>(finalFolder / transferManifestFilename);
    } catch (const std::exception&) {
        return false;
    }
    if (!(stored.transferID == manifest.transferID) || !(stored.captureID == manifest.captureID)) return false;
    if (stored.files.size() != manifest.files.size()) return false;
    // Files are paired by role, length and digest, not by fileID. Each paired member is re-hashed,
    // so a folder whose bytes changed after publishing is refused.
    for (const auto& expected : manifest.files) {
        auto match = std::find_if(stored.files.begin(), stored.files.end(), [&](const TransferFile& f) {
            return f.role == expected.role && f.byteLength == expected.byteLength && f.sha256 == expected.sha256;
        });
        if (match == stored.files.end()) return false;
        const fs::path member = memberFileURL(finalFolder, *match);
        if (!isRegularFile(member)) return false;
        if (TransferManifestBuilder::digestFile(member, kVerifyChunkSize).fullDigest != match->sha256) return false;
    }
    return true;
}

}  // namespace dz::transport
