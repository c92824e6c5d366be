/*
 * Drives PhonePairingViewModel on virtual loop time through PairingModelFixture. Each test calls
 * start, stop or updateGuide and plays the hub's side by calling the coordinator's callbacks for
 * pairing, progress, connection status and committed transfers. It then advances the loop so that
 * code renewals, retries and imports come due. Checks read the model's state, the issuer's
 * recorded calls, the keep-awake events and the files laid out under the package root. A start
 * needs the loop run until idle before a code is on show, and times follow the issuer's 600-second
 * code lifetime and the fixture's 15-second lead and 2-second retry delay.
 */
#include <gtest/gtest.h>

#include "Dozazediz/Stores/PhonePairingViewModel.h"
#include "DozazedizLocalHub/HubTestSupport.h"
#include "PairingFixtures.h"
#include "Platform/Crypto/Base64.h"
#include "Platform/Files/Files.h"
#include "Platform/Media/AudioFile.h"
#include "fixtures/CapturePackageFixtures.h"
#include "fixtures/MediaFixtures.h"

namespace fs = std::filesystem;
using namespace dz;
using namespace dz::presentation;
using namespace dz::stores;
using namespace dz::stores::testing;
using localhub::LocalHubError;
using localhub::LocalHubConnectionStatus;

namespace {

// Fixed identifiers, so that the golden descriptor text can spell out the exact raw values it
// expects.
constexpr const char* kProjectUUID = "5B1F0C2E-7A44-4E0B-9D7E-3C2B8F6A1D90";
constexpr const char* kAssetUUID = "0C9A6D1E-2B3F-4C5D-8E7F-901A2B3C4D5E";

// An audio-only guide take: half a second of a tone (another pitch gives another prepared
// file and digest).
fs::path writeGuide(const fs::path& path, double hertz = 440) { return dz::testing::writeTone(path, hertz, 24000); }

// A start request whose guide take is at guide.m4a; each digest the model reports for a
// prepared guide goes into `prepared`.
PhonePairingStartRequest guidedRequest(PairingModelFixture& f, std::vector<std::vector<std::uint8_t>>& prepared) {
    // Built from the fixture's default request, so it shares the fixture's project and package
    // root.
    auto request = f.request();
    // The guide sits outside the package; the tests read the model's prepared copy back from
    // Assets/Guide under the package root.
    request.guideURL = writeGuide(f.folder / "guide.m4a");
    // Captures `prepared` by reference and appends one digest for each report the model makes.
    f.model->setOnGuidePrepared([&prepared](const std::vector<std::uint8_t>& digest) { prepared.push_back(digest); });
    return request;
}

std::string fileText(const fs::path& path) { return files::readFile(path); }

// The answer a commit callback gives, once its task has finished.
struct CommitAnswer {
    // Shared so the completion handler started in commit() can fill it after commit() has returned
    // its copy. An empty optional means the hub has had no answer yet.
    std::shared_ptr<std::optional<bool>> value = std::make_shared<std::optional<bool>>();
};

// Plays the hub's side of a committed transfer by running the coordinator's onTransferCommitted
// callback as a detached task, so the test keeps going while the import runs on loop time.
// `hubWaiting` is passed to that callback, and cancelling it later reaches the import's token.
CommitAnswer commit(localhub::LocalCaptureHubCoordinator& hub, const fs::path& url,
                    loop::CancellationToken hubWaiting = {}) {
    CommitAnswer answer;
    loop::startDetached(hub.callbacks().onTransferCommitted(url, std::move(hubWaiting)),
                        [value = answer.value](loop::Outcome<bool> o) { *value = std::move(o).get(); });
    return answer;
}

// Every field gets a fixed value, so two receipts for the same take name compare equal when tests
// check receivedTake().
services::StudioCaptureReceipt receipt(const std::string& takeName) {
    services::StudioCaptureReceipt r;
    r.takeName = takeName;
    r.timingTitle = "Synchronized automatically";
    r.timingDetail = "Placed by the phone's clock.";
    r.warningCount = 0;
    r.guideHashMatched = true;
    return r;
}

// The phone commits a take that the store answers with `outcome` after `seconds`.
void commitTakeAnsweredWith(PairingModelFixture& f, double seconds, services::StudioCaptureImportOutcome outcome) {
    // Replaces any earlier package handler. This one ignores the package path and token and
    // answers after `seconds` of loop time, so with 0 the answer lands on the next runUntilIdle.
    f.model->setOnPackageReceived([&f, seconds, outcome](fs::path, loop::CancellationToken) {
        return importAfter(&f.loop, seconds, outcome);
    });
    // The returned answer is dropped; these tests look only at the model's state.
    commit(*f.hub, f.folder / "package");
}

// totalBytes is fixed at 1000, so a `verified` of 1000 is a complete transfer. The transfer ID
// decides whether progress belongs to the transfer already shown.
transport::TransferProgress progressOf(const domain::TransferID& id, std::uint64_t verified) {
    transport::TransferProgress p;
    p.transferID = id;
    p.state = capture::TransferState::receiving;
    p.verifiedBytes = verified;
    p.totalBytes = 1000;
    return p;
}

}  // namespace

