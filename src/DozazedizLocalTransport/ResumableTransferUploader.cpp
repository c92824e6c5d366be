/*
 * Drives the sending side of a resumable transfer as coroutines on a main loop. It announces the
 * manifest, asks what the receiver already holds, uploads only the missing chunks through a window
 * of at most maximumInFlight tasks, then commits. Each chunk task reads its bytes once and retries
 * with a growing pause, and each acknowledged chunk's status is merged into a running status that
 * is reported as progress. A reply that fails validation against the manifest stops everything at
 * once, while a failed commit gets one more pass of query, upload and commit.
 */
#include "DozazedizLocalTransport/ResumableTransferUploader.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <set>
#include <unordered_map>

#include "DozazedizLocalTransport/UploadSteps.h"
#include "Platform/Files/FileHandle.h"

namespace dz::transport {

namespace fs = std::filesystem;
using capture::TransferFile;
using capture::TransferManifest;
using capture::TransferState;
using capture::TransferStatus;

namespace {

// Rethrows the stored exception only to inspect its type; anything that is not a
// TransferUploadError of kind invalidStatus answers false.
bool isInvalidStatus(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TransferUploadError& e) {
        return e.kind() == TransferUploadError::Kind::invalidStatus;
    } catch (...) {
        return false;
    }
}

}  // namespace

TransferUploadError::TransferUploadError(Kind kind) : kind_(kind) {
    // Each kind gets a fixed message meant for the user.
    switch (kind) {
    case Kind::invalidStatus: message_ = "Zavazu returned an invalid transfer status. "; break;
    case Kind::missingSourceFile: message_ = "A source file for this transfer is no longer available."; break;
    case Kind::sourceSizeMismatch: message_ = "A source file changed after its transfer manifest was prepared."; break;
    case Kind::retryExhausted: message_ = "A transfer chunk could not be acknowledged after repeated attempts."; break;
    case Kind::invalidConcurrency: message_ = "The transfer concurrency limit is invalid."; break;
    case Kind::incompleteTransfer: message_ = "The receiver still reports missing chunks."; break;
    case Kind::commitNotAcknowledged: message_ = "The receiver did not commit the completed transfer."; break;
    }
}

namespace upload {

namespace {

// Up to the window's width of chunk tasks running at once on the loop. The one task that
// owns the window starts children and takes their outcomes in order of completion; it
// must take every outcome before it goes.
class ChunkWindow {
public:
    // The state lives in a shared_ptr because each child's completion callback holds its own
    // reference, so the callbacks never depend on the window object itself.
    explicit ChunkWindow(loop::MainLoop& loop) : state_(std::make_shared<State>(loop)) {}

    void start(loop::Task<UploadedChunk> child) {
        ++state_->running;
        // Each completion queues its outcome, success or failure, and wakes the owner only if it
        // is suspended in next(); exchange clears the waiter so it is resumed once.
        loop::startDetached(std::move(child), [state = state_](loop::Outcome<UploadedChunk> outcome) {
            state->finished.push_back(std::move(outcome));
            --state->running;
            if (auto waiter = std::exchange(state->waiter, {})) {
                // The owner carries on from the loop, not inside this child's last step.
                state->loop.post([waiter] { waiter.resume(); });
            }
        });
    }

    int running() const { return state_->running; }
    bool idle() const { return state_->running == 0 && state_->finished.empty(); }

    class [[nodiscard]] NextAwaiter {
    public:
        explicit NextAwaiter(ChunkWindow& window) : window_(window) {}
        // Outcomes already finished are taken without suspending; otherwise the handle is stored
        // for the next completion to resume. Only one waiter is kept, so only the owning task may
        // await next().
        bool await_ready() const noexcept { return !window_.state_->finished.empty(); }
        void await_suspend(std::coroutine_handle<> awaiting) noexcept { window_.state_->waiter = awaiting; }
        loop::Outcome<UploadedChunk> await_resume() {
            auto outcome = std::move(window_.state_->finished.front());
            window_.state_->finished.pop_front();
            return outcome;
        }

    private:
        ChunkWindow& window_;
    };

