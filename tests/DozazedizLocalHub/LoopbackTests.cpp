#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "DozazedizLocalTransport/ResumableGuideDownloader.h"
#include "DozazedizLocalTransport/ResumableTransferUploader.h"
#include "DozazedizLocalTransport/TransferJournal.h"
#include "DozazedizLocalTransport/PackageFiles.h"
#include "HubTestSupport.h"
#include "Platform/Crypto/Base64.h"
#include "fixtures/CapturePackageFixtures.h"
#include "fixtures/CountingHubConnection.h"
#include "fixtures/StrangerFlood.h"
#include "fixtures/TestPhone.h"

using namespace dz;
using namespace dz::localhub;
using namespace dz::localhub::testing;
using dz::testing::TestPhoneLink;
using dz::testing::patternBytes;
using namespace std::chrono_literals;

namespace {

struct LoopbackHub : HubFixture {
    dz::testing::TemporaryFolder package;
    domain::ProjectID project;
    Bytes guide = patternBytes(300000, 4);
    Bytes visual = patternBytes(70000, 5);
    capture::CaptureGuideReference reference;
    std::vector<std::filesystem::path> imported;
    int events = 0, importedAt = -1;
    // The next take is refused as the editor's import refuses one: its package moved aside.
    bool refuseNext = false;

    explicit LoopbackHub(loop::Duration helloDeadline = kHelloDeadline)
        : HubFixture(PairingSessionStore::secureRandomBytes, helloDeadline) {
        dz::testing::writeBytes(package / "Assets/Guide/capture-guide.caf", guide);
        dz::testing::writeBytes(package / "Assets/Guide/capture-guide-visual.mp4", visual);
        const auto producer = domain::ProducerVersion::current("Dozazediz.GuidePreparation", "0.1.0");
        const domain::AssetID asset;
        reference = {asset, dz::testing::sha256Of(guide), guide.size(), 48000, 1, 75000, 0, producer,
                     capture::CaptureGuideVisualReference{asset, dz::testing::sha256Of(visual),
                                                          visual.size(), 360, 640, 1000, producer}};
        serve();
    }

    // What the editor's pairing window sets up: the package served and takes imported.
    void serve() {
        capture::ProjectDescriptor descriptor;
        descriptor.projectID = project;
        descriptor.projectName = "Duet";
        descriptor.guide = reference;
        descriptor.producer = domain::ProducerVersion::current("Dozazediz.Zavazu", "0.1.0");
        hub->configureTransfer(package.path(), project, descriptor, reference,
                               package / "Assets/Guide/capture-guide.caf",
                               package / "Assets/Guide/capture-guide-visual.mp4");
        hub->callbacks().onTransferCommitted = [this](std::filesystem::path url, loop::CancellationToken) {
            return importTake(this, std::move(url));
        };
    }

