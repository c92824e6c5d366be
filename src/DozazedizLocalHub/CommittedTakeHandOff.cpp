/*
 * Runs the hand-off of a committed take as loop coroutines. handOffCommittedTake claims the
 * package and answers at once for claims that are already imported, still in progress or invalid;
 * otherwise it awaits awaitCommittedPackageImport. That function races the application's import
 * task against a timer through a shared ImportGate, and the first resolution is what the waiter
 * sees. Once the package is claimed, each path that ends without an import releases the claim, or
 * for a refusal also forgets the transfer, before replying.
 */
#include "DozazedizLocalHub/CommittedTakeHandOff.h"

#include <coroutine>
#include <optional>

#include "DozazedizLocalHub/HubFrames.h"

namespace dz::localhub {

namespace {

using capture::LocalProtocolError;
using capture::LocalProtocolErrorCode;

// Joins the application's answer and the timer: whichever comes first decides, the
// waiting task resumes once, and an answer cancels the timer. Touched on the loop only.
struct ImportGate {
    loop::MainLoop& loop;
    std::optional<CommittedPackageImportResult> result;
    // The suspended coroutine, set only if it suspended before a result arrived. It is cleared on
    // resolve so that it resumes once.
    std::coroutine_handle<> waiter;
    loop::TimerId timer = loop::TimerId::none;
    // Passed to the application's import; it is cancelled only when the timer wins.
    loop::CancellationToken importCancellation;

    explicit ImportGate(loop::MainLoop& l) : loop(l) {}

    // True when this was the first resolution.
    bool resolve(CommittedPackageImportResult r) {
        if (result) return false;
        result = r;
        loop.cancel(timer);
        // Resumption is posted rather than run inline, so the waiting coroutine continues only
        // after resolve and its caller have returned.
        if (auto w = std::exchange(waiter, {})) loop.post([w] { w.resume(); });
        return true;
    }
};

struct GateAwaiter {
    std::shared_ptr<ImportGate> gate;
    // If the gate resolved before the co_await, there is no suspension and waiter is never set.
    bool await_ready() const noexcept { return gate->result.has_value(); }
    void await_suspend(std::coroutine_handle<> awaiting) noexcept { gate->waiter = awaiting; }
    CommittedPackageImportResult await_resume() const { return *gate->result; }
};

void record(LocalTransferHubService& service, const std::filesystem::path& packageURL, bool added) {
    if (added) {
        service.markPackageImported(packageURL);
    } else {
        service.releasePackageImport(packageURL);
    }
}

// Every hand-off error uses invalidTransfer and echoes the request's message, session and project
// IDs.
transport::LocalFrame errorReply(const HandOffRequest& handOff, std::string message, bool retryable) {
    return makeErrorFrame(
        LocalProtocolError{LocalProtocolErrorCode::invalidTransfer, std::move(message), retryable, handOff.request.messageID},
        handOff.request.sessionID, handOff.request.projectID);
}

}  // namespace

loop::Task<CommittedPackageImportResult> awaitCommittedPackageImport(loop::MainLoop& loop,
                                                                     std::filesystem::path packageURL,
                                                                     CommittedPackageImport callback,
                                                                     std::shared_ptr<LocalTransferHubService> service,
                                                                     loop::Duration limit) {
    auto gate = std::make_shared<ImportGate>(loop);
    // The timer resolves the gate as timed out. If the answer came first it does nothing;
    // otherwise it cancels the import and releases the claim at once.
    gate->timer = loop.postAfter(limit, [gate, service, packageURL] {
        if (!gate->resolve({true, false})) return;
        gate->importCancellation.cancel();
        service->releasePackageImport(packageURL);
    });
    auto answered = [gate, service, packageURL](loop::Outcome<bool> outcome) {
        // An import that fails outright counts as a refusal.
        const bool added = outcome.succeeded() && outcome.value.value_or(false);
        // resolve returns false only when the timer has already won, so a late answer goes
        // straight to the service. When the answer comes first, recording it is left to
        // handOffCommittedTake.
        if (!gate->resolve({false, added})) record(*service, packageURL, added);
    };
    // The import runs detached so the timer can resolve the gate while it is still running. The
    // lambdas' shared pointers keep the gate and the service alive.
    loop::startDetached(callback(packageURL, gate->importCancellation), std::move(answered));
    // Named first: GCC 12 destroys a brace-initialised awaiter inside co_await twice.
    GateAwaiter awaiter{gate};
    co_return co_await awaiter;
}

loop::Task<void> handOffCommittedTake(loop::MainLoop& loop, HandOffRequest handOff,
                                      std::function<void(const transport::LocalFrame&)> sendIfCurrent) {
    auto& service = *handOff.service;
    const auto claim = service.claimCommittedPackage(handOff.status);
    using Kind = CommittedPackageImportClaim::Kind;
    switch (claim.kind) {
    case Kind::alreadyImported: sendIfCurrent(handOff.response); co_return;
    case Kind::inProgress:
        sendIfCurrent(errorReply(
            handOff, "Zavazu is still adding the received take. Retry the saved take in a moment.", true));
        co_return;
    case Kind::invalid:
        sendIfCurrent(errorReply(
            handOff, "Zavazu received a package at an invalid location. The saved take was kept for a safe retry.",
            false));
        co_return;
    case Kind::available: break;
    }
    // With no application callback, the claim is handed back so that a later retry can claim it
    // again.
    if (!handOff.callback) {
        service.releasePackageImport(claim.packageURL);
        sendIfCurrent(errorReply(handOff,
                                 "Zavazu is not ready to add the received take to this project. The phone can "
                                 "retry the saved take.",
                                 true));
        co_return;
    }
    const CommittedPackageImportResult result =
        co_await awaitCommittedPackageImport(loop, claim.packageURL, handOff.callback, handOff.service);
    if (result.timedOut) {
        service.releasePackageImport(claim.packageURL);
        sendIfCurrent(errorReply(handOff,
                                 "Zavazu took too long to add the received take. The saved package was kept; retry "
                                 "it when Zavazu is ready.",
                                 true));
        co_return;
    }
    // This is reached only when the answer beat the timer, so each answer is recorded once.
    record(service, claim.packageURL, result.added);
    if (result.added) {
        sendIfCurrent(handOff.response);
        co_return;
    }
    // A refused take whose package was moved aside must not stay committed: the phone's
    // retry would be answered with a package that is gone, and refused again for ever.
    auto forgotten = service.forgetRefusedPackage(handOff.status.transferID);
    // The forget must finish before the error reply, so that the phone's retry finds the transfer
    // no longer committed.
    co_await std::move(forgotten);
    sendIfCurrent(errorReply(
        handOff, "Zavazu could not add the received take to this project. The phone can retry the saved take.", true));
}

}  // namespace dz::localhub
