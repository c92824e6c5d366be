/*
 * Drives the resumable uploader against a real in-process receiver through a scripted transport
 * that can delay sends, throw before or after a call, rewrite replies and record every call. Each
 * test builds a manifest from the receiver fixture and runs the upload on a headless loop. It then
 * checks the returned status or error, the progress reports and the ordered log of starts and
 * reports. The script is shared by pointer between the fixture and every transport copy, so a test
 * can change its hooks between runs. The receiver keeps its stored state across runs in one
 * fixture. Some tests call the single-chunk step or the pending, merge and verified-bytes helpers
 * directly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "DozazedizLocalTransport/InProcessTransport.h"
#include "DozazedizLocalTransport/UploadSteps.h"
#include "Platform/Loop/HeadlessLoop.h"
#include "ReceiverFixture.h"

using namespace std::chrono_literals;
using namespace dz::transport;
using namespace dz::transport::testing;
using dz::loop::CancellationToken;
using dz::loop::Duration;
using dz::loop::HeadlessLoop;
using dz::loop::Outcome;
using dz::loop::Task;
using dz::testing::patternBytes;
using UE = TransferUploadError;

namespace {

// A transport around the real receiver that logs, delays and fails as a test asks.
struct Script {
    // Set by the fixture; the scripted upload reads its time for each attempt and waits on it when
    // a delay is set.
    HeadlessLoop* loop = nullptr;
    // The real receiver transport; every scripted call ends by forwarding to it, so the receiver
    // changes state just as it would without the script.
    TransferUploadTransport inner;
    std::vector<std::string> log;
    // Loop-time wait before each upload is forwarded; zero skips the wait.
    Duration uploadDelay{0};
    // Runs after the delay and before forwarding, so a throw means the receiver never stores that
    // chunk.
    std::function<void(const TransferUploadChunk&)> beforeUpload;  // may throw
    // Rewrites only the reply the uploader sees; by then the receiver has already stored the
    // chunk.
    std::function<void(TransferStatus&)> alterUploadReply;
    // Rewrites query results the same way, letting a test make the receiver look further behind
    // than it is.
    std::function<void(TransferStatus&)> alterQuery;
    // Throws before forwarding, so the receiver is left uncommitted.
    std::function<void()> beforeCommit;                             // may throw
    std::function<void(TransferStatus&)> alterCommitReply;
    // The receiver does commit; only the first commit throws afterwards, and later commits pass
    // through.
    bool failAfterFirstCommit = false;                              // the reply is lost
    // Counted on entry, so calls that go on to throw are counted too.
    int uploads = 0, queries = 0, commits = 0;
    std::vector<std::string> calls;                                 // queries and commits in order
    // Taken on entry, before any delay, so each time is when that attempt began.
    std::vector<std::pair<std::uint32_t, Duration>> attempts;       // sequence and loop time
};

// Logs and counts the attempt, waits the scripted delay, runs the throwing hook, forwards the
// chunk and lets the test rewrite the reply; the start line is written before the delay, so it
// marks when the send began, not when it ended.
Task<TransferStatus> scriptedUpload(std::shared_ptr<Script> s, TransferUploadChunk chunk, CancellationToken token) {
    ++s->uploads;
    s->log.push_back("start " + std::to_string(chunk.sequence));
    s->attempts.emplace_back(chunk.sequence, s->loop->now());
    if (s->uploadDelay > Duration(0)) co_await dz::loop::delay(*s->loop, s->uploadDelay);
    if (s->beforeUpload) s->beforeUpload(chunk);
    TransferStatus reply = co_await s->inner.upload(std::move(chunk), token);
    if (s->alterUploadReply) s->alterUploadReply(reply);
    co_return reply;
}

// Forwards a status query and lets the test rewrite the result without touching the receiver.
Task<TransferStatus> scriptedQuery(std::shared_ptr<Script> s, dz::domain::TransferID id, CancellationToken token) {
    ++s->queries;
    s->calls.push_back("query");
    TransferStatus status = co_await s->inner.query(id, token);
    if (s->alterQuery) s->alterQuery(status);
    co_return status;
}

// Forwards a commit between two hooks: one that stops the commit from reaching the receiver, and
// one that loses the reply after the receiver has committed.
Task<TransferStatus> scriptedCommit(std::shared_ptr<Script> s, dz::domain::TransferID id, CancellationToken token) {
    ++s->commits;
    s->calls.push_back("commit");
    if (s->beforeCommit) s->beforeCommit();
    TransferStatus status = co_await s->inner.commit(id, token);
    // commits has already been incremented, so this is true only on the first call; a retry
    // reaches alterCommitReply and returns normally.
    if (s->failAfterFirstCommit && s->commits == 1) throw std::runtime_error("connection lost");
    if (s->alterCommitReply) s->alterCommitReply(status);
    co_return status;
}

// Copies the inner transport and swaps its three operations for the scripted ones; each lambda
// holds the shared script, so hooks a test sets later still apply to a transport made earlier.
TransferUploadTransport scripted(std::shared_ptr<Script> s) {
    TransferUploadTransport t = s->inner;
    t.uploadOperation = [s](TransferUploadChunk c, CancellationToken k) { return scriptedUpload(s, std::move(c), k); };
    t.queryOperation = [s](dz::domain::TransferID id, CancellationToken k) { return scriptedQuery(s, id, k); };
    t.commitOperation = [s](dz::domain::TransferID id, CancellationToken k) { return scriptedCommit(s, id, k); };
    return t;
}

// Adds a loop, the script, the collected reports and a cancellation token to the receiver fixture;
// one fixture can run several uploads in a row against the same receiver.
struct UploaderFixture : ReceiverFixture {
    HeadlessLoop loop;
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::vector<TransferProgress> reports;
    CancellationToken cancellation;

    // The script's inner transport must come from this fixture's receiver before any upload runs.
    UploaderFixture() {
        script->loop = &loop;
        script->inner = inProcessTransport(*receiver);
    }

    // Starts the task detached, runs the loop until the completion callback has stored the
    // outcome, and returns that outcome; the shared optional keeps the storage alive for the
    // callback.
    template <class T>
    Outcome<T> run(Task<T> task) {
        auto outcome = std::make_shared<std::optional<Outcome<T>>>();
        dz::loop::startDetached(std::move(task), [outcome](Outcome<T> o) { *outcome = std::move(o); });
        EXPECT_TRUE(loop.runUntil([&] { return outcome->has_value(); }));
        return std::move(**outcome);
    }

    // Runs the full uploader through the scripted transport, by default with four chunks in flight
    // and three attempts per chunk; each progress report is kept and also logged as report, so
    // tests can see where reports fall among the start lines.
    Outcome<TransferStatus> upload(const TransferManifest& manifest, int inFlight = 4, int attempts = 3) {
        return run(ResumableTransferUploader::upload(
            loop, manifest, sources, scripted(script), inFlight, attempts,
            [this](const TransferProgress& p) {
                reports.push_back(p);
                script->log.push_back("report");
            },
            cancellation));
    }
};

// Calls get on the outcome and hands back the TransferUploadError it throws as an optional, so
// tests can compare it with an expected error or check that one came.
template <class T>
std::optional<UE> uploadError(Outcome<T>& outcome) {
    return dz::testing::thrownError<UE>([&] { std::move(outcome).get(); });
}

}  // namespace

TEST(TransferUploader, AFreshUploadReportsEveryStepAndCommits) {
    UploaderFixture f;
    // In 4-byte chunks the 10-byte file splits into 4, 4 and 2 and the 5-byte file into 4 and 1,
    // five chunks in all.
    const auto manifest = f.manifestFor({{TransferFileRole::captureVideo, patternBytes(10)},
                                         {TransferFileRole::captureManifest, patternBytes(5, 2)}},
                                        4);
    auto outcome = f.upload(manifest);
    const TransferStatus status = std::move(outcome).get();
    EXPECT_EQ(status.state, TransferState::committed);
    // The reports are the initial one, one per chunk, the status after sending, verifying and
    // committed.
    ASSERT_EQ(f.reports.size(), 5u + 4u) << "N chunks report N + 4 times";
    EXPECT_EQ(f.reports.front().verifiedBytes, 0u);
    EXPECT_EQ(f.reports.front().throughputBytesPerSecond, 0.0);
    EXPECT_EQ(f.reports.front().totalChunks, 5);
    EXPECT_EQ(f.reports[5].completedChunks, 5);
    // 15 is all 10 + 5 source bytes, every one sent in this run.
    EXPECT_EQ(f.reports[5].bytesSentThisAttempt, 15u);
    // Index 6 is the status after sending; index 7 is verifying, with every byte verified.
    EXPECT_EQ(f.reports[7].state, TransferState::verifying);
    EXPECT_EQ(f.reports[7].fractionCompleted(), 1.0);
    EXPECT_EQ(f.reports.back().state, TransferState::committed);
    // Each member file in the committed package must hold exactly the bytes of its source.
    for (const auto& file : manifest.files)
        EXPECT_EQ(dz::files::readFileBytes(memberFileURL(status.finalPackagePath->str(), file)), f.contents[file.fileID]);
}

TEST(TransferUploader, AnInterruptedUploadResumesWithTheMissingChunksOnly) {
    UploaderFixture f;
    // 40 bytes in 4-byte chunks give sequences 0 to 9.
    const auto manifest = f.manifestFor({{TransferFileRole::captureVideo, patternBytes(40)}}, 4);
    f.script->beforeUpload = [](const TransferUploadChunk& chunk) {
        if (chunk.sequence == 6) throw std::runtime_error("connection dropped");
    };
    // One chunk in flight sends in order, and one attempt allows no retry, so chunks 0 to 5 are
    // stored and the failure at 6 ends the upload.
    auto failed = f.upload(manifest, 1, 1);
    EXPECT_EQ(uploadError(failed), UE::retryExhausted(manifest.files[0].fileID, 6));
    const auto before = f.receiver->status(manifest.transferID);
    EXPECT_EQ(chunksOf(before, 0), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));

    // Clears the fault and the records but keeps the receiver, whose stored chunks are where the
    // next run resumes.
    f.script->beforeUpload = nullptr;
    f.script->log.clear();
    f.reports.clear();
    auto resumed = f.upload(manifest);
    EXPECT_EQ(std::move(resumed).get().state, TransferState::committed);
    std::vector<std::string> starts;
    for (const auto& line : f.script->log)
        if (line.starts_with("start")) starts.push_back(line);
    EXPECT_EQ(starts, (std::vector<std::string>{"start 6", "start 7", "start 8", "start 9"}));
    // 24 is six stored chunks of 4 bytes; 16 is the four chunks sent in this run.
    EXPECT_EQ(f.reports.front().resumedBytes, 24u);
    EXPECT_EQ(f.reports.back().bytesSentThisAttempt, 16u);

    // A committed transfer sends nothing and is not committed again.
    f.reports.clear();
    // A third run against the committed transfer must leave both counters unchanged and produce
    // only one report.
    const int uploads = f.script->uploads;
    const int commits = f.script->commits;
    auto again = f.upload(manifest);
    EXPECT_EQ(std::move(again).get().state, TransferState::committed);
    EXPECT_EQ(f.script->uploads, uploads);
    EXPECT_EQ(f.script->commits, commits);
    EXPECT_EQ(f.reports.size(), 1u);
}

TEST(TransferUploader, TheFifthChunkStartsAfterTheFirstAcknowledgementIsReported) {
    UploaderFixture f;
    const auto manifest = f.manifestFor({{TransferFileRole::captureVideo, patternBytes(40)}}, 4);
    // Every send takes a second of loop time, so four sends overlap and their acknowledgements
    // arrive together.
    f.script->uploadDelay = 1s;
    auto outcome = f.upload(manifest, 4, 3);
    EXPECT_EQ(std::move(outcome).get().state, TransferState::committed);

    const auto& log = f.script->log;
    auto at = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) - log.begin(); };
    // Reports come first, then four starts together, then each later start follows a report.
    EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.begin() + 5),
              (std::vector<std::string>{"start 0", "start 1", "start 2", "start 3"}));
    // Index 0 is the initial report and 1 to 4 the first window; the fifth start must wait for a
    // reported acknowledgement.
    EXPECT_EQ(log[5], "report");
    EXPECT_EQ(log[6], "start 4");
    // Holds for every later start, 4 to 9, so the window refills only after a report.
    for (int s = 4; s < 10; ++s) EXPECT_EQ(log[at("start " + std::to_string(s)) - 1], "report") << s;
    // Each send takes a second: the window refills as acknowledgements come in.
    for (const auto& [sequence, time] : f.script->attempts) EXPECT_EQ(time, Duration(1s) * (sequence / 4)) << sequence;
}

TEST(TransferUploader, FailedSendsPauseLongerEachTime) {
    UploaderFixture f;
    const auto manifest = f.manifestFor({{TransferFileRole::captureVideo, patternBytes(4)}}, 4);
    // The step is called directly, without the uploader's create, so the transfer is created on
    // the receiver first.
    f.receiver->create(manifest);
    int failures = 2;
    // The counter is captured by reference, so the hook fails the first two calls, and assigning
    // the counter again later rearms it.
    f.script->beforeUpload = [&](const TransferUploadChunk&) {
        if (failures-- > 0) throw std::runtime_error("timeout");
    };
    const auto transport = scripted(f.script);
    // A chunk holding the whole 4-byte file: sequence 0, offset 0, length 4.
    const upload::PendingChunk chunk{manifest.files[0].fileID, 0, 0, 4, f.sources[manifest.files[0].fileID]};
    auto outcome = f.run(upload::uploadChunk(f.loop, chunk, manifest, transport, 3, CancellationToken()));
    EXPECT_EQ(std::move(outcome).get().retries, 2);
    ASSERT_EQ(f.script->attempts.size(), 3u);
    // Attempts start at 0, 100 ms and 300 ms, so the pause grows from 100 ms to 200 ms.
    EXPECT_EQ(f.script->attempts[1].second, Duration(100ms));
    EXPECT_EQ(f.script->attempts[2].second, Duration(300ms));

    failures = 1;
    f.script->attempts.clear();
    // With one attempt allowed, the single failure exhausts it at once.
    auto once = f.run(upload::uploadChunk(f.loop, chunk, manifest, transport, 1, CancellationToken()));
    EXPECT_EQ(uploadError(once), UE::retryExhausted(chunk.fileID, 0));
    EXPECT_EQ(f.script->attempts.size(), 1u);
    EXPECT_EQ(f.loop.queuedCount(), 0u) << "no pause after the last attempt";
}

TEST(TransferUploader, OnlyAnInvalidStatusEndsTheAttemptsAtOnce) {
    UploaderFixture f;
    const auto manifest = f.manifestFor({{TransferFileRole::captureVideo, patternBytes(4)}}, 4);
    f.receiver->create(manifest);
    const auto transport = scripted(f.script);
    const upload::PendingChunk chunk{manifest.files[0].fileID, 0, 0, 4, f.sources[manifest.files[0].fileID]};
    // Each case sets one fault and the number of upload attempts, out of three, that it should
    // cost.
    struct Case {
        const char* what;
        std::function<void(const TransferUploadChunk&)> fail;
        std::function<void(TransferStatus&)> alter;
        std::size_t attempts;
    };
    // A duplicated chunk index in the reply fails the reply's check and ends the attempts at once,
    // like a thrown invalidStatus; commitNotAcknowledged from an upload is retried through all
    // three attempts.
    const std::vector<Case> cases = {
        {"thrown invalidStatus", [](const TransferUploadChunk&) { throw UE::invalidStatus("x"); }, nullptr, 1},
        {"reply out of order", nullptr,
         [](TransferStatus& s) { s.files[0].completedChunks = {0, 0}; }, 1},
        {"commitNotAcknowledged is retried", [](const TransferUploadChunk&) { throw UE::commitNotAcknowledged(); },
         nullptr, 3},
    };
    for (const auto& c : cases) {
        f.script->attempts.clear();
        f.script->beforeUpload = c.fail;
        f.script->alterUploadReply = c.alter;
        auto outcome = f.run(upload::uploadChunk(f.loop, chunk, manifest, transport, 3, CancellationToken()));
        EXPECT_THROW(std::move(outcome).get(), UE) << c.what;
        EXPECT_EQ(f.script->attempts.size(), c.attempts) << c.what;
    }
    // The same bad reply, run through the whole uploader, surfaces with kind invalidStatus and
    // this exact message.
    UploaderFixture g;
    const auto fresh = g.manifestFor({{TransferFileRole::captureVideo, patternBytes(8)}}, 4);
    g.script->alterUploadReply = [](TransferStatus& s) { s.files[0].completedChunks = {0, 0}; };
    auto outcome = g.upload(fresh);
    const auto error = uploadError(outcome);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), UE::Kind::invalidStatus);
    EXPECT_STREQ(error->what(), "Zavazu returned an invalid transfer status. Invalid transfer: status chunk bitmap");
}

TEST(TransferUploader, AShortenedSourceEndsTheUploadAfterTheOtherSendsFinish) {
    UploaderFixture f;
    // 22 bytes in 4-byte chunks give six chunks, the last one 2 bytes long.
    const auto manifest = f.manifestFor({{TransferFileRole::captureVideo, patternBytes(22)}}, 4);
    f.script->uploadDelay = 1s;
    const fs::path source = f.sources[manifest.files[0].fileID];
    // After the first sends started, the file loses its last bytes.
    f.loop.postAfter(500ms, [&] { fs::resize_file(source, 21); });
    // The truncation at 500 ms lands while the first four one-second sends are still running; the
    // error must wait until all of them finish, which the empty queue confirms.
    auto outcome = f.upload(manifest, 4, 3);
    EXPECT_EQ(uploadError(outcome), UE::sourceSizeMismatch(manifest.files[0].fileID));
    EXPECT_EQ(f.loop.queuedCount(), 0u) << "every send has finished";
}

TEST(TransferUploader, ChecksItsArgumentsBeforeCallingTheTransport) {
    UploaderFixture f;
    const auto manifest = f.manifestFor({{TransferFileRole::captureVideo, patternBytes(8)}}, 4);
    // Zero or five chunks in flight and zero attempts are all refused; one and four in flight pass
    // in the other tests.
    for (auto [inFlight, attempts] : {std::pair{0, 1}, std::pair{5, 1}, std::pair{1, 0}}) {
        auto outcome = f.upload(manifest, inFlight, attempts);
        EXPECT_EQ(uploadError(outcome), UE::invalidConcurrency());
    }
    const auto id = manifest.files[0].fileID;
    // One byte short of the manifest's 8.
    fs::resize_file(f.sources[id], 7);
    auto shortened = f.upload(manifest);
    EXPECT_EQ(uploadError(shortened), UE::sourceSizeMismatch(id));
    fs::remove(f.sources[id]);
    auto missing = f.upload(manifest);
    EXPECT_EQ(uploadError(missing), UE::missingSourceFile(id));
    // None of the refusals reached the transport, and the receiver never saw the transfer created.
    EXPECT_EQ(f.script->queries + f.script->uploads, 0);
    EXPECT_EQ(transferError([&] { f.receiver->status(manifest.transferID); }), ResumableTransferError::transferNotFound());
}

TEST(TransferUploader, CancellationEndsARetryPauseAtOnce) {
    UploaderFixture f;
    const auto manifest = f.manifestFor({{TransferFileRole::captureVideo, patternBytes(8)}}, 4);
    f.script->beforeUpload = [](const TransferUploadChunk&) { throw std::runtime_error("offline"); };
    // Every send fails; with two in flight, attempts run at 0 and 100 ms and the next pause would
    // end at 300 ms, so the cancel at 150 ms falls inside a pause.
    f.loop.postAfter(150ms, [&] { f.cancellation.cancel(); });
    auto outcome = f.upload(manifest, 2, 10);
    EXPECT_THROW(std::move(outcome).get(), dz::loop::CancellationError);
    // Time stops at the cancel and no timer is left queued, so the pause was ended rather than
    // waited out.
    EXPECT_EQ(f.loop.now(), Duration(150ms));
    EXPECT_EQ(f.loop.queuedCount(), 0u);
}

TEST(TransferUploader, ACommitWhoseReplyWasLostIsRecoveredOnce) {
    UploaderFixture f;
    const auto manifest = f.manifestFor({{TransferFileRole::captureVideo, patternBytes(8)}}, 4);
    // The receiver commits but the first reply is lost; the uploader commits once more and gets
    // the committed status.
    f.script->failAfterFirstCommit = true;
    auto outcome = f.upload(manifest);
    EXPECT_EQ(std::move(outcome).get().state, TransferState::committed);
    EXPECT_EQ(f.script->commits, 2);

    UploaderFixture g;
    const auto other = g.manifestFor({{TransferFileRole::captureVideo, patternBytes(8)}}, 4);
    // Here every commit throws before reaching the receiver; after the one extra try, the
    // runtime_error reaches the caller.
    g.script->beforeCommit = [] { throw std::runtime_error("connection lost"); };
    auto failed = g.upload(other);
    EXPECT_THROW(std::move(failed).get(), std::runtime_error);
    EXPECT_EQ(g.script->commits, 2) << "commit is tried once more, then the error stands";
}

TEST(TransferUploader, AFailedCommitIsRecoveredOnlyWhenTheReplyWasNotInvalid) {
    using Calls = std::vector<std::string>;
    // A recovery repeats a whole pass: the initial query, the query after sending, then the
    // commit.
    const Calls recovered = {"query", "query", "commit", "query", "query", "commit"};
    const Calls atOnce = {"query", "query", "commit"};
    struct Case {
        const char* what;
        std::function<void()> beforeCommit;
        std::function<void(TransferStatus&)> alterReply;
        UE::Kind error;
        Calls calls;  // after create
    };
    // Only a reply that is well formed but not committed is recovered; a thrown invalidStatus, or
    // a reply with a duplicated chunk index, stops after the first commit.
    const std::vector<Case> cases = {
        {"a reply that is still verifying", nullptr,
         [](TransferStatus& s) {
             s.state = TransferState::verifying;
             s.finalPackagePath.reset();
         },
         UE::Kind::commitNotAcknowledged, recovered},
        {"commit throws invalidStatus", [] { throw UE::invalidStatus("x"); }, nullptr, UE::Kind::invalidStatus, atOnce},
        {"a reply that fails its check", nullptr, [](TransferStatus& s) { s.files[0].completedChunks = {0, 0}; },
         UE::Kind::invalidStatus, atOnce},
    };
    for (const auto& c : cases) {
        UploaderFixture f;
        const auto manifest = f.manifestFor({{TransferFileRole::captureVideo, patternBytes(8)}}, 4);
        f.script->beforeCommit = c.beforeCommit;
        f.script->alterCommitReply = c.alterReply;
        auto outcome = f.upload(manifest);
        const auto error = uploadError(outcome);
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(error->kind(), c.error) << c.what;
        EXPECT_EQ(f.script->calls, c.calls) << c.what;
        EXPECT_EQ(f.script->uploads, 2) << c.what << ": the second pass has nothing to send";
    }
    // The second pass goes on from where the receiver stands without reporting it first:
    // two chunks, then the status after sending and the verifying one in each pass.
    UploaderFixture f;
    const auto manifest = f.manifestFor({{TransferFileRole::captureVideo, patternBytes(8)}}, 4);
    f.script->alterCommitReply = cases[0].alterReply;
    auto outcome = f.upload(manifest);
    EXPECT_EQ(uploadError(outcome), UE::commitNotAcknowledged());
    std::vector<TransferState> states;
    for (const auto& report : f.reports) states.push_back(report.state);
    using S = TransferState;
    // The first pass reports created, two chunks, the status after sending and verifying; the
    // second pass adds the receiver's real committed status after sending and verifying again, and
    // neither commit reply is reported.
    EXPECT_EQ(states, (std::vector<S>{S::created, S::receiving, S::receiving, S::receiving, S::verifying,
                                      S::committed, S::verifying}));
}

TEST(TransferUploader, MissingChunksAfterSendingMeanNoCommit) {
    UploaderFixture f;
    const auto manifest = f.manifestFor({{TransferFileRole::captureVideo, patternBytes(8)}}, 4);
    int queries = 0;
    // The first query is the starting status and passes through; the second, taken after sending,
    // is rewritten to show only chunk 0 and 4 verified bytes.
    f.script->alterQuery = [&](TransferStatus& s) {
        if (++queries == 2) {
            s.files[0].completedChunks = {0};
            s.verifiedBytes = 4;
        }
    };
    auto outcome = f.upload(manifest);
    // The uploader stops with incompleteTransfer and never commits.
    EXPECT_EQ(uploadError(outcome), UE::incompleteTransfer());
    EXPECT_EQ(f.script->commits, 0);
}

TEST(UploadSteps, PendingChunksMergeAndVerifiedBytes) {
    ReceiverFixture f;
    // A 10-byte file in 4-byte chunks (bytes 0-3, 4-7 and 8-9) plus an empty file; the status
    // marks chunk 1 of the first file as stored.
    const auto manifest = f.manifestFor({{TransferFileRole::captureVideo, patternBytes(10)},
                                         {TransferFileRole::checksums, Bytes{}}},
                                        4);
    const auto& file = manifest.files[0];
    TransferStatus status;
    status.transferID = manifest.transferID;
    status.files = {{file.fileID, {1}}, {manifest.files[1].fileID, {}}};
    const auto pending = upload::pendingChunks(manifest, f.sources, status);
    ASSERT_EQ(pending.size(), 2u) << "the empty file adds nothing";
    EXPECT_EQ(pending[0], (upload::PendingChunk{file.fileID, 0, 0, 4, f.sources[file.fileID]}));
    // Chunk 2 starts at byte 8 and holds the last 2 bytes.
    EXPECT_EQ(pending[1], (upload::PendingChunk{file.fileID, 2, 8, 2, f.sources[file.fileID]}));

    TransferStatus running = status;
    running.finalPackagePath = "/kept";
    TransferStatus reply;
    reply.transferID = manifest.transferID;
    reply.state = TransferState::receiving;
    reply.files = {{file.fileID, {2}}};
    // Merge unions the chunk sets, takes the state from the reply and keeps the running final
    // path, which the reply lacks; a file missing from the reply keeps its own chunks.
    const TransferStatus merged = upload::merge(running, reply, manifest);
    EXPECT_EQ(chunksOf(merged, 0), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_TRUE(chunksOf(merged, 1).empty());
    // 6 is chunk 1's 4 bytes plus chunk 2's 2 bytes.
    EXPECT_EQ(merged.verifiedBytes, 6u);
    EXPECT_EQ(merged.state, TransferState::receiving);
    EXPECT_EQ(merged.finalPackagePath, std::optional<std::string>("/kept"));

    // The file has chunks 0 to 2, so index 3 lies past its end.
    EXPECT_EQ(upload::verifiedBytes({{file.fileID, {3}}}, manifest), 0u) << "an index past the end counts nothing";
}
