/*
 * Checks the whole window content, built through ContentWindowTest with an offline pairing model
 * and recorded desktop services. Tests drive the store and then check what the window shows:
 * whether the centre holds the stack or Sync Mode, when the inspector appears, where the header,
 * banners, strip and status bar sit, and which widget gets Space. Other tests cover drag-over, the
 * hook that runs after an export, the review request, the pairing sheet's life across projects,
 * and the wording of the quit question. The quit question blocks the project's writes until it is
 * answered. The helpers below find parts by object name and flush Qt's posted deletions, so that
 * replaced widgets are not found.
 */
#include "Dozazediz/Views/ContentView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "Dozazediz/Engines/CanvasLayoutEngine.h"
#include "Dozazediz/Presentation/AppCommandPresentation.h"
#include "Dozazediz/Views/CanvasPreviewView.h"
#include "Dozazediz/Views/ClipsListView.h"
#include "Dozazediz/Views/ContentViewFixture.h"
#include "Dozazediz/Views/DropImport.h"
#include "Dozazediz/Views/GuidedFirstExportStripView.h"
#include "Dozazediz/Views/InspectorView.h"
#include "Dozazediz/Views/PhoneCaptureStatusBanner.h"
#include "Dozazediz/Views/PhonePairingView.h"
#include "Dozazediz/Views/ProjectHeaderView.h"
#include "Dozazediz/Views/StatusBarView.h"
#include "Dozazediz/Views/StoreViewFixture.h"
#include "Dozazediz/Views/SymbolIcon.h"
#include "Dozazediz/Views/SyncModeView.h"
#include "Dozazediz/Views/TransportKeyHandler.h"
#include "fixtures/QuestionAnswer.h"

namespace dz::views {
namespace {

using testing::projectWith;
using testing::syncedTakeAt;
using testing::takeAt;

struct ContentViewTest : testing::ContentWindowTest {
    // Null counts as hidden, and visibility is judged relative to the window content.
    bool shows(QWidget* widget) const { return widget && widget->isVisibleTo(view); }
    // Where a part's top and bottom lie in the window.
    int top(QWidget* widget) const { return widget->mapTo(view, QPoint(0, 0)).y(); }
    // One past the widget's last row, so that `bottom(a) <= top(b)` means the two do not overlap.
    int bottom(QWidget* widget) const { return top(widget) + widget->height(); }
    // Lets the strip's replaced rows go, so that only the rows on show are found.
    void settleRows() {
        QApplication::processEvents();
        // Widgets handed to deleteLater are destroyed only by this deferred-delete event; flushing
        // it now keeps findChild from returning rows that have already been replaced.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QAction* menuEntry(const char* menuButton, const char* entry) const {
        // The entry is looked up by object name among the children of the menu attached to the
        // named button.
        return find<QPushButton>(menuButton)->menu()->findChild<QAction*>(entry);
    }
    bool showsStack() const { return shows(view->canvasPreview()); }

    // The pairing sheet started for the open project and put away with Done, and Anna's
    // phone linked to the hub.
    stores::PhonePairingViewModel& linkAnnasPhone() {
        // Starting the sheet asks the issuer for a code; Done hides the sheet without ending the
        // session, so the hub callback below still reaches a live model.
        view->setPhonePairingProject(store.project().id, tmp / "Package");
        view->setPhonePairingPresented(true);
        stores::PhonePairingViewModel& model = view->pairingModel();
        EXPECT_TRUE(loop.runUntil([&] { return !model.isStarting(); }));
        EXPECT_TRUE(model.pairingDisplayState()) << model.errorMessage().value_or("");
        QTest::mouseClick(view->pairingView()->findChild<QPushButton*>("pairing-done"), Qt::LeftButton);
        localhub::PairingSessionInfo phone;
        phone.projectID = store.project().id;
        phone.deviceName = "Anna's iPhone";
        // Calls the hub's own pairing callback, as a phone linking to this project would.
        desktop.hub->callbacks().onPairingChanged(phone);
        return model;
    }

