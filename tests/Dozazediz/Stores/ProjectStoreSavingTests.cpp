/*
 * Tests how the project store saves, opens and reports on project files, driving it through a
 * harness whose save and open panels return preset answers and whose event loop is advanced by
 * hand. The helpers build projects whose media either sit inside a package folder or are found by
 * bookmarks outside it, so opening can find them present, missing or replaced. Each test moves the
 * store through panels, loads and edits, then checks the status line, the standing failure, the
 * package root, the files on disk and whether unsaved changes remain. Automatic saves and recovery
 * run only when the loop is advanced or run until idle, so the order of those calls decides what a
 * check sees.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <sstream>

#include "Dozazediz/Stores/ProjectStore.h"
#include "DozazedizLocalHub/LocalProjectPackage.h"
#include "Platform/Crypto/Bytes.h"
#include "Platform/Crypto/Sha256.h"
#include "Platform/Files/Bookmark.h"
#include "Platform/Files/Files.h"
#include "fixtures/FileSizeLimit.h"
#include "fixtures/StoreHarness.h"

namespace dz::stores {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using models::StackProject;
using services::PanelContentType;
using testing::projectWith;
using testing::StoreTest;
using testing::takeAt;

// The project's ID as the string that names its package folder under Application
// Support/Dozazediz/Projects in the expected roots.
std::string upper(const domain::ProjectID& id) { return id.rawValue().string(); }

// An asset of `project` whose file lies in its package at `relativePath`.
domain::AssetDescriptor packagedAsset(const StackProject& project, const std::string& relativePath) {
    domain::AssetDescriptor asset;
    asset.projectID = project.id;
    asset.originalFilename = fs::path(relativePath).filename().string();
    // Four bytes, the length of the "data" the tests write at these package paths.
    asset.byteLength = 4;
    // Thirty-two bytes, the length of a SHA-256 digest.
    asset.sha256 = crypto::Bytes(32, 7);
    // The locator holds only the path relative to the package, so the file is found under
    // whichever package root the store adopts.
    asset.locator = domain::AssetLocator::projectPackageRelativePath(relativePath);
    return asset;
}

// A project of two takes whose media live in the package under Assets/Original.
StackProject packagedProject() {
    auto guide = takeAt("Guide", 8), alto = takeAt("Alto", 8);
    StackProject project = projectWith({guide, alto});
    for (const auto& [clip, path] :
         {std::pair{guide, "Assets/Original/guide.mov"}, {alto, "Assets/Original/alto.mov"}}) {
        const auto asset = packagedAsset(project, path);
        project.registerAsset(asset);
        // Links the take to its asset; without this the clip would not refer to the packaged file.
        project.updateClip(clip.id, [&](models::StackClip& c) { c.assetID = asset.id; });
    }
    return project;
}

// A project of two takes whose movies lie in `folder`, outside any package, found again by
// bookmarks; each asset records its file's size and digest, as an import does.
StackProject bookmarkedProject(const fs::path& folder) {
    const auto guide = testing::solidTake(folder, "Guide", testing::kRed, 0.2);
    const auto alto = testing::solidTake(folder, "Alto", testing::kBlue, 0.2);
    StackProject project = projectWith({guide, alto});
    for (const auto& clip : {guide, alto}) {
        domain::AssetDescriptor asset;
        asset.projectID = project.id;
        asset.originalFilename = fs::path(clip.filePath).filename().string();
        // Size and digest come from the real file, so a later open can tell the same bytes under a
        // new inode from a different file of equal size.
        asset.byteLength = fs::file_size(clip.filePath);
        const crypto::Digest digest = crypto::sha256File(clip.filePath);
        asset.sha256.assign(digest.begin(), digest.end());
        // The bookmark and the plain path are kept together; the missing-media lines quote this
        // path.
        asset.locator = domain::AssetLocator::securityScopedBookmark(files::makeBookmark(clip.filePath), clip.filePath);
        project.registerAsset(asset);
        project.updateClip(clip.id, [&](models::StackClip& c) { c.assetID = asset.id; });
    }
    return project;
}

// Puts `bytes` at `path` as a new file, the way a copy put back over the original lands.
void putBackAsNewFile(const fs::path& path, const crypto::Bytes& bytes) {
    // Writing beside the target and renaming over it gives the path a new file, with a new inode,
    // holding the same bytes, which the inode check in the copy-back test relies on.
    const fs::path beside = path.parent_path() / "copy being put back";
    files::writeFileAtomically(beside, bytes);
    fs::rename(beside, path);
}

using StoreSaving = StoreTest;

// Each name is set, then saved with no project file yet, so the panel is asked; no save answer is
// set, so every panel ends cancelled.
TEST_F(StoreSaving, TheSavePanelProposesTheSafeNameInTheDocumentsFolder) {
    const struct {
        const char* name;
        const char* proposed;
    } cases[] = {
        {"a/b:c?", "a-b-c.dozazediz.json"},
        {" ..-- ", "Untitled Dozazediz.dozazediz.json"},
        {"My  Duet", "My  Duet.dozazediz.json"},
    };
    for (const auto& c : cases) {
        auto project = store.project();
        project.name = c.name;
        store.setProject(project);
        store.saveProject();  // no project file yet: the panel
        const auto& request = harness.panels.saveRequests.back();
        EXPECT_EQ(request.nameFieldStringValue, c.proposed);
        EXPECT_EQ(request.directoryURL, tmp / "Documents");
        EXPECT_EQ(request.allowedContentTypes, std::vector<PanelContentType>{PanelContentType::json});
    }
    // After three cancelled panels the first status line and the absent project URL are unchanged.
    EXPECT_EQ(store.statusMessage(), "Drop videos or choose Import Videos to start.") << "cancelling says nothing";
    EXPECT_FALSE(store.currentProjectURL());
}

TEST_F(StoreSaving, SaveAsThenSaveWritesTheSameFileAndKeepsThePackageInStep) {
    const fs::path file = tmp / "Songs" / "Duet.dozazediz.json";
    fs::create_directories(file.parent_path());
    store.setProject(projectWith({takeAt("Guide", 8)}));
    harness.panels.saveAnswer = file;
    // Save As writes the chosen file and also the package snapshot under Application Support,
    // named by the project's ID.
    store.saveProjectPanel();
    EXPECT_EQ(store.statusMessage(), "Saved Duet.dozazediz.json.");
    EXPECT_EQ(store.currentProjectURL(), file);
    const fs::path root = tmp / "Application Support" / "Dozazediz" / "Projects" / upper(store.project().id);
    EXPECT_EQ(store.localProjectPackageRoot(), root);
    // The package gains a Diagnostics/Quarantine folder on its first save.
    EXPECT_TRUE(fs::is_directory(root / "Diagnostics" / "Quarantine"));
    EXPECT_EQ(models::readProjectDocument(root / "project.json"), store.project());

    auto project = store.project();
    project.name = "Renamed";
    store.setProject(project);
    // Clearing the recorded requests lets the next check prove that a plain save with a current
    // file asks no panel.
    harness.panels.saveRequests.clear();
    store.saveProject();
    EXPECT_TRUE(harness.panels.saveRequests.empty());
    EXPECT_EQ(store.statusMessage(), "Saved Duet.dozazediz.json.");
    EXPECT_EQ(models::readProjectDocument(file).name, "Renamed");
    EXPECT_EQ(models::readProjectDocument(root / "project.json").name, "Renamed");

    // The panel opens on the current file; a new name never moves the package.
    const fs::path other = tmp / "Elsewhere" / "project.json";
    // An Assets folder beside the new file makes it look like a package's own project file, yet
    // the package root must stay where it was.
    fs::create_directories(other.parent_path() / "Assets");
    harness.panels.saveAnswer = other;
    store.saveProjectPanel();
    // The panel proposes the current file's name and folder, not a freshly made safe name.
    EXPECT_EQ(harness.panels.saveRequests.back().nameFieldStringValue, "Duet.dozazediz.json");
    EXPECT_EQ(harness.panels.saveRequests.back().directoryURL, file.parent_path());
    EXPECT_EQ(store.currentProjectURL(), other);
    EXPECT_EQ(store.localProjectPackageRoot(), root);
}

TEST_F(StoreSaving, AFileThatCannotBeWrittenChangesOnlyTheStatusLine) {
    // The folder does not exist, so writing fails; the status line names the file and no current
    // project URL is set.
    harness.panels.saveAnswer = tmp / "missing-folder" / "x.dozazediz.json";
    store.saveProjectPanel();
    EXPECT_FALSE(store.currentProjectURL());
    EXPECT_NE(store.statusMessage().find("x.dozazediz.json"), std::string::npos) << store.statusMessage();
}

TEST_F(StoreSaving, OpeningAPackagesOwnProjectFileAdoptsThatPackage) {
    const fs::path package = tmp / "Shared" / "Duet";
    // Lays out a package outside Application Support; its originalAssets and projectJSON paths are
    // where the helper's relative paths point.
    const auto layout = localhub::LocalProjectPackageLayout(package).createDirectories();
    StackProject project = packagedProject();
    // Four bytes each, matching the assets' recorded byteLength.
    for (const char* name : {"guide.mov", "alto.mov"}) files::writeFileAtomically(layout.originalAssets / name, "data");
    models::writeProjectDocument(project, layout.projectJSON);

    store.load(layout.projectJSON);
    EXPECT_EQ(store.statusMessage(), "Loaded project.json.");
    // Opening the project.json of a package adopts that package as the root, so the relative
    // locators resolve and nothing is missing.
    EXPECT_EQ(store.localProjectPackageRoot(), package);
    EXPECT_TRUE(store.missingAssetIDs().empty());
    EXPECT_EQ(store.project().clips()[0].filePath, (layout.originalAssets / "guide.mov").string());
    // The recovery after opening runs here; the file on disk must still equal what was written.
    loop.runUntilIdle();  // the recovery finds nothing and saves nothing
    EXPECT_EQ(models::readProjectDocument(layout.projectJSON), project);

    // An automatic save writes that one file, which is both the snapshot and the user's.
    store.setGuideSHA256(crypto::Bytes(32, 1));
    EXPECT_EQ(models::readProjectDocument(layout.projectJSON), store.project());
    // The package holds five entries; writing a separate snapshot beside project.json would make
    // six.
    EXPECT_EQ(std::distance(fs::directory_iterator(package), fs::directory_iterator()), 5) << "no second file";
}

// The packaged assets' paths resolve under the default package, which holds no media, so both
// takes are reported missing.
TEST_F(StoreSaving, OpeningAProjectFileElsewhereUsesTheDefaultPackageAndCountsMissingMedia) {
    const StackProject project = packagedProject();
    const fs::path file = tmp / "Duet.dozazediz.json";
    models::writeProjectDocument(project, file);

    // Some state of the project before.
    store.setProject(projectWith({takeAt("Old", 4)}));
    store.setSyncModeClipID(store.project().clips()[0].id);
    store.prepareWaveform(store.project().clips()[0]);
    loop.runUntilIdle();
    ASSERT_FALSE(store.clipWaveforms().empty());
    const auto revision = store.previewRevision();

    harness.panels.openAnswer = {file};
    store.openProjectPanel();
    // The open panel is configured exactly as PanelConfigurations::openProject gives it.
    EXPECT_EQ(harness.panels.openRequests.back(), services::PanelConfigurations::openProject());
    EXPECT_EQ(store.statusMessage(), "Loaded Duet.dozazediz.json. 2 media file(s) need to be reconnected.");
    EXPECT_TRUE(store.statusIsFailure()) << "the status bar shows it";
    EXPECT_EQ(store.missingAssetIDs().size(), 2u);
    EXPECT_EQ(store.project().clips().size(), 2u) << "the takes stay";
    EXPECT_EQ(store.localProjectPackageRoot(),
              tmp / "Application Support" / "Dozazediz" / "Projects" / upper(project.id));
    EXPECT_EQ(store.currentProjectURL(), file);
    // Opening selects the first take of the opened project.
    EXPECT_EQ(store.selectedClipID(), project.clips()[0].id);
    EXPECT_FALSE(store.syncModeClipID());
    EXPECT_TRUE(store.clipWaveforms().empty());
    EXPECT_FALSE(store.firstExportLayoutChosen());
    // The preview revision grows by exactly one on opening.
    EXPECT_EQ(store.previewRevision(), revision + 1);
    loop.runUntilIdle();
    // Neither opening nor the recovery that follows writes a snapshot into the default package.
    EXPECT_FALSE(fs::exists(store.localProjectPackageRoot() / "project.json")) << "opening saves nothing";
}

TEST_F(StoreSaving, MissingMediaAreNamedOneByOneAndStayInViewUntilTheyAreBack) {
    const StackProject project = packagedProject();
    const fs::path file = tmp / "Duet.dozazediz.json";
    models::writeProjectDocument(project, file);
    store.load(file);
    ASSERT_TRUE(store.statusFailure());
    const StatusFailure missing = *store.statusFailure();
    EXPECT_EQ(missing.message, "Loaded Duet.dozazediz.json. 2 media file(s) need to be reconnected.");
    EXPECT_EQ(missing.topic, FailureTopic::missingMedia);
    std::set<std::string> lines;
    // Details hold one line per missing asset; their order is not fixed, so they are compared as a
    // set.
    std::istringstream details(missing.details);
    for (std::string line; std::getline(details, line);) lines.insert(line);
    // The paths are the takes' own file paths, quoted when the packaged file cannot be found.
    EXPECT_EQ(lines, (std::set<std::string>{"Guide.mov: not found at /nowhere/Guide.mov",
                                             "Alto.mov: not found at /nowhere/Alto.mov"}));

    // The preview cannot be built for want of one of them: the count and the names stay.
    store.reportFailure("The media file \u201CAlto.mov\u201D does not exist.", FailureTopic::previewing);
    EXPECT_EQ(store.statusFailure(), missing);
    EXPECT_EQ(store.statusMessage(), missing.message);
    store.setStatusMessage("Playing");
    EXPECT_EQ(store.statusFailure(), missing) << "later lines leave it standing";

    // Nor does the preview's failure take the place of another failure while files are missing.
    const fs::path notAProject = tmp / "Notes.dozazediz.json";
    files::writeFileAtomically(notAProject, "not a project");
    harness.panels.openAnswer = {notAProject};
    store.openProjectPanel();
    ASSERT_TRUE(store.statusFailure());
    EXPECT_EQ(store.statusFailure()->topic, FailureTopic::opening);
    const StatusFailure opening = *store.statusFailure();
    // With files still missing, the previewing failure does not replace the opening failure
    // either.
    store.reportFailure("The media file \u201CAlto.mov\u201D does not exist.", FailureTopic::previewing);
    EXPECT_EQ(store.statusFailure(), opening);
    // That failure read and dismissed, the files still missing are told again.
    store.dismissFailure();
    EXPECT_EQ(store.statusFailure(), missing);

    // Opened again with its files back, the project has nothing to reconnect.
    const auto layout = localhub::LocalProjectPackageLayout(store.localProjectPackageRoot()).createDirectories();
    for (const char* name : {"guide.mov", "alto.mov"}) files::writeFileAtomically(layout.originalAssets / name, "data");
    store.load(file);
    EXPECT_FALSE(store.statusFailure());
    EXPECT_EQ(store.statusMessage(), "Loaded Duet.dozazediz.json.");

    // Once dismissed, what the preview says shows again.
    fs::remove_all(layout.originalAssets);
    store.load(file);
    store.dismissFailure();
    store.reportFailure("The media file \u201CAlto.mov\u201D does not exist.", FailureTopic::previewing);
    ASSERT_TRUE(store.statusFailure());
    EXPECT_EQ(store.statusFailure()->topic, FailureTopic::previewing);
}

TEST_F(StoreSaving, AMovieCopiedBackToItsPlaceIsTheTakesAndAnotherFileThereIsNotCalledMissing) {
    const fs::path takes = tmp / "Takes";
    fs::create_directories(takes);
    const StackProject project = bookmarkedProject(takes);
    const fs::path file = tmp / "Duet.dozazediz.json";
    models::writeProjectDocument(project, file);
    const fs::path guide = takes / "Guide.mov", alto = takes / "Alto.mov";
    const crypto::Bytes guideBytes = files::readFileBytes(guide), altoBytes = files::readFileBytes(alto);

    // Both movies copied away and back: other files, the same bytes.
    const auto inodeBefore = files::identifyFile(guide).inode;
    putBackAsNewFile(guide, guideBytes);
    putBackAsNewFile(alto, altoBytes);
    ASSERT_NE(files::identifyFile(guide).inode, inodeBefore);
    // The same bytes at the bookmarked path count as the take, although the file is a new one.
    store.load(file);
    EXPECT_EQ(store.statusMessage(), "Loaded Duet.dozazediz.json.");
    EXPECT_FALSE(store.statusFailure());
    EXPECT_TRUE(store.missingAssetIDs().empty());
    EXPECT_EQ(store.project().clips()[1].filePath, alto.string());
    loop.runUntilIdle();  // the recovery after opening looks at the media again
    EXPECT_FALSE(store.statusFailure()) << store.statusFailure()->details;
    EXPECT_TRUE(store.missingAssetIDs().empty());
    // Recovery does not rewrite the asset records, and no unsaved change follows from opening.
    EXPECT_EQ(store.project().assets(), project.assets()) << "the project's records stay as they were";
    EXPECT_FALSE(store.hasUnsavedChanges());

    // Another movie in Alto's place, of the very same size, and Guide's gone: each is told
    // as it is, and stays so told.
    crypto::Bytes otherBytes = altoBytes;
    // Flipping one bit of the last byte keeps the size equal, so only the digest can tell the file
    // apart.
    otherBytes.back() ^= 0x01;
    putBackAsNewFile(alto, otherBytes);
    fs::remove(guide);
    store.load(file);
    ASSERT_TRUE(store.statusFailure());
    const StatusFailure told = *store.statusFailure();
    EXPECT_EQ(told.message, "Loaded Duet.dozazediz.json. 2 media file(s) need to be reconnected.");
    std::set<std::string> lines;
    std::istringstream details(told.details);
    for (std::string line; std::getline(details, line);) lines.insert(line);
    // A missing file is reported as not found, a file whose digest differs as content that
    // differs, each at its own path.
    EXPECT_EQ(lines,
              (std::set<std::string>{"Guide.mov: not found at " + guide.string(),
                                     "Alto.mov: the file at " + alto.string() +
                                         " is not the project's media (its content differs)"}));
    loop.runUntilIdle();
    EXPECT_EQ(store.statusFailure(), told);
    store.setStatusMessage("Playing");
    // A later status line, a new failure and its dismissal leave the media failure standing again
    // just as it was told.
    store.reportFailure("Could not write the waveform.", FailureTopic::other);
    store.dismissFailure();
    EXPECT_EQ(store.statusFailure(), told) << "told again as it was";
}

TEST_F(StoreSaving, OpeningAProjectSavesAPendingMetronomeEditIntoTheProjectItWasMadeIn) {
    const fs::path mine = tmp / "Mine.dozazediz.json";
    store.setProject(projectWith({takeAt("Guide", 4)}));
    harness.panels.saveAnswer = mine;
    store.saveProjectPanel();
    // The metronome edit starts an automatic save; after 100ms it is still pending, as the test's
    // name has it.
    store.updateMetronomeSettings([](domain::MetronomeSettings& m) { m.setBPM(96); });
    loop.advance(100ms);

    const StackProject other = packagedProject();
    const fs::path file = tmp / "Other.dozazediz.json";
    models::writeProjectDocument(other, file);
    // Loading another project first writes the pending edit into Mine, the project it was made in.
    store.load(file);
    loop.advance(1s);

    EXPECT_EQ(models::readProjectDocument(mine).metronome.bpm(), 96) << "the edit is kept where it was made";
    EXPECT_EQ(models::readProjectDocument(file), other);
    // The opened project's file is unchanged and no snapshot is written into its default package.
    EXPECT_FALSE(fs::exists(store.localProjectPackageRoot() / "project.json")) << "opening saves nothing";
    EXPECT_EQ(store.project().metronome.bpm(), 120);
}

TEST_F(StoreSaving, OpeningTheSameProjectAgainOpensItWithItsPendingMetronomeEdit) {
    const fs::path mine = tmp / "Mine.dozazediz.json";
    store.setProject(projectWith({takeAt("Guide", 4)}));
    harness.panels.saveAnswer = mine;
    store.saveProjectPanel();
    store.updateMetronomeSettings([](domain::MetronomeSettings& m) { m.setBPM(96); });
    loop.advance(100ms);

    // Loading the same file saves the pending edit into it before reading, so the opened project
    // keeps 96 and has nothing unsaved.
    store.load(mine);
    EXPECT_EQ(store.project().metronome.bpm(), 96) << "the file is read after the edit is saved into it";
    EXPECT_EQ(models::readProjectDocument(mine).metronome.bpm(), 96);
    EXPECT_FALSE(store.hasUnsavedChanges());
    loop.advance(1s);

    // The next automatic save keeps the edit.
    store.updateMetronomeSettings([](domain::MetronomeSettings& m) { m.setVolume(0.25); });
    loop.advance(1s);
    EXPECT_EQ(models::readProjectDocument(mine).metronome.bpm(), 96);
}

TEST_F(StoreSaving, RemovingATakeBeforeTheFirstSaveLeavesThePackageToThatSave) {
    store.setProject(projectWith({takeAt("Guide", 4), takeAt("Alto", 4)}));
    store.setSelectedClipID(store.project().clips()[1].id);
    // Removing a take before any save leaves no package yet; the first save decides it.
    store.removeSelectedClip();
    const fs::path package = tmp / "Duet";
    fs::create_directories(package / "Assets");
    // Saving as project.json in a folder holding Assets adopts that folder as the package root.
    store.save(package / "project.json");
    EXPECT_EQ(store.localProjectPackageRoot(), package);
}

TEST_F(StoreSaving, AFileThatIsNoProjectIsNamedAndTheProjectOpenStaysOpen) {
    store.setProject(projectWith({takeAt("Kept", 4)}));
    const auto project = store.project();
    auto wrongName = models::encodeProjectDocument(projectWith({takeAt("A", 4), takeAt("B", 4)}));
    // Turns the second take's name into the number 12, so decoding fails at clips[1].name.
    wrongName.replace(wrongName.find("\"B\""), 3, "12");
    struct Case {
        const char* file;
        // The expected details are matched as a prefix, so only their beginning is given.
        std::optional<std::string> content;  // none: no such file
        std::string message;
        std::string details;  // its beginning
    };
    const std::string unreadable = ": it is not a readable project file.";
    const Case cases[] = {
        {"notes.json", "{\"name\": 3}", "Could not open notes.json" + unreadable,
         "name: expected a string, found a number"},
        {"Duet.dozazediz.json", wrongName, "Could not open Duet.dozazediz.json" + unreadable,
         "clips[1].name: expected a string, found a number"},
        {"take.mov", std::string("\0\0\0\x18" "ftypmp42\xff\xfe", 14), "Could not open take.mov" + unreadable,
         "the data is not valid JSON ("},
        {"list.json", "[1, 2]", "Could not open list.json" + unreadable, "expected an object, found an array"},
        {"gone.dozazediz.json", std::nullopt, "Could not open gone.dozazediz.json: No such file or directory.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = tmp / c.file;
        if (c.content) files::writeFileAtomically(file, *c.content);
        harness.panels.openAnswer = {file};
        const auto revision = store.previewRevision();
        store.openProjectPanel();
        // A failed open leaves the project, its missing URL and the preview revision as they were.
        EXPECT_EQ(store.project(), project);
        EXPECT_FALSE(store.currentProjectURL());
        EXPECT_EQ(store.previewRevision(), revision);
        ASSERT_TRUE(store.statusFailure());
        EXPECT_EQ(store.statusFailure()->message, c.message);
        EXPECT_EQ(store.statusMessage(), c.message);
        EXPECT_EQ(store.statusFailure()->topic, FailureTopic::opening);
        // rfind with position 0 tests whether the details begin with the expected text.
        EXPECT_EQ(store.statusFailure()->details.rfind(c.details, 0), 0u) << store.statusFailure()->details;
        // An empty expected prefix matches anything, so empty details are checked exactly.
        if (c.details.empty()) {
            EXPECT_EQ(store.statusFailure()->details, "");
        }
    }

    // An empty answer cancels the panel, which leaves the status line untouched.
    harness.panels.openAnswer = {};
    store.setStatusMessage("before");
    store.openProjectPanel();
    EXPECT_EQ(store.statusMessage(), "before") << "cancelling says nothing";
}

TEST_F(StoreSaving, WithoutAnApplicationFolderOpeningChangesNothingButTheStatusLine) {
    const fs::path mine = tmp / "Mine.dozazediz.json";
    store.setProject(projectWith({takeAt("Mine", 4)}));
    harness.panels.saveAnswer = mine;
    store.saveProjectPanel();
    const auto project = store.project();
    const auto root = store.localProjectPackageRoot();

    const fs::path other = tmp / "Other.dozazediz.json";
    models::writeProjectDocument(projectWith({takeAt("Other", 4)}), other);
    // Removing the file manager's root leaves no application folder for packages.
    harness.fileManager.root.reset();
    harness.panels.openAnswer = {other};
    store.openProjectPanel();
    // Opening then fails before the project, its URL or its package root change.
    EXPECT_EQ(store.statusMessage(), "The Dozazediz project package is not available.");
    EXPECT_EQ(store.project(), project);
    EXPECT_EQ(store.currentProjectURL(), mine);
    EXPECT_EQ(store.localProjectPackageRoot(), root);
}

TEST_F(StoreSaving, AFailedSaveSaysTheProjectWasNotSavedAndWhyNamingItsOwnFile) {
    auto project = projectWith({takeAt("Guide", 8)}, true, "Duet");
    store.setProject(project);
    const fs::path file = tmp / "Duet.dozazediz.json";
    harness.panels.saveAnswer = file;
    {
        // The disk fills while the file is written.
        const testing::FileSizeLimit full(64);
        // With no current file the save asks the panel, which answers with the file; the write
        // then fails on the size limit.
        EXPECT_FALSE(store.saveProject());
    }
    EXPECT_EQ(store.statusMessage(), "Could not save Duet: There is no room left on the disk for "
                                     "Duet.dozazediz.json. Free some space, then save again.");
    ASSERT_TRUE(store.statusFailure());
    EXPECT_EQ(store.statusFailure()->topic, FailureTopic::saving);
    EXPECT_FALSE(fs::exists(file));
    // A failed write leaves no temporary file whose name starts with .dz- in the folder.
    for (const auto& entry : fs::directory_iterator(tmp.path()))
        EXPECT_NE(entry.path().filename().string().rfind(".dz-", 0), 0u) << "no temporary file left";

    // A folder that is not there.
    harness.panels.saveAnswer = tmp / "gone" / "Duet.dozazediz.json";
    // The failed save set no current file, so the panel is asked again, now answering with a
    // missing folder.
    EXPECT_FALSE(store.saveProject());
    EXPECT_EQ(store.statusMessage(), "Could not save Duet: There is no folder " + (tmp / "gone").string() +
                                         " to hold Duet.dozazediz.json. Choose another folder with Save Project As.");

    // Saving again is the answer: a good save settles the failure.
    harness.panels.saveAnswer = file;
    // A later status line does not clear a saving failure; only a good save does.
    store.setStatusMessage("Playing");
    ASSERT_TRUE(store.statusFailure()) << "it stands beside later lines";
    EXPECT_TRUE(store.saveProject());
    EXPECT_FALSE(store.statusFailure());
    EXPECT_EQ(store.statusMessage(), "Saved Duet.dozazediz.json.");
}

TEST_F(StoreSaving, UnsavedWorkIsWhatTheProjectFileDoesNotHold) {
    EXPECT_FALSE(store.hasUnsavedChanges()) << "the empty untitled project";

    // Takes in an untitled project: its package snapshot is out of the user's reach.
    store.setProject(projectWith({takeAt("Guide", 8)}, true, "Untitled Dozazediz"));
    EXPECT_TRUE(store.hasUnsavedChanges());
    // The guide digest change saves automatically into the package, yet the user has no project
    // file holding it.
    store.setGuideSHA256(crypto::Bytes(32, 1));
    ASSERT_TRUE(fs::exists(harness.packageRoot() / "project.json"));
    EXPECT_TRUE(store.hasUnsavedChanges()) << "an automatic save into the package alone";

    // No save answer is set, so the panel is cancelled and the changes stay unsaved.
    EXPECT_FALSE(store.saveProject()) << "the panel cancelled";
    EXPECT_EQ(harness.panels.saveRequests.size(), 1u);
    EXPECT_TRUE(store.hasUnsavedChanges());
    harness.panels.saveAnswer = tmp / "missing-folder" / "Duet.dozazediz.json";
    EXPECT_FALSE(store.saveProject()) << "the file cannot be written";
    EXPECT_TRUE(store.statusIsFailure()) << store.statusMessage();
    EXPECT_TRUE(store.hasUnsavedChanges());

    const fs::path file = tmp / "Duet.dozazediz.json";
    harness.panels.saveAnswer = file;
    EXPECT_TRUE(store.saveProject());
    EXPECT_EQ(store.statusMessage(), "Saved Duet.dozazediz.json.");
    EXPECT_FALSE(store.statusIsFailure());
    EXPECT_FALSE(store.hasUnsavedChanges());

    // An edit counts until the file holds it again, by a save or an automatic one; an
    // edit taken back by hand leaves nothing to save.
    const StackProject saved = store.project();
    // Unsaved changes are judged against what the project file holds, so setting the saved project
    // back clears them without a save.
    auto renamed = saved;
    renamed.name = "Renamed";
    store.setProject(renamed);
    EXPECT_TRUE(store.hasUnsavedChanges());
    store.setProject(saved);
    EXPECT_FALSE(store.hasUnsavedChanges());
    store.setProject(renamed);
    // With a current file the automatic save writes that file as well as the package, so nothing
    // is left unsaved.
    store.setGuideSHA256(crypto::Bytes(32, 2));
    EXPECT_FALSE(store.hasUnsavedChanges()) << "the automatic save wrote the project file too";
    EXPECT_EQ(models::readProjectDocument(file), store.project());

    // A project just opened holds nothing unsaved, and a failed open keeps what there was.
    store.setProject(saved);
    const fs::path other = tmp / "Other.dozazediz.json";
    models::writeProjectDocument(projectWith({takeAt("Other", 4)}), other);
    harness.panels.openAnswer = {other};
    // Opening a project leaves it with nothing unsaved.
    store.openProjectPanel();
    EXPECT_FALSE(store.hasUnsavedChanges());
    store.setProject(projectWith({takeAt("Edited", 4)}));
    files::writeFileAtomically(tmp / "notes.json", "{\"name\": 3}");
    harness.panels.openAnswer = {tmp / "notes.json"};
    // A failed open keeps the edited project and its unsaved state.
    store.openProjectPanel();
    EXPECT_TRUE(store.statusIsFailure());
    EXPECT_TRUE(store.hasUnsavedChanges());
}

}  // namespace
}  // namespace dz::stores
