/*
 * Answers one project's local-transfer frames from the phone: the project descriptor, guide
 * manifest and guide byte ranges, and the create, upload, query, commit and abort steps of
 * resumable transfers. Receiver calls and file reads run on the background executor, and each
 * reply is addressed back to its request. guideReadBy_ records per connection which guide
 * reference it last read, and guide chunks are served only while that matches the current guide.
 * progressTrackers_ holds per-transfer progress baselines. A committed package is claimed once
 * through claimCommittedPackage, then settled with markPackageImported or releasePackageImport.
 */
#include "DozazedizLocalHub/LocalTransferHubService.h"

#include <string_view>

#include "DozazedizLocalHub/HubFrames.h"
#include "DozazedizLocalHub/LocalProjectPackage.h"
#include "DozazedizLocalTransport/ResumableTransferError.h"
#include "Platform/Files/FileHandle.h"
#include "Platform/Json/Json.h"

namespace dz::localhub {

namespace fs = std::filesystem;
using capture::LocalMessageType;
using capture::TransferManifest;
using capture::TransferStatus;
using transport::LocalFrame;
using transport::ResumableTransferError;
using transport::TransferProgress;
using HubKind = LocalTransferHubError::Kind;

namespace {

// Upper bound on each manifest file's chunkSize when no descriptor is set; 8388608 bytes is 8 MiB.
constexpr std::uint32_t kDefaultChunkLimit = 8388608;

// ISO 8601 dates are used both to decode incoming manifests and to encode every reply document.
json::Options replyDates() { return json::Options{json::DateForm::iso8601}; }

template <class T>
transport::Bytes documentBytes(const T& document) {
    // Compact output with sorted keys, so the same document always gives the same bytes.
    const std::string text = json::encodeText(document, json::Style::compactSorted, replyDates());
    return transport::Bytes(text.begin(), text.end());
}

// The reply's address: the request's session, project, transfer and file, naming the
// request; guide chunks also repeat its sequence and offset.
ReplyAddress answering(const LocalFrame& request, bool repeatsPosition) {
    const auto& e = request.envelope;
    ReplyAddress address{e.sessionID, e.projectID, e.transferID, e.fileID, e.messageID, std::nullopt, std::nullopt};
    // Only guide chunk replies pass true; status and descriptor replies leave sequence and offset
    // empty.
    if (repeatsPosition) {
        address.sequence = e.sequence;
        address.offset = e.offset;
    }
    return address;
}

LocalFrame statusFrame(LocalMessageType type, const LocalFrame& request, const TransferStatus& status) {
    return makeReplyFrame(type, answering(request, false), documentBytes(status));
}

// Standardizing the path means the import sets compare the same key that claimCommittedPackage
// builds, even when callers spell the path differently.
std::string packageKey(const fs::path& url) { return standardizedPath(url).string(); }

// Null when there is no path or the open fails; guideRange then opens the file per read, so any
// error surfaces at that request.
std::shared_ptr<files::FileHandle> openIfPresent(const std::optional<fs::path>& path) {
    if (!path) return nullptr;
    try {
        return std::make_shared<files::FileHandle>(*path, files::FileHandle::Mode::read);
    } catch (const std::exception&) {
        return nullptr;  // a read reports what the file system says
    }
}

}  // namespace

const char* LocalTransferHubError::what() const noexcept {
    switch (kind_) {
    case Kind::unavailable: return "Local transfer is not ready for this project.";
    case Kind::invalidRequest: return "The local transfer request is invalid.";
    case Kind::guideUnavailable: return "The capture guide is not prepared yet.";
    case Kind::rangeOutsideGuide: return "The requested guide range is not available.";
    case Kind::guideVisualUnavailable: return "The visual guide is not prepared yet.";
    case Kind::rangeOutsideGuideVisual: return "The requested visual guide range is not available.";
    }
    // Reached only for a kind value outside the listed cases.
    return "";
}

// An empty capacity provider falls back to the receiver's default. Guide files are opened once
// here and shared by all later reads.
LocalTransferHubService::LocalTransferHubService(loop::BackgroundExecutor& executor, const fs::path& projectRoot,
                                                 const domain::ProjectID& projectID,
                                                 std::optional<capture::ProjectDescriptor> descriptor,
                                                 std::optional<capture::CaptureGuideReference> guideReference,
                                                 std::optional<fs::path> guideURL,
                                                 std::optional<fs::path> guideVisualURL,
                                                 transport::MonotonicClock clock,
                                                 transport::CapacityProvider availableCapacity)
    : executor_(executor),
      projectID_(projectID),
      projectRoot_(standardizedPath(projectRoot)),
      receiver_(std::make_shared<transport::ResumableTransferReceiver>(
          projectRoot, projectID,
          availableCapacity ? std::move(availableCapacity)
                            : transport::ResumableTransferReceiver::defaultCapacityProvider())),
      descriptor_(std::move(descriptor)),
      guideReference_(std::move(guideReference)),
      guideURL_(std::move(guideURL)),
      guideVisualURL_(std::move(guideVisualURL)),
      guideFile_(openIfPresent(guideURL_)),
      guideVisualFile_(openIfPresent(guideVisualURL_)),
      clock_(std::move(clock)) {}

// Replaces all four values and reopens the handles. guideReadBy_ is kept, so a connection that
// read an older guide is refused chunks until it reads the descriptor or manifest again.
void LocalTransferHubService::update(std::optional<capture::ProjectDescriptor> descriptor,
                                     std::optional<capture::CaptureGuideReference> guideReference,
                                     std::optional<fs::path> guideURL, std::optional<fs::path> guideVisualURL) {
    descriptor_ = std::move(descriptor);
    guideReference_ = std::move(guideReference);
    guideURL_ = std::move(guideURL);
    guideVisualURL_ = std::move(guideVisualURL);
    guideFile_ = openIfPresent(guideURL_);
    guideVisualFile_ = openIfPresent(guideVisualURL_);
}

// Drops the connection's guide record; a reused ID must read the guide again before chunks are
// served.
void LocalTransferHubService::forgetConnection(std::uint64_t connectionID) { guideReadBy_.erase(connectionID); }

// An injected clock takes precedence over the loop's time, for both tracker start times and
// throughput.
std::chrono::nanoseconds LocalTransferHubService::now() const {
    return clock_ ? clock_() : executor_.loop().now();
}

loop::Task<LocalFrame> LocalTransferHubService::handle(LocalFrame request, std::uint64_t connectionID) {
    const auto& e = request.envelope;
    switch (e.type) {
    case LocalMessageType::getProjectDescriptor:
        if (!descriptor_) throw LocalTransferHubError(HubKind::unavailable);
        // Reading the descriptor also counts as reading its guide, so a connection can fetch
        // chunks of that guide without requesting the manifest.
        guideReadBy_[connectionID] = descriptor_->guide;
        co_return makeReplyFrame(LocalMessageType::projectDescriptor, answering(request, false),
                                 documentBytes(*descriptor_));
    case LocalMessageType::getGuideManifest:
        if (!guideReference_) throw LocalTransferHubError(HubKind::guideUnavailable);
        guideReadBy_[connectionID] = guideReference_;
        co_return makeReplyFrame(LocalMessageType::guideManifest, answering(request, false),
                                 documentBytes(*guideReference_));
    case LocalMessageType::getGuideChunk: co_return co_await guideRange(std::move(request), false, connectionID);
    case LocalMessageType::getGuideVisualChunk:
        co_return co_await guideRange(std::move(request), true, connectionID);
    case LocalMessageType::createTransfer: co_return co_await createTransfer(std::move(request));
    case LocalMessageType::queryTransfer:
        co_return co_await statusReply(std::move(request), LocalMessageType::transferStatus, false);
    case LocalMessageType::uploadChunk: co_return co_await uploadChunk(std::move(request));
    case LocalMessageType::commitTransfer:
        co_return co_await statusReply(std::move(request), LocalMessageType::commitTransferAck, true);
    case LocalMessageType::abortTransfer: co_return co_await abortTransfer(std::move(request));
    default: throw LocalTransferHubError(HubKind::invalidRequest);
    }
}

// Compares by SHA-256 against the current guide. For the visual guide, both the recorded and
// current references must carry a visual part with equal digests. The caller guarantees
// guideReference_, and its visual part when visual, are present.
bool LocalTransferHubService::readTheGuideServed(std::uint64_t connectionID, bool visual) const {
    const auto read = guideReadBy_.find(connectionID);
    if (read == guideReadBy_.end() || !read->second) return false;
    const auto& named = *read->second;
    if (!visual) return named.sha256 == guideReference_->sha256;
    return named.visual && named.visual->sha256 == guideReference_->visual->sha256;
}

loop::Task<LocalFrame> LocalTransferHubService::guideRange(LocalFrame request, bool visual,
                                                           std::uint64_t connectionID) {
    const auto unavailable = visual ? HubKind::guideVisualUnavailable : HubKind::guideUnavailable;
    const auto outside = visual ? HubKind::rangeOutsideGuideVisual : HubKind::rangeOutsideGuide;
    if (!guideReference_) throw LocalTransferHubError(unavailable);
    if (visual && !guideReference_->visual) throw LocalTransferHubError(unavailable);
    // A connection that has not read the current guide gets "unavailable", not "invalid", and so
    // is told to read it first.
    if (!readTheGuideServed(connectionID, visual)) throw LocalTransferHubError(unavailable);
    const auto& source = visual ? guideVisualURL_ : guideURL_;
    if (!source) throw LocalTransferHubError(unavailable);
    const auto& e = request.envelope;
    if (!e.offset) throw LocalTransferHubError(HubKind::invalidRequest);
    const std::uint64_t declared = visual ? guideReference_->visual->byteLength : guideReference_->byteLength;
    const std::uint64_t offset = *e.offset;
    // Requires 0 < length ≤ kMaximumGuideRange and the whole range inside the declared length,
    // checked as declared − offset to avoid overflow: declared 1000, offset 900, length 200 leaves
    // 100 < 200, so the range is refused.
    if (!e.requestedLength || *e.requestedLength == 0 || *e.requestedLength > kMaximumGuideRange ||
        offset >= declared || declared - offset < *e.requestedLength)
        throw LocalTransferHubError(outside);
    // The bound is the declared length; a shorter file gives what it has.
    auto read = [path = *source, opened = visual ? guideVisualFile_ : guideFile_, offset,
                 length = *e.requestedLength] {
        // The read copies the shared handle pointer, so an update that swaps guideFile_ meanwhile
        // does not release the handle being read.
        transport::Bytes bytes(length);
        if (opened) {
            bytes.resize(opened->readAt(offset, bytes.data(), bytes.size()));
            return bytes;
        }
        // When no handle could be opened up front, each read opens the file, which reports the
        // file system's own error on failure.
        files::FileHandle file(path, files::FileHandle::Mode::read);
        bytes.resize(file.readAt(offset, bytes.data(), bytes.size()));
        file.close();
        return bytes;
    };
    transport::Bytes bytes = co_await executor_.run(std::move(read));
    // A read that returns nothing, for example past the end of a file shorter than declared, is
    // reported as out of range.
    if (bytes.empty()) throw LocalTransferHubError(outside);
    co_return makeReplyFrame(visual ? LocalMessageType::guideVisualChunk : LocalMessageType::guideChunk,
                             answering(request, true), std::move(bytes));
}

loop::Task<LocalFrame> LocalTransferHubService::createTransfer(LocalFrame request) {
    const std::string_view text(reinterpret_cast<const char*>(request.payload.data()), request.payload.size());
    // The payload is the manifest as JSON text.
    TransferManifest manifest = json::decodeText<TransferManifest>(text, replyDates());
    if (manifest.projectID != projectID_) throw ResumableTransferError::manifestMismatch();
    // Every file's chunk size must fit the descriptor's advertised maximum chunk payload, or the
    // default when no descriptor is set.
    const std::uint32_t limit = descriptor_ ? descriptor_->transferCapabilities.maximumChunkPayload : kDefaultChunkLimit;
    for (const auto& file : manifest.files)
        if (file.chunkSize > limit) throw ResumableTransferError::invalidChunk();
    // The manifest is copied into the task because it is still needed for the tracker after the
    // await.
    auto create = [receiver = receiver_, manifest] { return receiver->create(manifest); };
    TransferStatus status = co_await executor_.run(std::move(create));
    // The verified bytes at creation become the resumed baseline, so a transfer resumed at 4000
    // bytes counts its sent bytes from there. This replaces any earlier tracker for the same ID.
    progressTrackers_[status.transferID.rawValue()] = ProgressTracker{manifest, status.verifiedBytes, now(), 0};
    co_return statusFrame(LocalMessageType::createTransferAck, request, status);
}

loop::Task<LocalFrame> LocalTransferHubService::uploadChunk(LocalFrame request) {
    const auto& e = request.envelope;
    // All four address fields are needed by acceptChunk and are checked before any work is queued.
    if (!e.transferID || !e.fileID || !e.sequence || !e.offset) throw LocalTransferHubError(HubKind::invalidRequest);
    const domain::TransferID transferID = *e.transferID;
    auto accept = [receiver = receiver_, &request] {
        const auto& envelope = request.envelope;
        return receiver->acceptChunk(*envelope.transferID, *envelope.fileID, *envelope.sequence, *envelope.offset,
                                     request.payload);
    };
    std::exception_ptr failure;
    std::optional<TransferStatus> status;
    try {
        status = co_await executor_.run(std::move(accept));
    } catch (const ResumableTransferError& error) {
        // Only invalidChunk and checksumMismatch count as retries, and only for a transfer that
        // already has a tracker. Every error is then rethrown unchanged.
        if (error.kind() == ResumableTransferError::Kind::invalidChunk ||
            error.kind() == ResumableTransferError::Kind::checksumMismatch) {
            auto tracker = progressTrackers_.find(transferID.rawValue());
            if (tracker != progressTrackers_.end()) ++tracker->second.retryCount;
        }
        failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
    co_return statusFrame(LocalMessageType::chunkAck, request, *status);
}

loop::Task<LocalFrame> LocalTransferHubService::statusReply(LocalFrame request, LocalMessageType replyType,
                                                            bool commit) {
    if (!request.envelope.transferID) throw LocalTransferHubError(HubKind::invalidRequest);
    // The same task either commits or just reads status; the reply type comes from handle.
    auto work = [receiver = receiver_, transferID = *request.envelope.transferID, commit] {
        return commit ? receiver->commit(transferID) : receiver->status(transferID);
    };
    TransferStatus status = co_await executor_.run(std::move(work));
    co_return statusFrame(replyType, request, status);
}

loop::Task<LocalFrame> LocalTransferHubService::abortTransfer(LocalFrame request) {
    if (!request.envelope.transferID) throw LocalTransferHubError(HubKind::invalidRequest);
    const domain::TransferID transferID = *request.envelope.transferID;
    // The tracker is dropped only after abort returns, and the status is read afterwards so the
    // reply shows the aborted state.
    auto abort = [receiver = receiver_, transferID] { receiver->abort(transferID); };
    co_await executor_.run(std::move(abort));
    progressTrackers_.erase(transferID.rawValue());
    auto read = [receiver = receiver_, transferID] { return receiver->status(transferID); };
    TransferStatus status = co_await executor_.run(std::move(read));
    co_return statusFrame(LocalMessageType::transferStatus, request, status);
}

loop::Task<TransferProgress> LocalTransferHubService::progress(TransferStatus status) {
    const crypto::Uuid key = status.transferID.rawValue();
    // A transfer without a tracker gets one built from the receiver's stored manifest, with the
    // current verified bytes as its baseline and zero retries.
    if (progressTrackers_.find(key) == progressTrackers_.end()) {
        auto read = [receiver = receiver_, transferID = status.transferID] { return receiver->manifest(transferID); };
        TransferManifest manifest = co_await executor_.run(std::move(read));
        // Stored without looking again: of two such requests the later one wins.
        progressTrackers_[key] = ProgressTracker{std::move(manifest), status.verifiedBytes, now(), 0};
    }
    const ProgressTracker tracker = progressTrackers_.at(key);
    // The status is checked against the tracker's manifest before any progress field is derived
    // from it.
    status.validate(tracker.manifest);
    TransferProgress p;
    p.transferID = status.transferID;
    p.state = status.state;
    p.verifiedBytes = status.verifiedBytes;
    p.totalBytes = transport::totalByteLength(tracker.manifest);
    p.resumedBytes = tracker.resumedBytes;
    // Clamped at zero when verified bytes fall below the baseline. For example, resumed 4000 and
    // verified 10000 give 6000 bytes sent this attempt.
    p.bytesSentThisAttempt =
        status.verifiedBytes >= tracker.resumedBytes ? status.verifiedBytes - tracker.resumedBytes : 0;
    p.completedChunks = transport::completedChunkCount(status);
    p.totalChunks = transport::totalChunkCount(tracker.manifest);
    p.retryCount = tracker.retryCount;
    // Throughput is the bytes sent this attempt over the time since the tracker's start.
    p.throughputBytesPerSecond = transport::throughput(p.bytesSentThisAttempt, now() - tracker.startedAt);
    co_return p;
}

// Reports the transfer as verifying with every byte counted as verified, while chunk counts and
// throughput keep the receiver's actual figures.
loop::Task<TransferProgress> LocalTransferHubService::verifyingProgress(domain::TransferID transferID) {
    auto read = [receiver = receiver_, transferID] { return receiver->status(transferID); };
    TransferStatus status = co_await executor_.run(std::move(read));
    TransferProgress p = co_await progress(std::move(status));
    p.state = capture::TransferState::verifying;
    p.verifiedBytes = p.totalBytes;
    co_return p;
}

// Asks the receiver to forget a package it could not find; failures are swallowed.
loop::Task<void> LocalTransferHubService::forgetRefusedPackage(domain::TransferID transferID) {
    auto forget = [receiver = receiver_, transferID] { receiver->forgetMissingPackage(transferID); };
    try {
        co_await executor_.run(std::move(forget));
    } catch (const std::exception&) {
        // Every later request of the transfer looks for its package again.
    }
}

// Claims a committed package for import at most once. Only paths strictly inside
// projectRoot/Assets/Capture/ qualify; the trailing "/" rejects a sibling such as "CaptureX" and
// the folder itself. An already notified path reports alreadyImported, and a path still held in
// importingPackagePaths_ reports inProgress.
CommittedPackageImportClaim LocalTransferHubService::claimCommittedPackage(const TransferStatus& status) {
    if (status.state != capture::TransferState::committed) return CommittedPackageImportClaim::alreadyImported();
    if (!status.finalPackagePath) return CommittedPackageImportClaim::invalid();
    const fs::path package = standardizedPath(fs::path(status.finalPackagePath->str()));
    const std::string captureFolder = standardizedPath(projectRoot_ / "Assets" / "Capture").string() + "/";
    const std::string key = package.string();
    if (key.compare(0, captureFolder.size(), captureFolder) != 0 || key.size() == captureFolder.size())
        return CommittedPackageImportClaim::invalid();
    if (notifiedPackagePaths_.count(key) != 0) return CommittedPackageImportClaim::alreadyImported();
    // An available claim stays in importingPackagePaths_ until markPackageImported or
    // releasePackageImport removes it.
    if (!importingPackagePaths_.insert(key).second) return CommittedPackageImportClaim::inProgress();
    return CommittedPackageImportClaim::available(package);
}

// This still claims the package, so the caller must later mark or release the returned path.
std::optional<fs::path> LocalTransferHubService::newlyCommittedPackage(const TransferStatus& status) {
    auto claim = claimCommittedPackage(status);
    if (claim.kind != CommittedPackageImportClaim::Kind::available) return std::nullopt;
    return claim.packageURL;
}

// Moves the path from importing to notified, so later claims report alreadyImported.
void LocalTransferHubService::markPackageImported(const fs::path& packageURL) {
    const std::string key = packageKey(packageURL);
    importingPackagePaths_.erase(key);
    notifiedPackagePaths_.insert(key);
}

// Releases the claim without marking the package, so a later claim of the same path can succeed
// again.
void LocalTransferHubService::releasePackageImport(const fs::path& packageURL) {
    importingPackagePaths_.erase(packageKey(packageURL));
}

}  // namespace dz::localhub
