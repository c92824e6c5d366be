#pragma once
// Turns asset locators into file locations on this machine: for a whole project (clip
// paths refreshed, missing media listed) or for one descriptor.
//
// A path locator never leads outside its root: the relative path must be safe, and the
// result, with symbolic links followed, must still lie inside the root. A bookmark gives
// back an absolute path that callers open only through the media stand-in, which reads
// local files and nothing else.

#include <exception>
#include <filesystem>
#include <vector>

#include "Dozazediz/Models/ProjectModel.h"
#include "DozazedizDomain/AssetModels.h"
#include "DozazedizDomain/IDs.h"
#include "DozazedizLocalHub/LocalProjectPackage.h"

namespace dz::services {

class ProjectAssetResolverError : public std::exception {
public:
    enum class Kind { unknownAsset, missingMedia, identityMismatch, unsupportedLocator };
    explicit ProjectAssetResolverError(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    const char* what() const noexcept override;
    friend bool operator==(const ProjectAssetResolverError& a, const ProjectAssetResolverError& b) {
        return a.kind_ == b.kind_;
    }

private:
    Kind kind_;
};

struct ProjectAssetResolutionResult {
    models::StackProject project;
    // Ascending by upper-case UUID text.
    std::vector<domain::AssetID> missingAssetIDs;
    // Those of the missing whose place holds a file that is not theirs (its size or digest
    // is not the recorded one), in the same order.
    std::vector<domain::AssetID> differingAssetIDs;
    friend bool operator==(const ProjectAssetResolutionResult&, const ProjectAssetResolutionResult&) = default;
};

class ProjectAssetResolver {
public:
    // Never fails. Every asset whose file is found (a folder counts) sets the file path of
    // the clips that use it; the others are listed as missing and their clips keep their
    // paths. Nothing else in the project changes: a stale bookmark is not renewed.
    //
    // A bookmark whose path now names another file still finds the asset when that file
    // has the asset's recorded size and digest (a copy put back in its place); the digest
    // is read only then. Otherwise the asset is missing and also listed as differing.
    static ProjectAssetResolutionResult resolve(
        const models::StackProject& project, const std::filesystem::path& projectPackageRoot,
        const localhub::PackageFileManager& fileManager = localhub::PackageFileManager::defaultManager());

    // The file location of the descriptor's locator, without looking for the file.
    // A bookmark whose path now names another file is accepted by the same check as above.
    // Throws ProjectAssetResolverError::unsupportedLocator (no locator),
    // ProjectAssetResolverError::identityMismatch (a bookmark whose path holds another file),
    // domain::AssetValidationError (an unsafe path, or one that leads outside its root),
    // localhub::LocalProjectPackageError::invalidRoot (no application folder), or
    // files::BookmarkError (a bookmark that cannot be resolved).
    static std::filesystem::path resolve(
        const domain::AssetDescriptor& descriptor, const std::filesystem::path& projectPackageRoot,
        const localhub::PackageFileManager& fileManager = localhub::PackageFileManager::defaultManager());
};

}  // namespace dz::services