    // The next finished child; only while some child runs or has finished.
    NextAwaiter next() { return NextAwaiter(*this); }

private:
    // running counts started children not yet finished, finished holds outcomes in completion
    // order, and waiter is the owner's handle while it is suspended.
    struct State {
        explicit State(loop::MainLoop& loop) : loop(loop) {}
        loop::MainLoop& loop;
        std::deque<loop::Outcome<UploadedChunk>> finished;
        int running = 0;
        std::coroutine_handle<> waiter;
    };
    std::shared_ptr<State> state_;
};

}  // namespace

void validateSources(const TransferManifest& manifest, const SourceURLs& sourceURLs) {
    for (const auto& file : manifest.files) {
        auto source = sourceURLs.find(file.fileID);
        // Each manifest file needs a source entry, an existing path and exactly the manifest's
        // byte length before anything is sent.
        if (source == sourceURLs.end()) throw TransferUploadError::missingSourceFile(file.fileID);
        std::error_code ec;
        if (!fs::exists(source->second, ec)) throw TransferUploadError::missingSourceFile(file.fileID);
        if (fs::file_size(source->second) != file.byteLength) throw TransferUploadError::sourceSizeMismatch(file.fileID);
    }
}

std::vector<PendingChunk> pendingChunks(const TransferManifest& manifest, const SourceURLs& sourceURLs,
                                        const TransferStatus& initialStatus) {
    // Chunks the receiver already holds are skipped; for a file of 3 chunks whose status lists 0
    // and 2, only chunk 1 is pending.
    std::unordered_map<crypto::Uuid, std::set<std::uint32_t>> completed;
    for (const auto& entry : initialStatus.files)
        completed[entry.fileID].insert(entry.completedChunks.begin(), entry.completedChunks.end());

    std::vector<PendingChunk> pending;
    for (const auto& file : manifest.files) {
        auto source = sourceURLs.find(file.fileID);
        if (source == sourceURLs.end()) throw TransferUploadError::missingSourceFile(file.fileID);
        // operator[] gives files absent from the status an empty set, so all of their chunks are
        // pending.
        const auto& done = completed[file.fileID];
        for (std::uint32_t index = 0; index < file.chunkHashes.size(); ++index) {
            if (done.contains(index)) continue;
            const std::uint64_t offset = std::uint64_t{index} * file.chunkSize;
            // The last chunk is short: byteLength 10 and chunkSize 4 with three chunk hashes give
            // lengths 4, 4 and 2.
            const auto length = static_cast<std::int64_t>(std::min<std::uint64_t>(file.chunkSize, file.byteLength - offset));
            pending.push_back(PendingChunk{file.fileID, index, offset, length, source->second});
        }
    }
    return pending;
}

void checkStatus(const TransferStatus& status, const TransferManifest& manifest) {
    // Any validation failure becomes invalidStatus carrying the validator's message, which
    // isInvalidStatus later recognizes to stop retrying.
    try {
        status.validate(manifest);
    } catch (const std::exception& error) {
        throw TransferUploadError::invalidStatus(error.what());
    }
}

std::vector<std::uint8_t> readChunk(const PendingChunk& chunk) {
    files::FileHandle file(chunk.sourceURL, files::FileHandle::Mode::read);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(chunk.length));
    const std::size_t got = file.readAt(chunk.offset, bytes.data(), bytes.size());
    // A short read means the source shrank after validation and is reported as a size mismatch for
    // that file.
    if (got == 0 || got != bytes.size()) throw TransferUploadError::sourceSizeMismatch(chunk.fileID);
    return bytes;
}

std::uint64_t verifiedBytes(const std::vector<capture::TransferFileStatus>& files, const TransferManifest& manifest) {
    std::uint64_t total = 0;
    for (const auto& entry : files) {
        auto file = std::find_if(manifest.files.begin(), manifest.files.end(),
                                 [&](const TransferFile& f) { return f.fileID == entry.fileID; });
        // Entries for files not in the manifest add nothing.
        if (file == manifest.files.end()) continue;
        for (std::uint32_t index : entry.completedChunks)
            total += TransferFile::chunkLength(file->byteLength, file->chunkSize, index);
    }
    return total;
}

TransferStatus merge(const TransferStatus& running, const TransferStatus& reply, const TransferManifest& manifest) {
    // Chunk sets from both statuses are unioned, so a late, older reply never shrinks progress.
    // Files follow the manifest's order and sequences come out ascending from std::set. transferID
    // and state come from the reply, and the package path comes from the reply when it has one.
    std::unordered_map<crypto::Uuid, std::set<std::uint32_t>> chunks;
    for (const TransferStatus* status : {&running, &reply})
        for (const auto& entry : status->files)
            chunks[entry.fileID].insert(entry.completedChunks.begin(), entry.completedChunks.end());

    TransferStatus merged;
    merged.transferID = reply.transferID;
    merged.state = reply.state;
    for (const auto& file : manifest.files) {
        const auto& set = chunks[file.fileID];
        merged.files.emplace_back(file.fileID, std::vector<std::uint32_t>(set.begin(), set.end()));
    }
    merged.verifiedBytes = verifiedBytes(merged.files, manifest);
    merged.finalPackagePath = reply.finalPackagePath ? reply.finalPackagePath : running.finalPackagePath;
    return merged;
}

