/*
 * Widget tests for the project header: each test loads a project into the store, shows the header
 * through the fixture, then finds widgets by object name or clicks them and checks both the header
 * and the store. SetUp seeds two output devices before any header exists, so the output pickers
 * have known entries. The menu helpers call refreshProjectMenu before every lookup, so the menu
 * they search matches the current project. The metronome tests open the settings popover from the
 * header button and step the fixture's loop by hand, so the delayed save to project.json can be
 * timed to the millisecond.
 */
#include "Dozazediz/Views/ProjectHeaderView.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPointer>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "Dozazediz/Views/EditorControls.h"
#include "Dozazediz/Views/MetronomeSettingsPopover.h"
#include "Dozazediz/Views/StoreViewFixture.h"
#include "Dozazediz/Views/SymbolIcon.h"
#include "Platform/Files/Files.h"

namespace dz::views {
namespace {

using testing::projectWith;
using testing::syncedTakeAt;
using testing::takeAt;

struct ProjectHeaderViewTest : testing::StoreViewTest {
    // Counts calls of the record callback handed to the header in showHeader; one click on the
    // phone button must add exactly one.
    int recordRequests = 0;
    // Owned by the fixture's window, which TearDown resets; null until showHeader runs.
    ProjectHeaderView* header = nullptr;