    static loop::Task<bool> importTake(LoopbackHub* self, std::filesystem::path url) {
        self->imported.push_back(url);
        self->importedAt = self->events++;
        // A package that is not there cannot be added (the import gives the reason it was
        // moved aside).
        if (!std::filesystem::exists(url)) co_return false;
        if (std::exchange(self->refuseNext, false)) {
            std::filesystem::create_directories(self->package / "Diagnostics/Quarantine");
            std::filesystem::rename(url, self->package / "Diagnostics/Quarantine" /
                                             ("rejected-" + crypto::Uuid::random().string() + ".vycapture"));
            co_return false;
        }
        co_return true;
    }
};

loop::Task<void> sayHello(std::shared_ptr<TestPhoneLink> link, capture::PairingPayload payload) {
    capture::AuthenticatedHello hello{payload.sessionID, payload.projectID, payload.oneTimeToken,
                                      "Test iPhone", "iPhone15,2", "1.0"};
    co_await link->request(capture::LocalMessageType::hello,
                           textBytes(json::encodeText(hello, json::Style::compactSorted)));
}

// A phone paired over TLS with the hub's first code.
std::shared_ptr<TestPhoneLink> pairedPhone(LoopbackHub& f) {
    const auto presentation = f.pair(f.project);
    auto link = TestPhoneLink::connect(f.loop, *presentation.listenerPort, presentation.certificateSHA256);
    link->address = {presentation.payload.sessionID, f.project};
    EXPECT_TRUE(dz::testing::runTask(f.loop, sayHello(link, presentation.payload)).succeeded());
    return link;
}

// The phone writes a take of `video` in `folder` and sends it in chunks of `chunkSize`.
loop::Outcome<capture::TransferStatus> uploadTake(LoopbackHub& f, const std::shared_ptr<TestPhoneLink>& link,
                                                  const std::filesystem::path& folder, Bytes video,
                                                  std::uint32_t chunkSize) {
    dz::testing::CaptureTake take;
    take.projectID = f.project;
    take.video = std::move(video);
    take.chunkSize = chunkSize;
    const auto package = take.writeSources(folder / "take");
    return dz::testing::runTask(f.loop, transport::ResumableTransferUploader::upload(
                                            f.loop, package.transfer, package.sources, link->uploadTransport(), 4, 3));
}

// The phone's send of a take written once (`package`), as often as it is asked to. Each
// chunk is tried `attempts` times; the pauses between tries take virtual time, which
// stands still while the test waits for the network.
loop::Outcome<capture::TransferStatus> sendAgain(LoopbackHub& f, const std::shared_ptr<TestPhoneLink>& link,
                                                 const dz::testing::CapturePackage& package, int attempts = 3) {
    return dz::testing::runTask(f.loop,
                                transport::ResumableTransferUploader::upload(f.loop, package.transfer, package.sources,
                                                                             link->uploadTransport(), 4, attempts));
}

// A request of a stranger with `size` bytes of payload.
Bytes strangerRequest(std::size_t size) {
    return transport::LocalFrameEncoder::encode(
        frameOf(LocalMessageType::getProjectDescriptor, domain::SessionID(), std::nullopt, patternBytes(size, 2)),
        transport::FrameLimits::defaults());
}

// Whether the hub closed a raw connection (its end of the stream or a reset), waiting for
// at most `limit`.
bool closedByHub(int fd, std::chrono::milliseconds limit) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
    std::uint8_t byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// Whether a zero-window probe that this process sent on its connection to `port` of
// 127.0.0.1 found the peer's receive window still closed: the connection's probe timer
// (timer 4 in /proc/net/tcp) runs for longer than one retransmission timeout, which it
// does only once the peer's kernel answered a probe with a closed window. A window closes
// for as long as the peer's program takes nothing from its socket.
bool aProbeFoundTheReceiveWindowClosed(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    char peer[16];
    std::snprintf(peer, sizeof peer, "0100007F:%04X", static_cast<unsigned>(port));
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, probes, inode, references, pointer;
        unsigned long timeout = 0;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> probes >> inode >>
            references >> pointer >> timeout;
        if (!fields || remote != peer || state != "01") continue;
        // A hub whose kernel has had no room for a while drops what comes in instead, and
        // the phone's kernel backs off resending it far past loopback's first timeout.
        if (timer.rfind("01:", 0) == 0 && timeout > 100) return true;
        if (timer.rfind("04:", 0) != 0) continue;
        const unsigned long due = std::stoul(timer.substr(3), nullptr, 16);  // both in 1/100 s
        if (due > timeout * 3 / 2) return true;
    }
    return false;
}

// Reads what the hub answers until it closes, for at most 30 s.
Bytes answerUntilClosed(int fd) {
    Bytes answer;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) continue;
        std::uint8_t buffer[512];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.insert(answer.end(), buffer, buffer + n);
    }
    return answer;
}

// A TLS ClientHello record that offers TLS 1.1 at most (no supported_versions extension),
// with ECDSA cipher suites a P-256 server could otherwise choose.
Bytes tls11ClientHello() {
    Bytes body = {0x03, 0x02};  // client_version TLS 1.1
    const Bytes random = patternBytes(32, 6);
    body.insert(body.end(), random.begin(), random.end());
    body.push_back(0x00);                                    // no session id
    for (std::uint8_t b : {0x00, 0x04, 0xc0, 0x0a, 0xc0, 0x09}) body.push_back(b);  // ECDHE-ECDSA-AES-CBC-SHA
    for (std::uint8_t b : {0x01, 0x00}) body.push_back(b);   // no compression
    Bytes handshake = {0x01, 0x00, static_cast<std::uint8_t>(body.size() >> 8), static_cast<std::uint8_t>(body.size())};
    handshake.insert(handshake.end(), body.begin(), body.end());
    Bytes record = {0x16, 0x03, 0x01, static_cast<std::uint8_t>(handshake.size() >> 8),
                    static_cast<std::uint8_t>(handshake.size())};
    record.insert(record.end(), handshake.begin(), handshake.end());
    return record;
}

}  // namespace

