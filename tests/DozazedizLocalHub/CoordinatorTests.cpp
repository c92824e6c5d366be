/*
 * Tests LocalCaptureHubCoordinator through HubFixture. FakeConnection plays each peer and records
 * what it is sent, the fixture loop is run or advanced by hand, and the fixture records status and
 * pairing callbacks. PairedHub begins pairing for a project and, unless told not to, connects a
 * phone that sends the authenticating hello, so most tests start with one active phone. The tests
 * cover the hello handshake and its deadline, refusal of strangers and of second phones, which
 * requests are served and when, the cap on waiting connections, holding reads under load,
 * committing transfers, and serving guide ranges.
 */
#include <gtest/gtest.h>

#include "DozazedizLocalHub/LocalHubError.h"
#include "DozazedizLocalTransport/TransferJournal.h"
#include "DozazedizLocalTransport/TransferManifestBuilder.h"
#include "HubTestSupport.h"
#include "Platform/Files/Files.h"
#include "fixtures/CapturePackageFixtures.h"
#include "fixtures/ThrownError.h"

using namespace std::chrono_literals;
using namespace dz;
using namespace dz::localhub;
using namespace dz::localhub::testing;
using Code = capture::LocalProtocolErrorCode;
using Status = LocalHubConnectionStatus;

namespace {

// project is declared before presentation, so it exists when the initializer passes it to pair.
struct PairedHub : HubFixture {
    dz::testing::TemporaryFolder package;
    domain::ProjectID project;
    PairingPresentation presentation;
    std::shared_ptr<FakeConnection> phone;

    explicit PairedHub(bool authenticate = true) : presentation(pair(project)) {
        if (!authenticate) return;
        phone = connect();
        phone->deliverFrame(helloFrame(presentation.payload));
        // Lets the hub finish handling the hello, so the helloAck is already recorded when a test
        // starts.
        loop.runUntilIdle();
    }

    // Configures the package and project only; with the other values unset, a descriptor request
    // gets invalidTransfer with the message that transfer is not ready.
    void configure() { hub->configureTransfer(package.path(), project, std::nullopt, std::nullopt, std::nullopt, std::nullopt); }

    // Frames carry the pairing's session ID and project, so they pass the session and project
    // checks unless a test changes them.
    LocalFrame request(LocalMessageType type, Bytes payload = {}, std::optional<domain::TransferID> transfer = {}) {
        return frameOf(type, presentation.payload.sessionID, project, std::move(payload), transfer);
    }
};

}  // namespace

// The presentation carries the listener's port twice, once for display and once inside the
// payload. The phone gets exactly one helloAck with an empty payload and no digest, its connection
// is promoted, and one pairing and one connected status are recorded.
TEST(HubCoordinator, PairsAPhoneWithItsCode) {
    PairedHub f;
    EXPECT_EQ(f.presentation.serviceType, "_dozazediz._tcp");
    EXPECT_EQ(f.presentation.serviceName, "Vororidir Avedir");
    EXPECT_EQ(f.presentation.listenerPort, f.hub->listener().port());
    EXPECT_EQ(f.presentation.payload.endpointPort, f.hub->listener().port());
    ASSERT_EQ(f.phone->sent.size(), 1u);
    const auto& ack = f.phone->sent[0];
    EXPECT_EQ(ack.envelope.type, LocalMessageType::helloAck);
    EXPECT_EQ(ack.envelope.payloadLength, 0u);
    EXPECT_FALSE(ack.envelope.payloadSHA256);
    EXPECT_TRUE(f.phone->promoted);
    ASSERT_EQ(f.pairings.size(), 1u);
    EXPECT_EQ(f.pairings[0]->deviceName, "Test iPhone");
    EXPECT_EQ(f.statuses, std::vector<Status>{Status::connected});
    EXPECT_EQ(f.hub->connectedDevice(), f.pairings[0]);
}

