#pragma once
// Turns an imported movie file into a project asset: checks it is there and not empty,
// hashes it, records its media facts, and keeps a way to find it again after a restart
// (a bookmark to the file, or else a copy inside the project package).

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

#include "DozazedizDomain/AssetModels.h"
#include "DozazedizDomain/IDs.h"
#include "Platform/Crypto/Bytes.h"
#include "Platform/Media/Asset.h"
#include "Platform/MediaTime/MediaTime.h"

namespace dz::services {

class ExternalMediaAssetError : public std::exception {
public:
    enum class Kind { missingFile, unreadableFile, bookmarkUnavailable };
    explicit ExternalMediaAssetError(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    const char* what() const noexcept override;
    friend bool operator==(const ExternalMediaAssetError& a, const ExternalMediaAssetError& b) {
        return a.kind_ == b.kind_;
    }

private:
    Kind kind_;
};

struct RegisteredExternalMedia {
    domain::AssetDescriptor descriptor;
    // Where the take is read from from now on: the chosen file when it was bookmarked,
    // the copy inside the package otherwise.
    std::filesystem::path mediaURL;
    friend bool operator==(const RegisteredExternalMedia&, const RegisteredExternalMedia&) = default;
};

class ExternalMediaAssetService {
public:
    // Bookmark bytes for a file; empty bytes or an exception mean no bookmark can be made.
    using BookmarkMaker = std::function<crypto::Bytes(const std::filesystem::path&)>;

    // Registers `url`, which `asset` was probed from, as a new source-video asset of the
    // project. Blocks while it hashes the file: run it off the main loop. Throws, in this
    // order: ExternalMediaAssetError::missingFile, a std::filesystem error for unreadable
    // attributes or an item without a file size (a folder, a pipe), unreadableFile (an
    // empty file), the hashing's
    // std::system_error, the package folder's std::filesystem error, bookmarkUnavailable
    // (no bookmark and no copy), domain::RationalTimeError for an unusable duration, and
    // domain::AssetValidationError. Nothing is undone: a copy made before a later failure
    // stays in the package.
    static RegisteredExternalMedia registerMedia(const std::filesystem::path& url, const media::AssetInfo& asset,
                                                 const media::MediaTime& duration, const domain::ProjectID& projectID,
                                                 const std::filesystem::path& projectPackageRoot);
    static RegisteredExternalMedia registerMedia(const std::filesystem::path& url, const media::AssetInfo& asset,
                                                 const media::MediaTime& duration, const domain::ProjectID& projectID,
                                                 const std::filesystem::path& projectPackageRoot,
                                                 const BookmarkMaker& makeBookmark);

private:
    static std::pair<domain::AssetLocator, std::filesystem::path> persistentLocator(
        const std::filesystem::path& sourceURL, const domain::AssetID& assetID,
        const std::filesystem::path& projectPackageRoot, const BookmarkMaker& makeBookmark);
    static crypto::Bytes hashFile(const std::filesystem::path& url);
};

}  // namespace dz::services