TEST(PhonePairingViewModel, StartPreparesTheGuideWritesTheDescriptorConfiguresTheHubAndShowsACode) {
    PairingModelFixture f;
    const auto guide = writeGuide(f.folder / "guide.m4a");
    std::vector<std::vector<std::uint8_t>> prepared;
    f.model->setOnGuidePrepared([&](const std::vector<std::uint8_t>& digest) { prepared.push_back(digest); });
    auto request = f.request(domain::ProjectID(*crypto::Uuid::parse(kProjectUUID)));
    request.projectName = "Duet / Take";
    request.guideURL = guide;
    request.guideAssetID = domain::AssetID(*crypto::Uuid::parse(kAssetUUID));
    request.metronome = domain::MetronomeSettings(true, 96, 0.25);

    // Before the loop runs anything, the model already reports that it is starting, the requested
    // project and the waiting text.
    f.model->start(request);
    EXPECT_TRUE(f.model->isStarting());
    EXPECT_EQ(f.model->activeProjectID(), request.projectID);
    EXPECT_EQ(f.model->waitingStatus(), "Waiting for iPhone\u2026");
    f.loop.runUntilIdle();

    EXPECT_FALSE(f.model->isStarting());
    EXPECT_FALSE(f.model->errorMessage());
    ASSERT_TRUE(f.model->pairingDisplayState());
    EXPECT_EQ(f.model->waitingStatus(), "Waiting for iPhone\u2026");
    EXPECT_FALSE(f.model->pairingDisplayState()->hasCopiedPairingLink);
    EXPECT_EQ(f.model->qrImage()->width, 320);
    EXPECT_EQ(f.model->qrImage()->height, 320);
    // Exactly one code was minted, and it was for the requested project.
    EXPECT_EQ(f.issuer.calls, std::vector<domain::ProjectID>{request.projectID});

    // The prepared guide's digest, byte size and frame count are read from the file itself, so the
    // golden text does not depend on the exact output of the audio encoding.
    const fs::path caf = f.packageRoot() / "Assets/Guide/capture-guide.caf";
    const auto digest = dz::testing::sha256Of(files::readFileBytes(caf));
    EXPECT_EQ(prepared, std::vector<std::vector<std::uint8_t>>{digest});
    const auto frames = media::AudioFileReader::open(caf)->frameCount();
    // Compared byte for byte, so key order, the escaped slash in the project name, the requested
    // metronome and the fixed transfer capabilities and producer entries must all match.
    const std::string golden =
        std::string(R"({"schemaVersion":1,"projectID":{"rawValue":"5B1F0C2E-7A44-4E0B-9D7E-3C2B8F6A1D90"},)") +
        R"("projectName":"Duet \/ Take","guide":{"assetID":{"rawValue":"0C9A6D1E-2B3F-4C5D-8E7F-901A2B3C4D5E"},)" +
        R"("sha256":")" + crypto::base64Encode(digest) + R"(","byteLength":)" + std::to_string(fs::file_size(caf)) +
        R"(,"sampleRate":48000,"channelCount":1,"totalFrames":)" + std::to_string(frames) +
        R"(,"performanceStartFrame":0,"producer":{"schemaVersion":1,"component":"Dozazediz.GuidePreparation",)" +
        R"("version":"0.1.0"}},"metronome":{"isEnabled":true,"bpm":96,"volume":0.25},"metronomeLocked":false,)" +
        R"("transferCapabilities":{"preferredChunkPayload":4194304,"maximumChunkPayload":8388608,)" +
        R"("maximumInFlightChunks":4},"producer":{"schemaVersion":1,"component":"Dozazediz.Zavazu",)" +
        R"("version":"0.1.0"}})";
    EXPECT_EQ(fileText(f.packageRoot() / "Manifests/project-capture-descriptor.json"), golden);
    EXPECT_TRUE(fs::exists(f.packageRoot() / "transfers.sqlite")) << "the hub's transfer service opened its journal";
    EXPECT_TRUE(fs::is_directory(f.packageRoot() / "Diagnostics/Quarantine"));
}

TEST(PhonePairingViewModel, WithoutAPackageRootTheProjectsOwnPackageIsUsed) {
    PairingModelFixture f;
    auto request = f.request();
    // With no package root the model falls back to the project's folder under the application
    // support root, which PairingWorld points at its temporary folder.
    request.projectPackageRoot.reset();
    f.model->start(request);
    f.loop.runUntilIdle();
    ASSERT_TRUE(f.model->pairingDisplayState());
    const fs::path root = f.applicationSupport / "Dozazediz/Projects" / f.project.rawValue().string();
    const std::string descriptor = fileText(root / "Manifests/project-capture-descriptor.json");
    // Without a guide URL the descriptor has no guide key, and the metronome defaults to disabled
    // at 120 BPM with volume 0.5.
    EXPECT_EQ(descriptor.find("\"guide\""), std::string::npos) << "no guide, no guide reference";
    EXPECT_NE(descriptor.find(R"("metronome":{"isEnabled":false,"bpm":120,"volume":0.5},"metronomeLocked":false)"),
              std::string::npos);
}

TEST(PhonePairingViewModel, StartIsRefusedWhileStartingOrShowingACodeAndRunsAfterAStopOrAFailure) {
    PairingModelFixture f;
    const domain::ProjectID other;
    f.model->start(f.request());
    // Each accepted start or stop bumps the lifecycle generation: 1 after this start, 2 after the
    // stop, 3 after the failing start and 4 after the retry. Refused starts leave it alone.
    EXPECT_EQ(f.model->lifecycleGeneration(), 1u);
    f.model->start(f.request(other));  // while starting
    EXPECT_EQ(f.model->lifecycleGeneration(), 1u);
    EXPECT_EQ(f.model->activeProjectID(), f.project);
    f.loop.runUntilIdle();
    ASSERT_TRUE(f.model->pairingDisplayState());
    for (const auto& project : {f.project, other}) {  // with a code on show, for either project
        f.model->start(f.request(project));
        EXPECT_EQ(f.model->lifecycleGeneration(), 1u);
        EXPECT_FALSE(f.model->isStarting());
    }
    f.loop.runUntilIdle();
    // Only the first start reached the issuer.
    EXPECT_EQ(f.issuer.calls.size(), 1u);

    f.model->stop();
    EXPECT_EQ(f.model->lifecycleGeneration(), 2u);
    // The next code fails as the hub would when it cannot listen, and the failure's own text
    // becomes the error message.
    f.issuer.failure = LocalHubError::Kind::listenerUnavailable;
    f.model->start(f.request(other));
    EXPECT_EQ(f.model->lifecycleGeneration(), 3u);
    f.loop.runUntilIdle();
    EXPECT_EQ(f.model->errorMessage(), std::string(LocalHubError(LocalHubError::Kind::listenerUnavailable).what()));
    EXPECT_FALSE(f.model->pairingDisplayState());
    EXPECT_FALSE(f.model->isStarting());

    f.issuer.failure.reset();
    f.model->start(f.request(other));  // the retry button after a failure
    EXPECT_EQ(f.model->lifecycleGeneration(), 4u);
    EXPECT_FALSE(f.model->errorMessage()) << "a start clears the old failure at once";
    f.loop.runUntilIdle();
    ASSERT_TRUE(f.model->pairingDisplayState());
    EXPECT_EQ(f.model->presentation()->payload.projectID, other);
    EXPECT_EQ(f.issuer.calls, (std::vector<domain::ProjectID>{f.project, other, other}));
}