// A connection that has not authenticated is answered but not closed. A request gets
// unexpectedMessage with replyTo and relatedMessageID both set to its message ID. An undecodable
// hello gets invalidPairing. The connection is closed only when kHelloDeadline passes.
TEST(HubCoordinator, AnswersStrangersAndKeepsThemOpenUntilTheirDeadline) {
    PairedHub f(false);
    f.configure();
    auto stranger = f.connect();
    const auto request = f.request(LocalMessageType::getProjectDescriptor);
    stranger->deliverFrame(request);
    ASSERT_EQ(stranger->sent.size(), 1u);
    const auto unexpected = errorOf(stranger->sent[0]);
    EXPECT_EQ(unexpected.code, Code::unexpectedMessage);
    EXPECT_EQ(unexpected.message, "Pair the phone before requesting local project data.");
    EXPECT_FALSE(unexpected.retryable);
    EXPECT_EQ(unexpected.relatedMessageID, request.envelope.messageID);
    EXPECT_EQ(stranger->sent[0].envelope.replyTo, request.envelope.messageID);

    stranger->deliverFrame(frameOf(LocalMessageType::hello, f.presentation.payload.sessionID, f.project,
                                   textBytes("{\"not\":\"a hello\"}")));
    const auto undecodable = errorOf(stranger->sent[1]);
    EXPECT_EQ(undecodable.code, Code::invalidPairing);
    EXPECT_EQ(undecodable.message, "The authenticated hello could not be decoded.");
    EXPECT_FALSE(undecodable.retryable);
    EXPECT_FALSE(stranger->cancelled);

    // One millisecond before the deadline the connection is still open; at the deadline it is
    // closed.
    f.loop.advance(kHelloDeadline - 1ms);
    EXPECT_FALSE(stranger->cancelled);
    f.loop.advance(1ms);
    EXPECT_TRUE(stranger->cancelled) << "no good hello within 10 s";
    // No phone authenticated in this fixture, so no connection remains open.
    EXPECT_EQ(f.hub->openConnectionCount(), 0u);
}

// An invalidFrame event gets a reply with no replyTo, no project, a session other than the
// pairing's and a payload digest, and the connection is closed.
TEST(HubCoordinator, ClosesAPeerThatSendsNoFrame) {
    PairedHub f;
    auto stranger = f.connect();
    stranger->deliver({HubConnectionEvent::Kind::invalidFrame, {}, {}});
    ASSERT_EQ(stranger->sent.size(), 1u);
    const auto& reply = stranger->sent[0];
    const auto error = errorOf(reply);
    EXPECT_EQ(error.code, Code::malformedEnvelope);
    EXPECT_EQ(error.message, "The Zavazu received an invalid frame.");
    EXPECT_FALSE(reply.envelope.replyTo);
    EXPECT_FALSE(reply.envelope.projectID);
    EXPECT_NE(reply.envelope.sessionID, f.presentation.payload.sessionID);
    EXPECT_TRUE(reply.envelope.payloadSHA256);
    EXPECT_TRUE(stranger->cancelled);
    EXPECT_EQ(f.statuses.size(), 1u) << "the active phone is untouched";
}

// Three refused hellos: a wrong token, a wrong session, and a right hello sent 600 s after
// pairing. Only the last is retryable. Each connection is closed and no pairing is recorded.
TEST(HubCoordinator, RefusesHellosAndClosesThoseConnections) {
    struct Case {
        const char* name;
        std::function<LocalFrame(const capture::PairingPayload&)> hello;
        loop::Duration after;
        Code code;
        bool retryable;
    };
    const Case cases[] = {
        {"wrong token", [](const capture::PairingPayload& p) { return helloFrame(p, Bytes(32, 9)); }, 0s,
         Code::tokenRejected, false},
        {"wrong session", [](const capture::PairingPayload& p) { return helloFrame(p, std::nullopt, domain::SessionID()); },
         0s, Code::sessionMismatch, false},
        {"expired", [](const capture::PairingPayload& p) { return helloFrame(p); }, 600s, Code::invalidPairing, true},
    };
    for (const auto& c : cases) {
        PairedHub f(false);
        f.loop.advance(c.after);
        auto phone = f.connect();
        phone->deliverFrame(c.hello(f.presentation.payload));
        f.loop.runUntilIdle();
        ASSERT_EQ(phone->sent.size(), 1u) << c.name;
        const auto error = errorOf(phone->sent[0]);
        EXPECT_EQ(error.code, c.code) << c.name;
        EXPECT_EQ(error.retryable, c.retryable) << c.name;
        EXPECT_TRUE(phone->cancelled) << c.name;
        EXPECT_TRUE(f.pairings.empty()) << c.name;
    }
}

