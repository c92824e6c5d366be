// The local hub under hostile and careless peers, over real TLS on 127.0.0.1, with fixed
// bounds:
//   0. a stranger floods small frames before any hello while the loop stalls for 2 s: how
//      many frames wait for the loop when it comes back, and how far the resident size
//      grew (figures only; the flooder is a child process, so its own queue is not counted);
//   1. 200 TCP connections that never say hello are held open; then a phone pairs and
//      uploads a take, which must finish within 30 s, while the hub never holds more than
//      32 waiting connections besides the phone;
//   2. 1,000 connections each send one garbage or oversized frame before any hello: each
//      must get exactly one reply and then the end of the stream, again never over 32 open;
//   3. an expired code and a token used before are refused;
//   4. (right after 1, on the same phone) four guide ranges of the largest size asked for
//      at once: all four must arrive;
//   5. a paired phone sends a take of 64 chunks of 4 MiB without waiting for a single
//      acknowledgement: the most of its chunks the hub took in before answering them must
//      stay within a window, the chunk past it and what the network passed on before
//      reading stopped; and the hub's resident size may grow at most that many chunks more
//      than for the same take sent by a phone that keeps to the window of four (the
//      reference). Both phones are child processes, so what they queue to send is not
//      counted.
// The loop runs on virtual time that follows the wall clock. Prints the figures and exits
// non-zero when a bound is missed.
//
// usage: hub_reliability_bench
//        hub_reliability_bench flood PORT SECONDS   (the flooding stranger, started by the bench)
//        hub_reliability_bench phone windowed|eager PORT PIN LINK   (a paired phone, started by the bench)

#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "DozazedizLocalHub/LocalCaptureHubCoordinator.h"
#include "DozazedizLocalTransport/ResumableTransferUploader.h"
#include "Platform/Crypto/Base64.h"
#include "Platform/Files/ApplicationFolders.h"
#include "Platform/Files/Files.h"
#include "fixtures/CapturePackageFixtures.h"
#include "fixtures/CountingHubConnection.h"
#include "fixtures/StrangerFlood.h"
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
        // The pairing code names an address; the phones here dial 127.0.0.1 whatever it says.
        services.interfaces = [] { return std::vector<net::InterfaceAddress>{{"en0", "192.168.1.20", true, false}}; };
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


// ---- the stalled-loop flood ----------------------------------------------------------

// The child process: floods the hub for `seconds`, 64 frames a millisecond, and prints how
// many frames it handed over and their size.
int floodMain(std::uint16_t port, double seconds) {
    dz::testing::StrangerFlood flood(port, 64, duration_cast<milliseconds>(duration<double>(seconds)));
    while (!flood.isOver()) std::this_thread::sleep_for(10ms);
    std::printf("%ld %zu\n", flood.framesSent(), dz::testing::StrangerFlood::frame().size());
    return 0;
}

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// Follows the resident size from a thread of its own until stopped; keeps the peak.
struct ResidentSampler {
    std::atomic<bool> running{true};
    std::atomic<long> peak{0};
    std::thread thread{[this] {
        while (running) {
            peak = std::max(peak.load(), residentKilobytes());
            std::this_thread::sleep_for(5ms);
        }
    }};
    long stop() {
        running = false;
        thread.join();
        return std::max(peak.load(), residentKilobytes());
    }
};

// Starts this program again as the flooder; its standard output comes back through a pipe.
pid_t startFlooder(std::uint16_t port, double seconds, int& output) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        const std::string p = std::to_string(port), s = fmt::format("{}", seconds);
        ::execl("/proc/self/exe", "hub_reliability_bench", "flood", p.c_str(), s.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(fds[1]);
    output = fds[0];
    return pid;
}

struct FloodFigures {
    long framesSent = 0;
    std::size_t frameBytes = 0;
    long waitingAtStallEnd = 0;
    double residentGrowthMiB = 0;
};

FloodFigures stalledLoopFlood(Bench& b, std::uint16_t port) {
    FloodFigures figures;
    auto counts = dz::testing::countHubConnections(*b.hub);
    long* handled = &counts->handled;
    b.loop.runUntilIdle();
    const long residentBefore = residentKilobytes();
    ResidentSampler sampler;
    int output = -1;
    const pid_t flooder = startFlooder(port, 3.0, output);
    b.check(b.pump([&] { return *handled > 0; }, seconds(10)), "the flood reaches the hub");
    // The loop stalls: nothing on it runs for 2 s while the stranger keeps sending.
    std::this_thread::sleep_for(2s);
    const long handledAtStallEnd = *handled;
    bool marked = false;
    b.loop.post([&] {
        figures.waitingAtStallEnd = *handled - handledAtStallEnd;
        marked = true;
    });
    b.pump([&] { return marked; }, seconds(60));
    int status = 0;
    ::waitpid(flooder, &status, 0);
    b.pump([&] { return b.hub->openConnectionCount() == 0; }, seconds(30));
    figures.residentGrowthMiB = static_cast<double>(sampler.stop() - residentBefore) / 1024.0;
    char text[128] = {};
    const ssize_t read = ::read(output, text, sizeof text - 1);
    ::close(output);
    if (read > 0) std::sscanf(text, "%ld %zu", &figures.framesSent, &figures.frameBytes);
    b.check(figures.framesSent > 0, "the flooder ran");
    return figures;
}