loop::Task<UploadedChunk> uploadChunk(loop::MainLoop& loop, PendingChunk chunk, const TransferManifest& manifest,
                                      const TransferUploadTransport& transport, int maximumAttempts,
                                      loop::CancellationToken cancellation) {
    // The payload is read once, before any attempt, and reused for every retry.
    const std::vector<std::uint8_t> payload = readChunk(chunk);
    for (int attempt = 1; attempt <= maximumAttempts; ++attempt) {
        cancellation.throwIfCancelled();
        std::exception_ptr failure;
        // co_await cannot appear inside a catch handler, so the exception is kept in failure and
        // handled after the try block.
        try {
            TransferUploadChunk request;
            request.transferID = manifest.transferID;
            request.fileID = chunk.fileID;
            request.sequence = chunk.sequence;
            request.offset = chunk.offset;
            request.payload = payload;
            TransferStatus reply = co_await transport.upload(std::move(request), cancellation);
            checkStatus(reply, manifest);
            UploadedChunk uploaded;
            uploaded.status = std::move(reply);
            uploaded.byteCount = payload.size();
            uploaded.retries = attempt - 1;
            co_return uploaded;
        } catch (...) {
            failure = std::current_exception();
        }
        // A reply that contradicts the manifest will not improve by asking again.
        if (isInvalidStatus(failure)) std::rethrow_exception(failure);
        // The pause grows linearly: with 3 attempts the task waits 100 ms after the first failure
        // and 200 ms after the second, then gives up with retryExhausted.
        if (attempt < maximumAttempts)
            co_await loop::pause(loop, std::chrono::milliseconds(100) * attempt, cancellation);
    }
    throw TransferUploadError::retryExhausted(chunk.fileID, chunk.sequence);
}

loop::Task<TransferStatus> uploadMissingChunks(loop::MainLoop& loop, const TransferManifest& manifest,
                                               const SourceURLs& sourceURLs, TransferStatus initialStatus,
                                               const TransferUploadTransport& transport, int maximumInFlight,
                                               int maximumChunkAttempts, OnUploaded onUploaded,
                                               loop::CancellationToken cancellation) {
    const std::vector<PendingChunk> pending = pendingChunks(manifest, sourceURLs, initialStatus);
    TransferStatus running = std::move(initialStatus);
    // An already complete transfer returns the given status without starting any task.
    if (pending.empty()) co_return running;

    // The children's own token: cancelled with the caller's, and on the first failure.
    loop::CancellationToken children;
    auto link = cancellation.onCancel([children] { children.cancel(); });

    // Children hold references to manifest and transport, so this function must not return before
    // the window is idle; the drain loop below ensures that even after a failure.
    ChunkWindow window(loop);
    std::size_t next = 0;
    auto startNext = [&] {
        window.start(uploadChunk(loop, pending[next], manifest, transport, maximumChunkAttempts, children));
        ++next;
    };
    while (next < pending.size() && next < static_cast<std::size_t>(maximumInFlight)) startNext();

    std::exception_ptr failure;
    while (!window.idle()) {
        loop::Outcome<UploadedChunk> outcome = co_await window.next();
        if (failure) continue;  // draining after a failure: the rest only need to finish
        if (!outcome.succeeded()) {
            // The first failure cancels every remaining child and stops new ones from starting; it
            // is rethrown only after all have finished.
            failure = outcome.error;
            children.cancel();
            continue;
        }
        const UploadedChunk& uploaded = *outcome.value;
        // Progress is reported with the merged status after each acknowledged chunk, not with the
        // reply alone.
        running = merge(running, uploaded.status, manifest);
        if (onUploaded) onUploaded(uploaded, running);
        if (next < pending.size()) startNext();
    }
    if (failure) std::rethrow_exception(failure);
    co_return running;
}

}  // namespace upload