// A second phone gets activePhone and is closed, while the first keeps its connection and its
// status.
TEST(HubCoordinator, ASecondPhoneIsRefusedAndTheFirstKeepsItsSession) {
    PairedHub f;
    f.configure();
    auto second = f.connect();
    second->deliverFrame(helloFrame(f.presentation.payload));
    f.loop.runUntilIdle();
    const auto error = errorOf(second->sent.at(0));
    EXPECT_EQ(error.code, Code::activePhone);
    EXPECT_FALSE(error.retryable);
    EXPECT_TRUE(second->cancelled);
    EXPECT_FALSE(f.phone->cancelled);
    EXPECT_EQ(f.statuses, std::vector<Status>{Status::connected});
    // An unknown transfer ID gets transferNotFound, which shows the first phone's requests are
    // still handled.
    f.phone->deliverFrame(f.request(LocalMessageType::queryTransfer, {}, domain::TransferID()));
    f.loop.runUntilIdle();
    EXPECT_EQ(errorOf(f.phone->sent.back()).code, Code::transferNotFound) << "still served";
}

// Before configure, a project request gets unexpectedMessage, and so does a request without a
// project ID. These replies are already sent when deliverFrame returns, while the configured case
// needs the loop to run before it answers.
TEST(HubCoordinator, ServesOnlyTheAuthenticatedSessionOfAConfiguredProject) {
    PairedHub f;
    f.phone->deliverFrame(f.request(LocalMessageType::getProjectDescriptor));
    EXPECT_EQ(errorOf(f.phone->sent.back()).code, Code::unexpectedMessage) << "not configured yet";
    f.configure();
    auto noProject = f.request(LocalMessageType::getProjectDescriptor);
    noProject.envelope.projectID.reset();
    f.phone->deliverFrame(noProject);
    EXPECT_EQ(errorOf(f.phone->sent.back()).code, Code::unexpectedMessage);
    f.phone->deliverFrame(f.request(LocalMessageType::getProjectDescriptor));
    f.loop.runUntilIdle();
    const auto unavailable = errorOf(f.phone->sent.back());
    EXPECT_EQ(unavailable.code, Code::invalidTransfer);
    EXPECT_EQ(unavailable.message, "Local transfer is not ready for this project.");
    EXPECT_FALSE(unavailable.retryable);
}

// A second hub is built whose capacity check reports 100 bytes, less than the 5000-byte take, so
// createTransfer gets a retryable diskFull.
TEST(HubCoordinator, ReportsAFullDiskAsRetryable) {
    PairedHub f(false);
    dz::testing::TemporaryFolder sources;
    dz::testing::writeBytes(sources / "take.mov", dz::testing::patternBytes(5000));
    const auto manifest = transport::TransferManifestBuilder::makeManifest(
        f.project, domain::CaptureID(), {{capture::TransferFileRole::captureVideo, "take.mov", sources / "take.mov"}},
        domain::TransferID(), 1024);
    // A second hub whose receiver is told the volume is nearly full.
    LocalHubServices services{f.loop, f.executor};
    services.publisher = f.publisher;
    services.interfaces = [&f] { return f.interfaces; };
    // Every path is reported as having 100 bytes free.
    services.availableCapacity = [](const std::filesystem::path&) { return std::optional<std::int64_t>(100); };
    LocalCaptureHubCoordinator hub(crypto::Uuid::random(), "Hub", std::make_shared<LocalTLSIdentityStore>("tag"),
                                   services);
    const auto presentation = f.run(hub.beginPairing(f.project)).get();
    f.hub->stop();
    hub.configureTransfer(f.package.path(), f.project, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    auto phone = std::make_shared<FakeConnection>(f.loop);
    hub.handleConnection(phone);
    phone->deliverFrame(helloFrame(presentation.payload));
    phone->deliverFrame(frameOf(LocalMessageType::createTransfer, presentation.payload.sessionID, f.project,
                                textBytes(json::encodeText(manifest, json::Style::compactSorted,
                                                           json::Options{json::DateForm::iso8601}))));
    f.loop.runUntilIdle();
    const auto error = errorOf(phone->sent.back());
    EXPECT_EQ(error.code, Code::diskFull);
    EXPECT_TRUE(error.retryable);
    EXPECT_EQ(error.message, "There is not enough free space to receive this take.");
}

// Only the active phone's events change the status. waiting becomes recovering and logs its
// reason, ready becomes connected, and endOfStream gives ended and a null pairing. The phone is
// not cancelled because the peer closed.
TEST(HubCoordinator, FollowsThePathOfTheActivePhone) {
    PairedHub f;
    auto stranger = f.connect();
    stranger->deliver({HubConnectionEvent::Kind::waiting, {}, "no answer"});
    EXPECT_EQ(f.statuses.size(), 1u) << "only the active phone is followed";
    HubLogCapture log;
    f.phone->deliver({HubConnectionEvent::Kind::waiting, {}, "sent data is not being acknowledged"});
    f.phone->deliver({HubConnectionEvent::Kind::ready, {}, {}});
    EXPECT_EQ(f.statuses, (std::vector<Status>{Status::connected, Status::recovering, Status::connected}));
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "[Dozazediz] local hub connection waiting: sent data is not being acknowledged"});
    f.phone->deliver({HubConnectionEvent::Kind::endOfStream, {}, {}});
    f.loop.runUntilIdle();
    EXPECT_FALSE(f.phone->cancelled) << "the peer closed; nothing to cancel";
    EXPECT_EQ(f.statuses.back(), Status::ended);
    ASSERT_EQ(f.pairings.size(), 2u);
    EXPECT_FALSE(f.pairings.back()) << "no phone";
    EXPECT_FALSE(f.hub->connectedDevice());
}

