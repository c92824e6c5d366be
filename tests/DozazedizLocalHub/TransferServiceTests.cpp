/*
 * Drives LocalTransferHubService end to end through its handle entry point: request frames run on
 * a headless loop, and each reply frame or thrown hub or transfer error is checked. ServiceFixture
 * writes a 10000-byte guide to a temporary folder and builds the service over it with a clock the
 * test controls. It also wraps the frame builders the tests need. Guide ranges are served to a
 * connection only after that connection has asked for the guide manifest, so tests call readGuide
 * before asking for chunks and again after the served guide changes. Upload tests create a
 * transfer from a manifest built over a file written beside the guide, then send its chunks by
 * sequence.
 */
#include <gtest/gtest.h>

#include "DozazedizLocalHub/LocalTransferHubService.h"
#include "DozazedizLocalTransport/ResumableTransferError.h"
#include "DozazedizLocalTransport/TransferManifestBuilder.h"
#include "HubTestSupport.h"
#include "fixtures/CapturePackageFixtures.h"
#include "fixtures/ThrownError.h"

using namespace dz;
using namespace dz::localhub;
using namespace dz::localhub::testing;
using capture::TransferStatus;
using dz::testing::patternBytes;
using HubKind = LocalTransferHubError::Kind;
using transport::ResumableTransferError;

namespace {

// Owns everything the service uses and outlives it. The service's clock lambda captures this
// fixture, so assigning clock moves the service's time. The executor gives the service two
// background workers on loop.
struct ServiceFixture {
    dz::testing::TemporaryFolder folder;
    loop::HeadlessLoop loop;
    loop::BackgroundExecutor executor{loop, 2};
    domain::ProjectID project;
    domain::SessionID session;
    std::chrono::nanoseconds clock{0};
    // The served guide bytes. The reference's sha256 is taken over them, but its byteLength comes
    // from declaredLength, so a test can declare more than the file holds.
    Bytes guide = patternBytes(10000, 3);
    capture::CaptureGuideReference reference;
    std::unique_ptr<LocalTransferHubService> service;

    // declaredLength becomes the reference's byte length, which bounds guide ranges. Passing
    // withDescriptor false builds the service with no project descriptor: getProjectDescriptor
    // then fails, and the chunk size bound rises from 4096 to 8388608 bytes.
    explicit ServiceFixture(std::uint64_t declaredLength = 10000, bool withDescriptor = true) {
        dz::testing::writeBytes(folder / "guide.caf", guide);
        reference.assetID = domain::AssetID();
        reference.sha256 = dz::testing::sha256Of(guide);
        reference.byteLength = declaredLength;
        reference.sampleRate = 48000;
        reference.channelCount = 1;
        reference.totalFrames = 2500;
        reference.producer = domain::ProducerVersion::current("Dozazediz.GuidePreparation", "0.1.0");
        std::optional<capture::ProjectDescriptor> descriptor;
        if (withDescriptor) {
            descriptor.emplace();
            descriptor->projectID = project;
            descriptor->projectName = "Song";
            // With these capabilities the service accepts upload chunks of 4096 bytes and refuses
            // 4097, as BoundsTheChunkSizeOfNewTransfers shows.
            descriptor->transferCapabilities = {4096, 4096, 4};
            descriptor->producer = domain::ProducerVersion::current("Dozazediz.Zavazu", "0.1.0");
        }
        // The last argument is the service's clock, and progress throughput is measured against
        // it.
        service = std::make_unique<LocalTransferHubService>(executor, folder / "Package", project, descriptor,
                                                            reference, folder / "guide.caf", std::nullopt,
                                                            [this] { return clock; });
    }

    template <class T>
    loop::Outcome<T> run(loop::Task<T> task) {
        return runToEnd(loop, std::move(task));
    }

    // The connection most requests here arrive on.
    static constexpr std::uint64_t phone = 1;

    // Runs one request to completion on the loop. The Outcome holds either the reply frame or the
    // exception the handler threw.
    loop::Outcome<LocalFrame> send(LocalFrame request, std::uint64_t connection = phone) {
        return run(service->handle(std::move(request), connection));
    }

