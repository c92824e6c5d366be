#pragma once
// The hand-off of a committed take. When the transfer service reports a transfer as
// committed, the phone is not told at once: the package is claimed, the application is
// asked to add it to the project (for at most 90 seconds), the outcome is recorded in the
// service, and only then does the phone get the service's reply or a retryable error. So
// that reply means the take is in the project; every other outcome leaves the take to a
// later retry: its package stays saved, or, when the application refused it and moved the
// package aside, the transfer is committed no more and the phone's retry sends it anew.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "DozazedizLocalHub/LocalTransferHubService.h"
#include "DozazedizLocalTransport/LocalFrame.h"
#include "Platform/Loop/Cancellation.h"
#include "Platform/Loop/MainLoop.h"
#include "Platform/Loop/Task.h"

namespace dz::localhub {

// Adds a committed package's take to the project, on the loop; answers whether it did.
// The token is cancelled when the hub stops waiting for the answer.
using CommittedPackageImport =
    std::function<loop::Task<bool>(std::filesystem::path packageURL, loop::CancellationToken cancellation)>;

inline constexpr loop::Duration kImportAnswerLimit = std::chrono::seconds(90);

struct CommittedPackageImportResult {
    bool timedOut = false;
    bool added = false;  // the application's answer, when it came in time
    friend bool operator==(const CommittedPackageImportResult&, const CommittedPackageImportResult&) = default;
};

// Asks `callback` and waits for its answer or the time limit, whichever comes first. An
// answer after the limit is still recorded in the service: true marks the package
// imported, false releases it.
loop::Task<CommittedPackageImportResult> awaitCommittedPackageImport(
    loop::MainLoop& loop, std::filesystem::path packageURL, CommittedPackageImport callback,
    std::shared_ptr<LocalTransferHubService> service, loop::Duration limit = kImportAnswerLimit);

struct HandOffRequest {
    capture::LocalEnvelope request;
    transport::LocalFrame response;  // the service's reply, sent when the take was added
    capture::TransferStatus status;  // committed
    std::shared_ptr<LocalTransferHubService> service;
    CommittedPackageImport callback;  // the application's, as installed when the claim answers
};

// Claims the package, asks the application and sends the phone the outcome through
// `sendIfCurrent`, which sends only while the request's connection is still the
// authenticated one.
loop::Task<void> handOffCommittedTake(loop::MainLoop& loop, HandOffRequest handOff,
                                      std::function<void(const transport::LocalFrame&)> sendIfCurrent);

}  // namespace dz::localhub