// A second hello on the active connection ends that session: activePhone is sent, the connection
// is cancelled, and the status and pairing callbacks report the end.
TEST(HubCoordinator, ASecondHelloOnTheActiveConnectionEndsTheSession) {
    PairedHub f;
    f.phone->deliverFrame(helloFrame(f.presentation.payload));
    f.loop.runUntilIdle();
    EXPECT_EQ(errorOf(f.phone->sent.back()).code, Code::activePhone);
    EXPECT_TRUE(f.phone->cancelled);
    EXPECT_EQ(f.statuses.back(), Status::ended);
    EXPECT_FALSE(f.pairings.back());
}

// stop cancels the phone and stops the listener without calling either callback, and authenticate
// then throws noPairingSession.
TEST(HubCoordinator, StopCallsNoCallback) {
    PairedHub f;
    f.configure();
    const auto statuses = f.statuses.size();
    const auto pairings = f.pairings.size();
    f.hub->stop();
    f.loop.runUntilIdle();
    EXPECT_TRUE(f.phone->cancelled);
    EXPECT_EQ(f.statuses.size(), statuses);
    EXPECT_EQ(f.pairings.size(), pairings);
    EXPECT_EQ(f.hub->listener().state(), LocalHubListenerState::stopped);
    EXPECT_EQ(dz::testing::thrownError<LocalHubError>([&] { f.hub->authenticate({}); }),
              LocalHubError(LocalHubError::Kind::noPairingSession));
    // A fresh start works.
    const auto again = f.pair(f.project);
    // A new pairing gets a new session ID.
    EXPECT_NE(again.payload.sessionID, f.presentation.payload.sessionID);
}

// A 33rd waiting connection pushes out the oldest, so 32 wait beside the phone (33 open). After
// kHelloDeadline only the authenticated phone is left.
TEST(HubCoordinator, KeepsAtMost32WaitingConnectionsBesidesThePhone) {
    PairedHub f;
    std::vector<std::shared_ptr<FakeConnection>> waiting;
    for (int i = 0; i < 33; ++i) waiting.push_back(f.connect());
    EXPECT_TRUE(waiting[0]->cancelled) << "the oldest gave way";
    for (int i = 1; i < 33; ++i) EXPECT_FALSE(waiting[static_cast<std::size_t>(i)]->cancelled);
    EXPECT_FALSE(f.phone->cancelled);
    f.loop.runUntilIdle();
    EXPECT_EQ(f.hub->openConnectionCount(), 33u);
    f.loop.advance(kHelloDeadline);
    EXPECT_FALSE(f.phone->cancelled) << "the authenticated phone has no deadline";
    EXPECT_EQ(f.hub->openConnectionCount(), 1u);
}

// beginPairing is refused while a phone is connected.
TEST(HubCoordinator, BeginPairingWhileAPhoneIsConnectedIsRefused) {
    PairedHub f;
    const domain::ProjectID other;
    auto again = f.run(f.hub->beginPairing(other));
    EXPECT_EQ(dz::testing::thrownError<LocalHubError>([&] { std::move(again).get(); }),
              LocalHubError(LocalHubError::Kind::activePhone));
    // The active project changed all the same: the phone's requests no longer match.
    f.configure();
    f.phone->deliverFrame(f.request(LocalMessageType::getProjectDescriptor));
    EXPECT_EQ(errorOf(f.phone->sent.back()).code, Code::invalidTransfer) << "configure set the project back";
}

