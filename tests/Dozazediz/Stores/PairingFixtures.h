#pragma once
// A phone pairing model on virtual time for tests: a real hub coordinator that never
// touches the network (the tests report its phone, progress and commits through its
// callbacks), codes minted like the hub's by a fake that can fail or take loop time,
// the real QR renderer, and fakes for the keep-awake, the clipboard, the file manager and
// links.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Dozazediz/Presentation/DesktopIntegration.h"
#include "Dozazediz/Stores/PhonePairingViewModel.h"
#include "DozazedizLocalHub/LocalHubError.h"
#include "Platform/Crypto/Random.h"
#include "Platform/Discovery/ServicePublisher.h"
#include "Platform/Files/ApplicationFolders.h"
#include "Platform/Loop/BackgroundExecutor.h"
#include "Platform/Loop/HeadlessLoop.h"
#include "fixtures/TemporaryFolder.h"

namespace dz::stores::testing {

// The desktop hooks and pairing texts that the fakes below stand in for.
using namespace dz::presentation;

using Property = PhonePairingViewModel::Property;

class FakeKeepAwake final : public KeepAwake {
public:
    Token begin(std::string_view reason) override {
        events.push_back("begin: " + std::string(reason));
        active.insert(++last);
        return last;
    }
    void end(Token token) override {
        events.push_back("end");
        active.erase(token);
    }
    std::vector<std::string> events;
    std::set<Token> active;
    Token last = 100;
};

class FakePasteboard final : public Pasteboard {
public:
    std::optional<std::string> plainText() const override { return text; }
    bool replaceContents(const std::string& newText) override {
        if (!writable) return false;
        text = newText;
        return true;
    }
    std::optional<std::string> text;
    bool writable = true;
};

struct RecordingRevealer final : FileRevealer {
    std::vector<std::filesystem::path> revealed;
    void reveal(const std::filesystem::path& file) override { revealed.push_back(file); }
};

struct RecordingLinks final : LinkOpener {
    std::vector<std::string> opened;
    void open(const std::string& url) override { opened.push_back(url); }
};

// Mints codes as the hub does: a valid payload for the project that expires `lifetime`
// seconds after the clock's now. Fails with `failure` when one is set; takes `latency`
// of loop time first.
struct FakePairingIssuer {
    FakePairingIssuer(loop::MainLoop& loop, PhonePairingViewModel::Clock clock) : loop(loop), clock(std::move(clock)) {}

    loop::MainLoop& loop;
    PhonePairingViewModel::Clock clock;
    std::vector<domain::ProjectID> calls;
    std::optional<localhub::LocalHubError::Kind> failure;
    loop::Duration latency{0};
    double lifetime = 600;