loop::Task<TransferStatus> ResumableTransferUploader::upload(loop::MainLoop& loop, TransferManifest manifest,
                                                             SourceURLs sourceURLs, TransferUploadTransport transport,
                                                             int maximumInFlight, int maximumChunkAttempts,
                                                             std::function<void(const TransferProgress&)> onProgress,
                                                             loop::CancellationToken cancellation,
                                                             MonotonicClock clock) {
    manifest.validate();
    // maximumInFlight must lie between 1 and 4 and each chunk needs at least one attempt; both are
    // checked before any network call.
    if (maximumInFlight < 1 || maximumInFlight > 4 || maximumChunkAttempts < 1)
        throw TransferUploadError::invalidConcurrency();
    upload::validateSources(manifest, sourceURLs);
    const std::uint64_t totalBytes = totalByteLength(manifest);
    const std::int64_t totalChunks = totalChunkCount(manifest);

    // Without a clock, the loop's own time is used; it feeds only the throughput figure.
    if (!clock) clock = [&loop] { return std::chrono::duration_cast<std::chrono::nanoseconds>(loop.now()); };
    const std::chrono::nanoseconds startedAt = clock();
    std::uint64_t bytesSentThisAttempt = 0;
    std::int64_t retryCount = 0;
    std::uint64_t resumedBytes = 0;

    auto report = [&](const TransferStatus& status) {
        if (!onProgress) return;
        TransferProgress progress;
        progress.transferID = status.transferID;
        progress.state = status.state;
        // verifiedBytes is capped at the total, so a receiver's figure can never report more than
        // the whole transfer.
        progress.verifiedBytes = std::min(status.verifiedBytes, totalBytes);
        progress.totalBytes = totalBytes;
        progress.resumedBytes = resumedBytes;
        progress.bytesSentThisAttempt = bytesSentThisAttempt;
        progress.completedChunks = completedChunkCount(status);
        progress.totalChunks = totalChunks;
        progress.retryCount = retryCount;
        progress.throughputBytesPerSecond = throughput(bytesSentThisAttempt, clock() - startedAt);
        onProgress(progress);
    };

    // The state to resume from comes from a separate query after create; its verifiedBytes, the
    // bytes the receiver already held, becomes resumedBytes.
    const TransferStatus created = co_await transport.create(manifest, cancellation);
    upload::checkStatus(created, manifest);
    TransferStatus current = co_await transport.query(manifest.transferID, cancellation);
    upload::checkStatus(current, manifest);
    resumedBytes = current.verifiedBytes;
    report(current);
    // A transfer the receiver already committed ends here without sending anything.
    if (current.state == TransferState::committed) co_return current;

    // Captured by reference, it accumulates bytes and retries across both passes and reports each
    // merged status.
    upload::OnUploaded onUploaded = [&](const upload::UploadedChunk& chunk, const TransferStatus& merged) {
        bytesSentThisAttempt += chunk.byteCount;
        retryCount += chunk.retries;
        report(merged);
    };

    for (int pass = 1;; ++pass) {
        co_await upload::uploadMissingChunks(loop, manifest, sourceURLs, current, transport, maximumInFlight,
                                             maximumChunkAttempts, onUploaded, cancellation);
        current = co_await transport.query(manifest.transferID, cancellation);
        upload::checkStatus(current, manifest);
        report(current);
        // The receiver's own count, not the running status, decides completeness, and a shortfall
        // ends the upload.
        if (completedChunkCount(current) != totalChunks) throw TransferUploadError::incompleteTransfer();

        // verifying is a local status reported before commit, with all bytes counted; it is never
        // sent to the receiver.
        TransferStatus verifying = current;
        verifying.state = TransferState::verifying;
        verifying.verifiedBytes = totalBytes;
        report(verifying);

        std::exception_ptr commitFailure;
        try {
            TransferStatus committed = co_await transport.commit(manifest.transferID, cancellation);
            upload::checkStatus(committed, manifest);
            if (committed.state != TransferState::committed) throw TransferUploadError::commitNotAcknowledged();
            report(committed);
            co_return committed;
        } catch (...) {
            commitFailure = std::current_exception();
        }
        // Commit failures from invalid replies, and any failure on the second pass, go to the
        // caller. Otherwise the loop sends again whatever the receiver reset after a checksum
        // mismatch. Failures while sending or querying leave the loop directly, without this
        // second pass.
        if (pass == 2 || isInvalidStatus(commitFailure)) std::rethrow_exception(commitFailure);
        // One recovery: ask where the receiver stands and go once more through sending and
        // committing. A receiver that meanwhile committed answers with its committed status.
        current = co_await transport.query(manifest.transferID, cancellation);
        upload::checkStatus(current, manifest);
    }
}

}  // namespace dz::transport
