/*
 * Tests the inspector column through the shared store fixture: each test changes the store's
 * project or selection, or clicks and presses keys on the shown widgets, then checks which panels
 * are visible, which tab is active, what the value labels read, and whether an edit reached the
 * live mix or caused a preview rebuild. InspectorColumn adds helpers that show the column, start
 * playback and read one track's volume from the player's mix. ClipTabs builds on it to open a
 * chosen take on a chosen tab. Time moves only through the fixture's loop, so debounce delays can
 * be checked to the millisecond.
 */
#include "Dozazediz/Views/InspectorView.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <cmath>

#include "Dozazediz/Engines/CanvasLayoutEngine.h"
#include "Dozazediz/Views/ClipInspectorView.h"
#include "Dozazediz/Views/ClipSyncTab.h"
#include "Dozazediz/Views/StoreViewFixture.h"

namespace dz::views {
namespace {

using Property = stores::ProjectStore::Property;
using presentation::InspectorTab;
using testing::projectWith;
using testing::takeAt;

// A toggle clicked where its box is (the widget may be stretched wider than its text).
void clickToggle(QAbstractButton* toggle) {
    // Clicking at x = 8, halfway down, puts the press on the indicator and not on blank space to
    // the right of the text.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, toggle->height() / 2));
}

// A take the draft builder accepts.
models::StackClip draftableTake(const std::string& name) {
    // Starts from takeAt(name, 10), then gives the take an asset ID and a synced status;
    // buildPerformance needs both before it can produce a draftPlan.
    models::StackClip take = takeAt(name, 10);
    take.assetID = domain::AssetID();
    take.syncStatus = models::ClipSyncStatus::synced;
    return take;
}

struct InspectorColumn : testing::StoreViewTest {
    // The store's player; play() starts it and volumeOfTrack() reads its mix.
    engines::TimelinePlayer& player = store.timelinePlayer();

