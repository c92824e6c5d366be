/*
 * Tests the hand-off of a committed capture package to the application's importer, driven by a
 * headless loop whose time the tests advance by hand. The fake Application records each import
 * request and its cancellation token, then answers after a delay. HandOffFixture builds a request
 * and status pointing at a take under Package/Assets/Capture, starts a detached hand-off and
 * collects every frame sent back. The tests cover a busy package, a refused import, a timed-out
 * import, a missing importer and an invalid package location.
 */
#include <gtest/gtest.h>

#include "DozazedizLocalHub/CommittedTakeHandOff.h"
#include "HubTestSupport.h"

using namespace std::chrono_literals;
using namespace dz;
using namespace dz::localhub;
using namespace dz::localhub::testing;

namespace {

// The application's side: answers when the test says so.
struct Application {
    loop::MainLoop* loop = nullptr;
    std::vector<std::filesystem::path> asked;
    // With no duration, the importer waits 1000 s, so only the hand-off's own timer can end the
    // wait.
    std::optional<loop::Duration> answerAfter = 0s;  // none: never answers on its own
    bool answer = true;
    std::vector<loop::CancellationToken> tokens;

    // The answer is read before the delay, so changing app->answer later affects only imports that
    // start afterwards.
    static loop::Task<bool> import(Application* app, std::filesystem::path url, loop::CancellationToken token) {
        app->asked.push_back(url);
        // Tokens are kept so a test can check whether the hand-off cancelled an import it stopped
        // waiting for.
        app->tokens.push_back(token);
        const bool answer = app->answer;
        if (app->answerAfter) {
            co_await loop::delay(*app->loop, *app->answerAfter);
        } else {
            co_await loop::delay(*app->loop, 1000s);
        }
        co_return answer;
    }