TEST(PhonePairingViewModel, ARenderingFailureShowsItsOwnText) {
    PairingModelFixture f;
    // The QR renderer throws PairingDisplayError, whose fixed message is shown in place of the
    // code. The start ends rather than staying in the starting state.
    f.renderFails = true;
    f.model->start(f.request());
    f.loop.runUntilIdle();
    EXPECT_EQ(f.model->errorMessage(), "Zavazu could not render the pairing QR code.");
    EXPECT_FALSE(f.model->pairingDisplayState());
    EXPECT_FALSE(f.model->isStarting());
}

TEST(PhonePairingViewModel, AStartThatCannotLayOutThePackageShowsTheFileSystemsText) {
    PairingModelFixture f;
    // A regular file where a folder is needed makes laying out the package fail before any code is
    // asked for.
    dz::testing::writeBytes(f.folder / "file", {1});
    auto request = f.request();
    request.projectPackageRoot = f.folder / "file" / "Package";
    f.model->start(request);
    f.loop.runUntilIdle();
    ASSERT_TRUE(f.model->errorMessage());
    // The file system's text is shown as it comes; the test checks only that it names the Package
    // folder.
    EXPECT_NE(f.model->errorMessage()->find("Package"), std::string::npos) << *f.model->errorMessage();
    EXPECT_TRUE(f.issuer.calls.empty());
}

TEST(PhonePairingViewModel, StopDuringGuidePreparationLeavesNothingBehindAndTheNextStartReportsTheFilesDigest) {
    PairingModelFixture f;
    std::vector<std::vector<std::uint8_t>> prepared;
    auto request = guidedRequest(f, prepared);
    f.model->start(request);
    // The start task runs up to the preparation on the executor.
    ASSERT_TRUE(f.loop.runUntil([&] { return fs::exists(f.packageRoot() / "Assets/Guide"); }));
    // Stopping here leaves the preparation running on the executor, and the model must drop its
    // result.
    f.model->stop();
    EXPECT_FALSE(f.model->isStarting());
    f.model->start(request);  // waits for the stopped start's preparation of the same folder
    f.model->stop();
    f.loop.runUntilIdle();

    // Neither stopped start may write the descriptor, open the hub's journal, report a digest or
    // ask for a code, even once their background work is done.
    EXPECT_FALSE(fs::exists(f.packageRoot() / "Manifests/project-capture-descriptor.json"));
    EXPECT_FALSE(fs::exists(f.packageRoot() / "transfers.sqlite")) << "the hub was not configured";
    EXPECT_FALSE(f.model->pairingDisplayState());
    EXPECT_FALSE(f.model->isStarting());
    EXPECT_FALSE(f.model->errorMessage());
    EXPECT_TRUE(prepared.empty());
    EXPECT_TRUE(f.issuer.calls.empty());

    // A third start, left to finish, reports exactly one digest: that of the file now on disk. The
    // descriptor carries the same digest base64-encoded.
    f.model->start(request);
    f.loop.runUntilIdle();
    ASSERT_TRUE(f.model->pairingDisplayState());
    const auto digest = dz::testing::sha256Of(files::readFileBytes(f.packageRoot() / "Assets/Guide/capture-guide.caf"));
    EXPECT_EQ(prepared, std::vector<std::vector<std::uint8_t>>{digest});
    EXPECT_NE(fileText(f.packageRoot() / "Manifests/project-capture-descriptor.json")
                  .find("\"sha256\":\"" + crypto::base64Encode(digest) + "\""),
              std::string::npos);
}

// Digest of the prepared copy inside the package, which is what the model should report and
// describe.
std::vector<std::uint8_t> preparedGuideDigest(const PairingModelFixture& f) {
    return dz::testing::sha256Of(files::readFileBytes(f.packageRoot() / "Assets/Guide/capture-guide.caf"));
}

TEST(PhonePairingViewModel, ANewGuideIsPreparedAndDescribedWhileTheCodeAndThePhoneStay) {
    PairingModelFixture f;
    std::vector<std::vector<std::uint8_t>> prepared;
    auto request = guidedRequest(f, prepared);
    // A fixed asset ID, so the first updateGuide call repeats exactly the guide being served.
    request.guideAssetID = domain::AssetID();
    f.model->start(request);
    f.loop.runUntilIdle();
    ASSERT_TRUE(f.model->pairingDisplayState());
    // A phone pairs, so the test can check that the update keeps it connected.
    f.hub->callbacks().onPairingChanged(f.phone());
    f.loop.runUntilIdle();
    const auto code = f.shownSession();
    const auto generation = f.model->lifecycleGeneration();

    f.model->updateGuide(request.guideURL, request.guideAssetID);  // the guide it serves
    f.loop.runUntilIdle();
    // With the same URL and asset, nothing is prepared again.
    EXPECT_EQ(prepared.size(), 1u);

    const domain::AssetID otherAsset;
    // A tone at another pitch gives another prepared file and digest, so a second report proves a
    // fresh preparation.
    f.model->updateGuide(writeGuide(f.folder / "other.m4a", 220), otherAsset);
    f.loop.runUntilIdle();
    ASSERT_EQ(prepared.size(), 2u);
    EXPECT_NE(prepared[1], prepared[0]);
    EXPECT_EQ(prepared[1], preparedGuideDigest(f));
    const auto descriptor = json::decodeText<capture::ProjectDescriptor>(
        fileText(f.packageRoot() / "Manifests/project-capture-descriptor.json"));
    ASSERT_TRUE(descriptor.guide);
    EXPECT_EQ(descriptor.guide->assetID, otherAsset);
    EXPECT_EQ(descriptor.guide->sha256, prepared[1]);
    // The guide changes under the running session with no new generation, code or issuer call, and
    // the phone stays connected.
    EXPECT_EQ(f.model->lifecycleGeneration(), generation);
    EXPECT_EQ(f.shownSession(), code);
    EXPECT_TRUE(f.model->connectedDevice());
    EXPECT_EQ(f.issuer.calls.size(), 1u) << "no new code";
}