    static loop::Task<localhub::PairingPresentation> issue(FakePairingIssuer* self, domain::ProjectID projectID) {
        self->calls.push_back(projectID);
        if (self->latency > loop::Duration::zero()) co_await loop::delay(self->loop, self->latency);
        if (self->failure) throw localhub::LocalHubError(*self->failure);
        capture::PairingPayload payload;
        payload.projectID = projectID;
        payload.hubID = crypto::Uuid::random();
        payload.bonjourServiceName = "Vororidir Avedir";
        payload.endpointHosts = {"192.168.1.20"};
        payload.endpointPort = 49152;
        payload.certificateSHA256 = capture::Bytes(32, 7);
        payload.oneTimeToken = crypto::randomBytes(32);
        payload.expiresAt = self->clock().adding(self->lifetime);
        co_return localhub::PairingPresentation{payload, "Vororidir Avedir", "_dozazediz._tcp",
                                                payload.certificateSHA256, 49152};
    }
};

// The owner's import of a committed take: `outcome` after `seconds` of loop time.
inline loop::Task<services::StudioCaptureImportOutcome> importAfter(loop::MainLoop* loop, double seconds,
                                                          services::StudioCaptureImportOutcome outcome) {
    co_await loop::delay(*loop, std::chrono::duration_cast<loop::Duration>(std::chrono::duration<double>(seconds)));
    co_return outcome;
}

// A hub that advertises nowhere and whose codes name the interface addresses that
// `interfaces` gives each time the hub asks.
inline std::shared_ptr<localhub::LocalCaptureHubCoordinator> hubAsking(
    loop::MainLoop& loop, loop::BackgroundExecutor& executor, PhonePairingViewModel::Clock clock,
    std::function<std::vector<net::InterfaceAddress>()> interfaces) {
    localhub::LocalHubServices services{loop, executor};
    services.wallClock = std::move(clock);
    services.publisher = std::make_shared<discovery::RecordingServicePublisher>();
    services.interfaces = std::move(interfaces);
    return std::make_shared<localhub::LocalCaptureHubCoordinator>(
        crypto::Uuid::random(), "Vororidir Avedir",
        std::make_shared<localhub::LocalTLSIdentityStore>("bty.nfhclkkpg.zedkxxqg.okcefzff.c8"), services);
}

// The same with these interface addresses for good.
inline std::shared_ptr<localhub::LocalCaptureHubCoordinator> hubOn(loop::MainLoop& loop,
                                                                   loop::BackgroundExecutor& executor,
                                                                   PhonePairingViewModel::Clock clock,
                                                                   std::vector<net::InterfaceAddress> interfaces) {
    return hubAsking(loop, executor, std::move(clock), [interfaces = std::move(interfaces)] { return interfaces; });
}

// A hub that never touches the network: no interfaces to listen on.
inline std::shared_ptr<localhub::LocalCaptureHubCoordinator> offlineHub(loop::MainLoop& loop,
                                                                        loop::BackgroundExecutor& executor,
                                                                        PhonePairingViewModel::Clock clock) {
    return hubOn(loop, executor, std::move(clock), {});
}

// A hub that listens for a test phone on this machine; its codes name one made-up
// interface address.
inline std::shared_ptr<localhub::LocalCaptureHubCoordinator> listeningHub(loop::MainLoop& loop,
                                                                          loop::BackgroundExecutor& executor,
                                                                          PhonePairingViewModel::Clock clock) {
    return hubOn(loop, executor, std::move(clock), {{"en0", "192.168.77.5", true, false}});
}

// A pairing model for a window under test, on that hub, with codes from `issuer`.
inline std::unique_ptr<PhonePairingViewModel> offlinePairingModel(
    std::shared_ptr<localhub::LocalCaptureHubCoordinator> hub, loop::MainLoop& loop,
    loop::BackgroundExecutor& executor, PhonePairingViewModel::Clock clock, FakePairingIssuer& issuer,
    std::shared_ptr<KeepAwake> keepAwake) {
    auto pasteboard = std::make_shared<FakePasteboard>();
    auto dependencies = PhonePairingViewModel::Dependencies::live(hub, loop, clock, pasteboard);
    dependencies.beginPairing = [&issuer](domain::ProjectID projectID) {
        return FakePairingIssuer::issue(&issuer, projectID);
    };
    return std::make_unique<PhonePairingViewModel>(
        hub, PhonePairingViewModel::Services{loop, executor, clock, std::move(keepAwake), pasteboard}, dependencies,
        15.0, 2.0);
}

// A hub and pairing model on virtual time, in an application folder of their own. A
// fixture with members that the model or the hub reach calls end() in its own destructor,
// so that both go, and the loop runs what they leave, while those members are still there.
struct PairingWorld {
    dz::testing::TemporaryFolder applicationSupport;
    dz::testing::TemporaryFolder folder;
    loop::HeadlessLoop loop;
    loop::BackgroundExecutor executor{loop, 2};
    Date epoch = Date::fromUnixSeconds(1'800'000'000);
    PhonePairingViewModel::Clock clock = [this] {
        return epoch.adding(std::chrono::duration<double>(loop.now()).count());
    };
    std::shared_ptr<localhub::LocalCaptureHubCoordinator> hub;
    std::shared_ptr<FakeKeepAwake> keepAwake = std::make_shared<FakeKeepAwake>();
    std::unique_ptr<PhonePairingViewModel> model;

    PairingWorld() { files::setApplicationSupportRootForTesting(applicationSupport.path()); }
    ~PairingWorld() {
        end();
        files::setApplicationSupportRootForTesting(std::nullopt);
    }
    void end() {
        model.reset();
        hub.reset();
        loop.runUntilIdle();
    }
    PairingWorld(const PairingWorld&) = delete;
    PairingWorld& operator=(const PairingWorld&) = delete;
};

struct PairingModelFixture : PairingWorld {
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    FakePairingIssuer issuer{loop, clock};
    int renders = 0;
    bool renderFails = false;
    std::vector<Property> changes;
    domain::ProjectID project;

    explicit PairingModelFixture(double renewalLeadTime = 15, double refreshRetryDelay = 2) {
        hub = offlineHub(loop, executor, clock);
        makeModel(renewalLeadTime, refreshRetryDelay);
    }
    ~PairingModelFixture() { end(); }

    void makeModel(double renewalLeadTime, double refreshRetryDelay) {
        auto dependencies = PhonePairingViewModel::Dependencies::live(hub, loop, clock, pasteboard);
        dependencies.beginPairing = [this](domain::ProjectID projectID) {
            return FakePairingIssuer::issue(&issuer, projectID);
        };
        dependencies.renderQRCode = [this](const capture::PairingPayload& payload) {
            ++renders;
            if (renderFails) throw PairingDisplayError();
            return renderPairingQRImage(payload, clock());
        };
        model = std::make_unique<PhonePairingViewModel>(
            hub, PhonePairingViewModel::Services{loop, executor, clock, keepAwake, pasteboard}, dependencies,
            renewalLeadTime, refreshRetryDelay);
        model->addObserver([this](Property p) { changes.push_back(p); });
    }

    std::filesystem::path packageRoot() const { return folder / "Package"; }

    PhonePairingStartRequest request(std::optional<domain::ProjectID> projectID = std::nullopt) const {
        PhonePairingStartRequest r;
        r.projectID = projectID.value_or(project);
        r.projectName = "Duet";
        r.projectPackageRoot = packageRoot();
        return r;
    }

    // Starts without a guide and runs until the code is up.
    void startAndShowCode() {
        model->start(request());
        loop.runUntilIdle();
        ASSERT_TRUE(model->pairingDisplayState());
    }

    localhub::PairingSessionInfo phone(std::optional<domain::ProjectID> projectID = std::nullopt) const {
        const auto* presentation = model->presentation();
        localhub::PairingSessionInfo info;
        if (presentation) info.sessionID = presentation->payload.sessionID;
        info.projectID = projectID.value_or(project);
        info.deviceName = "Test iPhone";
        info.deviceModel = "iPhone15,2";
        info.appVersion = "1.0";
        info.connectedAt = clock();
        return info;
    }

    void advance(double seconds) {
        loop.advance(std::chrono::duration_cast<loop::Duration>(std::chrono::duration<double>(seconds)));
    }

    std::optional<domain::SessionID> shownSession() const {
        const auto* presentation = model->presentation();
        if (!presentation) return std::nullopt;
        return presentation->payload.sessionID;
    }
};

}  // namespace dz::stores::testing