    // The connection reads the guide reference served now, as a phone does before a download.
    void readGuide(std::uint64_t connection = phone) {
        // Answering getGuideManifest on a connection is what lets later guide ranges on that same
        // connection be served.
        auto reply = send(frameOf(LocalMessageType::getGuideManifest, session, project), connection);
        ASSERT_EQ(std::move(reply).get().envelope.type, LocalMessageType::guideManifest);
    }

    // Every field is optional so that a missing offset or length can be sent and refused. Sequence
    // 7 is echoed in the reply, and visual switches to the visual-chunk request.
    LocalFrame guideRequest(std::optional<std::uint64_t> offset, std::optional<std::uint32_t> length,
                            std::optional<std::uint32_t> sequence = 7, bool visual = false) {
        auto f = frameOf(visual ? LocalMessageType::getGuideVisualChunk : LocalMessageType::getGuideChunk, session,
                         project);
        f.envelope.offset = offset;
        f.envelope.requestedLength = length;
        f.envelope.sequence = sequence;
        return f;
    }

    // The createTransfer payload is the manifest as compact, key-sorted JSON with ISO 8601 dates.
    LocalFrame createRequest(const capture::TransferManifest& manifest) {
        return frameOf(LocalMessageType::createTransfer, session, project,
                       textBytes(json::encodeText(manifest, json::Style::compactSorted,
                                                  json::Options{json::DateForm::iso8601})));
    }

    // Rewrites take.mov with bytes on every call and builds a one-file manifest over it with a
    // fresh capture and transfer ID, so an earlier manifest's file is overwritten.
    capture::TransferManifest manifest(std::uint32_t chunkSize, const Bytes& bytes) {
        dz::testing::writeBytes(folder / "take.mov", bytes);
        return transport::TransferManifestBuilder::makeManifest(
            project, domain::CaptureID(),
            {{capture::TransferFileRole::captureVideo, "media/take.mov", folder / "take.mov"}}, domain::TransferID(),
            chunkSize);
    }

    // The offset is derived from the sequence. For example, chunk 3 at a 1 MiB chunk size starts
    // at 3145728, and the service compares that offset with the sequence.
    LocalFrame chunkRequest(const capture::TransferManifest& m, std::uint32_t sequence, Bytes payload) {
        auto f = frameOf(LocalMessageType::uploadChunk, session, project, std::move(payload), m.transferID);
        f.envelope.fileID = m.files[0].fileID;
        f.envelope.sequence = sequence;
        f.envelope.offset = std::uint64_t{sequence} * m.files[0].chunkSize;
        return f;
    }
};

// Calls get on the outcome inside thrownError, which reports the exception of type E that get
// threw, if one was thrown.
template <class E, class T>
std::optional<E> failure(loop::Outcome<T>& outcome) {
    return dz::testing::thrownError<E>([&] { std::move(outcome).get(); });
}

// Views the reply payload as JSON text and decodes it into a TransferStatus.
TransferStatus statusOf(const LocalFrame& frame) {
    const std::string_view text(reinterpret_cast<const char*>(frame.payload.data()), frame.payload.size());
    return json::decodeText<TransferStatus>(text);
}

}  // namespace

