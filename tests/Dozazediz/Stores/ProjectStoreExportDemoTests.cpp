/*
 * Exercises the project store's export and demo-project paths through a harness that owns a store,
 * an event loop and a temporary folder. Each test drives the store through public calls such as
 * exportPanel, load and createDemoProject. It then turns the loop until the asynchronous work
 * settles and checks the status line, the standing failure, the export progress and the files on
 * disk. StoreExport records every status message the store announces, so a test can look for
 * progress lines that were shown only briefly. Several tests end an export early, by opening
 * another project or destroying the store, and check that no late result or unfinished file
 * remains.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "Dozazediz/Services/DemoMediaGenerator.h"
#include "Dozazediz/Stores/ProjectStore.h"
#include "Platform/Files/Files.h"
#include "fixtures/ColourClips.h"
#include "fixtures/MediaFixtures.h"
#include "fixtures/StoreHarness.h"

namespace dz::stores {
namespace {

namespace fs = std::filesystem;
using testing::projectWith;
using testing::StoreTest;
using testing::takeAt;
using Property = ProjectStore::Property;

// Matches only at position 0, because rfind from index 0 cannot search further back; "a-b-17.mov"
// with prefix "a-b-" gives 0 and so true, and an empty prefix is always true.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Adds a status history and a project factory to StoreTest, whose store, loop, tmp and harness
// members the tests below use.
class StoreExport : public StoreTest {
protected:
    // Every status message in the order the store announced it, filled by the observer from SetUp;
    // it keeps lines that the store has since replaced.
    std::vector<std::string> statuses;

    void SetUp() override {
        // The observer reads statusMessage() when it is notified, so each entry is the text in
        // effect at that notification.
        store.addObserver([this](Property p) {
            if (p == Property::statusMessage) statuses.push_back(store.statusMessage());
        });
    }

    // Two small coloured takes with sound on a small canvas.
    models::StackProject smallProject(const std::string& name) {
        std::vector<models::StackClip> clips;
        // Writes one solid-colour movie with 0.2 s of sound for each name into tmp, then builds a
        // take from the same name, length and folder.
        for (const auto& [clipName, colour] : {std::pair{"red", testing::kRed}, {"blue", testing::kBlue}}) {
            const fs::path movie = tmp / (std::string(clipName) + ".mov");
            testing::SolidClipSpec recipe;
            recipe.colour = colour;
            recipe.audioSeconds = 0.2;
            testing::writeSolidClip(movie, recipe);
            clips.push_back(takeAt(clipName, 0.2, 0, tmp.path()));
        }
        // The name given here later becomes the prefix of the export file, as the first test shows
        // with "a/b" turning into "a-b-".
        auto project = projectWith(std::move(clips), true, name);
        project.canvas = {64, 112, 30};
        return project;
    }
};

TEST_F(StoreExport, AnExportLandsInTheExportsFolderWithItsProgressOnTheStatusLine) {
    // With no takes, the request is refused with a message and starts nothing.
    store.exportPanel();
    EXPECT_EQ(store.statusMessage(), "Import at least one take before exporting.");

    // The slash in the project name is expected to become a hyphen in the output file name.
    store.setProject(smallProject("a/b"));
    // A waveform job is requested first so the test can check at the end that starting an export
    // cancelled it and no waveform was stored.
    store.prepareWaveform(store.project().clips()[0]);  // cancelled by the export
    store.exportPanel();
    // exportPanel sets exportProgress before any turn of the loop, with the fraction at zero.
    ASSERT_TRUE(store.exportProgress());
    const fs::path url = store.exportProgress()->outputURL;
    // The export is expected in the Videos/Dozazediz Exports folder under tmp.
    EXPECT_EQ(url.parent_path(), tmp / "Videos" / "Dozazediz Exports");
    EXPECT_TRUE(startsWith(url.filename().string(), "a-b-")) << url;
    EXPECT_EQ(store.exportProgress()->fractionComplete, 0);
    EXPECT_EQ(store.exportProgress()->message, "Starting export to " + url.filename().string() + "...");
    EXPECT_EQ(store.statusMessage(), "Exporting " + url.filename().string() + "...");

    // A second request leaves the running export alone and shows its progress.
    store.exportPanel();
    // The second request does not restart the export; the status line shows the running export's
    // progress message instead.
    EXPECT_EQ(store.statusMessage(), "Starting export to " + url.filename().string() + "...");

    // runUntil turns the loop until the export publishes its URL; the two progress lines looked up
    // below show that the export reported at least those stages on the way.
    ASSERT_TRUE(loop.runUntil([&] { return store.lastExportURL().has_value(); }));
    EXPECT_EQ(store.lastExportURL(), url);
    EXPECT_FALSE(store.exportProgress());
    EXPECT_EQ(store.statusMessage(), "Exported " + url.filename().string() + " to Dozazediz Exports.");
    EXPECT_TRUE(fs::is_regular_file(url));
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "1% - Building export composition"), statuses.end());
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "75% - Encoding final video"), statuses.end());
    EXPECT_TRUE(store.clipWaveforms().empty());

    // The slot is freed only in the next turn of the loop.
    store.exportPanel();
    // lastExportURL is already set here, yet the slot is still held, so a request in the same turn
    // is refused; runUntilIdle then lets the slot be released.
    EXPECT_EQ(store.statusMessage(), "Export already running.");
    loop.runUntilIdle();

    // Any change that marks the preview dirty forgets the export.
    store.markPreviewDirty();
    // markPreviewDirty clears the remembered export URL.
    EXPECT_FALSE(store.lastExportURL());
}

// The failure raised by reportFailure must survive every status change that the export makes.
TEST_F(StoreExport, AFailureStandsWhileTheExportReportsItsProgress) {
    store.setProject(smallProject("Duet"));
    const std::string received = "Could not receive that take: The take could not be added.";
    store.reportFailure(received, FailureTopic::receiving);
    // Gets one entry per statusMessage notification, true when a failure is standing at that
    // moment.
    std::vector<bool> standing;
    store.addObserver([&](Property p) {
        if (p == Property::statusMessage) standing.push_back(store.statusFailure().has_value());
    });
    store.exportPanel();
    ASSERT_TRUE(loop.runUntil([&] { return store.lastExportURL().has_value(); }));
    EXPECT_TRUE(startsWith(store.statusMessage(), "Exported ")) << "progress and the outcome take the line";
    // More than three notifications means the starting, progress and finishing lines all passed
    // through this observer.
    EXPECT_GT(standing.size(), 3u);
    EXPECT_EQ(std::count(standing.begin(), standing.end(), false), 0) << "beside each of them, the failure";
    ASSERT_TRUE(store.statusFailure());
    EXPECT_EQ(store.statusFailure()->message, received);
    loop.runUntilIdle();

    // A newer failure takes its place, and exporting again settles an export's own failure.
    store.setProject(projectWith({takeAt("silent", 0.2, 0, tmp.path())}));
    store.exportPanel();
    loop.runUntilIdle();
    ASSERT_TRUE(store.statusFailure());
    EXPECT_EQ(store.statusFailure()->topic, FailureTopic::exporting);
    store.setProject(smallProject("Duet"));
    // Starting a new export clears a failure of topic exporting at once, before the loop turns.
    store.exportPanel();
    EXPECT_FALSE(store.statusFailure());
    loop.runUntilIdle();
}

// An audio-only file with width 0 and a 440 Hz tone; 9600 frames at 48000 Hz is 0.2 s, the same
// length given to takeAt below.
TEST_F(StoreExport, AFailedExportShowsOnlyTheErrorAndFreesTheSlot) {
    const fs::path sound = tmp / "sound.mov";
    testing::ClipSpec recipe;
    recipe.width = 0;
    recipe.sampleRate = 48000;
    recipe.audioFrames = 9600;
    recipe.sound = testing::sineTone(440, 48000);
    testing::writeClip(sound, recipe);
    auto project = projectWith({takeAt("sound", 0.2, 0, tmp.path())});
    project.canvas = {64, 112, 30};
    store.setProject(project);

    store.exportPanel();
    loop.runUntilIdle();
    // The failure text replaces the status line, and neither progress nor a URL remains.
    EXPECT_EQ(store.statusMessage(), "None of the project takes contains renderable video.");
    EXPECT_FALSE(store.exportProgress());
    EXPECT_FALSE(store.lastExportURL());
    // A failed export, unlike a finished one, has freed the slot by the time the loop is idle, so
    // the next request is not refused.
    store.exportPanel();
    EXPECT_NE(store.statusMessage(), "Export already running.");
    loop.runUntilIdle();
}

TEST_F(StoreExport, AnExportsFolderThatCannotBeMadeIsNamedInTheFailure) {
    store.setProject(projectWith({takeAt("gone", 1, 0, tmp.path())}));
    { std::ofstream(tmp / "Videos") << "a file where the videos folder should be"; }
    store.exportPanel();
    loop.runUntilIdle();
    ASSERT_TRUE(store.statusFailure());
    EXPECT_EQ(store.statusFailure()->topic, FailureTopic::exporting);
    // The folder path is quoted with curly quotation marks, and the system's error text follows in
    // parentheses.
    EXPECT_EQ(store.statusFailure()->message, "Export failed: Could not create the folder \u201C" +
                                                  (tmp / "Videos" / "Dozazediz Exports").string() +
                                                  "\u201D (Not a directory).");
    EXPECT_FALSE(store.exportProgress());
}

TEST_F(StoreExport, AnExportEndsWithItsProjectAndTellsTheProjectOpenedNothing) {
    const fs::path exports = tmp / "Videos" / "Dozazediz Exports";
    const fs::path other = tmp / "Other.dozazediz.json";
    models::writeProjectDocument(smallProject("Other"), other);
    store.setProject(smallProject("Duet"));
    store.exportPanel();
    ASSERT_TRUE(store.exportProgress());

    // The export's engine is still at work when the other project opens.
    store.load(other);
    EXPECT_FALSE(store.exportProgress());
    statuses.clear();
    // Notifications for the three export properties so far; after the loop drains they must be
    // unchanged, which shows that the ended export published nothing.
    const int told = harness.log.count(Property::exportProgress) + harness.log.count(Property::lastExportURL) +
                     harness.log.count(Property::statusFailure);
    loop.runUntilIdle();
    EXPECT_TRUE(statuses.empty()) << statuses.front();
    EXPECT_EQ(harness.log.count(Property::exportProgress) + harness.log.count(Property::lastExportURL) +
                  harness.log.count(Property::statusFailure),
              told)
        << "nothing of the export reached the store after the project was opened";
    EXPECT_FALSE(store.lastExportURL());
    EXPECT_EQ(store.statusMessage(), "Loaded Other.dozazediz.json.");
    std::vector<std::string> left;
    // The throwing form of directory_iterator is used, so the exports folder itself is expected to
    // remain even though it is emptied.
    for (const auto& entry : fs::directory_iterator(exports)) left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << "the unfinished video is removed: " << ::testing::PrintToString(left);

    // The other project exports at once.
    store.exportPanel();
    EXPECT_TRUE(startsWith(store.statusMessage(), "Exporting Other-")) << store.statusMessage();
    ASSERT_TRUE(loop.runUntil([&] { return store.lastExportURL().has_value(); }));
    loop.runUntilIdle();
}

// Once the store is gone the program's loop turns no more: it only runs out what is queued
// and due. An export's task, whenever the store ends, ends in that run without time passing
// and is freed, and no unfinished file is left.
TEST_F(StoreExport, AnExportEndsAndIsFreedWithoutTimePassingWheneverTheStoreEnds) {
    const fs::path other = tmp / "Other.dozazediz.json";
    models::writeProjectDocument(smallProject("Other"), other);
    enum class Moment { whileTheEngineRuns, afterAnotherProjectOpened, afterItsResultShowed };
    for (const Moment moment :
         {Moment::whileTheEngineRuns, Moment::afterAnotherProjectOpened, Moment::afterItsResultShowed}) {
        SCOPED_TRACE(static_cast<int>(moment));
        const fs::path folder = tmp / ("store " + std::to_string(static_cast<int>(moment)));
        const fs::path exports = folder / "Videos" / "Dozazediz Exports";
        // Counted before the harness exists, so every task the store starts can be checked as
        // finished afterwards.
        const std::size_t tasksBefore = loop::liveTaskCount();
        // The harness shares the fixture's loop and executor, so the loop keeps running after this
        // store is destroyed.
        testing::StoreHarness ending(loop, executor, folder);
        ending.store.setProject(smallProject("Duet"));
        ending.store.exportPanel();
        ASSERT_TRUE(ending.store.exportProgress());
        ASSERT_GT(loop::liveTaskCount(), tasksBefore);
        if (moment == Moment::afterAnotherProjectOpened) {
            ending.store.load(other);
            loop.runUntilIdle();
        }
        if (moment == Moment::afterItsResultShowed) {
            // The slot is still taken until the next turn.
            ASSERT_TRUE(loop.runUntil([&] { return ending.store.lastExportURL().has_value(); }));
        }

        const loop::Duration ended = loop.now();
        // Destroying the owned store is the only thing that ends the export here.
        ending.ownedStore.reset();
        loop.runUntilIdle();  // waits for the engine's answer; moves no time
        // An unchanged clock shows that the ending did not wait on timers.
        EXPECT_EQ(loop.now(), ended);
        EXPECT_EQ(loop::liveTaskCount(), tasksBefore) << "every task of the store ran to its end";
        std::vector<std::string> left;
        std::error_code error;
        // The error_code form leaves left empty, instead of throwing, when the folder was never
        // made.
        for (auto it = fs::directory_iterator(exports, error); !error && it != fs::directory_iterator();
             it.increment(error)) {
            left.push_back(it->path().filename().string());
        }
        if (moment == Moment::afterItsResultShowed) {
            ASSERT_EQ(left.size(), 1u) << ::testing::PrintToString(left);
            // The file stays only when the result had shown, and its name must not begin with a
            // dot.
            EXPECT_FALSE(startsWith(left.front(), ".")) << "the finished video stays";
        } else {
            EXPECT_TRUE(left.empty()) << "the unfinished video is removed: " << ::testing::PrintToString(left);
        }
    }
}

// With no folder given, the demo is written to Application Support/Dozazediz/Demo Project under
// tmp.
TEST_F(StoreExport, TheDemoOpensFromTheDefaultFolderWithANewFileEachTime) {
    const fs::path folder = tmp / "Application Support" / "Dozazediz" / "Demo Project";
    store.setProject(projectWith({takeAt("Before", 4)}));
    harness.run(store.createDemoProject(std::nullopt));
    EXPECT_EQ(store.statusMessage(),
              "Demo loaded. Synthetic preview only — import a real guide and takes to record with iPhone.");
    EXPECT_EQ(store.currentProjectURL(), folder / "Dozazediz Demo Quartet.dozazediz.json");
    EXPECT_TRUE(store.project().isSyntheticDemo);
    EXPECT_EQ(store.project().clips().size(), 4u);
    EXPECT_FALSE(store.firstExportLayoutChosen());
    EXPECT_FALSE(store.lastExportURL());
    EXPECT_TRUE(store.missingAssetIDs().empty());
    EXPECT_FALSE(store.hasUnsavedChanges()) << "the demo as its file holds it";

    // The takes' pictures are made again once the project is open.
    loop.runUntilIdle();
    // The four thumbnails must each fit within 288 by 512.
    ASSERT_EQ(store.clipThumbnails().size(), 4u);
    EXPECT_FALSE(store.hasUnsavedChanges());
    for (const auto& [id, thumbnail] : store.clipThumbnails()) {
        EXPECT_LE(thumbnail->width, 288);
        EXPECT_LE(thumbnail->height, 512);
    }

    const auto movie = fs::path(store.project().clips()[0].filePath);
    // The first movie's modification time is kept to check that a second demo reuses the movies
    // rather than writing them again.
    const auto written = fs::last_write_time(movie);
    harness.run(store.createDemoProject(std::nullopt));
    // The second demo gets a name with " 2" added, while the first document stays on disk.
    EXPECT_EQ(store.currentProjectURL(), folder / "Dozazediz Demo Quartet 2.dozazediz.json");
    EXPECT_TRUE(fs::exists(folder / "Dozazediz Demo Quartet.dozazediz.json"));
    EXPECT_EQ(fs::last_write_time(movie), written) << "the movies are made once";
}

TEST_F(StoreExport, ADemoThatCannotBeWrittenLeavesTheOpenProject) {
    const fs::path blocked = tmp / "a-file";
    // A regular file at a-file means that blocked/Demo cannot be made as a folder.
    files::writeFileAtomically(blocked, "x");
    store.setProject(projectWith({takeAt("Kept", 4)}));
    const auto project = store.project();
    harness.run(store.createDemoProject(blocked / "Demo"));
    EXPECT_TRUE(startsWith(store.statusMessage(), "Could not create demo project: ")) << store.statusMessage();
    EXPECT_TRUE(store.statusIsFailure());
    // On failure the open project is unchanged, and the status is marked as a failure.
    EXPECT_EQ(store.project(), project);
}

}  // namespace
}  // namespace dz::stores
