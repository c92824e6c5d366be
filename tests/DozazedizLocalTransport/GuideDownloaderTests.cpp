/*
 * Drives ResumableGuideDownloader against an in-memory server on a headless loop, and checks what
 * it fetches, what it leaves on disk and what progress it reports. Each DownloadFixture routes
 * every range request through serve, which logs the request with the loop's current time and then
 * may wait, fail or return a short range as the shared Server state dictates. Downloads go to a
 * .partial file in the Guides directory, named by the guide's lowercase hex SHA-256, and end as
 * the final file beside it. Tests seed either file beforehand to exercise resuming, reuse and
 * replacement.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>


#include "DozazedizLocalTransport/ResumableGuideDownloader.h"
#include "Platform/Crypto/Hex.h"
#include "Platform/Loop/HeadlessLoop.h"
#include "fixtures/CapturePackageFixtures.h"
#include "fixtures/TemporaryFolder.h"
#include "fixtures/ThrownError.h"

using namespace std::chrono_literals;
using namespace dz::transport;
using dz::loop::CancellationToken;
using dz::loop::Duration;
using dz::loop::Outcome;
using dz::loop::Task;
using dz::testing::patternBytes;
using dz::testing::sha256Of;
namespace fs = std::filesystem;
using GE = GuideDownloadError;

namespace {

constexpr std::uint64_t MiB = 1048576;

// at is the loop time at which the request arrived, which is how retry pauses are measured.
struct Request {
    std::uint64_t offset;
    std::uint32_t length;
    std::uint32_t sequence;
    Duration at;
    friend bool operator==(const Request&, const Request&) = default;
};

// Serves ranges of an in-memory guide, logging each request, with failures on demand.
struct Server {
    dz::loop::HeadlessLoop* loop = nullptr;
    Bytes guide;
    std::vector<Request> requests;
    // Counts the requests still to fail; each failing request throws before any bytes are sliced.
    int failuresLeft = 0;
    // Trims every returned range by this many bytes, to trigger the downloader's range length
    // check.
    std::size_t shortenBy = 0;
    Duration delay{0};
};

Task<Bytes> serve(std::shared_ptr<Server> s, std::uint64_t offset, std::uint32_t length, std::uint32_t sequence) {
    s->requests.push_back({offset, length, sequence, s->loop->now()});
    if (s->delay > Duration(0)) co_await dz::loop::delay(*s->loop, s->delay);
    if (s->failuresLeft > 0) {
        --s->failuresLeft;
        // The counter drops before the message is built, so with three failures the last text
        // thrown is "failure 0".
        throw std::runtime_error("failure " + std::to_string(s->failuresLeft));
    }
    const auto begin = s->guide.begin() + static_cast<std::ptrdiff_t>(offset);
    // Slices the range as asked, minus shortenBy; offset + length must lie within guide.
    Bytes range(begin, begin + static_cast<std::ptrdiff_t>(length - s->shortenBy));
    co_return range;
}

struct DownloadFixture {
    dz::testing::TemporaryFolder folder;
    dz::loop::HeadlessLoop loop;
    dz::loop::BackgroundExecutor executor{loop, 1};
    std::shared_ptr<Server> server = std::make_shared<Server>();
    std::vector<GuideTransferProgress> reports;
    // The directory is not created here; the downloader makes it, which the chunk size test relies
    // on when it checks the folder is still absent.
    fs::path directory = folder / "Guides";

    explicit DownloadFixture(std::size_t size = 10000) {
        server->loop = &loop;
        server->guide = patternBytes(size, 3);
    }

    // Digest and length come from the served bytes at call time, so a reference taken before the
    // guide is altered no longer matches the served bytes.
    dz::capture::CaptureGuideReference reference() const {
        dz::capture::CaptureGuideReference r;
        r.sha256 = sha256Of(server->guide);
        r.byteLength = server->guide.size();
        r.sampleRate = 48000;
        r.channelCount = 2;
        r.totalFrames = 1000;
        r.producer = dz::capture::testing::producer();
        return r;
    }

    std::string name() const {
        return dz::crypto::lowercaseHex(sha256Of(server->guide)) + ".caf";
    }
    fs::path finalURL() const { return directory / name(); }
    fs::path partialURL() const { return directory / (name() + ".partial"); }

    // Each call gets a fresh transport, and every progress report is appended to reports across
    // calls.
    Outcome<DownloadedGuideFile> download(std::uint32_t chunkSize) {
        GuideDownloadTransport transport;
        transport.fetchOperation = [s = server](std::uint64_t o, std::uint32_t l, std::uint32_t q, CancellationToken) {
            return serve(s, o, l, q);
        };
        auto task = ResumableGuideDownloader::download(executor, reference(), directory, chunkSize, transport,
                                                       [this](const GuideTransferProgress& p) { reports.push_back(p); });
        auto outcome = std::make_shared<std::optional<Outcome<DownloadedGuideFile>>>();
        dz::loop::startDetached(std::move(task), [outcome](auto o) { *outcome = std::move(o); });
        EXPECT_TRUE(loop.runUntil([&] { return outcome->has_value(); }));
        return std::move(**outcome);
    }
};

// Returns the GuideDownloadError the outcome throws, or nothing if it succeeds or throws another
// type.
std::optional<GE> guideError(Outcome<DownloadedGuideFile>& outcome) {
    return dz::testing::thrownError<GE>([&] { std::move(outcome).get(); });
}

}  // namespace

// With 3 MiB on disk and 4 MiB chunks, the remaining 7 MiB are requested as 4 MiB at 3 MiB then 3
// MiB at 7 MiB, with sequences counting from 0.
TEST(GuideDownloader, ResumesAPartialFileFromItsLength) {
    DownloadFixture f(10 * MiB);
    dz::testing::writeBytes(f.partialURL(), Bytes(f.server->guide.begin(), f.server->guide.begin() + 3 * MiB));
    auto outcome = f.download(4 * MiB);
    const DownloadedGuideFile file = std::move(outcome).get();
    EXPECT_EQ(f.server->requests, (std::vector<Request>{{3 * MiB, 4 * MiB, 0, Duration(0)},
                                                       {7 * MiB, 3 * MiB, 1, Duration(0)}}));
    // The first report already counts the 3 MiB resumed from disk.
    EXPECT_EQ(f.reports.front(), (GuideTransferProgress{3 * MiB, 10 * MiB, 3 * MiB, 0, false}));
    EXPECT_EQ(file.resumedBytes, 3 * MiB);
    EXPECT_FALSE(file.reusedCachedGuide);
    EXPECT_EQ(file.url, f.finalURL());
    EXPECT_EQ(dz::files::readFileBytes(file.url), f.server->guide);
    // The partial file is gone once the final file is in place.
    EXPECT_FALSE(fs::exists(f.partialURL()));
}

TEST(GuideDownloader, ReusesACachedFileAndReplacesAWrongOne) {
    DownloadFixture f;
    dz::testing::writeBytes(f.finalURL(), f.server->guide);
    // A final file whose bytes match the reference is returned without a single request.
    auto cached = f.download(4096);
    const auto file = std::move(cached).get();
    EXPECT_TRUE(file.reusedCachedGuide);
    EXPECT_EQ(file.resumedBytes, 10000u);
    EXPECT_TRUE(f.server->requests.empty());
    EXPECT_EQ(f.reports, (std::vector<GuideTransferProgress>{{10000, 10000, 10000, 0, true}}));

    // Zeros of the right length fail the digest check, so the guide is fetched again as 4096 +
    // 4096 + 1808 bytes in three requests.
    dz::testing::writeBytes(f.finalURL(), Bytes(10000, 0));
    auto replaced = f.download(4096);
    EXPECT_FALSE(std::move(replaced).get().reusedCachedGuide);
    EXPECT_EQ(f.server->requests.size(), 3u);
    EXPECT_EQ(dz::files::readFileBytes(f.finalURL()), f.server->guide);
}

TEST(GuideDownloader, PartialFilesTooLongOrCompleteAreHandledWithoutGuessing) {
    DownloadFixture f;
    // 10001 bytes is more than the 10000-byte guide, so the partial file is discarded and fetching
    // starts at offset 0.
    dz::testing::writeBytes(f.partialURL(), Bytes(10001, 1));
    auto restarted = f.download(4096);
    EXPECT_EQ(std::move(restarted).get().resumedBytes, 0u);
    EXPECT_EQ(f.server->requests.front(), (Request{0, 4096, 0, Duration(0)}));

    DownloadFixture complete;
    // A partial file already holding every byte is accepted without any request.
    dz::testing::writeBytes(complete.partialURL(), complete.server->guide);
    auto accepted = complete.download(4096);
    const auto file = std::move(accepted).get();
    EXPECT_EQ(file.resumedBytes, 10000u);
    EXPECT_TRUE(complete.server->requests.empty());
}

TEST(GuideDownloader, RetriesARangeTwiceWithGrowingPauses) {
    DownloadFixture f(100);
    // Two failures then a success: the second request arrives at 100 ms and the third at 300 ms,
    // so the pauses are 100 ms and then 200 ms.
    f.server->failuresLeft = 2;
    auto outcome = f.download(100);
    EXPECT_NO_THROW(std::move(outcome).get());
    ASSERT_EQ(f.server->requests.size(), 3u);
    EXPECT_EQ(f.server->requests[1].at, Duration(100ms));
    EXPECT_EQ(f.server->requests[2].at, Duration(300ms));

    DownloadFixture g(100);
    // Three failures exhaust one attempt plus two retries, and the third error propagates
    // unchanged.
    g.server->failuresLeft = 3;
    auto failed = g.download(100);
    try {
        std::move(failed).get();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "failure 0") << "the third error is the one thrown";
    }
    // Nothing was written, yet the empty partial file is left in place.
    EXPECT_EQ(fs::file_size(g.partialURL()), 0u);
}

TEST(GuideDownloader, RefusesBadRangesChunkSizesAndDigests) {
    // A size of 0, or one byte over 8 MiB, is refused before the directory is even created.
    for (std::uint32_t size : {0u, 8388609u}) {
        DownloadFixture f;
        auto outcome = f.download(size);
        EXPECT_EQ(guideError(outcome), GE(GE::Kind::invalidChunkSize));
        EXPECT_FALSE(fs::exists(f.directory));
    }
    DownloadFixture largest;
    auto accepted = largest.download(8388608);
    EXPECT_NO_THROW(std::move(accepted).get());

    DownloadFixture shortRange;
    // A range one byte short is refused as invalid at once, with no retry and nothing written to
    // the partial file.
    shortRange.server->shortenBy = 1;
    auto outcome = shortRange.download(4096);
    EXPECT_EQ(guideError(outcome), GE(GE::Kind::invalidRange));
    EXPECT_EQ(shortRange.server->requests.size(), 1u) << "no retry";
    EXPECT_EQ(fs::file_size(shortRange.partialURL()), 0u);

    DownloadFixture wrong;
    // Taken before the flip below, so it keeps the digest of the original bytes.
    const auto reference = wrong.reference();
    wrong.server->guide[5] ^= 1;  // the server's bytes no longer match the announced digest
    GuideDownloadTransport transport;
    transport.fetchOperation = [s = wrong.server](std::uint64_t o, std::uint32_t l, std::uint32_t q, CancellationToken) {
        return serve(s, o, l, q);
    };
    auto task = ResumableGuideDownloader::download(wrong.executor, reference, wrong.directory, 4096, transport);
    std::optional<Outcome<DownloadedGuideFile>> result;
    dz::loop::startDetached(std::move(task), [&](auto o) { result = std::move(o); });
    ASSERT_TRUE(wrong.loop.runUntil([&] { return result.has_value(); }));
    EXPECT_EQ(guideError(*result), GE(GE::Kind::checksumMismatch));
    // After a digest mismatch the downloaded bytes are removed, leaving the directory empty.
    EXPECT_TRUE(fs::is_empty(wrong.directory));
}

TEST(GuideDownloader, ReportsThroughputOverTheElapsedTime) {
    DownloadFixture f(8192);
    // Each 4096-byte range takes 2 s on the loop's clock, so after the first one the throughput is
    // 4096 / 2 = 2048 bytes per second.
    f.server->delay = 2s;
    auto outcome = f.download(4096);
    EXPECT_NO_THROW(std::move(outcome).get());
    // Three reports: one at the start with zero throughput, then one per completed range.
    ASSERT_EQ(f.reports.size(), 3u);
    EXPECT_EQ(f.reports[0].throughputBytesPerSecond, 0.0);
    EXPECT_EQ(f.reports[1].throughputBytesPerSecond, 2048.0);
    EXPECT_EQ(f.reports[2].receivedBytes, 8192u);
    EXPECT_EQ(f.reports[2].fractionCompleted(), 1.0);
}

// The visual reference goes through the same download path but is saved with an .mp4 extension;
// its stem is the 64-character hex of the 32-byte digest.
TEST(GuideDownloader, TheVisualGuideIsSavedAsMp4) {
    DownloadFixture f;
    dz::capture::CaptureGuideVisualReference visual;
    visual.sha256 = sha256Of(f.server->guide);
    visual.byteLength = f.server->guide.size();
    visual.width = 1080;
    visual.height = 1920;
    visual.durationMilliseconds = 1000;
    visual.producer = dz::capture::testing::producer();
    GuideDownloadTransport transport;
    transport.fetchOperation = [s = f.server](std::uint64_t o, std::uint32_t l, std::uint32_t q, CancellationToken) {
        return serve(s, o, l, q);
    };
    std::optional<Outcome<DownloadedGuideFile>> result;
    dz::loop::startDetached(ResumableGuideDownloader::downloadVisual(f.executor, visual, f.directory, 4096, transport),
                            [&](auto o) { result = std::move(o); });
    ASSERT_TRUE(f.loop.runUntil([&] { return result.has_value(); }));
    const auto file = std::move(*result).get();
    EXPECT_EQ(file.url.extension(), ".mp4");
    EXPECT_EQ(file.url.stem().string().size(), 64u);
}