TEST(HubLoopback, APinnedPhonePairsDownloadsTheGuideAndUploadsATake) {
    LoopbackHub f;
    HubLogCapture log;
    const auto presentation = f.pair(f.project);
    auto link = TestPhoneLink::connect(f.loop, *presentation.listenerPort, presentation.certificateSHA256);
    link->address = {presentation.payload.sessionID, f.project};
    ASSERT_TRUE(dz::testing::runTask(f.loop, sayHello(link, presentation.payload)).succeeded());
    ASSERT_EQ(f.statuses, std::vector<LocalHubConnectionStatus>{LocalHubConnectionStatus::connected});

    auto descriptorReply = dz::testing::runTask(f.loop, link->request(LocalMessageType::getProjectDescriptor));
    const auto descriptor = TestPhoneLink::decodePayload<capture::ProjectDescriptor>(std::move(descriptorReply).get());
    EXPECT_EQ(descriptor.projectName, "Duet");
    auto guideReply = dz::testing::runTask(f.loop, link->request(LocalMessageType::getGuideManifest));
    const auto reference = TestPhoneLink::decodePayload<capture::CaptureGuideReference>(std::move(guideReply).get());
    EXPECT_EQ(reference, f.reference);

    dz::testing::TemporaryFolder phone;
    auto audio = dz::testing::runTask(
        f.loop, transport::ResumableGuideDownloader::download(f.executor, reference, phone.path(), 65536,
                                                              link->guideTransport(false)));
    EXPECT_EQ(files::readFileBytes(std::move(audio).get().url), f.guide);
    auto picture = dz::testing::runTask(
        f.loop, transport::ResumableGuideDownloader::downloadVisual(f.executor, *reference.visual, phone.path(), 65536,
                                                                    link->guideTransport(true)));
    EXPECT_EQ(files::readFileBytes(std::move(picture).get().url), f.visual);

    auto committed = uploadTake(f, link, phone.path(), patternBytes(200000, 8), 65536);
    const int committedAt = f.events++;
    const auto status = std::move(committed).get();
    EXPECT_EQ(status.state, capture::TransferState::committed);
    ASSERT_EQ(f.imported.size(), 1u);
    EXPECT_LT(f.importedAt, committedAt) << "the commit reply comes only after the import answered";
    EXPECT_EQ(f.imported[0], std::filesystem::path(status.finalPackagePath->str()));
    EXPECT_FALSE(f.progress.empty());
    EXPECT_EQ(f.progress.back().state, capture::TransferState::committed);

    // Nothing secret reached the log.
    const auto& p = presentation.payload;
    const std::string token = crypto::base64Encode(p.oneTimeToken);
    const std::string tokenURL = crypto::base64UrlEncode(p.oneTimeToken);
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.rfind("[Dozazediz] ", 0), 0u) << line;
        EXPECT_EQ(line.find(token), std::string::npos) << line;
        EXPECT_EQ(line.find(tokenURL), std::string::npos) << line;
        EXPECT_EQ(line.find("dozazediz://"), std::string::npos) << line;
        EXPECT_EQ(line.find("127.0.0.1"), std::string::npos) << line;
    }
    EXPECT_FALSE(log.lines().empty());
}

