// The local hub under hostile and careless peers, over real TLS on 127.0.0.1, with fixed
// bounds:
//   1. 200 TCP connections that never say hello are held open; then a phone pairs and
//      uploads a take, which must finish within 30 s, while the hub never holds more than
//      32 waiting connections besides the phone;
//   2. 1,000 connections each send one garbage or oversized frame before any hello: each
//      must get exactly one reply and then the end of the stream, again never over 32 open;
//   3. an expired code and a token used before are refused.
// The loop runs on virtual time that follows the wall clock. Prints the figures and exits
// non-zero when a bound is missed.
//
// usage: hub_reliability_bench

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "DozazedizLocalHub/LocalCaptureHubCoordinator.h"
#include "DozazedizLocalTransport/ResumableTransferUploader.h"
#include "Platform/Files/ApplicationFolders.h"
#include "fixtures/CapturePackageFixtures.h"
#include "fixtures/TemporaryFolder.h"
#include "fixtures/TestPhone.h"

using namespace std::chrono;
using namespace dz;
using namespace dz::localhub;
using dz::testing::TestPhoneLink;

namespace {

struct Bench {
    dz::testing::TemporaryFolder folder;
    loop::HeadlessLoop loop;
    loop::BackgroundExecutor executor{loop, 2};
    std::unique_ptr<LocalCaptureHubCoordinator> hub;
    domain::ProjectID project;
    std::size_t mostOpen = 0;
    int failures = 0;