// stop is called while the identity is still loading in the background. The pending pairing then
// fails with noPairingSession, and afterwards nothing listens or is advertised.
TEST(HubCoordinator, AStopWhileTheIdentityFirstLoadsEndsThePairingForGood) {
    HubFixture f;
    const domain::ProjectID project;
    // The outcome lives in a shared_ptr so the detached completion can store it whenever it
    // finishes.
    auto outcome = std::make_shared<std::optional<loop::Outcome<PairingPresentation>>>();
    loop::startDetached(f.hub->beginPairing(project),
                        [outcome](loop::Outcome<PairingPresentation> o) { *outcome = std::move(o); });
    ASSERT_FALSE(outcome->has_value()) << "the identity loads in the background";
    f.hub->stop();
    ASSERT_TRUE(f.loop.runUntil([&] { return outcome->has_value(); }));
    EXPECT_EQ(dz::testing::thrownError<LocalHubError>([&] { std::move(**outcome).get(); }),
              LocalHubError(LocalHubError::Kind::noPairingSession));
    f.loop.runUntilIdle();
    EXPECT_NE(f.hub->listener().state(), LocalHubListenerState::ready) << "nothing listens after the stop";
    EXPECT_FALSE(f.publisher->isActive()) << "nothing is advertised after the stop";
    EXPECT_EQ(dz::testing::thrownError<LocalHubError>([&] { f.hub->authenticate({}); }),
              LocalHubError(LocalHubError::Kind::noPairingSession));
    // The next start, with the identity now at hand, works.
    EXPECT_EQ(f.pair(project).payload.projectID, project);
}

// Each interface list lacks an address the hub accepts, so beginPairing fails with
// noLocalNetworkAddress while the listener keeps the same port.
TEST(HubCoordinator, WithoutAnAddressAPhoneCanDialNoCodeIsMadeUntilOneAppears) {
    HubFixture f;
    const domain::ProjectID project;
    using Interfaces = std::vector<net::InterfaceAddress>;
    const std::vector<Interfaces> unreachable = {
        {},
        {{"lo", "127.0.0.1", true, true}},
        {{"eth0", "203.0.113.7", true, false}, {"wlan0", "8.8.4.4", true, false}},
        {{"wlan0", "192.168.1.20", false, false}},
        {{"docker0", "172.17.0.1", true, false}},
    };
    std::optional<std::uint16_t> port;
    for (const auto& interfaces : unreachable) {
        f.interfaces = interfaces;
        auto outcome = f.run(f.hub->beginPairing(project));
        const auto error = dz::testing::thrownError<LocalHubError>([&] { std::move(outcome).get(); });
        EXPECT_EQ(error, LocalHubError(LocalHubError::Kind::noLocalNetworkAddress));
        EXPECT_STREQ(error ? error->what() : "",
                     "This computer has no local network address that an iPhone on the same Wi-Fi can reach. "
                     "Connect to a Wi-Fi or local network, then try again.");
        // The port is taken from the first failed attempt and compared on the ones after it.
        if (!port) port = f.hub->listener().port();
        EXPECT_EQ(f.hub->listener().port(), port) << "the listener keeps running";
    }
    // A network comes up: the next try finds it without a restart, and its code renders.
    f.interfaces = {{"wlan0", "192.168.1.33", true, false}};
    const auto presentation = f.pair(project);
    // Only the accepted address is offered to the phone.
    EXPECT_EQ(presentation.payload.endpointHosts, std::vector<text::CanonicalString>{"192.168.1.33"});
    EXPECT_EQ(presentation.listenerPort, port);
    EXPECT_NO_THROW(PairingQRCodeGenerator::image(presentation.payload, f.start));
}

