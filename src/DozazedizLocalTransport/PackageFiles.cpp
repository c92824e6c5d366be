#include "DozazedizLocalTransport/PackageFiles.h"

#include <algorithm>

#include "DozazedizLocalTransport/TransferManifestBuilder.h"

namespace dz::transport {

std::filesystem::path memberFileURL(const std::filesystem::path& packageFolder, const capture::TransferFile& file) {
    return packageFolder / TransferStorageNaming::filename(file);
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
    return index.size() == covered;
}

}  // namespace dz::transport