// Rows run in order on one connection that has read the guide. A row without a refusal expects
// exactly the asked bytes back. The declared length is 10000 and a range may hold at most 8388608
// bytes. So offset 9000 with length 1001 ends at 10001 and is refused, while length 1000 ends
// exactly at the length and is served.
TEST(TransferHubService, ServesGuideRangesWithinTheDeclaredLength) {
    struct Case {
        std::optional<std::uint64_t> offset;
        std::optional<std::uint32_t> length;
        std::optional<HubKind> refusal;
    };
    const Case cases[] = {
        {std::nullopt, 100, HubKind::invalidRequest}, {std::nullopt, std::nullopt, HubKind::invalidRequest},
        {0, std::nullopt, HubKind::rangeOutsideGuide}, {0, 0, HubKind::rangeOutsideGuide},
        {0, 8388609, HubKind::rangeOutsideGuide},      {10000, 1, HubKind::rangeOutsideGuide},
        {9000, 1001, HubKind::rangeOutsideGuide},      {9000, 1000, std::nullopt},
        {0, 10000, std::nullopt},
    };
    ServiceFixture f;
    f.readGuide();
    for (const auto& c : cases) {
        auto reply = f.send(f.guideRequest(c.offset, c.length));
        if (c.refusal) {
            EXPECT_EQ(failure<LocalTransferHubError>(reply), LocalTransferHubError(*c.refusal));
            continue;
        }
        const LocalFrame frame = std::move(reply).get();
        EXPECT_EQ(frame.envelope.type, LocalMessageType::guideChunk);
        EXPECT_EQ(frame.envelope.offset, c.offset);
        EXPECT_EQ(frame.envelope.sequence, 7u);
        EXPECT_EQ(frame.payload, Bytes(f.guide.begin() + static_cast<long>(*c.offset),
                                       f.guide.begin() + static_cast<long>(*c.offset + *c.length)));
    }
    auto noSequence = std::move(f.send(f.guideRequest(0, 10, std::nullopt))).get();
    EXPECT_FALSE(noSequence.envelope.sequence);
    // The fixture serves no visual guide, so a visual chunk request is refused even for a range
    // that is otherwise valid.
    auto visual = f.send(f.guideRequest(0, 10, 1, true));
    EXPECT_EQ(failure<LocalTransferHubError>(visual), LocalTransferHubError(HubKind::guideVisualUnavailable));
}

// Declares 9000000 bytes but writes only 8388708. The declared length therefore admits ranges past
// the file's end: the range at 8388608 returns only the 100 bytes there, and a range starting at
// the file's end is refused.
TEST(TransferHubService, ServesTheLargestRangeAndAShortFileAsItIs) {
    ServiceFixture f(9000000);
    f.guide = patternBytes(8388608 + 100, 5);
    dz::testing::writeBytes(f.folder / "guide.caf", f.guide);
    // update serves the rewritten file, and the readGuide that follows lets the phone read ranges
    // of it.
    f.service->update(std::nullopt, f.reference, f.folder / "guide.caf", std::nullopt);
    f.readGuide();
    auto whole = std::move(f.send(f.guideRequest(0, 8388608))).get();
    EXPECT_EQ(whole.payload.size(), 8388608u);
    auto tail = std::move(f.send(f.guideRequest(8388608, 1000))).get();
    EXPECT_EQ(tail.payload.size(), 100u) << "the bytes that exist";
    auto beyond = f.send(f.guideRequest(8388708, 1000));
    EXPECT_EQ(failure<LocalTransferHubError>(beyond), LocalTransferHubError(HubKind::rangeOutsideGuide));
}

// Built without a descriptor. ping is refused as an invalid request and the descriptor is
// unavailable. queryTransfer without a transfer ID is invalid, while an unknown transfer ID gives
// the transport's transferNotFound.
TEST(TransferHubService, RefusesWhatItDoesNotServe) {
    ServiceFixture f(10000, false);
    auto ping = f.send(frameOf(LocalMessageType::ping, f.session, f.project));
    EXPECT_EQ(failure<LocalTransferHubError>(ping), LocalTransferHubError(HubKind::invalidRequest));
    EXPECT_STREQ(LocalTransferHubError(HubKind::invalidRequest).what(), "The local transfer request is invalid.");
    auto descriptor = f.send(frameOf(LocalMessageType::getProjectDescriptor, f.session, f.project));
    EXPECT_EQ(failure<LocalTransferHubError>(descriptor), LocalTransferHubError(HubKind::unavailable));
    auto query = f.send(frameOf(LocalMessageType::queryTransfer, f.session, f.project));
    EXPECT_EQ(failure<LocalTransferHubError>(query), LocalTransferHubError(HubKind::invalidRequest));
    auto unknown = f.send(frameOf(LocalMessageType::queryTransfer, f.session, f.project, {}, domain::TransferID()));
    EXPECT_EQ(failure<ResumableTransferError>(unknown), ResumableTransferError::transferNotFound());
}