    // Every symbol in the window is one SymbolIcon draws, and no text spells one out with
    // a character of the symbol blocks (arrows, shapes, dingbats and the like).
    void expectSymbolsDrawnNotSpelt(const char* when) const {
        const auto spelt = [](const QString& text) {
            return std::any_of(text.begin(), text.end(),
                               [](QChar c) { return c.unicode() >= 0x2190 && c.unicode() <= 0x2BFF; });
        };
        const auto check = [&](const QObject* object, const QString& text) {
            // Widgets and actions that draw a symbol carry its name in the "symbol" property, and
            // each such name must be one that isKnownSymbol accepts.
            const QString symbol = object->property("symbol").toString();
            if (!symbol.isEmpty()) {
                EXPECT_TRUE(isKnownSymbol(symbol.toStdString())) << when << ": " << symbol.toStdString();
            }
            EXPECT_FALSE(spelt(text)) << when << ": " << object->objectName().toStdString() << " "
                                      << text.toStdString();
        };
        // The text of labels and buttons is checked for spelt symbols, and every other widget only
        // for its symbol property.
        for (const QWidget* widget : view->findChildren<QWidget*>()) {
            if (const auto* label = qobject_cast<const QLabel*>(widget)) check(widget, label->text());
            else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) check(widget, button->text());
            else check(widget, {});
        }
        // Actions are checked as well, so the entries of menus are covered too.
        for (const QAction* action : view->findChildren<QAction*>()) check(action, action->text());
    }

