/*
 * Wraps a ResumableTransferReceiver as a TransferUploadTransport whose five operations each call
 * the matching receiver method inside a coroutine, with no suspension point, and return its
 * result. The lambdas hold only a reference to the receiver and ignore the cancellation token, so
 * a started operation always reaches the receiver call.
 */
#include "DozazedizLocalTransport/InProcessTransport.h"

namespace dz::transport {

namespace {

using capture::TransferManifest;
using capture::TransferStatus;
using Token = loop::CancellationToken;

// Plain coroutines with their arguments by value, so no task refers to a lambda's captures.
loop::Task<TransferStatus> createOn(ResumableTransferReceiver& receiver, TransferManifest manifest) {
    co_return receiver.create(manifest);
}

loop::Task<TransferStatus> queryOn(ResumableTransferReceiver& receiver, domain::TransferID transferID) {
    co_return receiver.status(transferID);
}

loop::Task<TransferStatus> uploadOn(ResumableTransferReceiver& receiver, TransferUploadChunk chunk) {
    co_return receiver.acceptChunk(chunk.transferID, chunk.fileID, chunk.sequence, chunk.offset, chunk.payload);
}

loop::Task<TransferStatus> commitOn(ResumableTransferReceiver& receiver, domain::TransferID transferID) {
    co_return receiver.commit(transferID);
}

// Unlike the other four, abort returns no TransferStatus; the task completes only once
// receiver.abort has returned.
loop::Task<void> abortOn(ResumableTransferReceiver& receiver, domain::TransferID transferID) {
    receiver.abort(transferID);
    co_return;
}

}  // namespace

TransferUploadTransport inProcessTransport(ResumableTransferReceiver& receiver) {
    TransferUploadTransport transport;
    // The manifest is moved into the coroutine's by-value parameter, so the task keeps its own
    // manifest after this lambda returns.
    transport.createOperation = [&receiver](TransferManifest manifest, Token) {
        return createOn(receiver, std::move(manifest));
    };
    transport.queryOperation = [&receiver](domain::TransferID id, Token) { return queryOn(receiver, id); };
    transport.uploadOperation = [&receiver](TransferUploadChunk chunk, Token) {
        return uploadOn(receiver, std::move(chunk));
    };
    transport.commitOperation = [&receiver](domain::TransferID id, Token) { return commitOn(receiver, id); };
    transport.abortOperation = [&receiver](domain::TransferID id, Token) { return abortOn(receiver, id); };
    return transport;
}

}  // namespace dz::transport