TEST(HubLoopback, ATakeRefusedAtItsCommitIsTakenWhenThePhoneSendsItAgainAlsoAfterARestart) {
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "sent again after the editor started again" : "sent again at once");
        LoopbackHub f;
        auto link = pairedPhone(f);
        dz::testing::TemporaryFolder phone;
        dz::testing::CaptureTake take;
        take.projectID = f.project;
        take.video = patternBytes(200000, 8);
        take.chunkSize = 65536;
        const auto package = take.writeSources(phone / "take");
        const auto journalState = [&] {
            return transport::SQLiteTransferJournal(f.package / "transfers.sqlite")
                .record(package.transfer.transferID)
                ->state;
        };

        // The refusal: the phone's one recovery finds the transfer no longer committed and
        // its chunks no longer taken, and gives up.
        f.refuseNext = true;
        EXPECT_FALSE(sendAgain(f, link, package, 1).succeeded());
        ASSERT_FALSE(f.imported.empty());
        EXPECT_FALSE(std::filesystem::exists(f.imported[0])) << "moved aside by the refusal";
        EXPECT_NE(journalState(), capture::TransferState::committed);
        const std::size_t asked = f.imported.size();

        if (restarted) {
            link.reset();
            f.restartHub();
            f.serve();
            link = pairedPhone(f);
        }
        auto again = sendAgain(f, link, package);
        ASSERT_TRUE(again.succeeded());
        const auto status = std::move(again).get();
        EXPECT_EQ(status.state, capture::TransferState::committed);
        ASSERT_EQ(f.imported.size(), asked + 1) << "the take sent again is offered to the editor";
        EXPECT_EQ(f.imported.back(), std::filesystem::path(status.finalPackagePath->str()));
        EXPECT_EQ(files::readFileBytes(transport::memberFileURL(f.imported.back(), package.transfer.files[0])),
                  take.video);
        EXPECT_EQ(journalState(), capture::TransferState::committed);
    }
}

TEST(HubLoopback, APhoneWithTheWrongPinNeverTalksToTheHub) {
    LoopbackHub f;
    const auto presentation = f.pair(f.project);
    Bytes wrong = presentation.certificateSHA256;
    wrong[0] ^= 1;
    auto link = TestPhoneLink::connect(f.loop, *presentation.listenerPort, wrong);
    link->address = {presentation.payload.sessionID, f.project};
    auto hello = dz::testing::runTask(f.loop, sayHello(link, presentation.payload));
    EXPECT_FALSE(hello.succeeded());
    EXPECT_TRUE(link->hasEnded());
    EXPECT_FALSE(link->isReady());
    EXPECT_TRUE(f.pairings.empty());
}

TEST(HubLoopback, StrangersAreHeldToSmallFramesAndMustReadTheirReplies) {
    LoopbackHub f(std::chrono::hours(1));  // no deadline gets in the way here
    const auto presentation = f.pair(f.project);
    const std::uint16_t port = *presentation.listenerPort;

    // A payload above what a stranger may send: one reply, then the end.
    auto large = TestPhoneLink::connect(f.loop, port, presentation.certificateSHA256);
    large->sendBytes(strangerRequest(9 * 1024));
    ASSERT_TRUE(dz::testing::runWithNetwork(f.loop, [&] { return large->hasEnded(); }));
    ASSERT_EQ(large->unsolicited.size(), 1u);
    EXPECT_EQ(errorOf(large->unsolicited[0]).code, capture::LocalProtocolErrorCode::malformedEnvelope);

    // A stranger that asks and asks and never reads the answers is let go once they pile up.
    auto deaf = TestPhoneLink::connect(f.loop, port, presentation.certificateSHA256);
    ASSERT_TRUE(dz::testing::runWithNetwork(f.loop, [&] { return deaf->isReady(); }));
    deaf->pauseReading();
    Bytes batch;
    for (int i = 0; i < 200; ++i) {
        const Bytes one = strangerRequest(16);
        batch.insert(batch.end(), one.begin(), one.end());
    }
    long requests = 0;
    const bool ended = dz::testing::runWithNetwork(f.loop, [&] {
        if (deaf->hasEnded()) return true;
        if (requests < 400'000) {
            deaf->sendBytes(batch);
            requests += 200;
        }
        return false;
    });
    EXPECT_TRUE(ended) << requests << " requests went unanswered without the hub letting go";
    ASSERT_TRUE(dz::testing::runWithNetwork(f.loop, [&] { return f.hub->openConnectionCount() == 0; }));
}