// ---- four largest guide ranges at once -------------------------------------------------

loop::Task<std::size_t> guideRange(std::shared_ptr<TestPhoneLink> link, std::uint32_t sequence) {
    auto reply = co_await link->request(capture::LocalMessageType::getGuideChunk, {}, std::nullopt, std::nullopt,
                                        sequence, 0, 8388608);
    co_return reply.payload.size();
}

struct GuideFigures {
    int arrived = 0;
    double seconds = 0;
};

// The phone reads nothing until the hub has sent all four replies, as a phone on a slow
// link would: all four are then outstanding at once.
GuideFigures fourLargestGuideRanges(Bench& b, const std::shared_ptr<TestPhoneLink>& link,
                                    const std::shared_ptr<dz::testing::HubFrameCounts>& counts) {
    const transport::Bytes guide = dz::testing::patternBytes(8388608, 11);
    const auto guideFile = b.folder / "Package/Assets/Guide/capture-guide.caf";
    dz::testing::writeBytes(guideFile, guide);
    const auto producer = domain::ProducerVersion::current("Dozazediz.GuidePreparation", "0.1.0");
    capture::CaptureGuideReference reference{domain::AssetID(), dz::testing::sha256Of(guide), guide.size(), 48000, 1,
                                             2097152, 0, producer, std::nullopt};
    b.hub->configureTransfer(b.folder / "Package", b.project, std::nullopt, reference, guideFile, std::nullopt);
    // Ranges go to a connection that has read the guide's reference.
    auto read = b.run(link->request(capture::LocalMessageType::getGuideManifest), seconds(10));
    b.check(read && read->succeeded(), "the phone reads the guide's reference");
    GuideFigures figures;
    auto finished = std::make_shared<int>(0);
    auto arrived = std::make_shared<int>(0);
    const auto start = steady_clock::now();
    const long sentBefore = counts->sent;
    link->pauseReading();
    for (std::uint32_t i = 0; i < 4; ++i)
        loop::startDetached(guideRange(link, i), [finished, arrived](loop::Outcome<std::size_t> o) {
            ++*finished;
            if (o.succeeded() && std::move(o).get() == 8388608) ++*arrived;
        });
    b.pump([&] { return counts->sent - sentBefore == 4 || *finished == 4; }, seconds(60));
    link->resumeReading();
    b.pump([&] { return *finished == 4; }, seconds(60));
    figures.seconds = duration<double>(steady_clock::now() - start).count();
    figures.arrived = *arrived;
    b.check(figures.arrived == 4, "four outstanding guide ranges of 8 MiB all arrive");
    return figures;
}

// ---- a paired phone that ignores the chunk window -------------------------------------

constexpr std::uint32_t kPhoneChunkSize = 4 * 1048576;
constexpr int kPhoneChunks = 64;

