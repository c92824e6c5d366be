#pragma once
// Answers every request of the authenticated phone except its hello: the project's
// capture descriptor, the prepared guide's reference and byte ranges of the guide audio
// and visual guide, and the five resumable transfer operations on the package's
// receiver. It turns receiver statuses into progress and decides whether a committed
// package may be handed to the application (claims).
//
// The service lives on the hub's loop: its own state (progress trackers and claims) is
// touched there only, between awaits. Receiver calls and guide reads block, so they run
// on the background executor; several requests may be inside the service at once.
// Failures are thrown, never turned into replies here.
//
// The guide files are opened when they are configured, and a range is read from the file
// that was configured when the request came: a new guide moved into place under the same
// name while a read waits for the executor does not answer a range of the old one. Ranges
// name no guide, so a range goes only to a connection whose last project descriptor or guide
// reference named the guide served now: a download begun on another guide, or on an earlier
// connection, ends with an error instead of going on with this guide's bytes, whatever
// another connection read since.

#include <chrono>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "DozazedizCaptureProtocol/ProtocolSchemasGuide.h"
#include "DozazedizCaptureProtocol/ProtocolSchemasTransfer.h"
#include "DozazedizLocalTransport/LocalFrame.h"
#include "DozazedizLocalTransport/ResumableTransferReceiver.h"
#include "DozazedizLocalTransport/TransferProgress.h"
#include "Platform/Files/FileHandle.h"
#include "Platform/Loop/BackgroundExecutor.h"
#include "Platform/Loop/Task.h"

namespace dz::localhub {

class LocalTransferHubError : public std::exception {
public:
    enum class Kind {
        unavailable,
        invalidRequest,
        guideUnavailable,
        rangeOutsideGuide,
        guideVisualUnavailable,
        rangeOutsideGuideVisual,
    };
    explicit LocalTransferHubError(Kind kind) noexcept : kind_(kind) {}
    Kind kind() const noexcept { return kind_; }
    const char* what() const noexcept override;
    friend bool operator==(const LocalTransferHubError& a, const LocalTransferHubError& b) {
        return a.kind_ == b.kind_;
    }

private:
    Kind kind_;
};

// Whether a committed package may be imported now.
struct CommittedPackageImportClaim {
    enum class Kind { available, inProgress, alreadyImported, invalid };
    Kind kind = Kind::invalid;
    std::filesystem::path packageURL;  // the standardized folder, for `available`

    static CommittedPackageImportClaim available(std::filesystem::path url) { return {Kind::available, std::move(url)}; }
    static CommittedPackageImportClaim inProgress() { return {Kind::inProgress, {}}; }
    static CommittedPackageImportClaim alreadyImported() { return {Kind::alreadyImported, {}}; }
    static CommittedPackageImportClaim invalid() { return {Kind::invalid, {}}; }

    friend bool operator==(const CommittedPackageImportClaim& a, const CommittedPackageImportClaim& b) {
        return a.kind == b.kind && (a.kind != Kind::available || a.packageURL == b.packageURL);
    }
};

// The largest guide range one request may ask for.
inline constexpr std::uint32_t kMaximumGuideRange = 8388608;

class LocalTransferHubService {
public:
    // Opens the package's receiver (its folders and journal); its error is thrown.
    // `clock` is monotonic in nanoseconds; empty means the loop's clock. An empty
    // capacity provider means the receiver's own (the volume's free space).
    LocalTransferHubService(loop::BackgroundExecutor& executor, const std::filesystem::path& projectRoot,
                            const domain::ProjectID& projectID, std::optional<capture::ProjectDescriptor> descriptor,
                            std::optional<capture::CaptureGuideReference> guideReference,
                            std::optional<std::filesystem::path> guideURL,
                            std::optional<std::filesystem::path> guideVisualURL, transport::MonotonicClock clock = {},
                            transport::CapacityProvider availableCapacity = {});

    // Serves these in place of what it served; trackers, claims and the receiver stay.
    void update(std::optional<capture::ProjectDescriptor> descriptor,
                std::optional<capture::CaptureGuideReference> guideReference,
                std::optional<std::filesystem::path> guideURL, std::optional<std::filesystem::path> guideVisualURL);

    // The reply to a request that arrived on the connection `connectionID`; the service
    // must outlive the task.
    loop::Task<transport::LocalFrame> handle(transport::LocalFrame request, std::uint64_t connectionID);
    // The connection ended: what it read no longer counts.
    void forgetConnection(std::uint64_t connectionID);
    loop::Task<transport::TransferProgress> progress(capture::TransferStatus status);
    loop::Task<transport::TransferProgress> verifyingProgress(domain::TransferID transferID);

    // After the application refused a committed package: when it moved the package aside,
    // the transfer is committed no more (ResumableTransferReceiver::forgetMissingPackage),
    // so the phone's next send of it is received anew. Never throws; a journal that cannot
    // be read is left for the next request of the transfer.
    loop::Task<void> forgetRefusedPackage(domain::TransferID transferID);

    CommittedPackageImportClaim claimCommittedPackage(const capture::TransferStatus& status);
    std::optional<std::filesystem::path> newlyCommittedPackage(const capture::TransferStatus& status);
    void markPackageImported(const std::filesystem::path& packageURL);
    void releasePackageImport(const std::filesystem::path& packageURL);

    const domain::ProjectID& projectID() const { return projectID_; }
    const std::filesystem::path& projectRoot() const { return projectRoot_; }

private:
    struct ProgressTracker {
        capture::TransferManifest manifest;
        std::uint64_t resumedBytes = 0;
        std::chrono::nanoseconds startedAt{0};
        std::int64_t retryCount = 0;
    };

    loop::Task<transport::LocalFrame> createTransfer(transport::LocalFrame request);
    loop::Task<transport::LocalFrame> uploadChunk(transport::LocalFrame request);
    loop::Task<transport::LocalFrame> abortTransfer(transport::LocalFrame request);
    loop::Task<transport::LocalFrame> statusReply(transport::LocalFrame request, capture::LocalMessageType replyType,
                                                  bool commit);
    loop::Task<transport::LocalFrame> guideRange(transport::LocalFrame request, bool visual,
                                                 std::uint64_t connectionID);
    bool readTheGuideServed(std::uint64_t connectionID, bool visual) const;
    std::chrono::nanoseconds now() const;

    loop::BackgroundExecutor& executor_;
    domain::ProjectID projectID_;
    std::filesystem::path projectRoot_;
    std::shared_ptr<transport::ResumableTransferReceiver> receiver_;
    std::optional<capture::ProjectDescriptor> descriptor_;
    std::optional<capture::CaptureGuideReference> guideReference_;
    std::optional<std::filesystem::path> guideURL_;
    std::optional<std::filesystem::path> guideVisualURL_;
    // The configured files as opened then; none when they could not be opened, and a read
    // then opens the path itself.
    std::shared_ptr<files::FileHandle> guideFile_;
    std::shared_ptr<files::FileHandle> guideVisualFile_;
    // By connection: the guide that the last descriptor or guide reference it read named
    // (none: a descriptor without a guide).
    std::map<std::uint64_t, std::optional<capture::CaptureGuideReference>> guideReadBy_;
    transport::MonotonicClock clock_;
    std::map<crypto::Uuid, ProgressTracker> progressTrackers_;  // by transfer identifier
    std::set<std::string> notifiedPackagePaths_;
    std::set<std::string> importingPackagePaths_;
};

}  // namespace dz::localhub
