/*
 * Gives the hub tests a shared harness. FakeConnection stands in for a network connection: it
 * decodes whatever the hub sends into frames and turns cancel into a `cancelled` event posted on
 * the loop. HubFixture builds a LocalCaptureHubCoordinator on a HeadlessLoop whose wall clock,
 * interfaces, random bytes and hello deadline all come from the fixture, and it appends every
 * pairing, status and progress callback to its vectors. The frame helpers build envelopes whose
 * digest is the SHA-256 of the payload, and runToEnd turns the loop until a task's outcome
 * arrives.
 */
#pragma once
// What the hub's tests share: a connection the test drives by hand, a hub on virtual time
// with its identity in a temporary data folder, and frame builders.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DozazedizLocalHub/HubLog.h"
#include "DozazedizLocalHub/LocalCaptureHubCoordinator.h"
#include "DozazedizLocalTransport/LocalFrame.h"
#include "Platform/Crypto/Sha256.h"
#include "Platform/Discovery/ServicePublisher.h"
#include "Platform/Files/ApplicationFolders.h"
#include "Platform/Json/Json.h"
#include "Platform/Loop/BackgroundExecutor.h"
#include "Platform/Loop/HeadlessLoop.h"
#include "fixtures/BusyWorkers.h"
#include "fixtures/TemporaryFolder.h"

namespace dz::localhub::testing {

using capture::LocalMessageType;
using transport::Bytes;
using transport::LocalFrame;

// A connection driven by the test: it receives what the test delivers and records what
// the hub sends (decoded) and whether it was cancelled. Cancelling reports `cancelled`
// on the loop, as the network backend does.
class FakeConnection final : public LocalHubConnection, public std::enable_shared_from_this<FakeConnection> {
public:
    // The loop is held by reference, so it must outlive the connection, because cancel posts onto
    // it.
    explicit FakeConnection(loop::MainLoop& loop) : loop_(loop) {}
    std::uint64_t id() const override { return id_; }
    void start(EventHandler onEvent) override { handler_ = std::move(onEvent); }
    // The parser is kept across calls, so `sent` holds decoded frames in the order their bytes
    // were completed, not one entry per call.
    void send(Bytes frame) override {
        auto frames = parser_.append(frame);
        for (auto& f : frames) sent.push_back(std::move(f));
    }
    // Only the first call has any effect. The event is posted rather than delivered inline, so the
    // hub sees `cancelled` on a later loop turn and never inside its own cancel call. The weak
    // pointer means that if the test drops the connection before the loop runs, nothing is
    // delivered.
    void cancel() override {
        if (cancelled) return;
        cancelled = true;
        std::weak_ptr<FakeConnection> weak = weak_from_this();
        loop_.post([weak] {
            if (auto self = weak.lock()) self->deliver({HubConnectionEvent::Kind::cancelled, {}, {}});
        });
    }
    void promoteToAuthenticated() override { promoted = true; }
    void holdReading(bool value) override { held = value; }

    // An event delivered before start() has installed a handler is dropped.
    void deliver(HubConnectionEvent event) {
        if (handler_) handler_(std::move(event));
    }
    // Wraps exactly one frame in a `frames` event whose other two fields stay empty.
    void deliverFrame(LocalFrame frame) {
        HubConnectionEvent event{HubConnectionEvent::Kind::frames, {}, {}};
        event.frames.push_back(std::move(frame));
        deliver(std::move(event));
    }