TEST(PhonePairingViewModel, AChangedGuideIsWithdrawnFromThePairedPhoneAtOnce) {
    using capture::LocalMessageType;
    PairingWorld w;
    w.hub = listeningHub(w.loop, w.executor, w.clock);
    // Built on a hub that really listens, with no keep-awake or clipboard, so the hub's own
    // answers to a phone connection can be checked.
    w.model = std::make_unique<PhonePairingViewModel>(
        w.hub, PhonePairingViewModel::Services{w.loop, w.executor, w.clock, nullptr, nullptr}, std::nullopt, 15.0,
        2.0);
    PhonePairingStartRequest request;
    request.projectName = "Duet";
    request.projectPackageRoot = w.folder / "Package";
    request.guideURL = writeGuide(w.folder / "guide.m4a");
    w.model->start(request);
    // The hub's start runs on the executor, so the test waits for either outcome instead of
    // running until idle.
    ASSERT_TRUE(w.loop.runUntil([&] { return w.model->pairingDisplayState() || w.model->errorMessage(); }));
    ASSERT_TRUE(w.model->pairingDisplayState()) << w.model->errorMessage().value_or("");
    const capture::PairingPayload payload = w.model->presentation()->payload;
    auto phone = std::make_shared<localhub::testing::FakeConnection>(w.loop);
    // The connection is handed straight to the hub, and the hello frame carries the shown code's
    // payload, which pairs it.
    w.hub->handleConnection(phone);
    phone->deliverFrame(localhub::testing::helloFrame(payload));
    w.loop.runUntilIdle();
    ASSERT_TRUE(w.model->connectedDevice());
    // The hub answers these without waiting for anything.
    auto ask = [&](LocalMessageType type) {
        phone->deliverFrame(localhub::testing::frameOf(type, payload.sessionID, payload.projectID));
        return phone->sent.back();
    };
    EXPECT_EQ(ask(LocalMessageType::getGuideManifest).envelope.type, LocalMessageType::guideManifest);

    // Called without running the loop, so the next two requests arrive while the new guide is
    // still being prepared.
    w.model->updateGuide(writeGuide(w.folder / "other.m4a", 220), std::nullopt);
    // Before the new guide is prepared, nothing of the old one is offered.
    EXPECT_EQ(localhub::testing::errorOf(ask(LocalMessageType::getGuideManifest)).message,
              "The capture guide is not prepared yet.");
    EXPECT_EQ(localhub::testing::errorOf(ask(LocalMessageType::getProjectDescriptor)).message,
              "Local transfer is not ready for this project.");
    w.loop.runUntilIdle();
    // Once prepared, the served manifest names the digest of the new prepared file, and the
    // connection was never cancelled.
    const auto reply = ask(LocalMessageType::getGuideManifest);
    ASSERT_EQ(reply.envelope.type, LocalMessageType::guideManifest);
    const std::string_view text(reinterpret_cast<const char*>(reply.payload.data()), reply.payload.size());
    const auto served = json::decodeText<capture::CaptureGuideReference>(text);
    EXPECT_EQ(served.sha256,
              dz::testing::sha256Of(files::readFileBytes(w.folder / "Package/Assets/Guide/capture-guide.caf")));
    EXPECT_FALSE(phone->cancelled);
    w.model->stop();
}

TEST(PhonePairingViewModel, ANewGuideDuringAStartStartsAgainWithIt) {
    PairingModelFixture f;
    std::vector<std::vector<std::uint8_t>> prepared;
    auto request = guidedRequest(f, prepared);
    f.model->start(request);
    // The guide changes before the first start has finished, so that start is dropped for one with
    // the new guide.
    f.model->updateGuide(writeGuide(f.folder / "other.m4a", 220), std::nullopt);
    f.loop.runUntilIdle();
    ASSERT_TRUE(f.model->pairingDisplayState());
    ASSERT_EQ(prepared.size(), 1u) << "the old guide's digest is never reported";
    EXPECT_EQ(prepared[0], preparedGuideDigest(f));
    // Starting again with the new guide still mints only one code.
    EXPECT_EQ(f.issuer.calls.size(), 1u);
}

TEST(PhonePairingViewModel, ANewGuideThatCannotBePreparedEndsTheSessionAndSaysWhy) {
    PairingModelFixture f;
    auto request = f.request();
    request.guideURL = writeGuide(f.folder / "guide.m4a");
    f.model->start(request);
    f.loop.runUntilIdle();
    ASSERT_TRUE(f.model->pairingDisplayState());

    const fs::path silent = f.folder / "silent.mov";
    dz::testing::writeClip(silent, dz::testing::ClipSpec{});  // pictures only
    // Preparing the new guide fails, which ends the whole session: the project, the code and the
    // keep-awake all go. The error joins a fixed prefix to the preparation's own text.
    f.model->updateGuide(silent, std::nullopt);
    f.loop.runUntilIdle();
    EXPECT_FALSE(f.model->activeProjectID());
    EXPECT_FALSE(f.model->pairingDisplayState());
    EXPECT_EQ(f.model->errorMessage(), "The guide changed, but Zavazu could not prepare it for iPhone: The selected "
                                       "guide does not contain an audio track.");
    EXPECT_FALSE(f.model->isKeepingAwake());

    f.model->updateGuide(request.guideURL, std::nullopt);  // idle: nothing to bring up to date
    f.loop.runUntilIdle();
    EXPECT_FALSE(f.model->activeProjectID());
}

TEST(PhonePairingViewModel, StopWhileTheHubMintsACodeDropsTheCode) {
    PairingModelFixture f;
    // One second of loop time for the code, so stop() comes while it is still being minted.
    f.issuer.latency = std::chrono::seconds(1);
    f.model->start(f.request());
    f.loop.runUntilIdle();
    f.model->stop();
    // The code arrives after the stop and is neither rendered nor shown.
    f.advance(1);
    EXPECT_EQ(f.issuer.calls.size(), 1u);
    EXPECT_FALSE(f.model->pairingDisplayState());
    EXPECT_FALSE(f.model->isStarting());
    EXPECT_EQ(f.renders, 0);
}

