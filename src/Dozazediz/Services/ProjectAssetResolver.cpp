#include "Dozazediz/Services/ProjectAssetResolver.h"

#include <algorithm>
#include <system_error>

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
    using Kind = domain::AssetLocator::Kind;
    if (!descriptor.locator) throw ProjectAssetResolverError(ProjectAssetResolverError::Kind::unsupportedLocator);
    const domain::AssetLocator& locator = *descriptor.locator;
    switch (locator.kind()) {
        case Kind::appSupportRelativePath:
            locator.validate();
            return containedPath(localhub::LocalProjectPackageLocation::applicationSupportRoot(fileManager),
                                 locator.path());
        case Kind::projectPackageRelativePath:
            locator.validate();
            return containedPath(projectPackageRoot, locator.path());
        case Kind::securityScopedBookmark: {
            files::ResolvedBookmark resolved = files::resolveBookmark(locator.bookmark());
            if (resolved.stale) throw ProjectAssetResolverError(ProjectAssetResolverError::Kind::unsupportedLocator);
            return resolved.path;
        }
    }
    throw ProjectAssetResolverError(ProjectAssetResolverError::Kind::unsupportedLocator);
}

ProjectAssetResolutionResult ProjectAssetResolver::resolve(const models::StackProject& project,
                                                           const fs::path& projectPackageRoot,
                                                           const localhub::PackageFileManager& fileManager) {
    ProjectAssetResolutionResult result{project, {}};
    for (const auto& descriptor : project.assets()) {
        fs::path path;
        try {
            path = resolve(descriptor, projectPackageRoot, fileManager);
        } catch (const std::exception&) {
            result.missingAssetIDs.push_back(descriptor.id);
            continue;
        }
        if (fileManager.fileExists(path)) {
            result.project.updateClipPaths(descriptor.id, path.string());
        } else {
            result.missingAssetIDs.push_back(descriptor.id);
        }
    }
    std::stable_sort(result.missingAssetIDs.begin(), result.missingAssetIDs.end(),
                     [](const domain::AssetID& a, const domain::AssetID& b) {
                         return a.rawValue().string() < b.rawValue().string();
                     });
    return result;
}

}  // namespace dz::services