// With the descriptor, 4096-byte chunks are accepted and 4097-byte chunks refused. A manifest for
// another project is a mismatch whatever its chunk size. The plain fixture then shows the fallback
// bound of 8388608 bytes.
TEST(TransferHubService, BoundsTheChunkSizeOfNewTransfers) {
    ServiceFixture f;
    auto atLimit = f.send(f.createRequest(f.manifest(4096, patternBytes(9000))));
    EXPECT_EQ(std::move(atLimit).get().envelope.type, LocalMessageType::createTransferAck);
    auto over = f.send(f.createRequest(f.manifest(4097, patternBytes(9000))));
    EXPECT_EQ(failure<ResumableTransferError>(over), ResumableTransferError::invalidChunk());
    auto other = f.manifest(1024, patternBytes(9000));
    other.projectID = domain::ProjectID();
    auto foreign = f.send(f.createRequest(other));
    EXPECT_EQ(failure<ResumableTransferError>(foreign), ResumableTransferError::manifestMismatch());

    ServiceFixture plain(10000, false);
    auto big = plain.send(plain.createRequest(plain.manifest(8388608, patternBytes(100))));
    EXPECT_TRUE(big.succeeded()) << "without a descriptor the limit is 8 MiB";
    auto tooBig = plain.manifest(8388608, patternBytes(100));
    tooBig.files[0].chunkSize = 8388609;
    auto bigger = plain.send(plain.createRequest(tooBig));
    EXPECT_FALSE(bigger.succeeded());
}

