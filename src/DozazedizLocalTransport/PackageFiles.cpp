/*
 * Shared package checks. They locate a member file by its storage name and verify one member
 * against its manifest entry, first by presence, then by size, then by SHA-256. They read a
 * checksum index, treating any failure as no result. They test that an index matches the
 * manifest's covered roles exactly.
 */
#include "DozazedizLocalTransport/PackageFiles.h"

#include <algorithm>

#include "DozazedizLocalTransport/TransferManifestBuilder.h"

namespace dz::transport {

std::filesystem::path memberFileURL(const std::filesystem::path& packageFolder, const capture::TransferFile& file) {
    return packageFolder / TransferStorageNaming::filename(file);
}

MemberFileCheck checkMemberFile(const std::filesystem::path& url, const capture::TransferFile& file) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(url, ec);
    // With an error code, status reports not_found together with a set ec, so this test must come
    // before the error check.
    if (status.type() == fs::file_type::not_found) return MemberFileCheck::missing;
    // A member that is there but cannot be looked at (no permission to search the folder,
    // a loop of links) is not a missing one: the file system's own error says why.
    if (ec) throw fs::filesystem_error("cannot read the attributes of a package member", url, ec);
    // The cheap size check runs first, so a file of the wrong length is never hashed. A directory
    // or other non-regular entry counts as wrongSize.
    if (!fs::is_regular_file(status) || fs::file_size(url) != file.byteLength) return MemberFileCheck::wrongSize;
    if (TransferManifestBuilder::digestFile(url, 1048576).fullDigest != file.sha256) return MemberFileCheck::wrongDigest;
    return MemberFileCheck::passed;
}

std::optional<ChecksumIndex> readChecksumIndex(const std::filesystem::path& url) {
    try {
        return json::decodeText<ChecksumIndex>(files::readFile(url));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool checksumIndexCoversPackage(const ChecksumIndex& index, const capture::TransferManifest& manifest) {
    using R = capture::TransferFileRole;
    std::size_t covered = 0;
    for (const auto& file : manifest.files) {
        if (file.role != R::captureVideo && file.role != R::captureAudio && file.role != R::captureManifest &&
            file.role != R::clockAnchors) {
            continue;
        }
        ++covered;
        auto entry = index.find(file.relativeName);
        if (entry == index.end() || entry->second != file.sha256) return false;
    }
    // The count comparison is what rejects extra entries: four covered files found against a
    // five-entry index fail here.
    return index.size() == covered;
}

}  // namespace dz::transport