// The child process: pairs with the link, then sends a take of kPhoneChunks chunks, either
// through the uploader (four in flight, then the commit) or all at once, encoded ahead,
// without waiting for any acknowledgement. Prints how many chunks were acknowledged.
int phoneMain(const std::string& mode, std::uint16_t port, const std::string& pin, const std::string& pairingLink) {
    loop::HeadlessLoop loop;
    loop::BackgroundExecutor executor{loop, 1};
    dz::testing::TemporaryFolder folder;
    const auto payload = capture::PairingPayload::fromPairingURL(pairingLink);
    auto link = TestPhoneLink::connect(loop, port, crypto::base64Decode(pin).value_or(capture::Bytes{}));
    link->address = {payload.sessionID, payload.projectID};
    if (!dz::testing::runTask(loop, hello(link, payload)).succeeded()) return 2;
    dz::testing::CaptureTake take;
    take.projectID = payload.projectID;
    take.video = dz::testing::patternBytes(static_cast<std::size_t>(kPhoneChunks) * kPhoneChunkSize, 13);
    take.chunkSize = kPhoneChunkSize;
    const auto package = take.writeSources(folder / "take");
    take.video.clear();
    take.video.shrink_to_fit();
    long acknowledged = 0;
    if (mode == "windowed") {
        auto uploaded = dz::testing::runTask(loop, transport::ResumableTransferUploader::upload(
                                                       loop, package.transfer, package.sources,
                                                       link->uploadTransport(), 4, 3));
        if (uploaded.succeeded()) acknowledged = kPhoneChunks;
    } else {
        const auto& manifest = package.transfer;
        const std::string text =
            json::encodeText(manifest, json::Style::compactSorted, json::Options{json::DateForm::iso8601});
        auto created = dz::testing::runTask(loop, link->statusRequest(capture::LocalMessageType::createTransfer,
                                                                       transport::Bytes(text.begin(), text.end()),
                                                                       manifest.transferID));
        if (!created.succeeded()) return 3;
        // Every chunk is encoded first, so they leave in one burst at the pace of the link.
        std::vector<TestPhoneLink::PreparedRequest> requests;
        for (const auto& file : manifest.files) {
            const transport::Bytes bytes = files::readFileBytes(package.sources.at(file.fileID));
            for (std::size_t i = 0; i < file.chunkHashes.size(); ++i) {
                const std::size_t offset = i * file.chunkSize;
                const std::size_t length = std::min<std::size_t>(file.chunkSize, bytes.size() - offset);
                transport::Bytes chunk(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                       bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
                requests.push_back(link->prepare(capture::LocalMessageType::uploadChunk, std::move(chunk),
                                                 manifest.transferID, file.fileID, static_cast<std::uint32_t>(i),
                                                 offset));
            }
        }
        const long chunks = static_cast<long>(requests.size());
        long finished = 0;
        for (auto& request : requests)
            loop::startDetached(link->send(std::move(request)), [&](loop::Outcome<transport::LocalFrame> o) {
                ++finished;
                acknowledged += o.succeeded();
            });
        requests.clear();
        dz::testing::runWithNetwork(loop, [&] { return finished == chunks; }, seconds(300));
        acknowledged = std::min<long>(acknowledged, kPhoneChunks);
    }
    std::printf("%ld\n", acknowledged);
    std::fflush(stdout);
    link.reset();
    loop.runUntilIdle();
    return 0;
}

struct PhoneFigures {
    long acknowledged = 0;
    long mostChunksHeld = 0;  // requests the hub had taken in and not yet answered
    double residentGrowthMiB = 0;
    double seconds = 0;
};

// The chunks a phone's connection may have in the hub at once however it sends them: a
// window under way, the one past it that holds reading back, the frames the network may
// pass on to the loop meanwhile, and the end of the read under way.
constexpr long kChunksHeldBound =
    static_cast<long>(kMaximumRequestsUnderWay + 1 + kMaximumFramesAwaitingLoop + 2);
constexpr double kPhoneChunkMiB = static_cast<double>(kPhoneChunkSize) / 1048576.0;

// Pairs a fresh code with a child phone of the given mode and follows the hub's resident
// size until the phone has gone.
PhoneFigures pairedPhone(Bench& b, const char* mode) {
    PhoneFigures figures;
    auto fresh = b.run(b.hub->beginPairing(b.project), seconds(10));
    if (!fresh || !fresh->succeeded()) {
        b.check(false, std::string("a fresh code for the ") + mode + " phone");
        return figures;
    }
    const PairingPresentation presentation = std::move(*fresh).get();
    auto counts = dz::testing::countHubConnections(*b.hub);
    b.loop.runUntilIdle();
    const long residentBefore = residentKilobytes();
    ResidentSampler sampler;
    int fds[2];
    if (::pipe(fds) != 0) return figures;
    const auto start = steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        const std::string port = std::to_string(*presentation.listenerPort);
        const std::string pin = crypto::base64Encode(presentation.certificateSHA256);
        const std::string url = presentation.payload.url();
        ::execl("/proc/self/exe", "hub_reliability_bench", "phone", mode, port.c_str(), pin.c_str(), url.c_str(),
                nullptr);
        ::_exit(127);
    }
    ::close(fds[1]);
    int status = 0;
    bool exited = false;
    b.pump([&] {
        exited = ::waitpid(pid, &status, WNOHANG) == pid;
        return exited;
    }, seconds(300));
    if (!exited) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    b.pump([&] { return b.hub->openConnectionCount() == 0; }, seconds(30));
    figures.seconds = duration<double>(steady_clock::now() - start).count();
    figures.residentGrowthMiB = static_cast<double>(sampler.stop() - residentBefore) / 1024.0;
    char text[64] = {};
    const ssize_t read = ::read(fds[0], text, sizeof text - 1);
    ::close(fds[0]);
    if (read > 0) figures.acknowledged = std::strtol(text, nullptr, 10);
    figures.mostChunksHeld = counts->mostUnanswered;
    b.check(exited && WIFEXITED(status) && WEXITSTATUS(status) == 0, std::string("the ") + mode + " phone ran");
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "flood") == 0)
        return floodMain(static_cast<std::uint16_t>(std::atoi(argv[2])), std::atof(argv[3]));
    if (argc == 6 && std::strcmp(argv[1], "phone") == 0)
        return phoneMain(argv[2], static_cast<std::uint16_t>(std::atoi(argv[3])), argv[4], argv[5]);
    Bench b;
    auto pairing = b.run(b.hub->beginPairing(b.project), seconds(10));
    if (!pairing || !pairing->succeeded()) {
        std::printf("FAILED: the hub did not start\n");
        return 1;
    }
    const PairingPresentation presentation = std::move(*pairing).get();
    const std::uint16_t port = *presentation.listenerPort;

    // 0. A stranger floods while the loop stalls.
    const FloodFigures flood = stalledLoopFlood(b, port);

    // 1. Idle strangers, then a phone.
    auto phoneCounts = dz::testing::countHubConnections(*b.hub);
    std::vector<int> idle;
    for (int i = 0; i < 200; ++i) idle.push_back(dz::testing::rawTcpConnection(port));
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

    // 4. Four largest guide ranges at once, to the phone that just uploaded.
    const GuideFigures ranges = fourLargestGuideRanges(b, link, phoneCounts);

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

    // 5. A paired phone that ignores the chunk window, against one that keeps to it.
    const PhoneFigures windowed = pairedPhone(b, "windowed");
    const PhoneFigures eager = pairedPhone(b, "eager");
    b.check(windowed.acknowledged == kPhoneChunks, "the windowed phone's chunks are all acknowledged");
    b.check(eager.acknowledged == kPhoneChunks, "the eager phone's chunks are all acknowledged");
    b.check(eager.mostChunksHeld <= kChunksHeldBound,
            fmt::format("the hub held at most {} of the eager phone's chunks at once", kChunksHeldBound));
    const double residentAllowanceMiB = static_cast<double>(kChunksHeldBound) * kPhoneChunkMiB;
    b.check(eager.residentGrowthMiB <= windowed.residentGrowthMiB + residentAllowanceMiB,
            fmt::format("the eager phone grew the hub's resident size at most {:.0f} MiB more than the windowed one",
                        residentAllowanceMiB));

    std::printf("stalled loop (2 s) under a pre-hello flood: %ld frames of %zu bytes sent, %ld frames waiting for "
                "the loop when it came back, resident size grew %.1f MiB\n",
                flood.framesSent, flood.frameBytes, flood.waitingAtStallEnd, flood.residentGrowthMiB);
    std::printf("four guide ranges of 8 MiB requested at once, read only once all four were sent: %d of 4 arrived "
                "in %.2f s\n",
                ranges.arrived,
                ranges.seconds);
    std::printf("idle strangers: 200, most open at once: %zu, phone paired and uploaded 4 MiB in %.2f s (bound 30 s)\n",
                mostOpenIdle, phoneSeconds);
    std::printf("bad pre-hello frames: %d of 1000 answered once and closed in %.2f s, most open at once: %zu\n",
                oneReplyAndClose, garbageSeconds, b.mostOpen);
    std::printf("expired or reused codes refused: %d of 2\n", refused);
    std::printf("a take of %d chunks of 4 MiB: a phone keeping to the window of four grew the hub's resident size "
                "%.1f MiB in %.2f s, the hub holding at most %ld of its chunks; a phone sending every chunk without "
                "waiting grew it %.1f MiB in %.2f s (%ld of %d acknowledged), the hub holding at most %ld of its "
                "chunks (%.0f MiB; bound %ld chunks, and %.0f MiB of growth over the reference); ratio %.2f\n",
                kPhoneChunks, windowed.residentGrowthMiB, windowed.seconds, windowed.mostChunksHeld,
                eager.residentGrowthMiB, eager.seconds, eager.acknowledged, kPhoneChunks, eager.mostChunksHeld,
                static_cast<double>(eager.mostChunksHeld) * kPhoneChunkMiB, kChunksHeldBound,
                static_cast<double>(kChunksHeldBound) * kPhoneChunkMiB,
                eager.residentGrowthMiB / std::max(windowed.residentGrowthMiB, 1.0));
    std::printf("%s\n", b.failures == 0 ? "all bounds held" : "BOUNDS MISSED");
    return b.failures == 0 ? 0 : 1;
}