TEST(PhonePairingViewModel, ACodeIsRenewedFifteenSecondsBeforeItExpires) {
    PairingModelFixture f;
    f.startAndShowCode();
    const auto first = f.shownSession();
    // Codes live 600 seconds and renew 15 before expiry, so the renewal falls at 585. At 584.9 the
    // first code is still shown; at 585.0 the issuer has been called again.
    f.advance(584.9);
    EXPECT_EQ(f.shownSession(), first);
    EXPECT_EQ(f.issuer.calls.size(), 1u);
    f.advance(0.1);
    EXPECT_EQ(f.issuer.calls.size(), 2u);
    EXPECT_NE(f.shownSession(), first);
    EXPECT_EQ(f.model->waitingStatus(), "Pairing code refreshed \u2014 waiting for iPhone\u2026");
    // The second code was minted at 585 and expires at 1185, so its own renewal falls at 1170,
    // another 585 on.
    f.advance(585);
    EXPECT_EQ(f.issuer.calls.size(), 3u) << "every new code is renewed in its turn";
}

TEST(PhonePairingViewModel, AFailedRenewalKeepsTheCodeAndRetriesEveryTwoSecondsUntilItWorks) {
    PairingModelFixture f;
    f.startAndShowCode();
    const auto first = f.shownSession();
    f.issuer.failure = LocalHubError::Kind::listenerUnavailable;
    // The renewal at 585 fails. The old code stays, and the status says retries are under way
    // without raising an error.
    f.advance(585);
    EXPECT_EQ(f.issuer.calls.size(), 2u);
    EXPECT_EQ(f.shownSession(), first);
    EXPECT_EQ(f.model->waitingStatus(), "Pairing refresh paused \u2014 retrying automatically\u2026");
    EXPECT_FALSE(f.model->errorMessage());
    // Retries come every 2 seconds: none by 586.9, one at 587.
    f.advance(1.9);
    EXPECT_EQ(f.issuer.calls.size(), 2u);
    f.advance(0.1);
    EXPECT_EQ(f.issuer.calls.size(), 3u);
    // From 587 to 617 there are 15 more tries, at 589, 591 and so on up to 617, giving 18 calls.
    f.advance(30);  // past the old code's expiry: it stays on show while the retries go on
    EXPECT_EQ(f.issuer.calls.size(), 18u);
    EXPECT_EQ(f.shownSession(), first);
    f.issuer.failure.reset();
    // The try at 619 succeeds, and the new code's renewal is due 585 seconds later, so no call
    // comes in the next 10 seconds.
    f.advance(2);
    EXPECT_EQ(f.issuer.calls.size(), 19u);
    EXPECT_NE(f.shownSession(), first);
    EXPECT_EQ(f.model->waitingStatus(), "Pairing code refreshed \u2014 waiting for iPhone\u2026");
    f.advance(10);
    EXPECT_EQ(f.issuer.calls.size(), 19u) << "no retry after a success";
}

TEST(PhonePairingViewModel, ALeadPastTheCodesLifetimeRenewsAtMostOnceASecond) {
    // A lead of 700 seconds exceeds the 600-second lifetime, so every code is already due, and
    // renewals are held to one a second. That gives one call at 0.5, two at 1.0 and twelve after
    // 10 more seconds.
    PairingModelFixture f(700, 2);
    f.startAndShowCode();
    EXPECT_EQ(f.issuer.calls.size(), 1u);
    f.advance(0.5);
    EXPECT_EQ(f.issuer.calls.size(), 1u);
    f.advance(0.5);
    EXPECT_EQ(f.issuer.calls.size(), 2u);
    f.advance(10);
    EXPECT_EQ(f.issuer.calls.size(), 12u);
}

TEST(PhonePairingViewModel, NegativeDelaysCountAsZero) {
    // Lead -5 and retry -1 are clamped to 0, so the renewal falls exactly at the 600-second
    // expiry.
    PairingModelFixture f(-5, -1);
    EXPECT_EQ(f.model->renewalLeadTime(), 0);
    EXPECT_EQ(f.model->refreshRetryDelay(), 0);
    f.startAndShowCode();
    f.advance(599.9);
    EXPECT_EQ(f.issuer.calls.size(), 1u);
    f.advance(0.1);
    EXPECT_EQ(f.issuer.calls.size(), 2u);
}

TEST(PhonePairingViewModel, ARenewalCarriesACopiedLinkAlongOnlyWhileTheClipboardStillHoldsIt) {
    PairingModelFixture f;
    f.startAndShowCode();
    // The clipboard refuses the write, and the copied flag stays false.
    f.pasteboard->writable = false;
    f.model->copyPairingLink();
    EXPECT_FALSE(f.model->pairingDisplayState()->hasCopiedPairingLink) << "a failed write changes nothing";

    f.pasteboard->writable = true;
    f.changes.clear();
    // Copying writes the code's link and raises exactly one change, for the display state.
    f.model->copyPairingLink();
    EXPECT_EQ(f.pasteboard->text, f.model->presentation()->payload.url());
    EXPECT_TRUE(f.model->pairingDisplayState()->hasCopiedPairingLink);
    EXPECT_EQ(f.changes, std::vector<Property>{Property::pairingDisplayState});

    // At 585 the renewal finds the old link still on the clipboard, replaces it with the new one,
    // keeps the flag and says so in the status.
    f.advance(585);
    EXPECT_EQ(f.pasteboard->text, f.model->presentation()->payload.url()) << "the clipboard holds the new link";
    EXPECT_EQ(f.model->waitingStatus(), "Pairing code and copied link refreshed \u2014 waiting for iPhone\u2026");
    EXPECT_TRUE(f.model->pairingDisplayState()->hasCopiedPairingLink);

    // The clipboard now holds other text, so the renewal at 1170 leaves it alone and clears the
    // flag.
    f.pasteboard->text = "shopping list";
    f.advance(585);
    EXPECT_EQ(f.pasteboard->text, "shopping list");
    EXPECT_EQ(f.model->waitingStatus(), "Pairing code refreshed \u2014 waiting for iPhone\u2026");
    EXPECT_FALSE(f.model->pairingDisplayState()->hasCopiedPairingLink);

    f.model->stop();
    f.model->copyPairingLink();  // nothing on show: nothing copied
    EXPECT_EQ(f.pasteboard->text, "shopping list");
}