TEST(HubLoopback, AnAuthenticatedPhoneGetsTheProtocolsLargestFramesAndWindow) {
    LoopbackHub f;
    auto counts = dz::testing::countHubConnections(*f.hub);
    auto link = pairedPhone(f);

    // One chunk of the largest size goes up.
    dz::testing::TemporaryFolder phone;
    auto committed = uploadTake(f, link, phone.path(), patternBytes(8388608, 8), 8388608);
    EXPECT_EQ(std::move(committed).get().state, capture::TransferState::committed);

    // Four guide ranges of the largest size, all outstanding before the phone reads a byte.
    const Bytes guide = patternBytes(8388608, 9);
    dz::testing::writeBytes(f.package / "Assets/Guide/capture-guide.caf", guide);
    auto reference = f.reference;
    reference.byteLength = guide.size();
    reference.sha256 = dz::testing::sha256Of(guide);
    f.hub->configureTransfer(f.package.path(), f.project, std::nullopt, reference,
                             f.package / "Assets/Guide/capture-guide.caf", std::nullopt);
    ASSERT_TRUE(dz::testing::runTask(f.loop, link->request(LocalMessageType::getGuideManifest)).succeeded());
    link->pauseReading();
    const long sentBefore = counts->sent;
    std::vector<std::optional<loop::Outcome<std::vector<std::uint8_t>>>> ranges(4);
    for (std::uint32_t i = 0; i < 4; ++i)
        loop::startDetached(TestPhoneLink::fetchOn(link, false, 0, 8388608, i),
                            [&ranges, i](loop::Outcome<std::vector<std::uint8_t>> o) { ranges[i] = std::move(o); });
    ASSERT_TRUE(dz::testing::runWithNetwork(f.loop, [&] { return counts->sent - sentBefore == 4; }));
    link->resumeReading();
    ASSERT_TRUE(dz::testing::runWithNetwork(f.loop, [&] {
        return std::all_of(ranges.begin(), ranges.end(), [](const auto& r) { return r.has_value(); });
    }));
    for (auto& range : ranges) EXPECT_EQ(std::move(*range).get(), guide);
    EXPECT_FALSE(link->hasEnded());
}

TEST(HubLoopback, ThePhoneIsNotReadWhileAWindowOfItsRequestsRunsAndIsReadAgainAfter) {
    LoopbackHub f;
    auto counts = dz::testing::countHubConnections(*f.hub);
    auto link = pairedPhone(f);
    const long handledBefore = counts->handled;

    // Every worker is busy, so each chunk the hub takes stays under way.
    BusyWorkers workers(f.executor);

    // Far more than the kernel holds between the two ends, so the hub's receive window
    // closes once it stops reading.
    constexpr std::uint32_t chunk = 2 * 1048576;
    constexpr int chunks = 48;
    const Bytes payload = patternBytes(chunk, 6);
    int answered = 0;
    const domain::TransferID transfer;
    for (int i = 0; i < chunks; ++i)
        loop::startDetached(link->request(LocalMessageType::uploadChunk, payload, transfer, crypto::Uuid::random(),
                                          static_cast<std::uint32_t>(i), std::uint64_t{chunk} * i),
                            [&answered](loop::Outcome<LocalFrame>) { ++answered; });
    // A window under way, the chunk that went past it, and what the network had read and
    // passed on before the hub held it back: at most a few frames waiting for the loop and
    // the end of one read.
    const long bound = static_cast<long>(kMaximumRequestsUnderWay + 1 + kMaximumFramesAwaitingLoop + 2);
    const auto taken = [&] { return counts->handled - handledBefore; };
    // The kernel's word that the hub stopped reading: its receive window stays closed to
    // the phone's probes. It comes from a thread that watches for it. On a loaded machine
    // the window also closes while the hub is merely slow to read, so a closed window counts
    // only once it was seen with a window's worth taken.
    std::atomic<bool> refused{false}, over{false};
    std::thread watcher([&, port = *f.hub->listener().port()] {
        while (!over) {
            if (aProbeFoundTheReceiveWindowClosed(port) && !refused.exchange(true)) f.loop.post([] {});
            std::this_thread::sleep_for(5ms);
        }
    });
    const bool seen = dz::testing::runWithNetwork(f.loop, [&] {
        if (taken() <= static_cast<long>(kMaximumRequestsUnderWay)) refused = false;
        return refused || taken() > bound;
    });
    over = true;
    watcher.join();
    ASSERT_TRUE(seen) << taken() << " chunks taken";
    EXPECT_LE(taken(), bound) << "chunks taken from the phone while a window of them ran";
    EXPECT_GT(taken(), static_cast<long>(kMaximumRequestsUnderWay)) << "a window's worth runs at once";
    EXPECT_EQ(answered, 0);

    workers.release();
    EXPECT_TRUE(dz::testing::runWithNetwork(f.loop, [&] { return answered == chunks; }))
        << answered << " of " << chunks << " answered once the window had room again";
    EXPECT_EQ(taken(), chunks);
    EXPECT_FALSE(link->hasEnded());
}