    Bench() {
        files::setApplicationSupportRootForTesting(folder.path());
        LocalHubServices services{loop, executor};
        services.publisher = std::make_shared<discovery::RecordingServicePublisher>();
        services.interfaces = [] { return std::vector<net::InterfaceAddress>{}; };
        // The wall clock follows the loop's time, so a code can be made to expire.
        const Date start = Date::now();
        services.wallClock = [this, start] { return start.adding(duration<double>(loop.now()).count()); };
        hub = std::make_unique<LocalCaptureHubCoordinator>(crypto::Uuid::random(), "Bench Hub",
                                                           std::make_shared<LocalTLSIdentityStore>("bench"), services);
        hub->configureTransfer(folder / "Package", project, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        hub->callbacks().onTransferCommitted = [](std::filesystem::path, loop::CancellationToken) { return yes(); };
    }
    ~Bench() {
        hub.reset();
        loop.runUntilIdle();
        files::setApplicationSupportRootForTesting(std::nullopt);
    }
    static loop::Task<bool> yes() { co_return true; }

    // Runs the loop with virtual time following the wall clock until `done` or `limit`.
    bool pump(const std::function<bool()>& done, steady_clock::duration limit) {
        const auto start = steady_clock::now();
        auto last = start;
        while (!done()) {
            const auto now = steady_clock::now();
            if (now - start > limit) return false;
            const std::size_t ran = loop.runUntilIdle();
            loop.advance(duration_cast<loop::Duration>(now - last));
            last = now;
            mostOpen = std::max(mostOpen, hub->openConnectionCount());
            if (ran == 0) std::this_thread::sleep_for(milliseconds(1));
        }
        return true;
    }

    template <class T>
    std::optional<loop::Outcome<T>> run(loop::Task<T> task, steady_clock::duration limit) {
        auto outcome = std::make_shared<std::optional<loop::Outcome<T>>>();
        loop::startDetached(std::move(task), [outcome](loop::Outcome<T> o) { *outcome = std::move(o); });
        pump([&] { return outcome->has_value(); }, limit);
        return std::move(*outcome);
    }

    void check(bool ok, const std::string& what) {
        if (ok) return;
        ++failures;
        std::printf("FAILED: %s\n", what.c_str());
    }
};

int rawConnection(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

loop::Task<void> hello(std::shared_ptr<TestPhoneLink> link, capture::PairingPayload payload) {
    capture::AuthenticatedHello h{payload.sessionID, payload.projectID, payload.oneTimeToken, "Bench", "Phone", "1"};
    const std::string text = json::encodeText(h, json::Style::compactSorted);
    co_await link->request(capture::LocalMessageType::hello, transport::Bytes(text.begin(), text.end()));
}

transport::Bytes badFrame(int i) {
    if (i % 2 == 0) return dz::testing::patternBytes(64, static_cast<std::uint32_t>(i) + 1);  // no frame at all
    // A well-formed envelope announcing a payload above what a stranger may send.
    const std::uint32_t size = 8193;
    auto envelope = capture::LocalEnvelope::make(capture::LocalMessageType::getProjectDescriptor, domain::SessionID(),
                                                 std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                 std::nullopt, std::nullopt, size, std::nullopt, 1,
                                                 crypto::Uuid::random());
    return transport::LocalFrameEncoder::encode({envelope, transport::Bytes(size, 1)},
                                                transport::FrameLimits::defaults());
}

}  // namespace

int main() {
    Bench b;
    auto pairing = b.run(b.hub->beginPairing(b.project), seconds(10));
    if (!pairing || !pairing->succeeded()) {
        std::printf("FAILED: the hub did not start\n");
        return 1;
    }
    const PairingPresentation presentation = std::move(*pairing).get();
    const std::uint16_t port = *presentation.listenerPort;

    // 1. Idle strangers, then a phone.
    std::vector<int> idle;
    for (int i = 0; i < 200; ++i) idle.push_back(rawConnection(port));
    b.pump([&] { return false; }, milliseconds(500));
    const auto phoneStart = steady_clock::now();
    auto link = TestPhoneLink::connect(b.loop, port, presentation.certificateSHA256);
    link->address = {presentation.payload.sessionID, b.project};
    auto said = b.run(hello(link, presentation.payload), seconds(30));
    dz::testing::CaptureTake take;
    take.projectID = b.project;
    take.video = dz::testing::patternBytes(4 * 1048576, 3);
    take.chunkSize = 1048576;
    const auto package = take.writeSources(b.folder / "phone");
    auto uploaded = b.run(transport::ResumableTransferUploader::upload(b.loop, package.transfer, package.sources,
                                                                       link->uploadTransport(), 4, 3),
                          seconds(30) - (steady_clock::now() - phoneStart));
    const double phoneSeconds = duration<double>(steady_clock::now() - phoneStart).count();
    b.check(said && said->succeeded(), "the phone's hello among 200 idle connections");
    b.check(uploaded && uploaded->succeeded(), "the phone's upload among 200 idle connections");
    b.check(phoneSeconds < 30, "pairing and upload within 30 s");
    const std::size_t mostOpenIdle = b.mostOpen;
    b.check(mostOpenIdle <= 33, "at most 32 waiting connections besides the phone");
    for (int fd : idle)
        if (fd >= 0) ::close(fd);

    // 2. Garbage and oversized frames before any hello.
    b.mostOpen = 0;
    int oneReplyAndClose = 0;
    const auto garbageStart = steady_clock::now();
    // In waves of 25, so the waiting-connection cap never has to close one early.
    for (int batch = 0; batch < 40; ++batch) {
        std::vector<std::shared_ptr<TestPhoneLink>> links;
        for (int i = 0; i < 25; ++i) {
            auto l = TestPhoneLink::connect(b.loop, port, presentation.certificateSHA256);
            l->sendBytes(badFrame(batch * 25 + i));
            links.push_back(l);
        }
        b.pump([&] {
            for (auto& l : links)
                if (!l->hasEnded()) return false;
            return true;
        }, seconds(30));
        for (auto& l : links) oneReplyAndClose += l->hasEnded() && l->unsolicited.size() == 1;
    }
    const double garbageSeconds = duration<double>(steady_clock::now() - garbageStart).count();
    b.check(oneReplyAndClose == 1000, "each bad frame gets one reply and a close");
    b.check(b.mostOpen <= 33, "never more than 32 waiting connections besides the phone");

    // 3. Expired and reused codes.
    int refused = 0;
    link->close();
    b.pump([&] { return b.hub->openConnectionCount() == 0; }, seconds(10));
    auto reuse = TestPhoneLink::connect(b.loop, port, presentation.certificateSHA256);
    reuse->address = link->address;
    auto reused = b.run(hello(reuse, presentation.payload), seconds(10));
    refused += reused && !reused->succeeded();
    if (!reused) std::printf("the reused token got no answer\n");
    auto fresh = b.run(b.hub->beginPairing(b.project), seconds(10));
    const auto freshPresentation = std::move(*fresh).get();
    b.loop.advance(seconds(600));
    auto late = TestPhoneLink::connect(b.loop, port, presentation.certificateSHA256);
    late->address = {freshPresentation.payload.sessionID, b.project};
    auto expired = b.run(hello(late, freshPresentation.payload), seconds(10));
    refused += expired && !expired->succeeded();
    if (!expired) std::printf("the expired code got no answer\n");
    else if (expired->succeeded()) std::printf("the expired code was accepted\n");
    b.check(refused == 2, "an expired code and a used token are refused");

    std::printf("idle strangers: 200, most open at once: %zu, phone paired and uploaded 4 MiB in %.2f s (bound 30 s)\n",
                mostOpenIdle, phoneSeconds);
    std::printf("bad pre-hello frames: %d of 1000 answered once and closed in %.2f s, most open at once: %zu\n",
                oneReplyAndClose, garbageSeconds, b.mostOpen);
    std::printf("expired or reused codes refused: %d of 2\n", refused);
    std::printf("%s\n", b.failures == 0 ? "all bounds held" : "BOUNDS MISSED");
    return b.failures == 0 ? 0 : 1;
}