    void SetUp() override {
        // The devices are in the harness snapshot and the store has refreshed them before any
        // header is built, so the guide picker lists System Output, Speakers and Headphones.
        std::vector<audio::OutputDeviceInfo> devices = {{1, "speaker-uid", "Speakers", 2}, {2, "phones-uid", "Headphones", 2}};
        harness.devices.snapshot = audio::OutputDeviceSnapshot{devices, 1};
        store.refreshAudioOutputDevices();
    }
    void showHeader() {
        // The fixture shows the view at 1180 by 140 in its own window; the lambda is the header's
        // record callback.
        header = show<ProjectHeaderView>(1180, 140, [this] { ++recordRequests; });
    }
    // isVisibleTo(header) asks about the widget and its parents up to the header only, so the
    // answer does not depend on whether the test window is really on screen.
    bool shown(const char* name) const { return find<QWidget>(name)->isVisibleTo(header); }
    QAction* action(const char* name) const {
        header->refreshProjectMenu();
        return header->projectMenu()->findChild<QAction*>(name);
    }
    // Returns null when the refreshed menu has no slate submenu, which the no-guide test expects.
    QMenu* slateMenu() const {
        header->refreshProjectMenu();
        return header->projectMenu()->findChild<QMenu*>("project-local-slate-recording");
    }
};

// All cases run against one header in turn, so each case also checks that the header follows a
// project change and not only a fresh start.
TEST_F(ProjectHeaderViewTest, ShowsTheActionsTheProjectCalls) {
    auto demo = projectWith({syncedTakeAt("Lead"), syncedTakeAt("Alto")});
    demo.isSyntheticDemo = true;
    const struct {
        const char* name;
        models::StackProject project;
        // rail: workflow rail visible; build: Build Draft visible; prominent: Build Draft has the
        // prominent look; capture: metronome and phone-record buttons visible.
        bool rail, build, prominent, capture;
    } cases[] = {
        {"empty", models::StackProject(), true, false, false, false},
        {"guide and a synced take, no draft", projectWith({syncedTakeAt("Lead"), syncedTakeAt("Alto")}), false, true, true, true},
        {"two clips, no guide", projectWith({syncedTakeAt("A"), syncedTakeAt("B")}, false), true, true, false, false},
        {"the demo with a guide", demo, false, true, true, false},
    };
    showHeader();
    for (const auto& c : cases) {
        store.setProject(c.project);
        EXPECT_EQ(shown("workflow-rail"), c.rail) << c.name;
        EXPECT_EQ(shown("header-build-draft"), c.build) << c.name;
        // The look property holds the enum as an int, so the enum is cast before comparing.
        EXPECT_EQ(find<QPushButton>("header-build-draft")->property("look").toInt() ==
                      static_cast<int>(ButtonLook::prominent),
                  c.prominent)
            << c.name;
        EXPECT_EQ(shown("header-metronome"), c.capture) << c.name;
        EXPECT_EQ(shown("header-record-iphone"), c.capture) << c.name;
        // The project menu button is visible in every case; no case starts a slate, so the stop
        // button stays hidden.
        EXPECT_TRUE(shown("header-project-menu")) << c.name;
        EXPECT_FALSE(shown("header-stop-guide-playback")) << c.name;
    }
}

TEST_F(ProjectHeaderViewTest, TextsChipsAndPills) {
    // No project is set, so these are the texts for the store's starting project: no clips out of
    // 8 and no guide chosen.
    showHeader();
    EXPECT_EQ(find<QLabel>("header-title")->text(), "Dozazediz");
    EXPECT_EQ(find<ElidedLabel>("header-subtitle")->fullText(), "Import videos to start.");
    EXPECT_EQ(find<QWidget>("header-chip-clips")->toolTip(), "Clips: 0/8");
    EXPECT_EQ(find<QWidget>("header-chip-guide")->toolTip(), "Guide: Choose guide");
    auto* import = find<QWidget>("workflow-step-import");
    EXPECT_EQ(import->property("state").toString(), "current");
    // The accessible name joins the step's label, its state and its hint into one sentence.
    EXPECT_EQ(import->accessibleName(), "Import, current step. Add guide + takes");

    // One synced take and one still unsynced: the subtitle counts the single take left, Sync
    // becomes the current step, and the clips chip counts 2 of 8.
    store.setProject(projectWith({syncedTakeAt("Lead"), takeAt("Alto", 20)}));
    EXPECT_EQ(find<ElidedLabel>("header-subtitle")->fullText(), "Line up 1 take to the guide.");
    EXPECT_EQ(find<QWidget>("workflow-step-sync")->property("state").toString(), "current");
    EXPECT_EQ(find<QWidget>("workflow-step-sync")->toolTip(), "Sync: 1 take left");
    EXPECT_EQ(find<QWidget>("header-chip-clips")->toolTip(), "Clips: 2/8");
}

// shownToolTip turns any rich tooltip text into plain text, so if the name were read as markup the
// img tag would vanish and the expected strings, which keep it, would not match.
TEST_F(ProjectHeaderViewTest, ANameThatLooksLikeMarkupShowsAsWrittenInTheTooltips) {
    // Names come from files and phones; read as markup, this one would load a local file.
    const std::string name = "<img src=\"/etc/dozazediz.png\">Lead";
    // Here the project is set before the header exists, so the tooltips come from the header's
    // first build.
    store.setProject(projectWith({syncedTakeAt(name), takeAt("Alto", 20)}));
    showHeader();
    // Stops the test if the rail is hidden for this project, before the tooltip checks below run.
    ASSERT_TRUE(shown("workflow-rail"));
    EXPECT_EQ(testing::shownToolTip(find<QWidget>("header-chip-guide")).toStdString(), "Guide: " + name);
    EXPECT_EQ(testing::shownToolTip(find<QWidget>("workflow-step-guide")).toStdString(), "Guide: " + name);
    EXPECT_EQ(testing::shownToolTip(find<QWidget>("header-chip-clips")).toStdString(), "Clips: 2/8");
}

TEST_F(ProjectHeaderViewTest, TheActionsAndStepsCarryTheirSymbols) {
    store.setProject(projectWith({syncedTakeAt("Lead"), takeAt("Alto", 20)}));
    showHeader();
    // A slate is started so the stop button shown during a slate is checked alongside the others.
    store.startRecordingSlate();
    for (const auto& [button, symbol] : {std::pair{"header-build-draft", "wand.and.stars"},
                                         std::pair{"header-record-iphone", "iphone.gen3"},
                                         std::pair{"header-project-menu", "folder"},
                                         std::pair{"header-stop-guide-playback", "stop.fill"}}) {
        EXPECT_EQ(find<QPushButton>(button)->property("symbol").toString(), symbol) << button;
        // A non-null icon shows the symbol name was resolved to a drawable icon, not just stored.
        EXPECT_FALSE(find<QPushButton>(button)->icon().isNull()) << button;
    }
    // Reads the symbol of the first QLabel found under the pill, so it relies on that label being
    // the one that carries the symbol.
    const auto symbolOf = [this](const char* pill) {
        return find<QWidget>(pill)->findChild<QLabel*>()->property("symbol").toString();
    };
    // With one take still unsynced, Import is done, Sync is current and Stack has not been
    // reached.
    EXPECT_EQ(symbolOf("workflow-step-import"), "checkmark.circle.fill");
    EXPECT_EQ(symbolOf("workflow-step-sync"), "circle.inset.filled");
    EXPECT_EQ(symbolOf("workflow-step-stack"), "circle");
    EXPECT_EQ(symbolOf("header-chip-guide"), "mappin.and.ellipse");
    // Each call to action() refreshes the menu, so the icon check below searches a newly refreshed
    // menu.
    EXPECT_EQ(action("project-save")->property("symbol").toString(), "square.and.arrow.down");
    EXPECT_FALSE(action("project-save")->icon().isNull());
}

TEST_F(ProjectHeaderViewTest, BuildsTheDraftAndRecordsWithThePhone) {
    store.setProject(projectWith({syncedTakeAt("Lead"), syncedTakeAt("Alto")}));
    showHeader();
    QTest::mouseClick(find<QPushButton>("header-record-iphone"), Qt::LeftButton);
    EXPECT_EQ(recordRequests, 1);
    QTest::mouseClick(find<QPushButton>("header-build-draft"), Qt::LeftButton);
    // The status message is printed on failure, so a refused build shows its reason.
    EXPECT_TRUE(store.firstExportLayoutChosen()) << store.statusMessage();
    // Once a first export layout is chosen, Build Draft is no longer shown.
    EXPECT_FALSE(shown("header-build-draft"));
}

TEST_F(ProjectHeaderViewTest, ARunningSlateShowsTheStopButton) {
    store.setProject(projectWith({syncedTakeAt("Lead"), syncedTakeAt("Alto")}));
    showHeader();
    store.startRecordingSlate();
    ASSERT_TRUE(shown("header-stop-guide-playback"));
    // Only the ending is compared, so any text before the words does not fail the test.
    EXPECT_EQ(find<QPushButton>("header-stop-guide-playback")->text().endsWith("Stop Guide Playback"), true);
    // While a slate runs, resync, the test sweep and a second guide playback are disabled;
    // refreshing the device list stays enabled.
    EXPECT_FALSE(action("project-resync-stack")->isEnabled());
    EXPECT_FALSE(slateMenu()->findChild<QAction*>("slate-test-sweep")->isEnabled());
    EXPECT_FALSE(slateMenu()->findChild<QAction*>("slate-start-guide-playback")->isEnabled());
    EXPECT_TRUE(slateMenu()->findChild<QAction*>("slate-refresh-devices")->isEnabled());

    QTest::mouseClick(find<QPushButton>("header-stop-guide-playback"), Qt::LeftButton);
    // Stopping goes through the store, which reports it in the status message and hides the button
    // again.
    EXPECT_EQ(store.statusMessage(), "Recording slate stopped.");
    EXPECT_FALSE(shown("header-stop-guide-playback"));
}

TEST_F(ProjectHeaderViewTest, TheProjectMenuWithoutAGuide) {
    store.setProject(projectWith({syncedTakeAt("A"), syncedTakeAt("B")}, false));
    showHeader();
    QStringList names;
    header->refreshProjectMenu();
    // Separators are recorded as "--", so the expected list pins both the order of the entries and
    // where the divider falls.
    for (auto* entry : header->projectMenu()->actions())
        names << (entry->isSeparator() ? QString("--") : entry->objectName());
    EXPECT_EQ(names, (QStringList{"project-import-videos", "project-open", "project-save", "--", "project-resync-stack"}));
    EXPECT_FALSE(action("project-resync-stack")->isEnabled());
    // The slate submenu is absent in this project, which the test name calls one without a guide.
    EXPECT_EQ(slateMenu(), nullptr);

    store.setProject(projectWith({syncedTakeAt("Lead")}));
    // A project with a single synced clip keeps resync disabled but gains the slate submenu, with
    // guide playback enabled.
    EXPECT_FALSE(action("project-resync-stack")->isEnabled()) << "a guide alone has nothing to resync";
    ASSERT_NE(slateMenu(), nullptr);
    EXPECT_TRUE(slateMenu()->findChild<QAction*>("slate-start-guide-playback")->isEnabled());
}

TEST_F(ProjectHeaderViewTest, OutputPickersStoreTheDeviceOrNone) {
    store.setProject(projectWith({syncedTakeAt("Lead"), syncedTakeAt("Alto")}));
    showHeader();
    auto* guideOutputs = slateMenu()->findChild<QMenu*>("slate-guide-output");
    ASSERT_NE(guideOutputs, nullptr);
    QStringList labels;
    for (auto* entry : guideOutputs->actions()) labels << entry->text();
    // System Output comes first, then the devices in snapshot order.
    EXPECT_EQ(labels, (QStringList{"System Output", "Speakers", "Headphones"}));

    // Device entries are named by the device uid; the system entry ends in "system".
    slateMenu()->findChild<QAction*>("slate-guide-output-phones-uid")->trigger();
    EXPECT_EQ(store.selectedGuideOutputDeviceUID(), "phones-uid");
    EXPECT_TRUE(slateMenu()->findChild<QAction*>("slate-guide-output-phones-uid")->isChecked());
    slateMenu()->findChild<QAction*>("slate-guide-output-system")->trigger();
    // Picking System Output stores no uid at all rather than the entry's text.
    EXPECT_EQ(store.selectedGuideOutputDeviceUID(), std::nullopt) << "no choice, not the text";

    // A uid that matches no listed device leaves every entry unchecked, System Output included.
    store.setSelectedSlateOutputDeviceUID("gone-uid");
    for (auto* entry : slateMenu()->findChild<QMenu*>("slate-slate-output")->actions())
        EXPECT_FALSE(entry->isChecked()) << entry->text().toStdString();
}

TEST_F(ProjectHeaderViewTest, ChangingTheGuideListsTheOutputsAgainRemovingItDoesNot) {
    store.setProject(projectWith({syncedTakeAt("Lead"), syncedTakeAt("Alto")}));
    showHeader();
    ASSERT_EQ(store.availableOutputDevices().size(), 2u);
    harness.devices.snapshot->devices.push_back({3, "usb-uid", "USB", 2});
    // Choosing a reference clip makes the store read the devices again, picking up USB.
    store.setReferenceClip(clip(1).id);
    EXPECT_EQ(store.availableOutputDevices().size(), 3u);

    harness.devices.snapshot->devices.pop_back();
    // Clearing the reference clip does not read them again: USB stays listed although the snapshot
    // dropped it.
    store.setReferenceClip(std::nullopt);
    EXPECT_EQ(store.availableOutputDevices().size(), 3u);
}

TEST_F(ProjectHeaderViewTest, TheDemoDoesNotListOutputsWhenShown) {
    auto demo = projectWith({syncedTakeAt("Lead"), syncedTakeAt("Alto")});
    demo.isSyntheticDemo = true;
    store.setProject(demo);
    harness.devices.snapshot->devices.push_back({3, "usb-uid", "USB", 2});
    showHeader();
    // USB was added before the header was shown, yet the demo project still lists only the two
    // devices from SetUp.
    EXPECT_EQ(store.availableOutputDevices().size(), 2u);
}

// ---- the metronome

struct MetronomeTest : ProjectHeaderViewTest {
    MetronomeSettingsButton* button() const { return find<MetronomeSettingsButton>("header-metronome"); }
    // Events are processed after the click so the popover exists before it is read; callers assert
    // it is not null.
    MetronomeSettingsPopover* open() {
        QTest::mouseClick(button(), Qt::LeftButton);
        QApplication::processEvents();
        return button()->popover();
    }
    // The file the project's save writes, under the harness's package root.
    std::filesystem::path snapshot() { return harness.packageRoot() / "project.json"; }
};

TEST_F(MetronomeTest, TheButtonSumsTheSettingUp) {
    auto project = projectWith({syncedTakeAt("Lead")});
    store.setProject(project);
    showHeader();
    EXPECT_EQ(button()->accessibleName(), "Metronome off");
    EXPECT_EQ(find<QLabel>("header-metronome-text")->text(), "Metronome");
    EXPECT_EQ(find<QLabel>("header-metronome-icon")->property("symbol").toString(), "metronome");
    // With one take the metronome is not locked, so the lock icon is hidden.
    EXPECT_FALSE(find<QLabel>("header-metronome-lock")->isVisibleTo(button()));
    // The arguments are enabled, BPM and volume, in the order the later saved-settings check
    // confirms.
    project.metronome = domain::MetronomeSettings(true, 96, 0.5);
    store.setProject(project);
    EXPECT_EQ(button()->accessibleName(), "Metronome, 96 BPM");
    EXPECT_EQ(find<QLabel>("header-metronome-text")->text(), "96 BPM");
    EXPECT_EQ(button()->toolTip(), "Set the project metronome for iPhone takes");
}

TEST_F(MetronomeTest, OpeningAndClosingSavesNothing) {
    store.setProject(projectWith({syncedTakeAt("Lead")}));
    showHeader();
    store.setStatusMessage("Before.");
    auto* popover = open();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup));
    EXPECT_TRUE(popover->findChild<QCheckBox*>("metronome-enabled")->isEnabled());
    EXPECT_EQ(popover->findChild<QLabel*>("metronome-explanation")->text(),
              "The click plays in the iPhone headphones and is kept out of the recorded track.");
    EXPECT_EQ(find<SymbolLabel>("metronome-bpm-title")->symbol(), "gauge.with.dots.needle.67percent");
    EXPECT_EQ(find<SymbolLabel>("metronome-bpm-title")->text(), "BPM");
    EXPECT_EQ(find<SymbolLabel>("metronome-volume-title")->symbol(), "speaker.wave.2");
    popover->hide();
    QApplication::processEvents();
    // Hiding the popover clears the button's presented state.
    EXPECT_FALSE(button()->isPresented());
    // 400 ms is past the 250 ms save delay, so no file means no save was scheduled at all.
    loop.advance(std::chrono::milliseconds(400));
    EXPECT_FALSE(std::filesystem::exists(snapshot()));
    EXPECT_EQ(store.statusMessage(), "Before.");
}