    // A key sent to whoever has the focus, as the window system would.
    void press(Qt::Key key) {
        QApplication::processEvents();
        // The key goes to whatever widget really holds the focus, so it tests where focus ends up
        // and not a widget chosen by the test.
        QTest::keyClick(QApplication::focusWidget(), key);
        loop.runUntilIdle();
    }
};

TEST_F(ContentViewTest, TheCentreAndTheInspectorFollowTheClipsAndSyncMode) {
    showWindow();
    // Empty: the stack, no inspector; the clips rail and the places for the other parts.
    EXPECT_TRUE(showsStack());
    EXPECT_FALSE(shows(view->inspector()));
    EXPECT_TRUE(shows(view->clipsList()));
    // The Sync Mode view exists only while a take is open in it.
    EXPECT_EQ(view->syncMode(), nullptr);

    duet();
    EXPECT_TRUE(shows(view->inspector()));
    // The third pane's width starts at the inspector's ideal width; QList::value gives 0 if the
    // splitter had fewer panes.
    EXPECT_EQ(view->panes()->sizes().value(2), presentation::MainWindowPresentation::kInspectorWidth.ideal);

    store.openSyncMode(clip(1).id);
    ASSERT_NE(view->syncMode(), nullptr);
    EXPECT_TRUE(shows(view->syncMode()));
    EXPECT_FALSE(showsStack());
    EXPECT_FALSE(shows(view->inspector()));
    EXPECT_TRUE(shows(view->clipsList()));
    EXPECT_EQ(view->syncMode()->take().id, clip(1).id);
    EXPECT_EQ(view->syncMode()->guide().id, clip(0).id);

    // Sync Mode's own "Stack" closes it from inside one of its actions.
    QPointer<SyncModeView> syncMode = view->syncMode();
    QTest::mouseClick(syncMode->button("Stack"), Qt::LeftButton);
    // The view is closed from inside its own button's handler, so it is deleted later; flushing
    // deferred deletes lets the null check see that.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(syncMode.isNull());
    EXPECT_EQ(view->syncMode(), nullptr);
    EXPECT_TRUE(showsStack());
    EXPECT_TRUE(shows(view->inspector()));

    // Removing the last clip hides the inspector again.
    store.setSelectedClipID(clip(1).id);
    // Each removal works on the selection, so each clip is selected before it is removed.
    store.removeSelectedClip();
    store.setSelectedClipID(clip(0).id);
    store.removeSelectedClip();
    EXPECT_FALSE(shows(view->inspector()));
}

TEST_F(ContentViewTest, SymbolsAreDrawnNeverSpeltOut) {
    showWindow();
    expectSymbolsDrawnNotSpelt("an empty project");

    store.setProject(projectWith({syncedTakeAt("Lead"), takeAt("Alto", 20)}));
    store.setSelectedClipID(clip(1).id);
    store.startRecordingSlate();
    // Opens the metronome popup, so that its contents are part of the check.
    QTest::mouseClick(find<QPushButton>("header-metronome"), Qt::LeftButton);
    QApplication::processEvents();
    // Refreshes the project menu so that its actions exist with the current texts before they are
    // checked.
    static_cast<ProjectHeaderView*>(find<QWidget>("project-header"))->refreshProjectMenu();
    expectSymbolsDrawnNotSpelt("a duet with the metronome open and the slate running");
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    // The popup is closed before the next stage, so it does not take the keys or the symbols check
    // in Sync Mode.
    QApplication::activePopupWidget()->close();
    store.stopRecordingSlate();

    store.openSyncMode(clip(1).id);
    QApplication::processEvents();
    ASSERT_NE(view->syncMode(), nullptr);
    expectSymbolsDrawnNotSpelt("Sync Mode");
}

TEST_F(ContentViewTest, TheHeaderBannersStripAndStatusBarSitInTheirPlaces) {
    showWindow();
    // The header area's order, top to bottom: header, demo banner, capture banner.
    EXPECT_EQ(view->headerArea()->indexOf(view->header()), 0);
    EXPECT_EQ(view->headerArea()->indexOf(view->demoBanner()), 1);
    EXPECT_EQ(view->headerArea()->indexOf(view->captureBanner()), 2);
    EXPECT_EQ(view->stripArea()->indexOf(view->guidedStrip()), 0);
    EXPECT_EQ(view->statusArea()->indexOf(view->statusBar()), 0);
    // An empty project: header and strip; no banner, and the first message stays out of
    // the status bar.
    EXPECT_TRUE(shows(view->header()));
    EXPECT_TRUE(shows(view->guidedStrip()));
    EXPECT_FALSE(shows(view->demoBanner()));
    EXPECT_FALSE(shows(view->captureBanner()));
    // The first message of an empty project is not shown in the status bar.
    EXPECT_FALSE(shows(view->statusBar()));
    EXPECT_EQ(top(view->header()), 0);
    EXPECT_LE(bottom(view->header()), top(view->panes()));
    EXPECT_LE(bottom(view->guidedStrip()), top(view->canvasPreview()));
    EXPECT_GT(view->canvasPreview()->height(), 0);

    auto demo = projectWith({syncedTakeAt("Lead"), syncedTakeAt("Alto")});
    // A synthetic demo project shows the demo banner between the header and the panes, and loading
    // an ordinary project hides it again.
    demo.isSyntheticDemo = true;
    store.setProject(demo);
    EXPECT_TRUE(shows(view->demoBanner()));
    // Lets the layout place the newly shown banner before positions are compared.
    QApplication::processEvents();
    EXPECT_LE(bottom(view->header()), top(view->demoBanner()));
    EXPECT_LE(bottom(view->demoBanner()), top(view->panes()));
    duet();
    EXPECT_FALSE(shows(view->demoBanner()));

    // A problem shows at the foot of the centre column, under Sync Mode too.
    store.openSyncMode(clip(1).id);
    store.setStatusMessage("Could not import those video files.");
    QApplication::processEvents();
    EXPECT_TRUE(shows(view->statusBar()));
    EXPECT_LE(bottom(view->syncMode()), top(view->statusBar()));
    // The status bar lies under Sync Mode and ends at the bottom edge of the window.
    EXPECT_EQ(bottom(view->statusBar()), view->height());
}

TEST_F(ContentViewTest, TheStripLeadsFromChoosingTheGuideToTheDraft) {
    showWindow();
    store.setProject(projectWith({syncedTakeAt("Lead"), syncedTakeAt("Alto")}, false));
    QTest::mouseClick(find("guided-choose-guide"), Qt::LeftButton);
    EXPECT_EQ(store.project().referenceClipID(), clip(0).id);

    // The strip replaces its rows when the store changes, so the old ones are flushed before a
    // menu is looked up.
    settleRows();
    menuEntry("change-layout-menu", "layout-2-side-by-side")->trigger();
    EXPECT_TRUE(store.firstExportLayoutChosen());
    // Clip 1, the second of two, is placed where the layout engine puts index 1 of 2 for the
    // side-by-side preset on this canvas.
    EXPECT_EQ(clip(1).visualLayout, engines::CanvasLayoutEngine::transform(models::LayoutPreset::twoSideBySide, 1, 2,
                                                                             store.project().canvas));

    // The draft entry reads "Build first draft" until a draft exists with the chosen layout.
    settleRows();
    QAction* draft = menuEntry("stack-layout-menu", "stack-draft-action");
    EXPECT_EQ(draft->toolTip(), "Build first draft");
    draft->trigger();
    // The draft is built on the loop; the status message is printed if it never comes.
    ASSERT_TRUE(loop.runUntil([&] { return store.project().draftPlan.has_value(); })) << store.statusMessage();
    settleRows();
    EXPECT_EQ(menuEntry("stack-layout-menu", "stack-draft-action")->toolTip(), "Refresh draft");
}

TEST_F(ContentViewTest, SpaceStillTogglesThePreviewAfterAHeaderOrStripButtonIsClicked) {
    showWindow();
    const struct {
        const char* button;
        models::StackProject project;
    } cases[] = {
        {"header-build-draft", projectWith({syncedTakeAt("Lead"), syncedTakeAt("Alto")})},
        {"guided-choose-guide", projectWith({syncedTakeAt("Lead"), syncedTakeAt("Alto")}, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        store.setProject(c.project);
        QApplication::processEvents();
        QTest::mouseClick(find(c.button), Qt::LeftButton);
        loop.runUntilIdle();
        QApplication::processEvents();
        // After clicking a header or strip button, the focus goes back to the key handler.
        EXPECT_TRUE(view->keyHandler()->hasFocus());
        // A known message beforehand, so that any reaction to Space shows up as a change.
        store.setStatusMessage("Before.");
        press(Qt::Key_Space);
        EXPECT_NE(store.statusMessage(), "Before.");
    }
}

TEST_F(ContentViewTest, AnOpenTakeWithoutAGuideOrThatMatchesNoClipKeepsTheStack) {
    showWindow();
    duet();
    // The open take without a guide: the stack, and still no inspector.
    auto project = store.project();
    // The guide is removed but the take is set as the Sync Mode take directly, which must not open
    // Sync Mode.
    project.setReferenceClip(std::nullopt);
    store.setProject(project);
    store.setSyncModeClipID(clip(1).id);
    EXPECT_TRUE(showsStack());
    EXPECT_EQ(view->syncMode(), nullptr);
    EXPECT_FALSE(shows(view->inspector()));
    // An identifier that matches no clip is no open take.
    store.setSyncModeClipID(crypto::Uuid::random());
    EXPECT_TRUE(showsStack());
    // An id that names no clip counts as no open take at all, so the inspector returns.
    EXPECT_TRUE(shows(view->inspector()));
}

TEST_F(ContentViewTest, AnotherGuideStartsSyncModeAgain) {
    showWindow();
    store.setProject(projectWith({takeAt("Guide", 20), takeAt("Alto", 20), takeAt("Tenor", 20)}));
    store.openSyncMode(clip(1).id);
    QPointer<SyncModeView> first = view->syncMode();
    // Another take against the same guide: the same view follows it.
    store.openSyncMode(clip(2).id);
    // Another take against the same guide reuses the open view, which now follows that take.
    EXPECT_EQ(view->syncMode(), first.data());
    EXPECT_EQ(view->syncMode()->take().id, clip(2).id);
    store.setReferenceClip(clip(1).id);
    ASSERT_NE(view->syncMode(), nullptr);
    // A new guide replaces the view with a new one built for that guide.
    EXPECT_NE(view->syncMode(), first.data());
    EXPECT_EQ(view->syncMode()->guide().id, clip(1).id);
}

TEST_F(ContentViewTest, SpaceOverTheWholeWindowGoesToTheTransportAndInSyncModeToItsKeys) {
    showWindow();
    EXPECT_TRUE(view->keyHandler()->hasFocus());
    press(Qt::Key_Space);
    // With nothing imported, Space only answers with a message, and Backspace does the same
    // without a selection.
    EXPECT_EQ(store.statusMessage(), "Import videos before playing.");
    press(Qt::Key_Backspace);
    EXPECT_EQ(store.statusMessage(), "Select a take before deleting.");

    // A click on a rail button leaves the keys with the handler.
    duet();
    QTest::mouseClick(find("clips-add-videos"), Qt::LeftButton);
    loop.runUntilIdle();
    QApplication::processEvents();
    EXPECT_TRUE(view->keyHandler()->hasFocus());

    // In Sync Mode its own keys have Space: the preview's transport is not toggled.
    store.openSyncMode(clip(1).id);
    QApplication::processEvents();
    // Opening Sync Mode takes the focus from the key handler.
    EXPECT_FALSE(view->keyHandler()->hasFocus());
    // Space is pressed twice, so that neither of the transport's two states, playing or paused,
    // can slip through.
    for (int i = 0; i < 2; ++i) {
        press(Qt::Key_Space);
        EXPECT_NE(store.statusMessage(), "Playing");
        EXPECT_NE(store.statusMessage(), "Paused");
        EXPECT_NE(store.statusMessage(), "Preview is preparing.");
    }
}

TEST_F(ContentViewTest, AnyFileDraggedOverTheWindowShowsTheOverlayAndPlainTextDoesNot) {
    showWindow();
    const auto enter = [&](const QMimeData& data) {
        // The event is sent synchronously, so its accepted flag can be read straight after.
        QDragEnterEvent event(QPoint(600, 400), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
        return event.isAccepted();
    };
    QMimeData text;
    text.setText("hello");
    EXPECT_FALSE(enter(text));
    EXPECT_FALSE(view->isDropTargeted());
    EXPECT_FALSE(shows(view->dropOverlay()));
    QMimeData file;
    // Any local file shows the overlay, even one that is not a video; the filtering happens on
    // drop.
    file.setUrls({QUrl::fromLocalFile("/tmp/notes.txt")});
    EXPECT_TRUE(enter(file));
    EXPECT_TRUE(view->isDropTargeted());
    EXPECT_TRUE(shows(view->dropOverlay()));
    // The overlay covers the whole window content.
    EXPECT_EQ(view->dropOverlay()->geometry(), view->rect());
    QDropEvent drop(QPointF(600, 400), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drop);
    loop.runUntilIdle();
    EXPECT_FALSE(shows(view->dropOverlay()));
    // Dropping hides the overlay, and a drop with no videos leaves only a message.
    EXPECT_EQ(store.statusMessage(), "No video files found in that drop.");
}

TEST_F(ContentViewTest, ANewLastExportRunsTheHookAndClearingItDoesNot) {
    std::vector<models::StackClip> clips = {testing::solidTake(tmp.path(), "red", testing::kRed, 0.2),
                                            testing::solidTake(tmp.path(), "blue", testing::kBlue, 0.2)};
    auto project = projectWith(clips);
    project.canvas = {64, 112, 30};
    store.setProject(project);
    // An export counts as done once it has a result URL and no progress remains.
    const auto exported = [&] { return store.lastExportURL().has_value() && !store.exportProgress(); };
    store.exportPanel();
    ASSERT_TRUE(loop.runUntil(exported));
    loop.runUntilIdle();  // the export's slot frees just after its result

    // The export already there when the window opens asks nothing.
    showWindow();
    int runs = 0;
    // The hook is set after the window opens with an export already present, so that earlier
    // export never runs it.
    view->setExportSucceededAction([&] { ++runs; });
    // Clearing the last export must not run the hook, while the new export below runs it exactly
    // once.
    store.markPreviewDirty();  // clears the last export
    EXPECT_FALSE(store.lastExportURL());
    EXPECT_EQ(runs, 0);
    store.exportPanel();
    ASSERT_TRUE(loop.runUntil(exported)) << store.statusMessage();
    EXPECT_EQ(runs, 1);
}

TEST_F(ContentViewTest, AfterAnExportTheStripRevealsCopiesAndMailsAndTheSecondExportAsksForAReview) {
    // The count starts at 1, so this export brings it to 2, which asks once for a review and
    // records the version given to the prompt.
    desktop.settings->setInteger(stores::ReviewPrompt::countKey, 1);
    showWindow();
    std::vector<models::StackClip> clips = {testing::solidTake(tmp.path(), "red", testing::kRed, 0.2),
                                            testing::solidTake(tmp.path(), "blue", testing::kBlue, 0.2)};
    auto project = projectWith(clips);
    project.canvas = {64, 112, 30};
    store.setProject(project);
    store.exportPanel();
    ASSERT_TRUE(loop.runUntil([&] { return store.lastExportURL().has_value() && !store.exportProgress(); }))
        << store.statusMessage();
    // One second of loop time lets the review prompt act on the finished export.
    loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(desktop.settings->integer(stores::ReviewPrompt::countKey), 2);
    EXPECT_EQ(desktop.settings->text(stores::ReviewPrompt::versionKey), "1.0");
    EXPECT_EQ(desktop.requester->requests, 1);

    settleRows();
    QTest::mouseClick(find("export-show"), Qt::LeftButton);
    // Showing the export reveals exactly the last export's file, and the status message names it.
    EXPECT_EQ(desktop.revealer->revealed, std::vector{*store.lastExportURL()});
    EXPECT_EQ(store.statusMessage(), "Revealing " + store.lastExportURL()->filename().string() + ".");
    QTest::mouseClick(find("export-caption"), Qt::LeftButton);
    EXPECT_EQ(desktop.pasteboard->text, "Headphones recommended.\n\nMade with Dozazediz.");
    menuEntry("export-more", "export-more-report")->trigger();
    // The report entry opens the presentation's mail link.
    EXPECT_EQ(desktop.links->opened, std::vector{presentation::ExportReportPresentation::mailtoURL()});
    expectSymbolsDrawnNotSpelt("after an export");
}

TEST_F(ContentViewTest, RecordingWithThePhoneFromTheHeaderOpensTheSheetAndTheCaptureBannerBringsItBack) {
    showWindow();
    // The window makes its pairing model once; the checks at the end show that later projects
    // reuse it.
    EXPECT_EQ(desktop.modelsMade, 1) << "made with the window";
    // The sheet prepares the guide's sound for the phone: a real movie.
    store.setProject(projectWith({testing::solidTake(tmp.path(), "Guide", testing::kRed, 0.5), takeAt("Alto", 0.5)}));
    // The header button opens the pairing sheet for the open project, with the harness's package
    // root.
    QTest::mouseClick(find("header-record-iphone"), Qt::LeftButton);
    ASSERT_TRUE(loop.runUntil([&] { return view->isPhonePairingPresented(); })) << store.statusMessage();
    EXPECT_EQ(view->phonePairingProjectID(), store.project().id);
    EXPECT_EQ(view->phoneProjectPackageRoot(), harness.packageRoot());
    stores::PhonePairingViewModel& model = view->pairingModel();
    ASSERT_TRUE(loop.runUntil([&] { return !model.isStarting(); }));
    ASSERT_TRUE(model.pairingDisplayState()) << model.errorMessage().value_or("");
    EXPECT_FALSE(shows(view->captureBanner()));

    // With the sheet closed, a received take that fails to import shows on the banner,
    // whose button shows the sheet again.
    QTest::mouseClick(find("pairing-done"), Qt::LeftButton);
    // Feeds the hub a committed transfer whose package does not exist; the task is run detached
    // and its result ignored.
    loop::startDetached(desktop.hub->callbacks().onTransferCommitted(tmp / "missing-package", {}),
                        [](loop::Outcome<bool>) {});
    ASSERT_TRUE(loop.runUntil([&] { return model.importErrorMessage().has_value(); }));
    EXPECT_TRUE(shows(view->captureBanner()));
    // Comparing rfind's result against 0 is a starts-with test on the message.
    EXPECT_EQ(store.statusMessage().rfind("Could not receive that take: ", 0), 0u) << store.statusMessage();
    QTest::mouseClick(find("capture-banner-open"), Qt::LeftButton);
    EXPECT_TRUE(view->pairingSheet()->isVisible());

    // Another project ends it all.
    store.setProject(projectWith({takeAt("Solo", 5)}));
    EXPECT_FALSE(view->pairingSheet()->isVisible());
    EXPECT_FALSE(shows(view->captureBanner()));
    EXPECT_EQ(desktop.modelsMade, 1);
}

TEST_F(ContentViewTest, ThePairingSheetClosesWithoutStoppingAndAnotherProjectStopsIt) {
    showWindow();
    // The sheet prepares the guide's sound for the phone: a real movie.
    store.setProject(projectWith({testing::solidTake(tmp.path(), "Guide", testing::kRed, 0.5), takeAt("Alto", 0.5)}));
    view->setPhonePairingProject(store.project().id, tmp / "Package");
    view->setPhonePairingPresented(true);
    ASSERT_NE(view->pairingSheet(), nullptr);
    EXPECT_TRUE(view->pairingSheet()->isVisible());
    stores::PhonePairingViewModel& model = view->pairingModel();
    ASSERT_TRUE(loop.runUntil([&] { return !model.isStarting(); }));
    ASSERT_TRUE(model.pairingDisplayState()) << model.errorMessage().value_or("");
    // Opening the sheet asked the issuer for a code once, for this project.
    EXPECT_EQ(desktop.issuer.calls, std::vector<domain::ProjectID>{store.project().id});
    const auto& inputs = view->pairingView()->inputs();
    EXPECT_EQ(inputs.projectName, "Duet");
    EXPECT_EQ(inputs.projectPackageRoot, tmp / "Package");
    EXPECT_EQ(inputs.guideURL, std::filesystem::path(clip(0).filePath));
    // The project has a real take besides the guide, so the metronome is locked.
    EXPECT_TRUE(inputs.metronomeLocked);  // a real take besides the guide

    // "Done" only hides the sheet: the session stays up and the sheet comes back.
    QTest::mouseClick(view->pairingView()->findChild<QPushButton*>("pairing-done"), Qt::LeftButton);
    EXPECT_FALSE(view->isPhonePairingPresented());
    EXPECT_FALSE(view->pairingSheet()->isVisible());
    EXPECT_TRUE(model.pairingDisplayState());
    // The keep-awake assertion stays active for as long as the session is up.
    EXPECT_FALSE(desktop.keepAwake->active.empty());
    view->setPhonePairingPresented(true);
    EXPECT_TRUE(view->pairingSheet()->isVisible());

    // An edit of the open project keeps it; another project closes the sheet and stops it.
    editClip(1, [](models::StackClip& c) { c.name = "Tenor"; });
    EXPECT_TRUE(view->isPhonePairingPresented());
    EXPECT_TRUE(model.pairingDisplayState());
    store.setProject(projectWith({takeAt("Solo", 5)}));
    EXPECT_FALSE(view->isPhonePairingPresented());
    EXPECT_FALSE(view->pairingSheet()->isVisible());
    EXPECT_FALSE(model.pairingDisplayState());
    // Stopping the session also releases keep-awake.
    EXPECT_TRUE(desktop.keepAwake->active.empty());
    EXPECT_EQ(desktop.modelsMade, 1);
}

TEST_F(ContentViewTest, EndingTheEditorNamesALinkedPhoneBeforeAskingToSave) {
    showWindow();
    {
        const testing::QuestionAnswer answer("quit-cancel");
        // With nothing unsaved and no phone linked, ending is allowed and no question is asked.
        EXPECT_TRUE(view->mayEndEditor());
        EXPECT_FALSE(answer.asked()) << "nothing unsaved";
    }
    // The sheet prepares the guide's sound for the phone: a real movie.
    store.setProject(projectWith({testing::solidTake(tmp.path(), "Guide", testing::kRed, 0.5), takeAt("Alto", 0.5)}));
    stores::PhonePairingViewModel& model = linkAnnasPhone();
    ASSERT_TRUE(loop.runUntil([&] { return model.connectedDevice().has_value(); }));
    {
        const testing::QuestionAnswer answer("quit-cancel");
        // Cancel refuses the end; the question names the phone before it asks to save, and the
        // link is left up.
        EXPECT_FALSE(view->mayEndEditor());
        EXPECT_EQ(answer.asked(),
                  "Anna's iPhone is still connected. Quitting ends the connection. "
                  "Save changes to Duet before quitting?");
    }
    EXPECT_TRUE(model.connectedDevice()) << "the link stays while the editor does";

    // A transfer under way, 100 of 1000 bytes verified, which changes the question's wording.
    transport::TransferProgress progress;
    progress.state = capture::TransferState::receiving;
    progress.verifiedBytes = 100;
    progress.totalBytes = 1000;
    desktop.hub->callbacks().onTransferProgress(progress);
    ASSERT_TRUE(loop.runUntil([&] { return model.transferProgress().has_value(); }));
    const testing::QuestionAnswer answer("quit-dont-save");
    // "Don't save" allows the end, and the question now speaks of the transfer instead of the
    // link.
    EXPECT_TRUE(view->mayEndEditor());
    EXPECT_EQ(answer.asked(),
              "A take from Anna's iPhone is still being received. Quitting stops the transfer; the phone keeps the "
              "take and can send it again. Save changes to Duet before quitting?");
}

TEST_F(ContentViewTest, TheQuestionFollowsATakeThatLandsAndHoldsTheProjectUntilAnswered) {
    showWindow();
    // Nothing unsaved: the project as its file holds it.
    store.setProject(projectWith({testing::solidTake(tmp.path(), "Guide", testing::kRed, 0.5), takeAt("Alto", 0.5)}));
    harness.panels.saveAnswer = tmp / "Duet.dozazediz.json";
    // Saved to a file, so nothing is unsaved and the question offers no save button.
    ASSERT_TRUE(store.saveProject());
    stores::PhonePairingViewModel& model = linkAnnasPhone();
    transport::TransferProgress progress;
    progress.state = capture::TransferState::receiving;
    progress.verifiedBytes = 100;
    progress.totalBytes = 1000;
    desktop.hub->callbacks().onTransferProgress(progress);
    ASSERT_TRUE(loop.runUntil([&] { return model.transferProgress().has_value(); }));
    // The take is added once the question is answered; until then it waits.
    bool added = false;
    // The received-package handler waits a second, then polls every second until the store's
    // writes are released, and only then marks the take added.
    model.setOnPackageReceived([&](std::filesystem::path, loop::CancellationToken) -> loop::Task<services::StudioCaptureImportOutcome> {
        co_await loop::delay(loop, std::chrono::seconds(1));
        while (store.areWritesHeld()) co_await loop::delay(loop, std::chrono::seconds(1));
        added = true;
        co_return services::StudioCaptureImportOutcome::failed("Not this time.");
    });

    std::vector<QString> words;
    // Runs while the question box is open: writes are held, the transfer commits, and three
    // seconds pass without the take being added while the box's text changes.
    const testing::QuestionAnswer answer("quit-cancel", [&](QMessageBox& box) {
        words.push_back(box.text());
        EXPECT_TRUE(store.areWritesHeld());
        EXPECT_TRUE(box.findChild<QAbstractButton*>("quit-proceed")->isVisible());
        EXPECT_FALSE(box.findChild<QAbstractButton*>("quit-save")->isVisible()) << "nothing unsaved";
        // The transfer commits while the question waits.
        progress.state = capture::TransferState::committed;
        desktop.hub->callbacks().onTransferProgress(progress);
        loop::startDetached(desktop.hub->callbacks().onTransferCommitted(tmp / "package", {}), [](loop::Outcome<bool>) {});
        loop.advance(std::chrono::seconds(3));
        words.push_back(box.text());
        EXPECT_FALSE(added);
    });
    // Cancel refuses the end.
    EXPECT_FALSE(view->mayEndEditor());
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0],
              "A take from Anna's iPhone is still being received. Quitting stops the transfer; the phone keeps the "
              "take and can send it again. Quit anyway?");
    EXPECT_EQ(words[1],
              "A take from Anna's iPhone has arrived but is not in the project yet. Quitting leaves it with the "
              "project's files; it is added the next time this project is opened. Quit anyway?");
    // Answering releases the writes, so the handler's next poll, within the two seconds advanced,
    // adds the take.
    EXPECT_FALSE(store.areWritesHeld()) << "Cancel lets the take in";
    loop.advance(std::chrono::seconds(2));
    EXPECT_TRUE(added);
    // No question is left open after it has been answered.
    EXPECT_EQ(view->endQuestion(), nullptr);
}

}  // namespace
}  // namespace dz::views