TEST(HubLoopback, TheHubRefusesAClientHeldToTls11) {
    LoopbackHub f;
    const auto presentation = f.pair(f.project);
    const int fd = dz::testing::rawTcpConnection(*presentation.listenerPort);
    ASSERT_GE(fd, 0);
    const Bytes hello = tls11ClientHello();
    ASSERT_EQ(::send(fd, hello.data(), hello.size(), 0), static_cast<ssize_t>(hello.size()));
    // The hub's loop starts the connection, so it runs while a thread of the test reads.
    Bytes answer;
    std::atomic<bool> closed{false};
    std::thread reader([&] {
        answer = answerUntilClosed(fd);
        closed = true;
        f.loop.post([] {});
    });
    EXPECT_TRUE(dz::testing::runWithNetwork(f.loop, [&] { return closed.load(); }));
    reader.join();
    ::close(fd);
    // One fatal alert record, protocol_version, and nothing of a handshake.
    ASSERT_EQ(answer.size(), 7u);
    EXPECT_EQ(answer[0], 0x15) << "an alert";
    EXPECT_EQ(answer[5], 2) << "fatal";
    EXPECT_EQ(answer[6], 70) << "protocol_version";
}

TEST(HubLoopback, AFloodWhileTheLoopIsBlockedIsHeldBackAndEndsAtTheHelloDeadline) {
    LoopbackHub f(1500ms);
    const auto presentation = f.pair(f.project);
    dz::testing::StrangerFlood flood(*presentation.listenerPort, 16, 60s);
    // The stranger is answered, so the hub has taken it on.
    ASSERT_TRUE(dz::testing::runWithNetwork(f.loop, [&] { return flood.receivedBytes() > 0; }));
    const std::size_t queuedBefore = f.loop.queuedCount();

    // The loop is blocked for at least 2 s while the stranger keeps sending, and stays
    // blocked until the hub has closed it: only the network thread can do that.
    const auto blocked = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - blocked < 60s &&
           (std::chrono::steady_clock::now() - blocked < 2s || !flood.hasEnded()))
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(flood.hasEnded()) << "closed while the loop was blocked";
    // What waits for the loop is a read's worth of frames and the connection's end, not
    // everything the stranger sent.
    EXPECT_LE(f.loop.queuedCount(), queuedBefore + 8) << flood.framesSent() << " frames were sent";
    ASSERT_TRUE(dz::testing::runWithNetwork(f.loop, [&] { return f.hub->openConnectionCount() == 0; }));
}

TEST(HubLoopback, TheWaitingLimitHoldsWhileTheLoopIsBlocked) {
    LoopbackHub f(std::chrono::hours(1));
    const auto presentation = f.pair(f.project);
    std::vector<int> strangers;
    for (std::size_t i = 0; i < kMaximumWaitingConnections + 2; ++i)
        strangers.push_back(dz::testing::rawTcpConnection(*presentation.listenerPort));
    // Nothing runs on the loop meanwhile: the two oldest give way to the newest.
    EXPECT_TRUE(closedByHub(strangers[0], 30s));
    EXPECT_TRUE(closedByHub(strangers[1], 30s));
    // The others were left open: once the loop runs again, each answers a client hello
    // (with the refusal of its old version) before it closes.
    const Bytes hello = tls11ClientHello();
    for (std::size_t i = 2; i < strangers.size(); ++i)
        EXPECT_EQ(::send(strangers[i], hello.data(), hello.size(), 0), static_cast<ssize_t>(hello.size())) << i;
    std::vector<Bytes> answers(strangers.size());
    std::atomic<bool> read{false};
    std::thread reader([&] {
        for (std::size_t i = 2; i < strangers.size(); ++i) answers[i] = answerUntilClosed(strangers[i]);
        read = true;
        f.loop.post([] {});
    });
    EXPECT_TRUE(dz::testing::runWithNetwork(f.loop, [&] { return read.load(); }));
    reader.join();
    for (std::size_t i = 2; i < strangers.size(); ++i) {
        EXPECT_EQ(answers[i].size(), 7u) << i;
        EXPECT_EQ(answers[i].empty() ? 0 : answers[i][0], 0x15) << i << ": an alert";
    }
    for (int fd : strangers) ::close(fd);
    ASSERT_TRUE(dz::testing::runWithNetwork(f.loop, [&] { return f.hub->openConnectionCount() == 0; }));
}