    // Shows the column 316 wide and 1400 high, using the fixture's show helper.
    InspectorView* column() { return show<InspectorView>(316, 1400); }
    void play() {
        store.toggleTransport();
        // The transport change is applied only once the loop runs, so the loop is drained before
        // isPlaying is asserted.
        loop.runUntilIdle();
        ASSERT_TRUE(player.isPlaying());
    }
    // Returns the volume of the first mix input for the track, or 1 (unity) if no input has that
    // track.
    float volumeOfTrack(std::size_t track) {
        for (const auto& input : player.player().audioMix())
            if (input.track == track) return input.volume;
        return 1;
    }
};

// The three panels show in a fixed top-to-bottom order with no selection. A selection replaces
// them with one clip inspector, and that inspector is reused while the selection changes.
TEST_F(InspectorColumn, WithoutASelectionShowsThePanelsInOrderAndWithOneTheClipInspector) {
    duet();
    InspectorView* view = column();
    ASSERT_EQ(view->clipInspector(), nullptr);
    EXPECT_EQ(view->layoutPresets()->titleLabel()->text(), "Stack style");
    EXPECT_EQ(view->noSelection()->titleLabel()->text(), "Select a Take");
    EXPECT_EQ(view->masterBus()->titleLabel()->text(), "Full mix");
    for (QWidget* panel : {static_cast<QWidget*>(view->layoutPresets()), static_cast<QWidget*>(view->noSelection()),
                           static_cast<QWidget*>(view->masterBus())})
        EXPECT_TRUE(panel->isVisible());
    EXPECT_LT(view->layoutPresets()->y(), view->noSelection()->y());
    EXPECT_LT(view->noSelection()->y(), view->masterBus()->y());

    // Selecting take 1 creates the inspector and hides all three panels.
    store.setSelectedClipID(clip(1).id);
    ClipInspectorView* inspector = view->clipInspector();
    ASSERT_NE(inspector, nullptr);
    EXPECT_TRUE(inspector->isVisible());
    EXPECT_FALSE(view->layoutPresets()->isVisible());
    EXPECT_FALSE(view->noSelection()->isVisible());
    EXPECT_FALSE(view->masterBus()->isVisible());
    EXPECT_EQ(inspector->nameLabel()->text(), "Alto");
    EXPECT_EQ(inspector->headerCaption()->text(), "Selected take");

    // Another take keeps the same inspector; the guide is announced as such.
    store.setSelectedClipID(clip(0).id);
    EXPECT_EQ(view->clipInspector(), inspector);
    EXPECT_EQ(inspector->headerCaption()->text(), "Guide take");
    EXPECT_EQ(inspector->nameLabel()->text(), "Guide");
    // A name from a file or a phone is shown as it is, never read as markup.
    editClip(0, [](models::StackClip& c) { c.name = "<b>Guide</b> <img src=\"/etc/hostname\">"; });
    EXPECT_EQ(inspector->nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(inspector->nameLabel()->fullText(), "<b>Guide</b> <img src=\"/etc/hostname\">");

    // QPointer lets the test watch the inspector being destroyed once the selection is cleared.
    const QPointer<ClipInspectorView> gone = inspector;
    store.setSelectedClipID(std::nullopt);
    EXPECT_EQ(view->clipInspector(), nullptr);
    EXPECT_TRUE(view->masterBus()->isVisible());
    // Deletion is deferred, so the pointer can turn null only after the posted DeferredDelete
    // events are delivered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
}

// Every take here is draftable, so buildPerformance really creates a draftPlan, and the tab rules
// before and after the first draft can both be checked.
TEST_F(InspectorColumn, TheTabOpensOnSyncBeforeTheFirstDraftAndOnVideoAfterIt) {
    store.setProject(projectWith({draftableTake("Guide"), draftableTake("Alto"), draftableTake("Tenor")}));
    InspectorView* view = column();
    store.setSelectedClipID(clip(1).id);
    ClipInspectorView* inspector = view->clipInspector();
    EXPECT_EQ(inspector->activeTab(), InspectorTab::sync);
    EXPECT_TRUE(inspector->syncTab()->isVisible());
    EXPECT_FALSE(inspector->videoTab()->isVisible());

    // Segment 2 is the Audio tab. Segments are indexed by the InspectorTab value, as open() below
    // also assumes.
    QTest::mouseClick(find<InspectorTabPicker>("inspector-tab-picker")->control()->segment(2), Qt::LeftButton);
    EXPECT_EQ(inspector->activeTab(), InspectorTab::audio);
    EXPECT_TRUE(inspector->audioTab()->isVisible());
    // Before the first draft, a new selection starts over on Sync.
    store.setSelectedClipID(clip(2).id);
    // Both the inspector and its picker go back to Sync, so the picker cannot show a tab that
    // differs from the active one.
    EXPECT_EQ(inspector->activeTab(), InspectorTab::sync);
    EXPECT_EQ(inspector->tabPicker()->selection(), InspectorTab::sync);

    // The first draft switches the open inspector to Video.
    store.buildPerformance();
    ASSERT_TRUE(store.project().draftPlan);
    EXPECT_EQ(inspector->activeTab(), InspectorTab::video) << "building the first draft shows the picture";
    EXPECT_TRUE(inspector->videoTab()->isVisible());
    QTest::mouseClick(inspector->tabPicker()->control()->segment(2), Qt::LeftButton);
    store.setSelectedClipID(clip(1).id);
    EXPECT_EQ(inspector->activeTab(), InspectorTab::audio) << "with a draft the chosen tab stays";
    store.buildPerformance();
    EXPECT_EQ(inspector->activeTab(), InspectorTab::audio) << "only the first draft moves the tab";

    // After clearing and reselecting, the column builds a new inspector. With a draft present, it
    // opens on Video and not on the Audio tab chosen earlier.
    store.setSelectedClipID(std::nullopt);
    store.setSelectedClipID(clip(1).id);
    EXPECT_EQ(view->clipInspector()->activeTab(), InspectorTab::video);
}

TEST_F(InspectorColumn, AStartingLayoutLaysOutEveryTakeAndMarksTheFirstExportLayout) {
    duet();
    // The clips are captured before the click so that the expected layout is worked out from the
    // same input the button used.
    const auto before = store.project().clips();
    column();
    // The result of each lookup is discarded: finding a control by its accessibility ID is the
    // whole check.
    for (const auto& control : presentation::LayoutPresetPresentation::controls)
        find(QString::fromStdString(presentation::LayoutPresetPresentation::accessibilityID(control)));
    auto* quartet = find<QPushButton>("layout-4-grid");
    EXPECT_EQ(quartet->accessibleName(), "Apply Quartet Grid layout");
    EXPECT_EQ(quartet->focusPolicy(), Qt::TabFocus);
    const auto revision = store.previewRevision();
    QTest::mouseClick(quartet, Qt::LeftButton);
    // With only two takes, the four-grid button still gives exactly what CanvasLayoutEngine::apply
    // gives for the captured clips and canvas.
    EXPECT_EQ(store.project().clips(),
              engines::CanvasLayoutEngine::apply(models::LayoutPreset::fourGrid, before, store.project().canvas))
        << "also with two takes";
    EXPECT_TRUE(store.firstExportLayoutChosen());
    // Applying a preset raises the preview revision by exactly one.
    EXPECT_EQ(store.previewRevision(), revision + 1);
}

TEST_F(InspectorColumn, TheMasterBusShowsTheBlendRowsOnlyWhileBlendingAndFormatsItsValues) {
    duet();
    auto project = store.project();
    // The limiter is on and the compressor is off. This checks that the blend rows depend on the
    // compressor alone.
    project.masterBus.limiterEnabled = true;
    project.masterBus.gainDB = -24;
    project.masterBus.glueCompressionAmount = 99.5;
    store.setProject(project);
    MasterBusView* bus = column()->masterBus();
    EXPECT_TRUE(bus->volume()->isVisible());
    EXPECT_TRUE(bus->blendTakes()->isVisible());
    EXPECT_FALSE(bus->blend()->isVisible());
    EXPECT_FALSE(bus->outputGain()->isVisible());
    EXPECT_FALSE(bus->protect()->isVisible());
    EXPECT_EQ(bus->volume()->valueLabel()->text(), "-24.0 dB");
    // A glue amount of 99.5 appears as 100%, so the value is rounded to a whole percent.
    EXPECT_EQ(bus->blend()->valueLabel()->text(), "100%");

    // The Blend takes toggle writes compressorEnabled, and that flag reveals the blend, output
    // gain and protect rows together.
    clickToggle(bus->blendTakes());
    EXPECT_TRUE(store.project().masterBus.compressorEnabled);
    EXPECT_TRUE(bus->blend()->isVisible());
    EXPECT_TRUE(bus->outputGain()->isVisible());
    EXPECT_TRUE(bus->protect()->isVisible());
    EXPECT_TRUE(bus->protect()->isChecked()) << "a limiter left on stays on while hidden";
    EXPECT_EQ(bus->outputGain()->valueLabel()->text(), "1.5 dB");

    project = store.project();
    project.masterBus.gainDB = 0;
    project.masterBus.glueCompressionAmount = 35;
    store.setProject(project);
    EXPECT_EQ(bus->volume()->valueLabel()->text(), "0.0 dB");
    EXPECT_EQ(bus->blend()->valueLabel()->text(), "35%");
}

// With no limiter and no compressor, a bus edit reaches the playing mix after 16 ms and nothing is
// rebuilt. With either one on, the preview is rebuilt after a 180 ms delay.
TEST_F(InspectorColumn, AMasterBusEditPushesTheLiveMixOrRefreshesTheRenderedPreview) {
    duet();
    play();
    MasterBusView* bus = column()->masterBus();
    const auto revision = store.previewRevision();
    const float before = volumeOfTrack(1);
    const std::string status = store.statusMessage();
    // The log is cleared, so the count below covers only the key press.
    harness.log.told.clear();

    // Neither limiter nor compressor: the new gain reaches the playing mix 16 ms later.
    QTest::keyClick(bus->volume()->slider(), Qt::Key_Right);
    ASSERT_EQ(harness.log.count(Property::project), 1) << "one observable change";
    const double gain = store.project().masterBus.gainDB;
    // The slider spans -24 to 12, which is 36 dB, so one step is 0.36. Starting from 0, one step
    // gives 0.36 dB.
    EXPECT_NEAR(gain, 0.36, 1e-3);  // a hundredth of -24...12
    loop.advance(std::chrono::milliseconds(16));
    // The mix gain is the dB value turned into a linear factor: before × 10^(0.36/20) ≈ before ×
    // 1.0423.
    EXPECT_NEAR(volumeOfTrack(1), before * std::pow(10.0, gain / 20), 1e-5);
    settle();
    EXPECT_EQ(store.previewRevision(), revision) << "no rebuild";
    EXPECT_EQ(store.statusMessage(), status);

    // With the limiter on the preview is made again instead.
    auto project = store.project();
    // Both processors are switched on, so the next volume edit takes the rendered path.
    project.masterBus.limiterEnabled = true;
    project.masterBus.compressorEnabled = true;
    store.setProject(project);
    const float pushed = volumeOfTrack(1);
    QTest::keyClick(bus->volume()->slider(), Qt::Key_Right);
    // At 179 ms nothing has changed, neither the revision nor the pushed volume. The rebuild
    // happens exactly at the 180 ms mark.
    loop.advance(std::chrono::milliseconds(179));
    EXPECT_EQ(store.previewRevision(), revision);
    EXPECT_EQ(volumeOfTrack(1), pushed);
    loop.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(store.previewRevision(), revision + 1);

    // Switching it off still refreshes: the old bus needed rendering.
    project = store.project();
    // The glue amount is set to 0 first. The refresh must then come from turning the limiter off,
    // because the earlier bus state needed rendering.
    project.masterBus.glueCompressionAmount = 0;
    store.setProject(project);
    clickToggle(bus->protect());
    EXPECT_FALSE(store.project().masterBus.limiterEnabled);
    settle();
    EXPECT_EQ(store.previewRevision(), revision + 2);
    EXPECT_EQ(store.statusMessage(), status);
}

// ---- the clip inspector's Video and Audio tabs

struct ClipTabs : InspectorColumn {
    // Set by open(). video() and audio() read it, and a test may point it at another inspector.
    ClipInspectorView* inspector = nullptr;

    // The column with take `index` selected, on `tab`.
    ClipInspectorView* open(std::size_t index, InspectorTab tab) {
        InspectorView* view = column();
        store.setSelectedClipID(clip(index).id);
        inspector = view->clipInspector();
        // The tab's enum value is used as the segment index.
        QTest::mouseClick(inspector->tabPicker()->control()->segment(static_cast<int>(tab)), Qt::LeftButton);
        EXPECT_EQ(inspector->activeTab(), tab);
        return inspector;
    }
    ClipVideoTab* video() { return inspector->videoTab(); }
    ClipAudioTab* audio() { return inspector->audioTab(); }
    QString valueText(InspectorSliderRow* row) { return row->valueLabel()->text(); }
};

// Canvas 720 × 1280, so the x slider runs 0..720 and y runs 0..1280. Values are rounded to whole
// numbers: 540.4 shows as 540 px, 1.5 as 150%, -12.5 as -13 deg and 0.333 as 33%.
TEST_F(ClipTabs, PictureSlidersRunOverTheCanvasAndShowWholeNumbers) {
    using presentation::VisualSliderControlID;
    duet();
    auto project = store.project();
    project.canvas.width = 720;
    project.canvas.height = 1280;
    project.updateClip(project.clips()[1].id, [](models::StackClip& c) {
        c.visualLayout.x = 540.4;
        c.visualLayout.scale = 1.5;
        c.visualLayout.rotationDegrees = -12.5;
        c.visualLayout.opacity = 0.333;
        c.visualLayout.zIndex = 3;
    });
    store.setProject(project);
    // Held for the rest of the test, so the texts are checked under decimal-comma locales.
    const testing::CommaLocales comma;
    open(1, InspectorTab::video);
    EXPECT_EQ(video()->titleLabel()->text(), "Video placement");
    EXPECT_EQ(video()->slider(VisualSliderControlID::x)->slider()->doubleRange(), (engines::ClosedRange{0, 720}));
    EXPECT_EQ(video()->slider(VisualSliderControlID::y)->slider()->doubleRange(), (engines::ClosedRange{0, 1280}));
    EXPECT_EQ(valueText(video()->slider(VisualSliderControlID::x)), "540 px");
    EXPECT_EQ(valueText(video()->slider(VisualSliderControlID::scale)), "150%");
    EXPECT_EQ(valueText(video()->slider(VisualSliderControlID::rotation)), "-13 deg");
    EXPECT_EQ(valueText(video()->slider(VisualSliderControlID::opacity)), "33%");
    EXPECT_EQ(video()->layer()->label()->text(), "Layer 3");
    // Rotation sits in the collapsed advanced section, so it is hidden at first.
    EXPECT_FALSE(video()->advanced()->isExpanded());
    EXPECT_FALSE(video()->slider(VisualSliderControlID::rotation)->isVisible());

    // A user's move edits the selected take, unclamped, and refreshes the preview later.
    const auto revision = store.previewRevision();
    QTest::keyClick(video()->slider(VisualSliderControlID::y)->slider(), Qt::Key_Right);
    // One step is a hundredth of 1280, which is 12.8. The stored y goes from 960 to 972.8 and is
    // not snapped or clamped.
    EXPECT_NEAR(clip(1).visualLayout.y, 972.8, 1e-9);  // one step of a hundredth of 0...1280
    // The edit is held as pending and the preview rebuilds once the loop settles, adding exactly
    // one revision.
    EXPECT_TRUE(store.hasPendingVisualPreviewEdits());
    settle();
    EXPECT_EQ(store.previewRevision(), revision + 1);
}

TEST_F(ClipTabs, TheLayerStaysWithinZeroToTwenty) {
    duet();
    open(1, InspectorTab::video);
    clickToggle(video()->advanced()->toggle());
    ASSERT_TRUE(video()->layer()->isVisible());
    // Down stops at 0, up adds 1, and at 20 up leaves the value at 20.
    QTest::mouseClick(video()->layer()->downButton(), Qt::LeftButton);
    EXPECT_EQ(clip(1).visualLayout.zIndex, 0);
    QTest::mouseClick(video()->layer()->upButton(), Qt::LeftButton);
    EXPECT_EQ(clip(1).visualLayout.zIndex, 1);
    EXPECT_EQ(video()->layer()->label()->text(), "Layer 1");
    editClip(1, [](models::StackClip& c) { c.visualLayout.zIndex = 20; });
    QTest::mouseClick(video()->layer()->upButton(), Qt::LeftButton);
    EXPECT_EQ(clip(1).visualLayout.zIndex, 20);
}

TEST_F(ClipTabs, RefreshesRecordNothingAndWithoutASelectedTakePictureEditsChangeNothing) {
    duet();
    auto project = store.project();
    // x = 1000 lies past the 720-wide canvas set below, so the slider range no longer covers the
    // take's value.
    project.updateClip(project.clips()[1].id, [](models::StackClip& c) { c.visualLayout.x = 1000; });
    store.setProject(project);
    open(1, InspectorTab::video);
    harness.log.told.clear();
    project = store.project();
    project.canvas.width = 720;  // the take now lies past the slider's end
    project.canvas.height = 1280;
    store.setProject(project);
    settle();
    // Refreshing the view from the new canvas must not write a clamped x back. The project is
    // unchanged, one project change is logged, and the label still reads 1000 px.
    EXPECT_EQ(store.project(), project);
    EXPECT_EQ(harness.log.count(Property::project), 1);
    EXPECT_EQ(valueText(video()->slider(presentation::VisualSliderControlID::x)), "1000 px");

    // An inspector left without a selected take shows its own take and edits nothing.
    window.reset();
    store.setSelectedClipID(std::nullopt);
    // Shown on its own with a copy of take 1 and the Video tab, while no take is selected in the
    // store.
    ClipInspectorView* alone = show<ClipInspectorView>(316, 900, clip(1), InspectorTab::video);
    // Pointing the fixture at it makes video() reach this inspector.
    inspector = alone;
    project = store.project();
    // A slider step, the advanced toggle and the layer up button are all tried; none of them may
    // change the store's project.
    QTest::keyClick(video()->slider(presentation::VisualSliderControlID::y)->slider(), Qt::Key_Right);
    clickToggle(video()->advanced()->toggle());
    QTest::mouseClick(video()->layer()->upButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(store.project(), project);
    EXPECT_EQ(alone->nameLabel()->text(), "Alto");
}

TEST_F(ClipTabs, SoundTextsUnderADecimalComma) {
    duet();
    open(1, InspectorTab::audio);
    const testing::CommaLocales comma;
    EXPECT_EQ(audio()->section()->titleLabel()->text(), "Take sound");
    EXPECT_EQ(audio()->masterBus()->titleLabel()->text(), "Full mix");
    // Within the audio tab, the take section sits above the full-mix panel.
    EXPECT_GT(audio()->masterBus()->y(), audio()->section()->y());
    const struct {
        double volumeDB, pan;
        const char* volume;
        const char* panText;
    } cases[] = {
        {-6, -0.004, "-6.0 dB", "Center"},
        {12, -0.005, "12.0 dB", "L 1"},
        {0, 0.35, "0.0 dB", "R 35"},
        {-60, -1, "-60.0 dB", "L 100"},
    };
    for (const auto& c : cases) {
        editClip(1, [&](models::StackClip& take) {
            take.audioSettings.volumeDB = c.volumeDB;
            take.audioSettings.pan = c.pan;
        });
        EXPECT_EQ(valueText(audio()->volume()), c.volume);
        EXPECT_EQ(valueText(audio()->pan()), c.panText);
    }
}

TEST_F(ClipTabs, VolumePushesTheLiveMixUnlessTheMasterBusIsRendered) {
    duet();
    play();
    open(1, InspectorTab::audio);
    const auto revision = store.previewRevision();
    const float before = volumeOfTrack(1);
    // The volume slider spans -60 to 12, which is 72 dB, so one Left step from 0 gives -0.72 dB.
    QTest::keyClick(audio()->volume()->slider(), Qt::Key_Left);
    const double level = clip(1).audioSettings.volumeDB;
    EXPECT_NEAR(level, -0.72, 1e-3);  // a hundredth of -60...12
    loop.advance(std::chrono::milliseconds(16));
    // After 16 ms the mix volume is before × 10^(-0.72/20) ≈ before × 0.9205, with no rebuild.
    EXPECT_NEAR(volumeOfTrack(1), before * std::pow(10.0, level / 20), 1e-5);
    settle();
    EXPECT_EQ(store.previewRevision(), revision);

    auto project = store.project();
    // The limiter on its own is enough to send take volume through a rebuild instead of the live
    // push.
    project.masterBus.limiterEnabled = true;
    store.setProject(project);
    const float pushed = volumeOfTrack(1);
    QTest::keyClick(audio()->volume()->slider(), Qt::Key_Left);
    settle();
    EXPECT_EQ(volumeOfTrack(1), pushed);
    EXPECT_EQ(store.previewRevision(), revision + 1);

    clickToggle(find<QCheckBox>("mix-mute"));
    EXPECT_TRUE(clip(1).audioSettings.mute);
    // Pan sits behind the More sound section, which must be expanded first. Its range is -1 to 1,
    // so one step is 0.02.
    clickToggle(audio()->moreSound()->toggle());
    QTest::keyClick(audio()->pan()->slider(), Qt::Key_Right);
    EXPECT_NEAR(clip(1).audioSettings.pan, 0.02, 1e-3);
}

TEST_F(ClipTabs, SoloGoesThroughHearOnly) {
    store.setProject(projectWith({takeAt("Guide", 10), takeAt("Alto", 10), takeAt("Tenor", 10)}));
    open(1, InspectorTab::audio);
    auto* solo = find<QCheckBox>("mix-solo");
    // The solo flag of each take, in clip order.
    const auto soloed = [&] {
        std::vector<bool> s;
        for (const auto& c : store.project().clips()) s.push_back(c.audioSettings.solo);
        return s;
    };
    // Sets each take's solo flag by index in one setProject call.
    const auto soloOnly = [&](std::vector<bool> which) {
        auto project = store.project();
        for (std::size_t i = 0; i < which.size(); ++i)
            project.updateClip(clip(i).id, [&](models::StackClip& c) { c.audioSettings.solo = which[i]; });
        store.setProject(project);
    };
    const struct {
        const char* name;
        std::vector<bool> before, after;
        const char* status;
    } cases[] = {
        {"on while another is soloed", {false, false, true}, {false, true, false}, "Hearing only Alto."},
        {"off on the only soloed take", {false, true, false}, {false, false, false}, "Cleared hear-only mode."},
        {"off while others are soloed too", {true, true, false}, {false, true, false}, "Hearing only Alto."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        soloOnly(c.before);
        EXPECT_EQ(solo->isChecked(), c.before[1]);
        clickToggle(solo);
        EXPECT_EQ(soloed(), c.after);
        EXPECT_EQ(store.statusMessage(), c.status);
        EXPECT_EQ(solo->isChecked(), c.after[1]);
    }

    // Firing with the value the take already has changes nothing.
    soloOnly({false, true, false});
    store.setStatusMessage("Unchanged.");
    {
        // The blocker moves the box out of step with the take without sending a toggle signal.
        const QSignalBlocker blocker(solo);
        solo->setChecked(false);
    }
    // The click checks the box again, which matches the take's stored solo, so nothing changes and
    // the status line stays as it was.
    clickToggle(solo);
    EXPECT_EQ(soloed(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(store.statusMessage(), "Unchanged.");
    EXPECT_TRUE(solo->isChecked());
}

}  // namespace
}  // namespace dz::views
