/*
 * Checks and converts the records of a resumable file transfer: a manifest listing each file with
 * its length, digest, chunk size and per-chunk digests; a receiver status reporting which chunks
 * have arrived; and a request for one chunk. Reading a file or a manifest from JSON validates it
 * at once, while a status and a chunk request are read as they come, and a status is held to its
 * rules only by validate(manifest). The chunk arithmetic in chunkCount and chunkLength serves both
 * checks: the file check ties the number of chunk digests to the length, and the status check adds
 * up the lengths of completed chunks and compares the sum with verifiedBytes.
 */
#include "DozazedizCaptureProtocol/ProtocolSchemasTransfer.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "Platform/Text/Text.h"

namespace dz::capture {

using dz::json::ObjectReader;
using dz::json::ObjectWriter;
using dz::json::Options;
using dz::json::Value;
using Error = CaptureProtocolValidationError;

namespace {
// Every chunk number must fit 32 bits, so a file holds at most 2^32 chunks.
constexpr std::uint64_t kMaximumChunkCount = std::uint64_t{1} << 32;

// The builtin stores the wrapped sum in `total` even when it overflows and returns true in that
// case, so callers must stop at the first false and not use `total` afterwards.
bool addChecked(std::uint64_t& total, std::uint64_t x) { return !__builtin_add_overflow(total, x, &total); }

// The files' lengths added up, or nothing when the sum does not fit 64 bits.
std::optional<std::uint64_t> totalByteLength(const std::vector<TransferFile>& files) {
    std::uint64_t total = 0;
    // For example, two files of 2^63 bytes each overflow, so the manifest is refused even though
    // each length fits 64 bits on its own.
    for (const auto& f : files)
        if (!addChecked(total, f.byteLength)) return std::nullopt;
    return total;
}
}  // namespace

// ---- file ---------------------------------------------------------------------------

std::optional<std::uint64_t> TransferFile::chunkCount(std::uint64_t byteLength, std::uint32_t chunkSize) {
    // A chunk size of 0 would divide by zero, so the count is left empty instead.
    if (chunkSize == 0) return std::nullopt;
    // Rounds up: 10 bytes in chunks of 4 gives 2 + 1 = 3 chunks, 8 bytes gives exactly 2, and 0
    // bytes gives 0.
    return byteLength / chunkSize + (byteLength % chunkSize != 0 ? 1 : 0);
}

std::uint64_t TransferFile::chunkLength(std::uint64_t byteLength, std::uint32_t chunkSize, std::uint64_t index) {
    // index x chunkSize stays below 2^64 for every index a 32-bit sequence can name; past
    // that the chunk lies beyond any file length anyway.
    if (index >= kMaximumChunkCount) return 0;
    std::uint64_t start = index * chunkSize;
    // The inner min keeps the subtraction from wrapping when the chunk starts past the end. With
    // 10 bytes and chunks of 4, index 2 starts at 8 and gets min(4, 2) = 2 bytes, and index 3
    // starts at 12 and gets 10 - 10 = 0.
    return std::min<std::uint64_t>(chunkSize, byteLength - std::min(byteLength, start));
}

void TransferFile::validate() const {
    // The checks run in a fixed order, and the first one that fails decides which error is thrown.
    if (!dz::text::isSafeRelativePath(relativeName)) throw Error::unsafeRelativePath();
    detail::validateSHA256(sha256, "sha256");
    // Refusing size 0 here guarantees that chunkCount on the next line has a value to dereference.
    if (chunkSize < 1 || chunkSize > static_cast<std::uint64_t>(CaptureProtocolConstants::maximumNegotiatedChunkPayload))
        throw Error::invalidTransfer("chunk size");
    std::uint64_t n = *chunkCount(byteLength, chunkSize);
    // A count of exactly 2^32 is allowed, because its indices 0 to 2^32 - 1 all fit a 32-bit
    // sequence. An empty file needs an empty list of chunk hashes.
    if (n > kMaximumChunkCount || chunkHashes.size() != n) throw Error::invalidTransfer("chunk count");
    // Only the length of each chunk digest is checked, not its content.
    for (const auto& h : chunkHashes) detail::validateSHA256(h, "chunk hash");
}

TransferFile TransferFile::fromJson(const Value& v, const Options& o) {
    ObjectReader r(v, o);
    TransferFile f;
    f.fileID = r.required<Uuid>("fileID");
    f.role = r.required<TransferFileRole>("role");
    f.relativeName = r.required<std::string>("relativeName");
    f.byteLength = r.required<std::uint64_t>("byteLength");
    f.sha256 = r.required<Bytes>("sha256");
    f.chunkSize = r.required<std::uint32_t>("chunkSize");
    f.chunkHashes = r.required<std::vector<Bytes>>("chunkHashes");
    // Validation runs after every field has been read, so a missing or mistyped field is reported
    // as a decoding error before any rule is checked.
    f.validate();
    return f;
}

// Writing does not validate, so an invalid file is written as it stands.
Value TransferFile::toJson(const Options& o) const {
    ObjectWriter w(o);
    w.set("fileID", fileID);
    w.set("role", role);
    w.set("relativeName", relativeName);
    w.set("byteLength", byteLength);
    w.set("sha256", sha256);
    w.set("chunkSize", chunkSize);
    w.set("chunkHashes", chunkHashes);
    return w.take();
}

// ---- manifest -----------------------------------------------------------------------

void TransferManifest::validate() const {
    // A manifest with no files is refused, as is schema version 0.
    if (schemaVersion == 0 || files.empty()) throw Error::invalidTransfer("manifest fields");
    // Each file is checked on its own before the cross-file checks, so a file-level error wins
    // over a duplicate error.
    for (const auto& f : files) f.validate();

    std::set<Uuid> ids;
    for (const auto& f : files)
        if (!ids.insert(f.fileID).second) throw Error::invalidTransfer("duplicate file ID");

    // Names that differ only in their Unicode normalization would land on the same file
    // on a file system that normalizes, so they count as one name.
    std::unordered_set<std::string> names;
    for (const auto& f : files)
        if (!names.insert(dz::text::nfc(f.relativeName)).second) throw Error::invalidTransfer("duplicate file name");

    // A manifest therefore holds at most one file of each role.
    std::set<TransferFileRole> roles;
    for (const auto& f : files)
        if (!roles.insert(f.role).second) throw Error::invalidTransfer("duplicate file role");

    // The manifest's total length must fit 64 bits, so that TransferStatus::validate can compare
    // verified bytes against it.
    if (!totalByteLength(files)) throw Error::invalidTransfer("total byte length");
}

// Each entry of "files" is read through TransferFile::fromJson, which validates it, and the
// manifest as a whole is validated after all fields are read.
TransferManifest TransferManifest::fromJson(const Value& v, const Options& o) {
    ObjectReader r(v, o);
    TransferManifest m;
    m.schemaVersion = r.required<std::uint16_t>("schemaVersion");
    m.transferID = r.required<dz::domain::TransferID>("transferID");
    m.projectID = r.required<dz::domain::ProjectID>("projectID");
    m.captureID = r.optional<dz::domain::CaptureID>("captureID");
    m.files = r.required<std::vector<TransferFile>>("files");
    m.createdAt = r.required<dz::Date>("createdAt");
    m.validate();
    return m;
}

Value TransferManifest::toJson(const Options& o) const {
    ObjectWriter w(o);
    w.set("schemaVersion", schemaVersion);
    w.set("transferID", transferID);
    w.set("projectID", projectID);
    w.set("captureID", captureID);
    w.set("files", files);
    w.set("createdAt", createdAt);
    return w.take();
}

// ---- status -------------------------------------------------------------------------

TransferFileStatus::TransferFileStatus(Uuid fileID, std::vector<std::uint32_t> chunks)
    : fileID(fileID), completedChunks(std::move(chunks)) {
    // A repeated chunk number survives the sort, and TransferStatus::validate will then refuse the
    // list, because it requires strictly ascending numbers.
    std::sort(completedChunks.begin(), completedChunks.end());
}

// Neither sorts nor validates; the list keeps the order of the JSON array.
TransferFileStatus TransferFileStatus::fromJson(const Value& v, const Options& o) {
    ObjectReader r(v, o);
    TransferFileStatus s;
    s.fileID = r.required<Uuid>("fileID");
    s.completedChunks = r.required<std::vector<std::uint32_t>>("completedChunks");
    return s;
}

Value TransferFileStatus::toJson(const Options& o) const {
    ObjectWriter w(o);
    w.set("fileID", fileID);
    w.set("completedChunks", completedChunks);
    return w.take();
}

void TransferStatus::validate(const TransferManifest& manifest) const {
    // Validating the manifest first gives the checks below sound chunk counts, unique file IDs and
    // a total length that fits.
    manifest.validate();
    if (!(transferID == manifest.transferID)) throw Error::invalidTransfer("status transfer ID");
    // Together with the distinct, known IDs checked below, an equal count means each manifest file
    // has exactly one status entry.
    if (files.size() != manifest.files.size()) throw Error::invalidTransfer("status file count");

    auto fileNamed = [&](const Uuid& id) -> const TransferFile* {
        for (const auto& f : manifest.files)
            if (f.fileID == id) return &f;
        return nullptr;
    };

    std::uint64_t total = 0;
    std::set<Uuid> seen;
    for (const auto& entry : files) {
        const TransferFile* file = fileNamed(entry.fileID);
        // A repeated ID and an ID that is not in the manifest are refused with the same error.
        if (!seen.insert(entry.fileID).second || !file) throw Error::invalidTransfer("status file identity");
        const auto& chunks = entry.completedChunks;
        for (std::size_t k = 0; k < chunks.size(); ++k) {
            // Numbers must rise strictly and stay below the file's chunk count. For a 3-chunk
            // file, [0, 2, 2] fails at the repeat and [0, 5] fails on the bound.
            if ((k > 0 && chunks[k] <= chunks[k - 1]) || chunks[k] >= file->chunkHashes.size())
                throw Error::invalidTransfer("status chunk bitmap");
        }
        for (auto i : chunks) {
            // For a 10-byte file in chunks of 4 with chunks [0, 2] done, this adds 4 + 2 = 6
            // bytes.
            if (!addChecked(total, TransferFile::chunkLength(file->byteLength, file->chunkSize, i)))
                throw Error::invalidTransfer("status verified bytes");
        }
    }
    // The reported verifiedBytes must equal the sum exactly, not merely stay below it.
    if (total != verifiedBytes) throw Error::invalidTransfer("status verified bytes");

    const auto manifestTotal = totalByteLength(manifest.files);
    if (!manifestTotal) throw Error::invalidTransfer("manifest byte length");
    if (total > *manifestTotal) throw Error::invalidTransfer("status verified bytes");

    // Only a committed transfer must list every chunk. Because the numbers are strictly ascending
    // and bounded, a list as long as the chunk count names each chunk once.
    if (state == TransferState::committed) {
        for (const auto& f : manifest.files) {
            auto it = std::find_if(files.begin(), files.end(), [&](const auto& s) { return s.fileID == f.fileID; });
            if (it == files.end() || it->completedChunks.size() != f.chunkHashes.size())
                throw Error::invalidTransfer("committed status incomplete");
        }
    }
}

// Reading checks only the JSON form, so a status from a peer must still go through validate with
// its manifest.
TransferStatus TransferStatus::fromJson(const Value& v, const Options& o) {
    ObjectReader r(v, o);
    TransferStatus s;
    s.transferID = r.required<dz::domain::TransferID>("transferID");
    s.state = r.required<TransferState>("state");
    s.files = r.required<std::vector<TransferFileStatus>>("files");
    s.verifiedBytes = r.required<std::uint64_t>("verifiedBytes");
    s.finalPackagePath = r.optional<std::string>("finalPackagePath");
    return s;
}

Value TransferStatus::toJson(const Options& o) const {
    ObjectWriter w(o);
    w.set("transferID", transferID);
    w.set("state", state);
    w.set("files", files);
    w.set("verifiedBytes", verifiedBytes);
    w.set("finalPackagePath", finalPackagePath);
    return w.take();
}

// The sequence and offset are read as given; nothing here checks them against a manifest.
TransferChunkRequest TransferChunkRequest::fromJson(const Value& v, const Options& o) {
    ObjectReader r(v, o);
    TransferChunkRequest c;
    c.fileID = r.required<Uuid>("fileID");
    c.sequence = r.required<std::uint32_t>("sequence");
    c.offset = r.required<std::uint64_t>("offset");
    return c;
}

Value TransferChunkRequest::toJson(const Options& o) const {
    ObjectWriter w(o);
    w.set("fileID", fileID);
    w.set("sequence", sequence);
    w.set("offset", offset);
    return w.take();
}

}  // namespace dz::capture