TEST(PhonePairingViewModel, APhoneStopsTheRenewalsAndItsDepartureBringsAFreshCode) {
    PairingModelFixture f;
    f.startAndShowCode();
    f.hub->callbacks().onPairingChanged(std::nullopt);  // no phone was connected: nothing happens
    f.loop.runUntilIdle();
    EXPECT_FALSE(f.model->reconnectionMessage());
    EXPECT_EQ(f.issuer.calls.size(), 1u);

    // It is not taken as this session's device.
    f.hub->callbacks().onPairingChanged(f.phone(domain::ProjectID()));  // another project's phone
    f.loop.runUntilIdle();
    EXPECT_FALSE(f.model->connectedDevice());

    const auto phone = f.phone();
    const auto code = f.shownSession();
    f.hub->callbacks().onPairingChanged(phone);
    // Recovering is reported while the phone stays paired.
    f.hub->callbacks().onConnectionStatus(LocalHubConnectionStatus::recovering);
    f.loop.runUntilIdle();
    EXPECT_EQ(f.model->connectedDevice(), phone);
    EXPECT_TRUE(f.model->isConnectionRecovering());
    // With a phone connected there is no renewal, even 1200 seconds on, which is well past the
    // first code's 600-second life.
    f.advance(1200);
    EXPECT_EQ(f.issuer.calls.size(), 1u) << "no renewal while the phone is connected";
    EXPECT_EQ(f.shownSession(), code) << "the last code stays";

    // The phone leaving brings a fresh code at once, a reconnection message and a status saying
    // the code is fresh. Renewal resumes on that code 585 seconds later.
    f.hub->callbacks().onPairingChanged(std::nullopt);
    f.loop.runUntilIdle();
    EXPECT_FALSE(f.model->connectedDevice());
    EXPECT_FALSE(f.model->isConnectionRecovering());
    EXPECT_EQ(f.model->reconnectionMessage(),
              "Connection ended. A fresh one-time code is ready; scan it to resume the saved transfer.");
    EXPECT_EQ(f.issuer.calls.size(), 2u);
    EXPECT_NE(f.shownSession(), code);
    EXPECT_EQ(f.model->waitingStatus(), "Fresh pairing code ready \u2014 waiting for iPhone\u2026");
    f.advance(585);
    EXPECT_EQ(f.issuer.calls.size(), 3u) << "renewals resume with the fresh code";

    f.hub->callbacks().onPairingChanged(f.phone());  // the phone comes back
    f.loop.runUntilIdle();
    EXPECT_FALSE(f.model->reconnectionMessage());
}

TEST(PhonePairingViewModel, ANewConnectionStartsWithoutWhatTheLastOneMovedAndReceived) {
    PairingModelFixture f;
    f.startAndShowCode();
    const auto first = f.phone();
    f.hub->callbacks().onPairingChanged(first);
    f.loop.runUntilIdle();
    const domain::TransferID transfer;
    f.hub->callbacks().onTransferProgress(progressOf(transfer, 1000));
    f.loop.runUntilIdle();
    commitTakeAnsweredWith(f, 0, services::StudioCaptureImportOutcome::received(receipt("Take 2")));
    f.loop.runUntilIdle();
    ASSERT_TRUE(f.model->receivedTake());

    // The same connection reported again keeps what it reported.
    f.hub->callbacks().onPairingChanged(first);
    f.loop.runUntilIdle();
    EXPECT_TRUE(f.model->receivedTake());
    EXPECT_TRUE(f.model->transferProgress());

    // A failed take, the phone leaves, and a take is being added when it comes back.
    commitTakeAnsweredWith(f, 0, services::StudioCaptureImportOutcome::failed("The take's video could not be read."));
    f.loop.runUntilIdle();
    ASSERT_TRUE(f.model->importErrorMessage());
    f.hub->callbacks().onPairingChanged(std::nullopt);
    f.loop.runUntilIdle();
    // This import takes 5 seconds, so it is still running when the phone returns.
    commitTakeAnsweredWith(f, 5, services::StudioCaptureImportOutcome::received(receipt("Take 3")));
    ASSERT_TRUE(f.model->isImportingTake());
    // The returning phone names the fresh code's session, so it counts as a new connection.
    // Progress, receipt and import error are reset, but the running import is kept.
    f.hub->callbacks().onPairingChanged(f.phone());
    f.loop.runUntilIdle();
    EXPECT_TRUE(f.model->connectedDevice());
    EXPECT_FALSE(f.model->transferProgress());
    EXPECT_FALSE(f.model->receivedTake());
    EXPECT_FALSE(f.model->importErrorMessage());
    EXPECT_TRUE(f.model->isImportingTake()) << "the take being added is still on its way";

    // The transfer the phone resumes reports itself again; the take being added arrives.
    f.hub->callbacks().onTransferProgress(progressOf(transfer, 10));
    f.advance(5);
    EXPECT_EQ(f.model->transferProgress()->verifiedBytes, 10u);
    EXPECT_EQ(f.model->receivedTake(), receipt("Take 3"));
}

TEST(PhonePairingViewModel, AFreshCodeThatFailsWithNoCodeOnShowSaysSoAndIsNotRetried) {
    PairingModelFixture f;
    // The first code takes a second and the phone arrives first, so that code is dropped when it
    // lands.
    f.issuer.latency = std::chrono::seconds(1);
    f.model->start(f.request());
    f.loop.runUntilIdle();
    f.hub->callbacks().onPairingChanged(f.phone());  // the phone is there before the first code
    f.loop.runUntilIdle();
    f.advance(1);
    EXPECT_FALSE(f.model->pairingDisplayState()) << "a code that comes after the phone is not shown";
    EXPECT_FALSE(f.model->isStarting());

    f.issuer.latency = loop::Duration::zero();
    f.issuer.failure = LocalHubError::Kind::listenerUnavailable;
    // The phone leaving asks for a fresh code with nothing on show. Its failure becomes the error
    // under a fixed prefix and is never retried, so 60 seconds later there are still two calls.
    f.hub->callbacks().onPairingChanged(std::nullopt);
    f.loop.runUntilIdle();
    EXPECT_EQ(f.model->errorMessage(), "Could not create a fresh pairing code: " +
                                           std::string(LocalHubError(LocalHubError::Kind::listenerUnavailable).what()));
    EXPECT_FALSE(f.model->pairingDisplayState());
    f.advance(60);
    EXPECT_EQ(f.issuer.calls.size(), 2u);
}