TEST_F(MetronomeTest, ChangesGoToTheStoreAndABurstSavesOnce) {
    store.setProject(projectWith({syncedTakeAt("Lead")}));
    showHeader();
    auto* popover = open();
    ASSERT_NE(popover, nullptr);
    QTest::mouseClick(popover->findChild<QCheckBox*>("metronome-enabled"), Qt::LeftButton);
    EXPECT_TRUE(store.project().metronome.isEnabled());
    loop.advance(std::chrono::milliseconds(100));
    auto* stepper = popover->findChild<Stepper*>("metronome-bpm");
    // One click up gives 121, so the starting BPM was 120, the same value the lock message
    // reports.
    QTest::mouseClick(stepper->upButton(), Qt::LeftButton);
    EXPECT_EQ(store.project().metronome.bpm(), 121);
    loop.advance(std::chrono::milliseconds(100));
    // 12500 becomes a volume of 0.125, and the label rounds 12.5 % to 13%.
    popover->findChild<DoubleSlider*>("metronome-volume")->setValue(12500);  // as a drag would
    EXPECT_DOUBLE_EQ(store.project().metronome.volume(), 0.125);
    EXPECT_EQ(popover->findChild<QLabel*>("metronome-volume-text")->text(), "13%");

    // Changes came at 0, 100 and 200 ms; 249 ms after the last one nothing is saved, and 1 ms more
    // brings the single save holding all three.
    loop.advance(std::chrono::milliseconds(249));
    EXPECT_FALSE(std::filesystem::exists(snapshot())) << "the save waits for 250 ms after the last change";
    loop.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(std::filesystem::exists(snapshot()));
    const auto saved = models::readProjectDocument(snapshot());
    EXPECT_EQ(saved.metronome, domain::MetronomeSettings(true, 121, 0.125));
    popover->hide();
}

