/*
 * Checks ProjectAssetResolver. It maps each registered asset's locator (a package-relative path, a
 * path under an application support folder, or a bookmark) to a file. Clips whose asset is found
 * get that file's path. Assets that cannot be found come back in UUID order, and bookmarked files
 * that exist but are not the asset's come back as differing. A single-descriptor overload returns
 * the path or throws. Each test builds a Fixture, registers assets and clips, then runs one or
 * both resolve overloads and compares the project, the lists and the thrown errors.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "Dozazediz/Services/ProjectAssetResolver.h"
#include "Platform/Crypto/Sha256.h"
#include "Platform/Files/Bookmark.h"
#include "fixtures/MediaFixtures.h"

namespace fs = std::filesystem;
using namespace dz::services;
using dz::crypto::Uuid;
using dz::domain::AssetDescriptor;
using dz::domain::AssetID;
using dz::domain::AssetLocator;
using dz::models::StackClip;
using dz::models::StackProject;

namespace {

// Returns whatever folders the test sets. An empty list, as in the `none` instance below, means
// there is no application support folder to search.
class SupportFolder : public dz::localhub::PackageFileManager {
public:
    std::vector<fs::path> folders;
    std::vector<fs::path> applicationSupportDirectories() const override { return folders; }
};

// The default text is five bytes long, matching the byteLength that Fixture::add records.
void touch(const fs::path& path, const std::string& text = "media") {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The parsed UUID is dereferenced without a check, so only well-formed literals are passed.
AssetID assetID(const char* uuid) { return AssetID(*Uuid::parse(uuid)); }

// Each Fixture gets its own temporary folder holding the package folder "pkg" and the single
// support folder "support", plus an empty project.
struct Fixture {
    dz::testing::TemporaryFolder tmp;
    fs::path package = tmp / "pkg";
    SupportFolder support;
    StackProject project;

    Fixture() {
        support.folders = {tmp / "support"};
        fs::create_directories(package);
    }

    // Records a fixed file name, a five-byte length and a digest of 32 bytes all set to 1. Tests
    // that compare file content build their own descriptor instead.
    AssetDescriptor add(const AssetID& id, std::optional<AssetLocator> locator) {
        AssetDescriptor d;
        d.id = id;
        d.projectID = project.id;
        d.originalFilename = "take.mov";
        d.byteLength = 5;
        d.sha256 = dz::json::Bytes(32, 1);
        d.locator = std::move(locator);
        project.registerAsset(d);
        return d;
    }
    // Every clip starts at "/old/<n>.mov", so any path still of that form after resolving shows
    // the clip was left alone.
    void addClip(int n, std::optional<AssetID> asset) {
        StackClip::Parameters p;
        p.assetID = asset;
        p.filePath = "/old/" + std::to_string(n) + ".mov";
        p.name = "Take";
        project.addClip(StackClip::make(p));
    }
    // Collects clip paths in clip order, for comparing whole projects at once.
    std::vector<std::string> paths(const StackProject& p) const {
        std::vector<std::string> out;
        for (const auto& c : p.clips()) out.push_back(c.filePath);
        return out;
    }
};

TEST(ProjectAssetResolver, RefreshesFoundAssetsAndListsMissingOnesInUuidOrder) {
    Fixture f;
    const auto found = assetID("00000000-0000-4000-8000-00000000000F");
    const auto folder = assetID("00000000-0000-4000-8000-0000000000D0");
    const auto appSupport = assetID("00000000-0000-4000-8000-0000000000A5");
    // The leading digits fix the order of the missing list: 0B... before A0... before C0.... This
    // differs from the order in which the assets are added below.
    const auto noLocator = assetID("C0000000-0000-4000-8000-000000000000");
    const auto absentFile = assetID("0B000000-0000-4000-8000-000000000000");
    const auto escaping = assetID("A0000000-0000-4000-8000-000000000000");

    touch(f.package / "Assets/Original/F/take.mov");
    fs::create_directories(f.package / "Assets/Original/D0/take.mov");  // a folder counts as found
    touch(f.tmp / "support/Dozazediz/Media/shared.mov");
    fs::create_directories(f.tmp / "outside");
    touch(f.tmp / "outside/secret.mov");
    // A link inside the package leads to a real file outside it. That file must still count as
    // missing, because the resolved path leaves the package.
    fs::create_directory_symlink(f.tmp / "outside", f.package / "escape");

    f.add(noLocator, std::nullopt);
    f.add(found, AssetLocator::projectPackageRelativePath("Assets/Original/F/take.mov"));
    f.add(escaping, AssetLocator::projectPackageRelativePath("escape/secret.mov"));
    f.add(folder, AssetLocator::projectPackageRelativePath("Assets/Original/D0/take.mov"));
    // This asset has no clip, yet it still appears in the missing list. The list therefore covers
    // registered assets, not only the ones that clips use.
    f.add(absentFile, AssetLocator::projectPackageRelativePath("Assets/Original/B/gone.mov"));
    f.add(appSupport, AssetLocator::appSupportRelativePath("Media/shared.mov"));

    // Clips 1 and 3 share one asset. Clip 4 has no asset. Clips 2 and 6 use assets that cannot be
    // found, so those four clip paths are checked below.
    f.addClip(1, found);
    f.addClip(2, noLocator);
    f.addClip(3, found);
    f.addClip(4, std::nullopt);
    f.addClip(5, appSupport);
    f.addClip(6, escaping);
    f.addClip(7, folder);

    auto result = ProjectAssetResolver::resolve(f.project, f.package, f.support);
    const std::string foundPath = (f.package / "Assets/Original/F/take.mov").string();
    EXPECT_EQ(f.paths(result.project),
              (std::vector<std::string>{foundPath, "/old/2.mov", foundPath, "/old/4.mov",
                                        (f.tmp / "support/Dozazediz/Media/shared.mov").string(), "/old/6.mov",
                                        (f.package / "Assets/Original/D0/take.mov").string()}));
    // Each missing asset appears once, sorted by UUID. The asset found in the support folder and
    // the folder standing in for a file are not in the list.
    EXPECT_EQ(result.missingAssetIDs, (std::vector<AssetID>{absentFile, escaping, noLocator}));

    // Only clip paths change.
    auto expected = f.project;
    // Copying only the clip paths into the original project makes any other change made by resolve
    // break the equality below.
    for (std::size_t i = 0; i < expected.clips().size(); ++i) {
        auto id = expected.clips()[i].id;
        auto path = result.project.clips()[i].filePath;
        expected.updateClip(id, [&](StackClip& c) { c.filePath = path; });
    }
    EXPECT_EQ(result.project, expected);

    // A second pass finds the same, and leaves the already-right paths alone.
    auto again = ProjectAssetResolver::resolve(result.project, f.package, f.support);
    // Comparing the whole result, lists included, shows that resolving an already resolved project
    // gives the same outcome.
    EXPECT_EQ(again, result);
}

TEST(ProjectAssetResolver, AllFoundGivesAnEmptyList) {
    Fixture f;
    touch(f.package / "a.mov");
    auto id = assetID("00000000-0000-4000-8000-000000000001");
    f.add(id, AssetLocator::projectPackageRelativePath("a.mov"));
    f.addClip(1, id);
    auto result = ProjectAssetResolver::resolve(f.project, f.package, f.support);
    EXPECT_TRUE(result.missingAssetIDs.empty());
    EXPECT_EQ(result.project.clips()[0].filePath, (f.package / "a.mov").string());
}

// With no support folders, only the support-relative asset is missing. The single-descriptor
// overload throws invalidRoot for it rather than returning a path.
TEST(ProjectAssetResolver, WithoutApplicationSupportOnlyThoseAssetsAreMissing) {
    Fixture f;
    touch(f.package / "a.mov");
    auto inPackage = assetID("00000000-0000-4000-8000-000000000001");
    auto inSupport = assetID("00000000-0000-4000-8000-000000000002");
    f.add(inPackage, AssetLocator::projectPackageRelativePath("a.mov"));
    f.add(inSupport, AssetLocator::appSupportRelativePath("a.mov"));
    SupportFolder none;
    auto result = ProjectAssetResolver::resolve(f.project, f.package, none);
    EXPECT_EQ(result.missingAssetIDs, std::vector<AssetID>{inSupport});
    try {
        ProjectAssetResolver::resolve(*f.project.asset(inSupport), f.package, none);
        // Reaching FAIL means resolve returned instead of throwing. The same pattern is used
        // throughout the tests below.
        FAIL();
    } catch (const dz::localhub::LocalProjectPackageError& e) {
        EXPECT_EQ(e, dz::localhub::LocalProjectPackageError::invalidRoot());
    }
}

TEST(ProjectAssetResolver, BookmarksResolveUnlessStale) {
    Fixture f;
    const fs::path media = f.tmp / "elsewhere/take.mov";
    touch(media);
    auto bookmarked = assetID("00000000-0000-4000-8000-000000000001");
    // The path stored next to the bookmark is not what gets resolved: the clip ends up at the
    // bookmark's target, not at "/not/used.mov".
    auto d = f.add(bookmarked, AssetLocator::securityScopedBookmark(dz::files::makeBookmark(media), "/not/used.mov"));
    f.addClip(1, bookmarked);

    auto fresh = ProjectAssetResolver::resolve(f.project, f.package, f.support);
    EXPECT_TRUE(fresh.missingAssetIDs.empty());
    EXPECT_EQ(fresh.project.clips()[0].filePath, media.string());
    EXPECT_EQ(ProjectAssetResolver::resolve(d, f.package, f.support), media);

    // Another file now sits at the bookmarked path (a new inode, made while the old one
    // existed), and it is not the asset's.
    touch(f.tmp / "elsewhere/replacement.mov", "other");
    fs::rename(f.tmp / "elsewhere/replacement.mov", media);
    auto stale = ProjectAssetResolver::resolve(f.project, f.package, f.support);
    // The stale bookmark puts the asset in both lists, and its clip keeps its old path.
    EXPECT_EQ(stale.missingAssetIDs, std::vector<AssetID>{bookmarked});
    EXPECT_EQ(stale.differingAssetIDs, std::vector<AssetID>{bookmarked});
    EXPECT_EQ(stale.project.clips()[0].filePath, "/old/1.mov");
    EXPECT_EQ(stale.project.assets(), f.project.assets());  // the bookmark is not renewed
    try {
        ProjectAssetResolver::resolve(d, f.package, f.support);
        FAIL();
    } catch (const ProjectAssetResolverError& e) {
        EXPECT_EQ(e.kind(), ProjectAssetResolverError::Kind::identityMismatch);
        EXPECT_STREQ(e.what(), "The selected file does not match the original media.");
    }

    // Once nothing sits at the bookmarked path, the asset is only missing, and the
    // single-descriptor overload throws BookmarkError instead of identityMismatch.
    fs::remove(media);
    EXPECT_EQ(ProjectAssetResolver::resolve(f.project, f.package, f.support).missingAssetIDs,
              std::vector<AssetID>{bookmarked});
    EXPECT_THROW(ProjectAssetResolver::resolve(d, f.package, f.support), dz::files::BookmarkError);
}

// Puts a file with `text` at `path` as a new file (another inode), the way a copy put back
// over the original lands: written beside it, then moved into its place.
void replaceWithNewFile(const fs::path& path, const std::string& text) {
    // For "take.mov", the sibling is ".take.mov.new". Renaming it over the target leaves a
    // different inode at the same path.
    const fs::path beside = path.parent_path() / ("." + path.filename().string() + ".new");
    touch(beside, text);
    fs::rename(beside, path);
}

// One case per way the bookmarked file can change. found says whether the clip gets the media
// path, and differs says whether the asset is listed as differing. From the cases: a new inode is
// accepted only when its bytes match the recorded length and SHA-256. Other content of the same
// size or another size, or a folder, makes the asset differ. A removed file makes it only missing.
TEST(ProjectAssetResolver, ABookmarkedFileReplacedAtItsPathIsTheAssetsOnlyWithItsRecordedContent) {
    const std::string content = "the take's media";
    const struct {
        const char* label;
        std::function<void(const fs::path&)> change;
        bool found;
        bool differs;  // a file is there, but it is not the asset's
    } cases[] = {
        {"the same file", [](const fs::path&) {}, true, false},
        // Identity unchanged: the file is the bookmarked one, whatever it now holds, and the
        // digest is not read.
        {"the same file edited in place", [](const fs::path& p) { std::ofstream(p, std::ios::app) << "!"; }, true,
         false},
        {"a byte-identical copy put back", [&](const fs::path& p) { replaceWithNewFile(p, content); }, true, false},
        {"another file of the same size",
         [&](const fs::path& p) { replaceWithNewFile(p, std::string(content.size(), 'x')); }, false, true},
        {"another file of another size", [&](const fs::path& p) { replaceWithNewFile(p, content + " and more"); },
         false, true},
        {"a folder in its place",
         [](const fs::path& p) {
             const fs::path beside = p.parent_path() / "folder";
             fs::create_directories(beside);  // made while the file exists: another inode
             fs::remove(p);
             fs::rename(beside, p);
         },
         false, true},
        {"no file", [](const fs::path& p) { fs::remove(p); }, false, false},
    };
    // A fresh Fixture per case keeps files and assets from one case out of the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Fixture f;
        const fs::path media = f.tmp / "elsewhere/take.mov";
        touch(media, content);
        const auto id = assetID("00000000-0000-4000-8000-000000000001");
        const auto other = assetID("00000000-0000-4000-8000-000000000002");
        AssetDescriptor d;
        d.id = id;
        d.projectID = f.project.id;
        d.originalFilename = "take.mov";
        // The real length and SHA-256 of the media are recorded here, since the replaced-file
        // cases are judged against them.
        d.byteLength = content.size();
        const dz::crypto::Digest digest = dz::crypto::sha256File(media);
        d.sha256.assign(digest.begin(), digest.end());
        d.locator = AssetLocator::securityScopedBookmark(dz::files::makeBookmark(media), media.string());
        f.project.registerAsset(d);
        f.addClip(1, id);
        // Another asset, missing for want of its file, is told apart from a replaced one.
        f.add(other, AssetLocator::projectPackageRelativePath("Assets/gone.mov"));
        const auto assetsBefore = f.project.assets();

        c.change(media);

        const auto result = ProjectAssetResolver::resolve(f.project, f.package, f.support);
        EXPECT_EQ(result.project.clips()[0].filePath, c.found ? media.string() : "/old/1.mov");
        // The asset ending in 01 sorts before the one ending in 02. A replaced or removed file
        // adds the bookmarked asset in front of the one whose package file is absent.
        const std::vector<AssetID> missing = c.found ? std::vector<AssetID>{other} : std::vector<AssetID>{id, other};
        const std::vector<AssetID> differing = c.differs ? std::vector<AssetID>{id} : std::vector<AssetID>{};
        EXPECT_EQ(result.missingAssetIDs, missing);
        EXPECT_EQ(result.differingAssetIDs, differing);
        EXPECT_EQ(result.project.assets(), assetsBefore) << "the bookmark is not renewed";

        // The single-descriptor overload agrees with the project pass: the path when found,
        // identityMismatch when differing, and BookmarkError when nothing is there.
        if (c.found) {
            EXPECT_EQ(ProjectAssetResolver::resolve(d, f.package, f.support), media);
        } else if (c.differs) {
            try {
                ProjectAssetResolver::resolve(d, f.package, f.support);
                FAIL();
            } catch (const ProjectAssetResolverError& e) {
                EXPECT_EQ(e.kind(), ProjectAssetResolverError::Kind::identityMismatch);
            }
        } else {
            EXPECT_THROW(ProjectAssetResolver::resolve(d, f.package, f.support), dz::files::BookmarkError);
        }
    }
}

TEST(ProjectAssetResolver, SingleDescriptorErrors) {
    Fixture f;
    AssetDescriptor d;
    d.projectID = f.project.id;
    d.originalFilename = "take.mov";
    d.sha256 = dz::json::Bytes(32, 1);

    // A descriptor with no locator at all gives unsupportedLocator.
    try {
        ProjectAssetResolver::resolve(d, f.package, f.support);
        FAIL();
    } catch (const ProjectAssetResolverError& e) {
        EXPECT_EQ(e.kind(), ProjectAssetResolverError::Kind::unsupportedLocator);
        EXPECT_STREQ(e.what(), "The saved media location could not be resolved.");
    }

    // Parent steps that climb out of the package (including "Assets/../../x.mov", which climbs out
    // after one level), absolute paths and the empty path are all refused with unsafeLocator.
    for (const char* unsafe : {"../outside.mov", "Assets/../../x.mov", "/abs/x.mov", ""}) {
        d.locator = AssetLocator::projectPackageRelativePath(unsafe);
        try {
            ProjectAssetResolver::resolve(d, f.package, f.support);
            FAIL() << unsafe;
        } catch (const dz::domain::AssetValidationError& e) {
            EXPECT_EQ(e.kind(), dz::domain::AssetValidationError::Kind::unsafeLocator) << unsafe;
        }
    }

    // A symbolic link that leads out of the package is refused; one that stays inside is fine.
    fs::create_directories(f.tmp / "outside");
    fs::create_directory_symlink(f.tmp / "outside", f.package / "escape");
    fs::create_directories(f.package / "Assets/Original");
    fs::create_directory_symlink(f.package / "Assets/Original", f.package / "inside");
    d.locator = AssetLocator::projectPackageRelativePath("escape/x.mov");
    EXPECT_THROW(ProjectAssetResolver::resolve(d, f.package, f.support), dz::domain::AssetValidationError);
    d.locator = AssetLocator::projectPackageRelativePath("inside/x.mov");
    // The returned path keeps the link name "inside". The link's target is used for the
    // containment check, not in the result.
    EXPECT_EQ(ProjectAssetResolver::resolve(d, f.package, f.support), f.package / "inside/x.mov");

    // The file need not exist.
    d.locator = AssetLocator::projectPackageRelativePath("Assets/Original/nowhere.mov");
    // The root is given as "pkg/./" yet the result equals plain f.package joined with the locator.
    // The root is therefore normalised before joining.
    EXPECT_EQ(ProjectAssetResolver::resolve(d, f.package / "." / "", f.support), f.package / "Assets/Original/nowhere.mov");

    // The message comes from the kind alone, without a resolve call.
    EXPECT_STREQ(ProjectAssetResolverError(ProjectAssetResolverError::Kind::identityMismatch).what(),
                 "The selected file does not match the original media.");
}

}  // namespace