TEST(PhonePairingViewModel, ProgressOfANewTransferClearsTheLastOutcomeAndConnectionReportsSetRecovery) {
    PairingModelFixture f;
    f.hub->callbacks().onTransferProgress(progressOf(domain::TransferID(), 1));  // idle: ignored
    f.loop.runUntilIdle();
    EXPECT_FALSE(f.model->transferProgress());

    f.startAndShowCode();
    const domain::TransferID first;
    f.hub->callbacks().onTransferProgress(progressOf(first, 500));
    f.loop.runUntilIdle();
    commitTakeAnsweredWith(f, 0, services::StudioCaptureImportOutcome::received(receipt("Take 2")));
    f.loop.runUntilIdle();
    ASSERT_TRUE(f.model->receivedTake());
    // Progress for the transfer already shown keeps the receipt, while a new transfer ID clears
    // it.
    f.hub->callbacks().onTransferProgress(progressOf(first, 1000));
    f.loop.runUntilIdle();
    EXPECT_TRUE(f.model->receivedTake()) << "more of the same transfer keeps the receipt";
    EXPECT_EQ(f.model->transferProgress()->verifiedBytes, 1000u);
    f.hub->callbacks().onTransferProgress(progressOf(domain::TransferID(), 10));
    f.loop.runUntilIdle();
    EXPECT_FALSE(f.model->receivedTake());
    EXPECT_EQ(f.model->transferProgress()->verifiedBytes, 10u);

    // Only recovering sets the flag; connected and ended both clear it.
    const std::pair<LocalHubConnectionStatus, bool> statuses[] = {
        {LocalHubConnectionStatus::recovering, true},
        {LocalHubConnectionStatus::connected, false},
        {LocalHubConnectionStatus::recovering, true},
        {LocalHubConnectionStatus::ended, false},
    };
    for (const auto& [status, recovering] : statuses) {
        f.hub->callbacks().onConnectionStatus(status);
        f.loop.runUntilIdle();
        EXPECT_EQ(f.model->isConnectionRecovering(), recovering);
    }
}

TEST(PhonePairingViewModel, ACommittedTakeIsImportedByTheOwnerAndTheHubHearsOnlyYesOrNo) {
    PairingModelFixture f;
    // A commit with no session started makes the hub hear no, and no import begins.
    auto idle = commit(*f.hub, f.folder / "early");
    f.loop.runUntilIdle();
    EXPECT_EQ(*idle.value, false) << "no session: no";
    EXPECT_FALSE(f.model->isImportingTake());

    f.startAndShowCode();
    std::vector<fs::path> imported;
    f.model->setOnPackageReceived([&](fs::path url, loop::CancellationToken) {
        imported.push_back(url);
        return importAfter(&f.loop, 3, services::StudioCaptureImportOutcome::received(receipt("Take 2")));
    });
    // The import takes 3 seconds, and the model marks it as running, with its start time, at once.
    auto added = commit(*f.hub, f.folder / "package");
    EXPECT_TRUE(f.model->isImportingTake());
    EXPECT_EQ(f.model->importStartedAt(), f.clock());
    f.advance(2.9);
    // At 2.9 seconds the hub still has no answer. At 3.0 it hears yes and the receipt shows.
    EXPECT_FALSE(added.value->has_value());
    f.advance(0.1);
    EXPECT_EQ(*added.value, true);
    EXPECT_EQ(imported, std::vector<fs::path>{f.folder / "package"});
    EXPECT_EQ(f.model->receivedTake(), receipt("Take 2"));
    EXPECT_FALSE(f.model->isImportingTake());
    EXPECT_FALSE(f.model->importStartedAt());

    f.model->setOnPackageReceived([&](fs::path, loop::CancellationToken) {
        return importAfter(&f.loop, 0, services::StudioCaptureImportOutcome::failed("The take's video could not be read."));
    });
    // A failed outcome answers no, shows its text and clears the earlier receipt.
    auto failed = commit(*f.hub, f.folder / "package");
    f.loop.runUntilIdle();
    EXPECT_EQ(*failed.value, false);
    EXPECT_EQ(f.model->importErrorMessage(), "The take's video could not be read.");
    EXPECT_FALSE(f.model->receivedTake());

    // With no handler the hub hears no, and the model shows its own message.
    f.model->setOnPackageReceived(nullptr);
    auto unhandled = commit(*f.hub, f.folder / "package");
    f.loop.runUntilIdle();
    EXPECT_EQ(*unhandled.value, false);
    EXPECT_EQ(f.model->importErrorMessage(), "The take reached this Mac, but Zavazu could not start the import.");
}

// A take refused when the phone sent it and added later from its package (a recovery) is
// in the project: the banner tells it as received. Takes from other packages leave the
// refusal standing.
TEST(PhonePairingViewModel, ARefusedTakeAddedLaterFromItsPackageIsToldAsReceived) {
    PairingModelFixture f;
    f.startAndShowCode();
    // The import refuses the take with this text.
    const std::string refusal = "Could not receive that take: Dozazediz accepts up to 8 takes.";
    f.model->setOnPackageReceived([&](fs::path, loop::CancellationToken) {
        return importAfter(&f.loop, 0, services::StudioCaptureImportOutcome::failed(refusal));
    });
    auto refused = commit(*f.hub, f.folder / "package");
    f.loop.runUntilIdle();
    ASSERT_EQ(f.model->importErrorMessage(), refusal);

    const auto from = [](const std::string& name, const fs::path& package) {
        services::StudioCaptureReceipt r = receipt(name);
        r.packageURL = package;
        return r;
    };
    // An empty list and a take from another package leave the refusal standing.
    f.model->takesAddedToProject({});
    f.model->takesAddedToProject({from("Take 5", f.folder / "other package")});
    EXPECT_EQ(f.model->importErrorMessage(), refusal);
    EXPECT_FALSE(f.model->receivedTake());

    // A take whose package URL matches the refused commit's path replaces the refusal with its
    // receipt, both in the model and in the capture status.
    const auto recovered = from("Take 7", f.folder / "package");
    f.model->takesAddedToProject({from("Take 5", f.folder / "other package"), recovered});
    EXPECT_FALSE(f.model->importErrorMessage());
    EXPECT_EQ(f.model->receivedTake(), recovered);
    EXPECT_EQ(f.model->captureStatus().receivedTake, recovered);
}