// Sends three 1 MiB chunks, recreates the transfer as a returning phone would, then sends chunk 3
// after two refusals. Progress splits the 4 MiB now verified into 3 MiB resumed and 1 MiB sent
// this attempt, and it counts both refusals as retries. Throughput comes from the clock moving
// from 10 s to 12 s: 1048576 bytes over 2 s is 524288 bytes per second.
TEST(TransferHubService, ProgressCountsOnlyThisAttemptAndRetries) {
    ServiceFixture f;
    const std::uint32_t MiB = 1048576;
    // Rebuilt with no descriptor and no guide, so 1 MiB chunks fall under the 8 MiB bound instead
    // of the descriptor's 4096.
    f.service = std::make_unique<LocalTransferHubService>(f.executor, f.folder / "Package", f.project, std::nullopt,
                                                          std::nullopt, std::nullopt, std::nullopt,
                                                          [&f] { return f.clock; });
    const Bytes bytes = patternBytes(5 * MiB, 9);
    const auto m = f.manifest(MiB, bytes);
    auto chunk = [&](std::uint32_t i) { return Bytes(bytes.begin() + i * MiB, bytes.begin() + (i + 1) * MiB); };
    ASSERT_TRUE(f.send(f.createRequest(m)).succeeded());
    for (std::uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(f.send(f.chunkRequest(m, i, chunk(i))).succeeded());

    // The phone comes back: 3 MiB were received in the earlier attempt.
    f.clock = std::chrono::seconds(10);
    // Creating a transfer that already exists answers with its status, which keeps the 3 MiB
    // verified earlier.
    const auto resumed = statusOf(std::move(f.send(f.createRequest(m))).get());
    EXPECT_EQ(resumed.verifiedBytes, 3u * MiB);
    auto corrupt = chunk(3);
    // Flipping one bit makes the chunk's checksum no longer match the manifest.
    corrupt[0] ^= 1;
    auto rejected = f.send(f.chunkRequest(m, 3, corrupt));
    EXPECT_EQ(failure<ResumableTransferError>(rejected), ResumableTransferError::checksumMismatch());
    auto misplaced = f.chunkRequest(m, 3, chunk(3));
    // An offset of 5 does not equal sequence 3 times the chunk size, so the chunk is refused as
    // invalid.
    misplaced.envelope.offset = 5;
    auto refused = f.send(misplaced);
    EXPECT_EQ(failure<ResumableTransferError>(refused), ResumableTransferError::invalidChunk());
    f.clock = std::chrono::seconds(12);
    const auto status = statusOf(std::move(f.send(f.chunkRequest(m, 3, chunk(3)))).get());
    const auto p = std::move(f.run(f.service->progress(status))).get();
    EXPECT_EQ(p.resumedBytes, 3u * MiB);
    EXPECT_EQ(p.bytesSentThisAttempt, 1u * MiB);
    EXPECT_EQ(p.retryCount, 2);
    EXPECT_EQ(p.totalBytes, 5u * MiB);
    EXPECT_EQ(p.completedChunks, 4);
    EXPECT_EQ(p.totalChunks, 5);
    EXPECT_DOUBLE_EQ(p.throughputBytesPerSecond, MiB / 2.0);

    // verifyingProgress reports the verifying state with verifiedBytes equal to totalBytes,
    // whatever number of chunks has been received.
    const auto verifying = std::move(f.run(f.service->verifyingProgress(m.transferID))).get();
    EXPECT_EQ(verifying.state, capture::TransferState::verifying);
    EXPECT_EQ(verifying.verifiedBytes, verifying.totalBytes);

    // Abort answers with a transferStatus frame rather than an error, and that status's state is
    // aborted.
    auto abort = std::move(f.send(frameOf(LocalMessageType::abortTransfer, f.session, f.project, {}, m.transferID))).get();
    EXPECT_EQ(abort.envelope.type, LocalMessageType::transferStatus);
    EXPECT_EQ(statusOf(abort).state, capture::TransferState::aborted);
}

// Claims are checked against paths under Package/Assets/Capture. A missing path, the capture
// folder itself and any path that climbs out of it are invalid, and a status that is not committed
// counts as already imported. A claim stays in progress until it is released. Paths are compared
// after normalizing, so marking captureFolder/./A imported settles A.
TEST(TransferHubService, ClaimsACommittedPackageOnceUntilSettled) {
    ServiceFixture f;
    const auto captureFolder = f.folder / "Package" / "Assets" / "Capture";
    TransferStatus status;
    status.state = capture::TransferState::committed;
    using K = CommittedPackageImportClaim::Kind;
    auto claim = [&](std::optional<std::string> path, capture::TransferState state = capture::TransferState::committed) {
        status.state = state;
        status.finalPackagePath = std::move(path);
        return f.service->claimCommittedPackage(status);
    };
    EXPECT_EQ(claim((captureFolder / "A").string(), capture::TransferState::receiving).kind, K::alreadyImported);
    EXPECT_EQ(claim(std::nullopt).kind, K::invalid);
    EXPECT_EQ(claim(captureFolder.string()).kind, K::invalid);
    EXPECT_EQ(claim((captureFolder / "..").string() + "/Escape").kind, K::invalid);
    EXPECT_EQ(claim((captureFolder / "A" / ".." / "..").string()).kind, K::invalid);
    const auto first = claim((captureFolder / "A").string());
    EXPECT_EQ(first, CommittedPackageImportClaim::available(captureFolder / "A"));
    EXPECT_EQ(claim((captureFolder / "A").string()).kind, K::inProgress);
    f.service->releasePackageImport(first.packageURL);
    EXPECT_EQ(claim((captureFolder / "A").string()).kind, K::available);
    f.service->markPackageImported(captureFolder / "." / "A");
    EXPECT_EQ(claim((captureFolder / "A").string()).kind, K::alreadyImported);
}

// BusyWorkers holds both executor workers, so the range read stays queued while update moves a new
// guide in under the same file name. The queued read must yield the bytes of the guide it was
// asked of, or fail.
TEST(TransferHubService, ARangeAskedForBeforeANewGuideMovedInIsReadFromTheGuideItWasAskedOf) {
    ServiceFixture f;
    f.readGuide();
    // Every worker is busy, so the read waits for one.
    BusyWorkers workers(f.executor);
    // Shared so the completion handler can store the outcome after startDetached has returned.
    auto early = std::make_shared<std::optional<loop::Outcome<LocalFrame>>>();
    loop::startDetached(f.service->handle(f.guideRequest(0, 10000), ServiceFixture::phone),
                        [early](loop::Outcome<LocalFrame> o) { *early = std::move(o); });

    // Meanwhile a new guide is moved into place under the same name and served.
    const Bytes newer = patternBytes(10000, 9);
    dz::testing::writeBytes(f.folder / "guide.caf", newer);
    auto reference = f.reference;
    reference.sha256 = dz::testing::sha256Of(newer);
    f.service->update(std::nullopt, reference, f.folder / "guide.caf", std::nullopt);
    workers.release();
    // Turns the loop until the detached request has completed.
    ASSERT_TRUE(f.loop.runUntil([&] { return early->has_value(); }));
    EXPECT_EQ(std::move(**early).get().payload, f.guide) << "the old guide's bytes, or none";

    // The next range could belong to a download of the old guide: none until the phone has
    // read what is served now.
    auto unread = f.send(f.guideRequest(5000, 5000));
    EXPECT_EQ(failure<LocalTransferHubError>(unread), LocalTransferHubError(HubKind::guideUnavailable));
    f.readGuide();
    EXPECT_EQ(std::move(f.send(f.guideRequest(0, 10000))).get().payload, newer);

    // A guide that is withdrawn is no longer read, and one that was missing is read once there.
    f.service->update(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    auto withdrawn = f.send(f.guideRequest(0, 10));
    EXPECT_EQ(failure<LocalTransferHubError>(withdrawn), LocalTransferHubError(HubKind::guideUnavailable));
    // The file is removed before its reference is served again. Ranges then fail with the file
    // system's error until the file is written back, so the file is read at request time.
    std::filesystem::remove(f.folder / "guide.caf");
    f.service->update(std::nullopt, reference, f.folder / "guide.caf", std::nullopt);
    EXPECT_FALSE(f.send(f.guideRequest(0, 10)).succeeded()) << "no file, the file system's error";
    dz::testing::writeBytes(f.folder / "guide.caf", newer);
    EXPECT_EQ(std::move(f.send(f.guideRequest(0, 10))).get().payload, Bytes(newer.begin(), newer.begin() + 10));
}

// Each connection is judged by the guide it last read. A connection that read the first guide is
// refused once a second guide is served, even while another connection reads the second.
// forgetConnection drops what an ended connection read.
TEST(TransferHubService, WhatAConnectionReadDecidesItsGuideRangesAlone) {
    ServiceFixture f;
    constexpr std::uint64_t downloading = 1, reading = 2;
    // Whether a range goes to the connection; a refusal says the guide is not prepared.
    auto served = [&](std::uint64_t connection) {
        auto reply = f.send(f.guideRequest(0, 10), connection);
        if (reply.succeeded()) return true;
        EXPECT_EQ(failure<LocalTransferHubError>(reply), LocalTransferHubError(HubKind::guideUnavailable));
        return false;
    };
    EXPECT_FALSE(served(downloading)) << "nothing read yet";
    f.readGuide(downloading);
    EXPECT_TRUE(served(downloading));

    // Another guide is served, and another connection reads it.
    const Bytes newer = patternBytes(10000, 9);
    dz::testing::writeBytes(f.folder / "newer.caf", newer);
    auto reference = f.reference;
    reference.sha256 = dz::testing::sha256Of(newer);
    f.service->update(std::nullopt, reference, f.folder / "newer.caf", std::nullopt);
    f.readGuide(reading);
    EXPECT_FALSE(served(downloading)) << "its download may be of the first guide";
    EXPECT_EQ(std::move(f.send(f.guideRequest(0, 10), reading)).get().payload,
              Bytes(newer.begin(), newer.begin() + 10));

    // A descriptor that names no guide counts as having read none.
    capture::ProjectDescriptor plain;
    plain.projectID = f.project;
    plain.projectName = "Song";
    plain.producer = domain::ProducerVersion::current("Dozazediz.Zavazu", "0.1.0");
    // Serving a descriptor that names no guide, and letting the connection fetch it, clears that
    // connection's read, so its ranges are refused until it reads the guide manifest again.
    f.service->update(plain, reference, f.folder / "newer.caf", std::nullopt);
    ASSERT_TRUE(f.send(frameOf(LocalMessageType::getProjectDescriptor, f.session, f.project), reading).succeeded());
    EXPECT_FALSE(served(reading));

    // What an ended connection read is forgotten.
    f.readGuide(reading);
    EXPECT_TRUE(served(reading));
    f.service->forgetConnection(reading);
    EXPECT_FALSE(served(reading));
}
