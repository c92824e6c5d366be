#include "Dozazediz/Services/ProjectAssetResolver.h"

#include <algorithm>
#include <system_error>

#include "Platform/Crypto/Sha256.h"
#include "Platform/Files/Bookmark.h"

namespace dz::services {

namespace fs = std::filesystem;

namespace {

// Whether `inner` is `outer` or lies below it (both absolute and normalised).
bool isWithin(const fs::path& inner, const fs::path& outer) {
    auto o = outer.begin(), i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // a trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

// root/relative, after the relative path passed the locator's own check. Symbolic links
// inside the root may not lead out of it.
fs::path containedPath(const fs::path& root, const std::string& relative) {
    fs::path candidate = localhub::standardizedPath(root / relative);
    std::error_code rootError, candidateError;
    fs::path realRoot = fs::weakly_canonical(root, rootError);
    fs::path realCandidate = fs::weakly_canonical(candidate, candidateError);
    if (rootError || candidateError || !isWithin(realCandidate, realRoot))
        throw domain::AssetValidationError(domain::AssetValidationError::Kind::unsafeLocator);
    return candidate;
}

// Where a locator leads, and whether what is there is the asset's file.
struct Located {
    fs::path path;
    bool differs = false;  // a file is there, but not the asset's
};

// A bookmark is stale when another file now sits at its path: a copy put back where the
// original was, or something else entirely. The asset's exact size and digest tell the
// two apart; the size is checked first so that the whole file is read only when it could
// be the same content.
bool holdsAssetContent(const fs::path& path, const domain::AssetDescriptor& descriptor) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return false;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error || size != descriptor.byteLength) return false;
    try {
        const crypto::Digest digest = crypto::sha256File(path);
        return std::equal(digest.begin(), digest.end(), descriptor.sha256.begin(), descriptor.sha256.end());
    } catch (const std::system_error&) {
        return false;
    }
}

Located locate(const domain::AssetDescriptor& descriptor, const fs::path& projectPackageRoot,
               const localhub::PackageFileManager& fileManager) {
    using Kind = domain::AssetLocator::Kind;
    if (!descriptor.locator) throw ProjectAssetResolverError(ProjectAssetResolverError::Kind::unsupportedLocator);
    const domain::AssetLocator& locator = *descriptor.locator;
    switch (locator.kind()) {
        case Kind::appSupportRelativePath:
            locator.validate();
            return {containedPath(localhub::LocalProjectPackageLocation::applicationSupportRoot(fileManager),
                                  locator.path())};
        case Kind::projectPackageRelativePath:
            locator.validate();
            return {containedPath(projectPackageRoot, locator.path())};
        case Kind::securityScopedBookmark: {
            files::ResolvedBookmark resolved = files::resolveBookmark(locator.bookmark());
            if (!resolved.stale) return {std::move(resolved.path)};
            const bool differs = !holdsAssetContent(resolved.path, descriptor);
            return {std::move(resolved.path), differs};
        }
    }
    throw ProjectAssetResolverError(ProjectAssetResolverError::Kind::unsupportedLocator);
}

}  // namespace

const char* ProjectAssetResolverError::what() const noexcept {
    switch (kind_) {
        case Kind::unknownAsset: return "That media asset is not registered in this project.";
        case Kind::missingMedia: return "The selected media file is no longer available.";
        case Kind::identityMismatch: return "The selected file does not match the original media.";
        case Kind::unsupportedLocator: return "The saved media location could not be resolved.";
    }
    return "";
}

fs::path ProjectAssetResolver::resolve(const domain::AssetDescriptor& descriptor, const fs::path& projectPackageRoot,
                                       const localhub::PackageFileManager& fileManager) {
    Located located = locate(descriptor, projectPackageRoot, fileManager);
    if (located.differs) throw ProjectAssetResolverError(ProjectAssetResolverError::Kind::identityMismatch);
    return std::move(located.path);
}

ProjectAssetResolutionResult ProjectAssetResolver::resolve(const models::StackProject& project,
                                                           const fs::path& projectPackageRoot,
                                                           const localhub::PackageFileManager& fileManager) {
    ProjectAssetResolutionResult result{project, {}, {}};
    for (const auto& descriptor : project.assets()) {
        Located located;
        try {
            located = locate(descriptor, projectPackageRoot, fileManager);
        } catch (const std::exception&) {
            result.missingAssetIDs.push_back(descriptor.id);
            continue;
        }
        if (located.differs) {
            result.missingAssetIDs.push_back(descriptor.id);
            result.differingAssetIDs.push_back(descriptor.id);
        } else if (fileManager.fileExists(located.path)) {
            result.project.updateClipPaths(descriptor.id, located.path.string());
        } else {
            result.missingAssetIDs.push_back(descriptor.id);
        }
    }
    const auto byUuidText = [](const domain::AssetID& a, const domain::AssetID& b) {
        return a.rawValue().string() < b.rawValue().string();
    };
    std::stable_sort(result.missingAssetIDs.begin(), result.missingAssetIDs.end(), byUuidText);
    std::stable_sort(result.differingAssetIDs.begin(), result.differingAssetIDs.end(), byUuidText);
    return result;
}

}  // namespace dz::services