TEST(PhonePairingViewModel, AnImportThatEndsAfterAStopOrAfterTheHubGaveUpAnswersNoAndShowsNothing) {
    PairingModelFixture f;
    f.startAndShowCode();
    std::vector<loop::CancellationToken> handed;
    // Each import is handed a cancellation token, which is kept here to check later.
    f.model->setOnPackageReceived([&](fs::path, loop::CancellationToken token) {
        handed.push_back(token);
        return importAfter(&f.loop, 5, services::StudioCaptureImportOutcome::received(receipt("Take 2")));
    });
    loop::CancellationToken hubWaiting;
    auto abandoned = commit(*f.hub, f.folder / "package", hubWaiting);
    f.advance(1);
    // The hub stops waiting one second in, and the import's token is cancelled at once.
    hubWaiting.cancel();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_TRUE(handed[0].isCancelled()) << "the import hears that the hub gave up";
    // The 5-second import finishes anyway, but the hub hears no and nothing is shown.
    f.advance(5);
    EXPECT_EQ(*abandoned.value, false);
    EXPECT_FALSE(f.model->receivedTake());
    EXPECT_FALSE(f.model->isImportingTake());

    auto stopped = commit(*f.hub, f.folder / "package");
    f.advance(1);
    // The session stops one second into the next import and restarts straight away.
    f.model->stop();
    f.model->start(f.request());  // a new session does not take the old import's result
    f.advance(5);
    EXPECT_EQ(*stopped.value, false);
    EXPECT_FALSE(f.model->receivedTake());
    EXPECT_FALSE(f.model->isImportingTake());
    EXPECT_FALSE(f.model->importStartedAt());
}

TEST(PhonePairingViewModel, CaptureStatusIsWorthShowingOnlyWithMoreThanACode) {
    PairingModelFixture f;
    EXPECT_FALSE(f.model->showsCaptureStatus());
    f.startAndShowCode();
    EXPECT_FALSE(f.model->showsCaptureStatus()) << "a code alone";
    // No package handler is set, so this commit ends in an import error.
    auto unhandled = commit(*f.hub, f.folder / "package");
    f.loop.runUntilIdle();
    ASSERT_TRUE(f.model->importErrorMessage());
    EXPECT_TRUE(f.model->showsCaptureStatus()) << "nothing but an import error";
    const CaptureStatus status = f.model->captureStatus();
    EXPECT_EQ(status.importErrorMessage, f.model->importErrorMessage());
    EXPECT_FALSE(status.hasConnectedDevice);
    // A stop clears the error along with the rest.
    f.model->stop();
    EXPECT_FALSE(f.model->showsCaptureStatus());
}

TEST(PhonePairingViewModel, StopClearsEverythingStopsTheHubAndLetsTheMachineSleep) {
    PairingModelFixture f;
    // The reason text the model hands to keep-awake, compared whole.
    const std::string begin = "begin: Keep the local Rivazezir ezariva session available";
    EXPECT_EQ(f.keepAwake->events, std::vector<std::string>{begin}) << "kept awake from creation";
    EXPECT_TRUE(f.model->isKeepingAwake());
    f.startAndShowCode();
    f.hub->callbacks().onPairingChanged(f.phone());
    f.hub->callbacks().onTransferProgress(progressOf(domain::TransferID(), 5));
    f.loop.runUntilIdle();
    EXPECT_EQ(f.keepAwake->events.size(), 1u) << "a start while awake begins nothing more";

    f.model->stop();
    EXPECT_EQ(f.keepAwake->events, (std::vector<std::string>{begin, "end"}));
    EXPECT_TRUE(f.keepAwake->active.empty());
    EXPECT_FALSE(f.model->isKeepingAwake());
    EXPECT_FALSE(f.model->pairingDisplayState());
    EXPECT_FALSE(f.model->connectedDevice());
    EXPECT_FALSE(f.model->transferProgress());
    EXPECT_FALSE(f.model->activeProjectID());
    // The stop reaches the hub, and its listener is stopped.
    EXPECT_EQ(f.hub->listener().state(), localhub::LocalHubListenerState::stopped);
    // A second stop ends nothing more.
    f.model->stop();
    EXPECT_EQ(f.keepAwake->events.size(), 2u);

    // A new start begins keeping awake again at once, before the loop runs.
    f.model->start(f.request());
    EXPECT_EQ(f.keepAwake->events, (std::vector<std::string>{begin, "end", begin}));
    f.loop.runUntilIdle();
    // After 1200 seconds of renewals, a stop still leaves no keep-awake token active.
    f.advance(1200);
    f.model->stop();
    EXPECT_TRUE(f.keepAwake->active.empty());

    f.hub->callbacks().onPairingChanged(f.phone());  // idle: reports are ignored
    f.hub->callbacks().onConnectionStatus(LocalHubConnectionStatus::recovering);
    f.loop.runUntilIdle();
    EXPECT_FALSE(f.model->connectedDevice());
    EXPECT_FALSE(f.model->isConnectionRecovering());
}

TEST(PhonePairingViewModel, ALateReportAfterTheModelIsGoneIsIgnored) {
    PairingModelFixture f;
    f.startAndShowCode();
    // The callbacks are copied out before the model goes, so they can still be called after it is
    // destroyed.
    auto callbacks = f.hub->callbacks();
    f.model.reset();
    callbacks.onPairingChanged(std::nullopt);
    callbacks.onTransferProgress(progressOf(domain::TransferID(), 1));
    // With the model gone, the hub answers no to a commit.
    auto answer = commit(*f.hub, f.folder / "package");
    f.loop.runUntilIdle();
    EXPECT_EQ(*answer.value, false);
    // Past two renewal times, nothing more is minted.
    f.advance(1200);
    EXPECT_EQ(f.issuer.calls.size(), 1u) << "the renewal went with the model";
}
