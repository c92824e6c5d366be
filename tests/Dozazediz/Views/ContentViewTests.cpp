#include "Dozazediz/Views/ContentView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

#include "Dozazediz/Support/PairingFixtures.h"
#include "Dozazediz/Views/CanvasPreviewView.h"
#include "Dozazediz/Views/ClipsListView.h"
#include "Dozazediz/Views/DropImport.h"
#include "Dozazediz/Views/InspectorView.h"
#include "Dozazediz/Views/PhonePairingView.h"
#include "Dozazediz/Views/StoreViewFixture.h"
#include "Dozazediz/Views/SyncModeView.h"
#include "Dozazediz/Views/TransportKeyHandler.h"

namespace dz::views {
namespace {

using testing::projectWith;
using testing::takeAt;

// The whole window content on the test store, with a pairing model on the store's loop
// whose codes come from a fake issuer and whose hub never touches the network.
struct ContentViewTest : testing::StoreViewTest {
    testing::TemporaryFolder applicationSupport;
    support::PhonePairingViewModel::Clock clock = [this] {
        return Date::fromUnixSeconds(1'800'000'000).adding(std::chrono::duration<double>(loop.now()).count());
    };
    std::shared_ptr<support::testing::FakeKeepAwake> keepAwake = std::make_shared<support::testing::FakeKeepAwake>();
    support::testing::FakePairingIssuer issuer{loop, clock};
    int modelsMade = 0;
    ContentView* view = nullptr;

    void SetUp() override { files::setApplicationSupportRootForTesting(applicationSupport.path()); }
    void TearDown() override {
        testing::StoreViewTest::TearDown();
        files::setApplicationSupportRootForTesting(std::nullopt);
    }

    ContentView::PairingServices pairing() {
        ContentView::PairingServices services;
        services.makeModel = [this] {
            ++modelsMade;
            localhub::LocalHubServices hubServices{loop, executor};
            hubServices.wallClock = clock;
            hubServices.publisher = std::make_shared<discovery::RecordingServicePublisher>();
            hubServices.interfaces = [] { return std::vector<net::InterfaceAddress>{}; };
            auto hub = std::make_shared<localhub::LocalCaptureHubCoordinator>(
                crypto::Uuid::random(), "Vororidir Avedir",
                std::make_shared<localhub::LocalTLSIdentityStore>("bty.nfhclkkpg.zedkxxqg.okcefzff.c8"), hubServices);
            auto pasteboard = std::make_shared<support::testing::FakePasteboard>();
            auto dependencies = support::PhonePairingViewModel::Dependencies::live(hub, loop, clock, pasteboard);
            dependencies.beginPairing = [this](domain::ProjectID projectID) {
                return support::testing::FakePairingIssuer::issue(&issuer, projectID);
            };
            return std::make_unique<support::PhonePairingViewModel>(
                hub, support::PhonePairingViewModel::Services{loop, executor, clock, keepAwake, pasteboard},
                dependencies, 15.0, 2.0);
        };
        services.clock = clock;
        return services;
    }

    ContentView& showWindow(QSize size = {1180, 812}) {
        view = new ContentView(*bridge, pairing());
        window.reset(view);
        view->resize(size);
        view->show();
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view));
        QApplication::processEvents();
        return *view;
    }
    bool shows(QWidget* widget) const { return widget && widget->isVisibleTo(view); }
    bool showsStack() const { return shows(view->canvasPreview()); }

