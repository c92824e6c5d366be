#pragma once
// What a main window under test is made with: a pairing model on the test loop whose hub
// never touches the network and whose codes come from a fake issuer, and the desktop's
// services recorded (the clipboard, the file manager, links, and the review request
// counted in a settings file of the test's own); and the window made with them.

#include <QApplication>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <memory>

#include "Dozazediz/Stores/PairingFixtures.h"
#include "Dozazediz/Stores/ReviewPrompt.h"
#include "Dozazediz/Views/ContentView.h"
#include "Dozazediz/Views/StoreViewFixture.h"
#include "Platform/Files/ApplicationFolders.h"

namespace dz::testing {

struct CountingRequester final : stores::ReviewRequester {
    int requests = 0;
    void requestReview() override { ++requests; }
};

struct OfflineWindowServices {
    OfflineWindowServices(loop::HeadlessLoop& loop, loop::BackgroundExecutor& executor,
                          const std::filesystem::path& settingsFile)
        : loop(loop), executor(executor), settings(std::make_shared<services::SettingsFile>(settingsFile)) {}

    loop::HeadlessLoop& loop;
    loop::BackgroundExecutor& executor;
    stores::PhonePairingViewModel::Clock clock = [this] {
        return Date::fromUnixSeconds(1'800'000'000).adding(std::chrono::duration<double>(loop.now()).count());
    };
    std::shared_ptr<stores::testing::FakeKeepAwake> keepAwake = std::make_shared<stores::testing::FakeKeepAwake>();
    stores::testing::FakePairingIssuer issuer{loop, clock};
    // The hub of the last model made.
    std::shared_ptr<localhub::LocalCaptureHubCoordinator> hub;
    std::shared_ptr<stores::testing::FakePasteboard> pasteboard = std::make_shared<stores::testing::FakePasteboard>();
    std::shared_ptr<stores::testing::RecordingRevealer> revealer =
        std::make_shared<stores::testing::RecordingRevealer>();
    std::shared_ptr<stores::testing::RecordingLinks> links = std::make_shared<stores::testing::RecordingLinks>();
    std::shared_ptr<services::SettingsFile> settings;
    std::shared_ptr<CountingRequester> requester = std::make_shared<CountingRequester>();
    int modelsMade = 0;

    views::ContentView::Services make() {
        views::ContentView::Services services;
        services.makeModel = [this] {
            ++modelsMade;
            hub = stores::testing::offlineHub(loop, executor, clock);
            return stores::testing::offlinePairingModel(hub, loop, executor, clock, issuer, keepAwake);
        };
        services.clock = clock;
        services.desktop = {pasteboard, revealer, links,
                            std::make_shared<stores::ReviewPrompt>(loop, settings, requester, "1.0", false)};
        return services;
    }
};

// The whole window content on the test store, with the offline pairing model and the
// desktop's services recorded, its settings in an application folder of the test's own.
struct ContentWindowTest : StoreViewTest {
    TemporaryFolder applicationSupport;
    OfflineWindowServices desktop{loop, executor, applicationSupport / "settings.json"};
    views::ContentView* view = nullptr;

    void SetUp() override { files::setApplicationSupportRootForTesting(applicationSupport.path()); }
    void TearDown() override {
        StoreViewTest::TearDown();
        files::setApplicationSupportRootForTesting(std::nullopt);
    }

    views::ContentView& showWindow(QSize size = {1180, 812}) {
        view = new views::ContentView(*bridge, desktop.make());
        window.reset(view);
        view->resize(size);
        view->show();
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view));
        QApplication::processEvents();
        return *view;
    }
};

}  // namespace dz::testing
