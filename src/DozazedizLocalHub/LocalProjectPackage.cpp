#include "DozazedizLocalHub/LocalProjectPackage.h"

#include "Platform/Files/ApplicationFolders.h"

#include <system_error>

namespace dz::localhub {

namespace fs = std::filesystem;

namespace {

std::string messageFor(LocalProjectPackageError::Kind kind, capture::TransferFileRole role) {
    using K = LocalProjectPackageError::Kind;
    switch (kind) {
        case K::missingFile: return "The received take is missing its " + std::string(capture::rawValue(role)) + " file.";
        case K::checksumMismatch:
            return "The received " + std::string(capture::rawValue(role)) + " file failed verification.";
        case K::invalidRoot: return "The Dozazediz project package is not available.";
        case K::invalidManifest: return "The received take manifest is invalid.";
        case K::projectMismatch: return "This take belongs to a different project.";
        case K::guideMismatch: return "This take was recorded against a different guide revision.";
        case K::duplicateCapture: return "This take has already been received.";
        case K::unsupportedSchema: return "This take uses a package version that this build does not support.";
        case K::invalidClockEvidence: return "The received take contains invalid clock evidence.";
        case K::invalidChecksumIndex: return "The received take checksum index is invalid.";
        case K::captureIdentityMismatch: return "The received take identities do not agree.";
        case K::mediaIdentityMismatch: return "The received media does not match its capture manifest.";
    }
    return {};
}

}  // namespace

LocalProjectPackageError::LocalProjectPackageError(Kind kind, capture::TransferFileRole role)
    : kind_(kind), role_(role), message_(messageFor(kind, role)) {}

std::vector<fs::path> PackageFileManager::applicationSupportDirectories() const {
    if (auto folder = files::userApplicationSupportDirectory()) return {*folder};
    return {};
}

bool PackageFileManager::fileExists(const fs::path& path) const {
    std::error_code ec;
    return fs::exists(path, ec);
}

const PackageFileManager& PackageFileManager::defaultManager() {
    static const PackageFileManager manager;
    return manager;
}

fs::path standardizedPath(const fs::path& path) {
    fs::path p = path.lexically_normal();
    std::string text = p.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

LocalProjectPackageLayout::LocalProjectPackageLayout(const fs::path& rootURL)
    : root(standardizedPath(rootURL)),
      projectJSON(root / "project.json"),
      operationsJSONL(root / "project-operations.jsonl"),
      originalAssets(root / "Assets/Original"),
      guideAssets(root / "Assets/Guide"),
      captureAssets(root / "Assets/Capture"),
      derivedAssets(root / "Assets/Derived"),
      incoming(root / "Incoming"),
      manifests(root / "Manifests"),
      projectCaptureDescriptor(root / "Manifests/project-capture-descriptor.json"),
      captureManifests(root / "Manifests/captures"),
      diagnostics(root / "Diagnostics"),
      quarantine(root / "Diagnostics/Quarantine"),
      transferJournal(root / "transfers.sqlite") {}

LocalProjectPackageLayout LocalProjectPackageLayout::createDirectories() const {
    for (const fs::path* folder : {&root, &originalAssets, &guideAssets, &captureAssets, &derivedAssets, &incoming,
                                   &manifests, &captureManifests, &diagnostics, &quarantine}) {
        std::error_code ec;
        fs::create_directories(*folder, ec);
        if (ec) throw fs::filesystem_error("could not create the project package folder", *folder, ec);
    }
    return *this;
}

fs::path LocalProjectPackageLocation::applicationSupportRoot(const PackageFileManager& fileManager) {
    auto folders = fileManager.applicationSupportDirectories();
    if (folders.empty()) throw LocalProjectPackageError::invalidRoot();
    return folders.front() / "Dozazediz";
}

fs::path LocalProjectPackageLocation::projectRoot(const domain::ProjectID& projectID,
                                                  const PackageFileManager& fileManager) {
    return applicationSupportRoot(fileManager) / "Projects" / projectID.rawValue().string();
}

fs::path LocalProjectPackageLocation::inferredProjectRoot(const fs::path& projectFile,
                                                          const domain::ProjectID& projectID,
                                                          const PackageFileManager& fileManager) {
    // A file named relative to the working folder lives in that folder; its bare parent
    // would be an empty path.
    std::error_code ec;
    const fs::path file = projectFile.is_absolute() ? projectFile : fs::absolute(projectFile, ec);
    fs::path candidate = standardizedPath((ec ? projectFile : file).parent_path());
    if (projectFile.filename() == "project.json" && fileManager.fileExists(candidate / "Assets")) return candidate;
    return projectRoot(projectID, fileManager);
}

}  // namespace dz::localhub