    // A key sent to whoever has the focus, as the window system would.
    void press(Qt::Key key) {
        QApplication::processEvents();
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
    EXPECT_EQ(view->syncMode(), nullptr);

    duet();
    EXPECT_TRUE(shows(view->inspector()));
    EXPECT_EQ(view->panes()->sizes().value(2), support::MainWindowPresentation::kInspectorWidth.ideal);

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
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(syncMode.isNull());
    EXPECT_EQ(view->syncMode(), nullptr);
    EXPECT_TRUE(showsStack());
    EXPECT_TRUE(shows(view->inspector()));

    // Removing the last clip hides the inspector again.
    store.setSelectedClipID(clip(1).id);
    store.removeSelectedClip();
    store.setSelectedClipID(clip(0).id);
    store.removeSelectedClip();
    EXPECT_FALSE(shows(view->inspector()));
}

TEST_F(ContentViewTest, AnOpenTakeWithoutAGuideOrThatMatchesNoClipKeepsTheStack) {
    showWindow();
    duet();
    // The open take without a guide: the stack, and still no inspector.
    auto project = store.project();
    project.setReferenceClip(std::nullopt);
    store.setProject(project);
    store.setSyncModeClipID(clip(1).id);
    EXPECT_TRUE(showsStack());
    EXPECT_EQ(view->syncMode(), nullptr);
    EXPECT_FALSE(shows(view->inspector()));
    // An identifier that matches no clip is no open take.
    store.setSyncModeClipID(crypto::Uuid::random());
    EXPECT_TRUE(showsStack());
    EXPECT_TRUE(shows(view->inspector()));
}

TEST_F(ContentViewTest, AnotherGuideStartsSyncModeAgain) {
    showWindow();
    store.setProject(projectWith({takeAt("Guide", 20), takeAt("Alto", 20), takeAt("Tenor", 20)}));
    store.openSyncMode(clip(1).id);
    QPointer<SyncModeView> first = view->syncMode();
    // Another take against the same guide: the same view follows it.
    store.openSyncMode(clip(2).id);
    EXPECT_EQ(view->syncMode(), first.data());
    EXPECT_EQ(view->syncMode()->take().id, clip(2).id);
    store.setReferenceClip(clip(1).id);
    ASSERT_NE(view->syncMode(), nullptr);
    EXPECT_NE(view->syncMode(), first.data());
    EXPECT_EQ(view->syncMode()->guide().id, clip(1).id);
}

TEST_F(ContentViewTest, SpaceOverTheWholeWindowGoesToTheTransportAndInSyncModeToItsKeys) {
    showWindow();
    EXPECT_TRUE(view->keyHandler()->hasFocus());
    press(Qt::Key_Space);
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
    EXPECT_FALSE(view->keyHandler()->hasFocus());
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
    file.setUrls({QUrl::fromLocalFile("/tmp/notes.txt")});
    EXPECT_TRUE(enter(file));
    EXPECT_TRUE(view->isDropTargeted());
    EXPECT_TRUE(shows(view->dropOverlay()));
    EXPECT_EQ(view->dropOverlay()->geometry(), view->rect());
    QDropEvent drop(QPointF(600, 400), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drop);
    loop.runUntilIdle();
    EXPECT_FALSE(shows(view->dropOverlay()));
    EXPECT_EQ(store.statusMessage(), "No video files found in that drop.");
}

TEST_F(ContentViewTest, ANewLastExportRunsTheHookAndClearingItDoesNot) {
    std::vector<models::StackClip> clips = {testing::solidTake(tmp.path(), "red", testing::kRed, 0.2),
                                            testing::solidTake(tmp.path(), "blue", testing::kBlue, 0.2)};
    auto project = projectWith(clips);
    project.canvas = {64, 112, 30};
    store.setProject(project);
    const auto exported = [&] { return store.lastExportURL().has_value() && !store.exportProgress(); };
    store.exportPanel();
    ASSERT_TRUE(loop.runUntil(exported));
    loop.runUntilIdle();  // the export's slot frees just after its result

    // The export already there when the window opens asks nothing.
    showWindow();
    int runs = 0;
    view->setExportSucceededAction([&] { ++runs; });
    store.markPreviewDirty();  // clears the last export
    EXPECT_FALSE(store.lastExportURL());
    EXPECT_EQ(runs, 0);
    store.exportPanel();
    ASSERT_TRUE(loop.runUntil(exported)) << store.statusMessage();
    EXPECT_EQ(runs, 1);
}

TEST_F(ContentViewTest, ThePairingSheetClosesWithoutStoppingAndAnotherProjectStopsIt) {
    showWindow();
    // The sheet prepares the guide's sound for the phone: a real movie.
    store.setProject(projectWith({testing::solidTake(tmp.path(), "Guide", testing::kRed, 0.5), takeAt("Alto", 0.5)}));
    EXPECT_FALSE(view->hasPairingModel());
    view->setPhonePairingProject(store.project().id, tmp / "Package");
    view->setPhonePairingPresented(true);
    ASSERT_NE(view->pairingSheet(), nullptr);
    EXPECT_TRUE(view->pairingSheet()->isVisible());
    support::PhonePairingViewModel& model = view->pairingModel();
    ASSERT_TRUE(loop.runUntil([&] { return !model.isStarting(); }));
    ASSERT_TRUE(model.pairingDisplayState()) << model.errorMessage().value_or("");
    EXPECT_EQ(issuer.calls, std::vector<domain::ProjectID>{store.project().id});
    const auto& inputs = view->pairingView()->inputs();
    EXPECT_EQ(inputs.projectName, "Duet");
    EXPECT_EQ(inputs.projectPackageRoot, tmp / "Package");
    EXPECT_EQ(inputs.guideURL, std::filesystem::path(clip(0).filePath));
    EXPECT_TRUE(inputs.metronomeLocked);  // a real take besides the guide

    // "Done" only hides the sheet: the session stays up and the sheet comes back.
    QTest::mouseClick(view->pairingView()->findChild<QPushButton*>("pairing-done"), Qt::LeftButton);
    EXPECT_FALSE(view->isPhonePairingPresented());
    EXPECT_FALSE(view->pairingSheet()->isVisible());
    EXPECT_TRUE(model.pairingDisplayState());
    EXPECT_FALSE(keepAwake->active.empty());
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
    EXPECT_TRUE(keepAwake->active.empty());
    EXPECT_EQ(modelsMade, 1);
}

}  // namespace
}  // namespace dz::views
