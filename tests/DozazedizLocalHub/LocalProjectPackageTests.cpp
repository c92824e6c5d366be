/*
 * Covers three things. LocalProjectPackageLayout normalises a package root, derives each file and
 * folder path under it, and creates only the folders. LocalProjectPackageLocation finds the data
 * folder through a PackageFileManager and builds Dozazediz/Projects/<upper-case project UUID>
 * beneath it; it can also infer a root from a project.json that sits beside an Assets entry. The
 * tests also check the messages and equality of LocalProjectPackageError. The fake file manager
 * lets tests choose the data folders and count how often they are asked for.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "DozazedizLocalHub/LocalProjectPackage.h"
#include "Platform/Files/ApplicationFolders.h"
#include "fixtures/TemporaryFolder.h"

namespace fs = std::filesystem;
using namespace dz::localhub;

namespace {

// Application Support is wherever the test says; counts how often it is asked.
class FakeFileManager : public PackageFileManager {
public:
    std::vector<fs::path> folders;
    // The counter is mutable because the overridden query is const.
    mutable int supportQueries = 0;
    std::vector<fs::path> applicationSupportDirectories() const override {
        ++supportQueries;
        return folders;
    }
};

dz::domain::ProjectID sampleProject() {
    // The UUID is written in lower case here, while the expected paths use upper case.
    return dz::domain::ProjectID(*dz::crypto::Uuid::parse("a1b2c3d4-0000-4000-8000-00000000abcd"));
}

TEST(LocalProjectPackageLayout, StandardisesTheRootOfEveryPath) {
    // The root is normalised lexically: "." and "x/.." are removed and the trailing slash is
    // dropped, so the two layouts compare equal.
    LocalProjectPackageLayout messy("/p/./x/../pkg/");
    LocalProjectPackageLayout clean("/p/pkg");
    EXPECT_EQ(messy, clean);
    EXPECT_EQ(clean.root, fs::path("/p/pkg"));
    const std::pair<fs::path, const char*> expected[] = {
        {clean.projectJSON, "/p/pkg/project.json"},
        {clean.operationsJSONL, "/p/pkg/project-operations.jsonl"},
        {clean.originalAssets, "/p/pkg/Assets/Original"},
        {clean.guideAssets, "/p/pkg/Assets/Guide"},
        {clean.captureAssets, "/p/pkg/Assets/Capture"},
        {clean.derivedAssets, "/p/pkg/Assets/Derived"},
        {clean.incoming, "/p/pkg/Incoming"},
        {clean.manifests, "/p/pkg/Manifests"},
        {clean.projectCaptureDescriptor, "/p/pkg/Manifests/project-capture-descriptor.json"},
        {clean.captureManifests, "/p/pkg/Manifests/captures"},
        {clean.diagnostics, "/p/pkg/Diagnostics"},
        {clean.quarantine, "/p/pkg/Diagnostics/Quarantine"},
        {clean.transferJournal, "/p/pkg/transfers.sqlite"},
    };
    for (const auto& [path, text] : expected) EXPECT_EQ(path, fs::path(text));
}

TEST(LocalProjectPackageLayout, CreatesFoldersOnlyAndIsRepeatable) {
    const dz::testing::TemporaryFolder temporary;
    const fs::path& tmp = temporary.path();
    LocalProjectPackageLayout layout(tmp / "deep" / "pkg");
    EXPECT_EQ(layout.createDirectories(), layout);
    for (const char* folder : {"Assets/Original", "Assets/Guide", "Assets/Capture", "Assets/Derived", "Incoming",
                               "Manifests/captures", "Diagnostics/Quarantine"})
        EXPECT_TRUE(fs::is_directory(layout.root / folder)) << folder;
    // Creating the layout must not create any of the package's files.
    for (const fs::path& file : {layout.projectJSON, layout.operationsJSONL, layout.projectCaptureDescriptor,
                                 layout.transferJournal})
        EXPECT_FALSE(fs::exists(file)) << file;

    std::ofstream(layout.guideAssets / "keep.caf") << "x";
    // Running it again leaves existing content in place.
    EXPECT_EQ(layout.createDirectories(), layout);
    EXPECT_TRUE(fs::exists(layout.guideAssets / "keep.caf"));

    // A file where a folder belongs stops the creation with the file system's error.
    LocalProjectPackageLayout blocked(tmp / "blocked");
    fs::create_directories(blocked.root);
    // A file named Incoming takes the folder's place.
    std::ofstream(blocked.root / "Incoming") << "in the way";
    EXPECT_THROW(blocked.createDirectories(), fs::filesystem_error);
    // Folders are made in a fixed order, and creation stops at the first error without undoing
    // what was already made.
    EXPECT_TRUE(fs::is_directory(blocked.derivedAssets));   // made before the failure
    EXPECT_FALSE(fs::exists(blocked.manifests));           // after it
}

TEST(LocalProjectPackageLocation, DefaultRootsAndMissingApplicationSupport) {
    FakeFileManager files;
    // Only the first data folder in the list is used.
    files.folders = {"/home/me/.local/share", "/elsewhere"};
    EXPECT_EQ(LocalProjectPackageLocation::applicationSupportRoot(files), fs::path("/home/me/.local/share/Dozazediz"));
    EXPECT_EQ(LocalProjectPackageLocation::projectRoot(sampleProject(), files),
              fs::path("/home/me/.local/share/Dozazediz/Projects/A1B2C3D4-0000-4000-8000-00000000ABCD"));

    FakeFileManager none;
    // With no data folder, projectRoot throws invalidRoot with this message.
    try {
        LocalProjectPackageLocation::projectRoot(sampleProject(), none);
        FAIL();
    } catch (const LocalProjectPackageError& e) {
        EXPECT_EQ(e, LocalProjectPackageError::invalidRoot());
        EXPECT_STREQ(e.what(), "The Dozazediz project package is not available.");
    }
}

TEST(LocalProjectPackageLocation, InferredProjectRoot) {
    const dz::testing::TemporaryFolder temporary;
    const fs::path& tmp = temporary.path();
    fs::create_directories(tmp / "withAssets" / "Assets");
    fs::create_directories(tmp / "without");
    fs::create_directories(tmp / "assetsFile");
    std::ofstream(tmp / "assetsFile" / "Assets") << "not a folder";

    FakeFileManager files;
    files.folders = {tmp / "support"};
    const fs::path fallback = tmp / "support/Dozazediz/Projects/A1B2C3D4-0000-4000-8000-00000000ABCD";

    // The "./" segment is tolerated. Because an Assets entry sits beside project.json, its folder
    // is the root, and no data folder is asked for.
    EXPECT_EQ(LocalProjectPackageLocation::inferredProjectRoot(tmp / "withAssets/./project.json", sampleProject(), files),
              tmp / "withAssets");
    EXPECT_EQ(files.supportQueries, 0);  // recognised without asking for Application Support
    // Assets only has to exist, so a file named Assets also counts.
    EXPECT_EQ(LocalProjectPackageLocation::inferredProjectRoot(tmp / "assetsFile/project.json", sampleProject(), files),
              tmp / "assetsFile");
    // Without an Assets entry the project's default root is used. The file must be named exactly
    // project.json, case included, otherwise the default root is used too.
    EXPECT_EQ(LocalProjectPackageLocation::inferredProjectRoot(tmp / "without/project.json", sampleProject(), files),
              fallback);
    EXPECT_EQ(LocalProjectPackageLocation::inferredProjectRoot(tmp / "withAssets/Project.json", sampleProject(), files),
              fallback);
    EXPECT_EQ(LocalProjectPackageLocation::inferredProjectRoot(tmp / "withAssets/Song.dozazediz.json", sampleProject(),
                                                               files),
              fallback);
    FakeFileManager none;
    // The fallback needs a data folder, so with none the call throws.
    EXPECT_THROW(LocalProjectPackageLocation::inferredProjectRoot(tmp / "without/project.json", sampleProject(), none),
                 LocalProjectPackageError);

    // A file named relative to the working folder belongs to that folder, not to an empty path.
    const fs::path previous = fs::current_path();
    // A relative name is resolved against the working folder, which is restored right after the
    // call.
    fs::current_path(tmp / "withAssets");
    const fs::path relative = LocalProjectPackageLocation::inferredProjectRoot("project.json", sampleProject(), files);
    fs::current_path(previous);
    EXPECT_EQ(fs::weakly_canonical(relative), fs::weakly_canonical(tmp / "withAssets"));
    EXPECT_TRUE(relative.is_absolute()) << relative;
}

TEST(LocalProjectPackageLocation, DefaultManagerUsesTheUsersDataFolder) {
    // This override is process-wide, so it is cleared at the end of the test.
    dz::files::setApplicationSupportRootForTesting(fs::path("/xdg/data"));
    EXPECT_EQ(LocalProjectPackageLocation::applicationSupportRoot(), fs::path("/xdg/data/Dozazediz"));
    EXPECT_EQ(LocalProjectPackageLocation::projectRoot(sampleProject()),
              fs::path("/xdg/data/Dozazediz/Projects/A1B2C3D4-0000-4000-8000-00000000ABCD"));
    dz::files::setApplicationSupportRootForTesting(std::nullopt);
}

TEST(LocalProjectPackageError, MessagesNameTheRole) {
    using dz::capture::TransferFileRole;
    // The role's enum name appears in the message.
    EXPECT_STREQ(LocalProjectPackageError::checksumMismatch(TransferFileRole::captureVideo).what(),
                 "The received captureVideo file failed verification.");
    EXPECT_STREQ(LocalProjectPackageError::missingFile(TransferFileRole::captureManifest).what(),
                 "The received take is missing its captureManifest file.");
    EXPECT_STREQ(LocalProjectPackageError::mediaIdentityMismatch().what(),
                 "The received media does not match its capture manifest.");
    // Equality compares both the kind of error and the role.
    EXPECT_EQ(LocalProjectPackageError::missingFile(TransferFileRole::guide),
              LocalProjectPackageError::missingFile(TransferFileRole::guide));
    EXPECT_NE(LocalProjectPackageError::missingFile(TransferFileRole::guide),
              LocalProjectPackageError::missingFile(TransferFileRole::checksums));
    EXPECT_NE(LocalProjectPackageError::missingFile(TransferFileRole::guide),
              LocalProjectPackageError::checksumMismatch(TransferFileRole::guide));
}

}  // namespace