TEST(HubLoopback, AHelloThatArrivedInTimeIsJudgedAfterTheLoopWasBlockedPastTheDeadline) {
    LoopbackHub f(2s);
    const auto presentation = f.pair(f.project);
    auto link = TestPhoneLink::connect(f.loop, *presentation.listenerPort, presentation.certificateSHA256);
    link->address = {presentation.payload.sessionID, f.project};
    ASSERT_TRUE(dz::testing::runWithNetwork(f.loop, [&] { return link->isReady(); }));
    auto outcome = std::make_shared<std::optional<loop::Outcome<void>>>();
    loop::startDetached(sayHello(link, presentation.payload), [outcome](loop::Outcome<void> o) { *outcome = o; });
    std::this_thread::sleep_for(3s);  // the loop is blocked well past the deadline
    ASSERT_TRUE(dz::testing::runWithNetwork(f.loop, [&] { return outcome->has_value(); }));
    EXPECT_TRUE((*outcome)->succeeded());
    ASSERT_EQ(f.pairings.size(), 1u);
    EXPECT_TRUE(f.pairings[0].has_value());
}

TEST(HubLoopback, APeerAdmittedAfterTheListenerChoseItToMakeRoomStaysOpen) {
    ApplicationSupportOverride support;
    const auto identity = LocalTLSIdentityStore("tag").loadOrCreate();
    struct Server {
        std::mutex mutex;
        std::vector<std::shared_ptr<net::TlsConnection>> accepted;
        std::atomic<bool> firstReady{false}, firstFailed{false};
    };
    auto server = std::make_shared<Server>();
    // One peer may wait. The second's arrival makes the listener evict the first, and the
    // owner admits the first before that eviction has run: it hands the second over
    // first, on the network thread, and the test admits the first right then.
    auto listener = net::TlsListener::start(
        identity.secIdentity,
        [server](std::shared_ptr<net::TlsConnection> connection) {
            std::lock_guard lock(server->mutex);
            net::ConnectionHandlers handlers;
            if (server->accepted.empty()) {
                handlers.ready = [server] { server->firstReady = true; };
                handlers.failed = [server](const std::string&) { server->firstFailed = true; };
            } else {
                server->accepted.front()->admit();
            }
            connection->start(std::move(handlers));
            server->accepted.push_back(std::move(connection));
        },
        {}, 0, net::AdmissionLimits{1, std::chrono::hours(1)});
    auto accepted = [&] {
        std::lock_guard lock(server->mutex);
        return server->accepted.size();
    };
    auto waitFor = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        return done();
    };
    // What the first peer hears: the hub's word on the connection, or its end.
    struct Peer {
        std::atomic<bool> heard{false}, over{false};
    };
    auto firstPeer = std::make_shared<Peer>();
    auto dial = [&](std::shared_ptr<Peer> peer) {
        auto client = net::connectTls("127.0.0.1", listener->port(), [](const net::Bytes&) { return true; });
        net::ConnectionHandlers handlers;
        if (peer) {
            handlers.received = [peer](const std::uint8_t*, std::size_t) { peer->heard = true; };
            handlers.ended = [peer] { peer->over = true; };
            handlers.failed = [peer](const std::string&) { peer->over = true; };
        }
        client->start(std::move(handlers));
        return client;
    };
    auto first = dial(firstPeer);
    ASSERT_TRUE(waitFor([&] { return accepted() == 1; }));
    auto second = dial(nullptr);
    ASSERT_TRUE(waitFor([&] { return accepted() == 2; }));
    // Queued on the first connection after the eviction the second one's arrival queued, so
    // the peer hears it only if the connection outlived that eviction.
    {
        std::lock_guard lock(server->mutex);
        server->accepted.front()->send(net::Bytes{1, 2, 3});
    }
    ASSERT_TRUE(waitFor([&] { return firstPeer->heard || firstPeer->over; }));
    EXPECT_TRUE(firstPeer->heard);
    EXPECT_FALSE(firstPeer->over);
    EXPECT_TRUE(server->firstReady);
    EXPECT_FALSE(server->firstFailed) << "admitted, so not evicted";
    first->cancel();
    second->cancel();
    listener->stop();
    std::lock_guard lock(server->mutex);
    for (auto& c : server->accepted) c->cancel();
}