    CommittedPackageImport callback() {
        // The lambda captures this, so the Application must outlive every import it starts. The
        // fixture owns both, which keeps this true.
        return [this](std::filesystem::path url, loop::CancellationToken token) { return import(this, url, token); };
    }
};

struct HandOffFixture {
    dz::testing::TemporaryFolder folder;
    loop::HeadlessLoop loop;
    loop::BackgroundExecutor executor{loop, 1};
    domain::ProjectID project;
    std::shared_ptr<LocalTransferHubService> service = std::make_shared<LocalTransferHubService>(
        executor, folder / "Package", project, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    Application app;
    std::vector<LocalFrame> sent;
    capture::TransferStatus status;
    LocalFrame response = frameOf(LocalMessageType::commitTransferAck, domain::SessionID(), project);
    LocalFrame request = frameOf(LocalMessageType::commitTransfer, domain::SessionID(), project);

    HandOffFixture() {
        app.loop = &loop;
        status.state = capture::TransferState::committed;
        // The take sits at Package/Assets/Capture/TAKE, and one test moves it one level up to get
        // a location the service rejects.
        status.finalPackagePath = (folder / "Package" / "Assets" / "Capture" / "TAKE").string();
    }

    // Starts one hand-off; it runs as the loop moves.
    void start(bool withCallback = true) {
        HandOffRequest handOff{request.envelope, response, status, service,
                               withCallback ? app.callback() : CommittedPackageImport{}};
        // The hand-off only runs as the loop advances. Its result is dropped, so tests observe it
        // only through the frames sent and the service's claim state.
        loop::startDetached(handOffCommittedTake(loop, std::move(handOff),
                                                 [this](const LocalFrame& f) { sent.push_back(f); }),
                            [](loop::Outcome<void>) {});
    }

    // A package that can be claimed is released at once, so probing its state does not itself
    // block a later hand-off.
    CommittedPackageImportClaim::Kind claimNow() {
        auto claim = service->claimCommittedPackage(status);
        if (claim.kind == CommittedPackageImportClaim::Kind::available) service->releasePackageImport(claim.packageURL);
        return claim.kind;
    }

    // Uses the most recent frame, so it must only be called after at least one frame was sent.
    std::string lastErrorText() { return errorOf(sent.back()).message; }
};

}  // namespace

TEST(CommittedTakeHandOff, AnAcceptedTakeGetsTheServiceReplyOnce) {
    HandOffFixture f;
    f.app.answerAfter = 30s;
    f.start();
    // At 29 s the importer is still waiting, so the first hand-off holds the package claim.
    f.loop.advance(29s);
    EXPECT_TRUE(f.sent.empty()) << "nothing before the application answered";
    // A second hand-off for the same package while the first is importing must get a retryable
    // busy error tied to its request's message ID.
    f.start();
    f.loop.runUntilIdle();
    ASSERT_EQ(f.sent.size(), 1u);
    const auto busy = errorOf(f.sent[0]);
    EXPECT_EQ(busy.message, "Zavazu is still adding the received take. Retry the saved take in a moment.");
    EXPECT_TRUE(busy.retryable);
    EXPECT_EQ(busy.relatedMessageID, f.request.envelope.messageID);
    f.loop.advance(1s);
    ASSERT_EQ(f.sent.size(), 2u);
    EXPECT_EQ(f.sent[1], f.response);
    // Once imported, a repeat request gets the acknowledgement again without asking the importer;
    // asked.size() stays 1.
    f.start();
    f.loop.runUntilIdle();
    EXPECT_EQ(f.sent.back(), f.response) << "already imported: the reply again, no second import";
    EXPECT_EQ(f.app.asked.size(), 1u);
}

TEST(CommittedTakeHandOff, ARefusedTakeStaysForARetry) {
    HandOffFixture f;
    f.app.answer = false;
    f.start();
    f.loop.runUntilIdle();
    EXPECT_EQ(f.lastErrorText(),
              "Zavazu could not add the received take to this project. The phone can retry the saved take.");
    EXPECT_TRUE(errorOf(f.sent.back()).retryable);
    // A refused import releases the claim, so the same package can be offered again.
    EXPECT_EQ(f.claimNow(), CommittedPackageImportClaim::Kind::available);
    f.app.answer = true;
    f.start();
    f.loop.runUntilIdle();
    EXPECT_EQ(f.sent.back(), f.response);
    EXPECT_EQ(f.app.asked.size(), 2u);
}

TEST(CommittedTakeHandOff, ALateAnswerIsStillRecorded) {
    for (bool lateAnswer : {true, false}) {
        HandOffFixture f;
        f.app.answer = lateAnswer;
        f.app.answerAfter = 100s;
        f.start();
        // Reaching the answer limit sends a timeout error, cancels the importer's token and
        // releases the claim, even though the import task is still waiting.
        f.loop.advance(kImportAnswerLimit);
        ASSERT_EQ(f.sent.size(), 1u);
        EXPECT_EQ(f.lastErrorText(), "Zavazu took too long to add the received take. The saved package was kept; "
                                     "retry it when Zavazu is ready.");
        EXPECT_TRUE(errorOf(f.sent.back()).retryable);
        EXPECT_TRUE(f.app.tokens.at(0).isCancelled());
        EXPECT_EQ(f.claimNow(), CommittedPackageImportClaim::Kind::available) << "released by the timer";
        f.loop.advance(10s);
        EXPECT_EQ(f.sent.size(), 1u) << "a late answer sends nothing";
        // A late true answer still marks the package as imported, while a late false answer leaves
        // it claimable.
        EXPECT_EQ(f.claimNow(), lateAnswer ? CommittedPackageImportClaim::Kind::alreadyImported
                                           : CommittedPackageImportClaim::Kind::available);
    }
}

TEST(CommittedTakeHandOff, WithoutAnImporterOrAtAStrangePlaceNothingIsImported) {
    HandOffFixture f;
    f.start(false);
    f.loop.runUntilIdle();
    EXPECT_EQ(f.lastErrorText(), "Zavazu is not ready to add the received take to this project. The phone can retry "
                                 "the saved take.");
    EXPECT_EQ(f.claimNow(), CommittedPackageImportClaim::Kind::available);
    // This path stops at the Capture folder itself rather than a take inside it.
    f.status.finalPackagePath = (f.folder / "Package" / "Assets" / "Capture").string();
    f.start();
    f.loop.runUntilIdle();
    EXPECT_EQ(f.lastErrorText(),
              "Zavazu received a package at an invalid location. The saved take was kept for a safe retry.");
    // An invalid location is not retryable, and the importer is never asked for either failure.
    EXPECT_FALSE(errorOf(f.sent.back()).retryable);
    EXPECT_TRUE(f.app.asked.empty());
}