TEST(HubCoordinator, AHelloHandedOverAsItsDeadlineComesDueIsJudgedFirst) {
    PairedHub f(false);
    std::shared_ptr<FakeConnection> phone;
    // Made before the connection's deadline, so it runs first at the same instant: the
    // hello reaches the loop just as the deadline comes due, as after a busy spell.
    f.loop.postAfter(kHelloDeadline, [&] {
        // The inner post queues the hello behind the deadline task for the same instant.
        f.loop.post([&] { phone->deliverFrame(helloFrame(f.presentation.payload)); });
    });
    phone = f.connect();
    f.loop.advance(kHelloDeadline);
    // The hello was judged before the deadline, so the connection stays open and is paired.
    EXPECT_FALSE(phone->cancelled);
    ASSERT_EQ(f.pairings.size(), 1u);
    EXPECT_TRUE(f.pairings[0]);
    ASSERT_EQ(phone->sent.size(), 1u);
    EXPECT_EQ(phone->sent[0].envelope.type, LocalMessageType::helloAck);
    f.loop.advance(kHelloDeadline);
    EXPECT_FALSE(phone->cancelled) << "the authenticated phone has no deadline";
}

// With kMaximumRequestsUnderWay requests in progress, reading continues. One more request holds
// reading until the loop drains, and then every request is answered: one helloAck plus the window
// plus two.
TEST(HubCoordinator, HoldsReadingWhileMoreThanAWindowOfThePhonesRequestsRun) {
    PairedHub f;
    f.configure();
    auto query = [&] { f.phone->deliverFrame(f.request(LocalMessageType::queryTransfer, {}, domain::TransferID())); };
    for (std::size_t i = 0; i < kMaximumRequestsUnderWay; ++i) query();
    EXPECT_FALSE(f.phone->held) << "a window's worth runs at once";
    query();
    EXPECT_TRUE(f.phone->held);
    query();
    EXPECT_TRUE(f.phone->held);
    f.loop.runUntilIdle();
    EXPECT_FALSE(f.phone->held) << "read again once they finished";
    EXPECT_EQ(f.phone->sent.size(), 1 + kMaximumRequestsUnderWay + 2) << "every request answered";
    for (std::size_t i = 1; i < f.phone->sent.size(); ++i)
        EXPECT_EQ(errorOf(f.phone->sent[i]).code, Code::transferNotFound);
}

namespace {

// Finishes with true only after 60 s of loop time, so a commit callback using it stays pending
// until a test advances the clock.
loop::Task<bool> answerInAWhile(loop::MainLoop* loop) {
    co_await loop::delay(*loop, 60s);
    co_return true;
}

// The phone's requests for one take, each answered before the next: the transfer, every
// chunk of every file, then the commit.
void sendTake(PairedHub& f, const dz::testing::CapturePackage& package) {
    const auto& manifest = package.transfer;
    f.phone->deliverFrame(f.request(LocalMessageType::createTransfer,
                                    textBytes(json::encodeText(manifest, json::Style::compactSorted,
                                                               json::Options{json::DateForm::iso8601})),
                                    manifest.transferID));
    f.loop.runUntilIdle();
    for (const auto& file : manifest.files) {
        const Bytes bytes = files::readFileBytes(package.sources.at(file.fileID));
        for (std::size_t i = 0; i < file.chunkHashes.size(); ++i) {
            // Chunk i covers bytes from i * chunkSize up to the smaller of the file size and (i +
            // 1) * chunkSize, so only the last chunk can be short. For example, 5000 bytes in
            // 1024-byte chunks give four full chunks and one of 904.
            const std::size_t offset = i * file.chunkSize;
            const auto end = std::min<std::size_t>(bytes.size(), offset + file.chunkSize);
            auto chunk = f.request(LocalMessageType::uploadChunk,
                                   Bytes(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(end)),
                                   manifest.transferID);
            // Each chunk frame names its file, sequence number and byte offset.
            chunk.envelope.fileID = file.fileID;
            chunk.envelope.sequence = static_cast<std::uint32_t>(i);
            chunk.envelope.offset = offset;
            f.phone->deliverFrame(std::move(chunk));
            // Running the loop after each chunk means each chunk is answered before the next one
            // is sent.
            f.loop.runUntilIdle();
        }
    }
    f.phone->deliverFrame(f.request(LocalMessageType::commitTransfer, {}, manifest.transferID));
    f.loop.runUntilIdle();
}

}  // namespace