TEST_F(MetronomeTest, TheHeaderMayGoWhileThePopoverIsOpen) {
    store.setProject(projectWith({syncedTakeAt("Lead")}));
    showHeader();
    QPointer<MetronomeSettingsPopover> popover = open();
    ASSERT_FALSE(popover.isNull());
    // Destroying the window takes the header and its button with it; the QPointer going null shows
    // the open popover was deleted too.
    window.reset();
    EXPECT_TRUE(popover.isNull());
    EXPECT_FALSE(store.project().metronome.isEnabled()) << "nothing written on the way out";
}

TEST_F(MetronomeTest, StopsAtItsBounds) {
    auto project = projectWith({syncedTakeAt("Lead")});
    project.metronome = domain::MetronomeSettings(true, 300, 0.5);
    store.setProject(project);
    showHeader();
    auto* popover = open();
    QTest::mouseClick(popover->findChild<Stepper*>("metronome-bpm")->upButton(), Qt::LeftButton);
    // 300 is the upper bound here: a click up leaves both the store and the stepper's label at
    // 300.
    EXPECT_EQ(store.project().metronome.bpm(), 300);
    EXPECT_EQ(popover->findChild<Stepper*>("metronome-bpm")->label()->text(), "300");
    popover->hide();
}

TEST_F(MetronomeTest, AfterTheFirstTakeClosingSaysItIsLocked) {
    store.setProject(projectWith({syncedTakeAt("Lead"), syncedTakeAt("Alto")}));
    showHeader();
    // Two synced takes lock the metronome, and the button shows the lock icon.
    EXPECT_TRUE(find<QLabel>("header-metronome-lock")->isVisibleTo(button()));
    EXPECT_EQ(find<QLabel>("header-metronome-lock")->property("symbol").toString(), "lock.fill");
    auto* popover = open();
    EXPECT_FALSE(popover->findChild<QCheckBox*>("metronome-enabled")->isEnabled());
    EXPECT_FALSE(popover->findChild<Stepper*>("metronome-bpm")->isEnabled());
    EXPECT_FALSE(popover->findChild<DoubleSlider*>("metronome-volume")->isEnabled());
    EXPECT_EQ(popover->findChild<QLabel*>("metronome-explanation")->text(),
              "Locked after the first real take: later takes use the same click settings.");
    popover->hide();
    // Closing the locked popover reports the lock and the kept BPM in the status message.
    EXPECT_EQ(store.statusMessage(), "Metronome locked at 120 BPM after the first real take.");
}

}  // namespace
}  // namespace dz::views