    std::vector<LocalFrame> sent;
    bool cancelled = false;
    bool promoted = false;
    bool held = false;  // the hub holds reading back

private:
    // Ids start at 2^30 (1073741824) and rise by one for each connection made in the process. The
    // counter is atomic, so connections built on any thread get distinct ids.
    static inline std::atomic<std::uint64_t> nextID{1u << 30};
    loop::MainLoop& loop_;
    std::uint64_t id_ = nextID.fetch_add(1);
    EventHandler handler_;
    transport::LocalFrameParser parser_{transport::FrameLimits::defaults()};
};

// A digest is set only for a non-empty payload, and the payload length is narrowed to 32 bits. For
// example, an empty payload gives length 0 and no digest. Every frame gets a fresh random UUID.
inline LocalFrame frameOf(LocalMessageType type, const domain::SessionID& session,
                          std::optional<domain::ProjectID> project, Bytes payload = {},
                          std::optional<domain::TransferID> transfer = std::nullopt) {
    std::optional<capture::Bytes> digest;
    if (!payload.empty()) {
        auto d = crypto::Sha256::hash(payload);
        digest = capture::Bytes(d.begin(), d.end());
    }
    auto envelope = capture::LocalEnvelope::make(type, session, project, transfer, std::nullopt, std::nullopt,
                                                 std::nullopt, std::nullopt, std::nullopt,
                                                 static_cast<std::uint32_t>(payload.size()), digest, 1,
                                                 crypto::Uuid::random());
    return {envelope, std::move(payload)};
}

inline Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A frame of another type is recorded as a test failure, but its payload is still decoded as JSON
// text.
inline capture::LocalProtocolError errorOf(const LocalFrame& frame) {
    EXPECT_EQ(frame.envelope.type, LocalMessageType::error);
    const std::string_view text(reinterpret_cast<const char*>(frame.payload.data()), frame.payload.size());
    return json::decodeText<capture::LocalProtocolError>(text);
}

// Every field defaults to the pairing payload. Passing `token` or `session` replaces only that
// field, which is how a test sends a wrong token or a wrong session. The device fields are fixed.
inline LocalFrame helloFrame(const capture::PairingPayload& payload, std::optional<Bytes> token = std::nullopt,
                             std::optional<domain::SessionID> session = std::nullopt) {
    capture::AuthenticatedHello hello{session.value_or(payload.sessionID), payload.projectID,
                                      token.value_or(payload.oneTimeToken), "Test iPhone", "iPhone15,2", "1.0"};
    return frameOf(LocalMessageType::hello, hello.sessionID, hello.projectID,
                   textBytes(json::encodeText(hello, json::Style::compactSorted)));
}

// Runs a task to its end on virtual time.
template <class T>
loop::Outcome<T> runToEnd(loop::HeadlessLoop& loop, loop::Task<T> task) {
    // The outcome lives on the heap and is shared with the completion callback, so both own it.
    auto outcome = std::make_shared<std::optional<loop::Outcome<T>>>();
    loop::startDetached(std::move(task), [outcome](loop::Outcome<T> o) { *outcome = std::move(o); });
    // runUntil advances virtual time until the predicate holds. If the loop stops first, the
    // expectation records a failure.
    EXPECT_TRUE(loop.runUntil([&] { return outcome->has_value(); }));
    return std::move(**outcome);
}

using dz::testing::BusyWorkers;

// Points the application's data folder at a temporary folder for the test's life.
struct ApplicationSupportOverride {
    dz::testing::TemporaryFolder folder;
    // The override is set on construction and cleared on destruction, so it covers exactly the
    // lifetime of this object.
    ApplicationSupportOverride() { files::setApplicationSupportRootForTesting(folder.path()); }
    ~ApplicationSupportOverride() { files::setApplicationSupportRootForTesting(std::nullopt); }
};

// A hub on virtual time: wall clock = a fixed date + loop time; the machine's interfaces
// are `interfaces`, which a test may change.
struct HubFixture {
    // This member is declared first, so the data-folder override exists before the hub creates its
    // identity files and is removed only after the hub is gone.
    ApplicationSupportOverride support;
    loop::HeadlessLoop loop;
    loop::BackgroundExecutor executor{loop, 2};
    // Wall clock equals this date plus loop time in seconds. For example, at 90 s of loop time the
    // hub reads 1'800'000'090.
    Date start = Date::fromUnixSeconds(1'800'000'000);
    std::shared_ptr<discovery::RecordingServicePublisher> publisher =
        std::make_shared<discovery::RecordingServicePublisher>();
    std::unique_ptr<LocalCaptureHubCoordinator> hub;
    std::vector<std::optional<PairingSessionInfo>> pairings;
    std::vector<LocalHubConnectionStatus> statuses;
    std::vector<transport::TransferProgress> progress;
    // By default the machine shows one interface, en0 at 192.168.1.20.
    std::vector<net::InterfaceAddress> interfaces{{"en0", "192.168.1.20", true, false}};

    explicit HubFixture(PairingSessionStore::RandomBytes randomBytes = PairingSessionStore::secureRandomBytes,
                        loop::Duration helloDeadline = kHelloDeadline)
        : randomBytes_(std::move(randomBytes)), helloDeadline_(helloDeadline) {
        makeHub();
    }
    // The hub is destroyed first, and the loop is then run until idle. This lets posted work, such
    // as a FakeConnection's `cancelled` event, finish while the loop and executor still exist.
    ~HubFixture() {
        hub.reset();
        loop.runUntilIdle();
    }

    template <class T>
    loop::Outcome<T> run(loop::Task<T> task) {
        return runToEnd(loop, std::move(task));
    }

    // `get()` rethrows if beginPairing failed.
    PairingPresentation pair(const domain::ProjectID& project) { return run(hub->beginPairing(project)).get(); }

    // The editor quit and started again: a new hub with the same identity, nothing served
    // and no callback but the fixture's own.
    void restartHub() {
        // The identity files stay in the same temporary folder under the same tag, so the new hub
        // loads them again. The hub id is freshly random, and callbacks set by a test (such as
        // onTransferCommitted) must be installed again.
        hub.reset();
        loop.runUntilIdle();
        makeHub();
    }

    // The returned pointer is the test's handle, used to deliver frames and to inspect what the
    // hub sent.
    std::shared_ptr<FakeConnection> connect() {
        auto c = std::make_shared<FakeConnection>(loop);
        hub->handleConnection(c);
        return c;
    }

private:
    void makeHub() {
        LocalHubServices services{loop, executor};
        services.wallClock = [this] {
            // Loop time is converted to fractional seconds and added to `start`.
            return start.adding(std::chrono::duration<double>(loop.now()).count());
        };
        services.publisher = publisher;
        // `interfaces` is read through `this` on each query, so a test's later change is seen at
        // the hub's next query.
        services.interfaces = [this] { return interfaces; };
        services.randomBytes = randomBytes_;
        services.helloDeadline = helloDeadline_;
        hub = std::make_unique<LocalCaptureHubCoordinator>(
            crypto::Uuid::random(), "Vororidir Avedir",
            std::make_shared<LocalTLSIdentityStore>("bty.nfhclkkpg.zedkxxqg.okcefzff.c8"), services);
        auto& c = hub->callbacks();
        // The three recorders only append, so each vector keeps the full history in call order.
        c.onPairingChanged = [this](const std::optional<PairingSessionInfo>& info) { pairings.push_back(info); };
        c.onConnectionStatus = [this](LocalHubConnectionStatus s) { statuses.push_back(s); };
        c.onTransferProgress = [this](const transport::TransferProgress& p) { progress.push_back(p); };
    }

    PairingSessionStore::RandomBytes randomBytes_;
    loop::Duration helloDeadline_;
};

}  // namespace dz::localhub::testing