TEST(HubCoordinator, AGuideChangeForTheSamePackageKeepsItsTransfersAndClaims) {
    // What the window configures while the committed take is being added: the same package
    // again, or another package first and then this one again.
    struct Case {
        const char* name;
        bool throughAnotherPackage;
    };
    for (const Case c : {Case{"the same package", false}, Case{"another package, then this one", true}}) {
        PairedHub f;
        f.configure();
        std::vector<std::filesystem::path> asked;
        // Records each package URL handed over at commit and keeps the import pending for 60 s.
        f.hub->callbacks().onTransferCommitted = [&](std::filesystem::path url, loop::CancellationToken) {
            asked.push_back(url);
            return answerInAWhile(&f.loop);
        };
        dz::testing::TemporaryFolder sources;
        dz::testing::CaptureTake take;
        take.projectID = f.project;
        const auto package = take.writeSources(sources / "take");
        const auto& manifest = package.transfer;
        sendTake(f, package);
        ASSERT_EQ(asked.size(), 1u) << c.name << ": the committed take is being added";

        // The guide changes while the take is added; the phone asks after its take.
        dz::testing::TemporaryFolder other;
        // Reconfiguring to this package, directly or by way of another one, keeps the pending
        // import. A query then gets the still-adding message and no second import starts.
        if (c.throughAnotherPackage)
            f.hub->configureTransfer(other.path(), f.project, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        f.configure();
        f.phone->deliverFrame(f.request(LocalMessageType::queryTransfer, {}, manifest.transferID));
        f.loop.runUntilIdle();
        EXPECT_EQ(asked.size(), 1u) << c.name << ": no second import of the same take";
        EXPECT_EQ(errorOf(f.phone->sent.back()).message,
                  "Zavazu is still adding the received take. Retry the saved take in a moment.")
            << c.name;
        // Once the 60 s pass, the import completes and a query gets transferStatus without a
        // second import.
        f.loop.advance(60s);
        f.phone->deliverFrame(f.request(LocalMessageType::queryTransfer, {}, manifest.transferID));
        f.loop.runUntilIdle();
        EXPECT_EQ(asked.size(), 1u) << c.name;
        EXPECT_EQ(f.phone->sent.back().envelope.type, LocalMessageType::transferStatus)
            << c.name << ": added once, then reported";
    }
}

TEST(HubCoordinator, ATakeRefusedAndMovedAsideAtItsCommitIsNoLongerCommittedAndIsTakenWhenSentAgain) {
    PairedHub f;
    f.configure();
    // The application refuses the first time and moves the package aside, as the import
    // does with a take it refuses; later it takes what it is given.
    std::vector<std::filesystem::path> asked;
    // The first call moves the package into quarantine and reports false; later calls report true.
    f.hub->callbacks().onTransferCommitted = [&](std::filesystem::path url, loop::CancellationToken) {
        asked.push_back(url);
        const bool first = asked.size() == 1;
        if (first) {
            std::filesystem::create_directories(f.package / "Diagnostics/Quarantine");
            std::filesystem::rename(url, f.package / "Diagnostics/Quarantine/rejected-take.vycapture");
        }
        // A coroutine lambda called at once, returning its argument: false on the first call, true
        // after.
        return [](bool added) -> loop::Task<bool> { co_return added; }(!first);
    };
    dz::testing::TemporaryFolder sources;
    dz::testing::CaptureTake take;
    take.projectID = f.project;
    const auto package = take.writeSources(sources / "take");
    const auto& manifest = package.transfer;
    // Opens the package's transfer journal and reads this transfer's state.
    const auto journalState = [&] {
        return transport::SQLiteTransferJournal(f.package / "transfers.sqlite").record(manifest.transferID)->state;
    };

    sendTake(f, package);
    ASSERT_EQ(asked.size(), 1u);
    const auto refused = errorOf(f.phone->sent.back());
    EXPECT_EQ(refused.message,
              "Zavazu could not add the received take to this project. The phone can retry the saved take.");
    EXPECT_TRUE(refused.retryable);
    // After the refusal is sent, the journal no longer records the transfer as committed.
    EXPECT_NE(journalState(), capture::TransferState::committed) << "as soon as the phone hears of the refusal";

    // Sent again, the take is received anew, committed where the first one was, and added.
    sendTake(f, package);
    ASSERT_EQ(asked.size(), 2u);
    // The second take is committed at the same path as the first, which exists again after the
    // move.
    EXPECT_EQ(asked[1], asked[0]);
    EXPECT_TRUE(std::filesystem::exists(asked[1]));
    const auto& reply = f.phone->sent.back();
    ASSERT_EQ(reply.envelope.type, LocalMessageType::commitTransferAck);
    const auto status = json::decodeText<capture::TransferStatus>(
        std::string_view(reinterpret_cast<const char*>(reply.payload.data()), reply.payload.size()));
    EXPECT_EQ(status.state, capture::TransferState::committed);
    EXPECT_EQ(journalState(), capture::TransferState::committed);
}

// A guide range is served only when the connection's last guide manifest or descriptor read named
// the guide the hub serves now. What one connection read does not carry over to another.
TEST(HubCoordinator, AGuideRangeGoesOnlyToAConnectionWhoseLastReadNamedTheGuideServedNow) {
    PairedHub f;
    struct Guide {
        Bytes bytes;
        std::filesystem::path file;
        capture::CaptureGuideReference reference;
    };
    // Writes 5000 patterned bytes into the package and builds a reference holding their SHA-256
    // and size.
    auto guide = [&](const char* name, std::uint32_t seed) {
        Guide g{dz::testing::patternBytes(5000, seed), f.package / name, {}};
        dz::testing::writeBytes(g.file, g.bytes);
        g.reference = {domain::AssetID(), dz::testing::sha256Of(g.bytes), g.bytes.size(), 48000, 1, 1250, 0,
                       domain::ProducerVersion::current("Dozazediz.GuidePreparation", "0.1.0"), std::nullopt};
        return g;
    };
    const Guide first = guide("first.caf", 3), second = guide("second.caf", 4);
    auto serve = [&](const Guide& g) {
        capture::ProjectDescriptor descriptor;
        descriptor.projectID = f.project;
        descriptor.projectName = "Song";
        descriptor.guide = g.reference;
        descriptor.producer = domain::ProducerVersion::current("Dozazediz.Zavazu", "0.1.0");
        // Replaces the served descriptor, guide reference and guide file.
        f.hub->configureTransfer(f.package.path(), f.project, descriptor, g.reference, g.file, std::nullopt);
    };
    auto read = [&](FakeConnection& phone, LocalMessageType type) {
        phone.deliverFrame(f.request(type));
        f.loop.runUntilIdle();
        // Asserts the read was answered with something other than an error.
        ASSERT_NE(phone.sent.back().envelope.type, LocalMessageType::error);
    };
    // The bytes of a whole-guide range, or none when it is refused as not prepared.
    auto range = [&](FakeConnection& phone) -> std::optional<Bytes> {
        // Asks for all 5000 bytes from offset 0.
        auto request = f.request(LocalMessageType::getGuideChunk);
        request.envelope.offset = 0;
        request.envelope.requestedLength = 5000;
        request.envelope.sequence = 0;
        phone.deliverFrame(std::move(request));
        f.loop.runUntilIdle();
        const auto& reply = phone.sent.back();
        if (reply.envelope.type == LocalMessageType::guideChunk) return reply.payload;
        EXPECT_EQ(errorOf(reply).message, "The capture guide is not prepared yet.");
        return std::nullopt;
    };

    serve(first);
    EXPECT_FALSE(range(*f.phone)) << "nothing read on this connection yet";
    read(*f.phone, LocalMessageType::getGuideManifest);
    EXPECT_EQ(range(*f.phone), first.bytes);
    serve(second);
    // Serving the second guide makes the earlier read stale, so the range is refused.
    EXPECT_FALSE(range(*f.phone)) << "its download may be of the first guide";
    serve(first);
    // Serving the first guide again makes the connection's earlier read count once more.
    EXPECT_EQ(range(*f.phone), first.bytes) << "the guide it read is served again";
    serve(second);
    read(*f.phone, LocalMessageType::getProjectDescriptor);
    // A descriptor read also counts, because the descriptor names the guide served now.
    EXPECT_EQ(range(*f.phone), second.bytes) << "the descriptor named the guide served now";

    // What one connection read counts for it alone: the phone comes back on another one.
    f.phone->deliver({HubConnectionEvent::Kind::endOfStream, {}, {}});
    f.loop.runUntilIdle();
    // The session ended with the old connection, so the phone pairs again.
    f.presentation = f.pair(f.project);
    auto again = f.connect();
    again->deliverFrame(helloFrame(f.presentation.payload));
    f.loop.runUntilIdle();
    ASSERT_EQ(again->sent.back().envelope.type, LocalMessageType::helloAck);
    EXPECT_FALSE(range(*again)) << "a download begun before it came back may be of another guide";
    read(*again, LocalMessageType::getGuideManifest);
    EXPECT_EQ(range(*again), second.bytes);
}
