/*
 * Defines the boundary between the phone's uploader and the link. A struct holds five callable
 * operations, each wrapped by a same-named const method that moves its arguments and token into
 * the stored callable. The header also defines the chunk value that upload receives and an
 * exception type for the uploader's own failures. Callers must set all five members before use:
 * the wrappers invoke them unchecked, and an empty std::function throws std::bad_function_call.
 * Errors are built only through static factories, each recording its kind and the fields that kind
 * uses.
 */
#pragma once
// What the phone's uploader shares with its caller: the five operations that carry the
// transfer messages over the link, one chunk as handed to them, and the uploader's own
// failures.

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "DozazedizCaptureProtocol/ProtocolSchemasTransfer.h"
#include "DozazedizDomain/IDs.h"
#include "Platform/Loop/Cancellation.h"
#include "Platform/Loop/Task.h"

namespace dz::transport {

// One chunk's payload and its destination: the transfer, the file within it, and the chunk's
// sequence and byte offset in that file.
struct TransferUploadChunk {
    domain::TransferID transferID;
    crypto::Uuid fileID;
    std::uint32_t sequence = 0;
    std::uint64_t offset = 0;  // sequence times the file's chunk size
    std::vector<std::uint8_t> payload;
};

// Each operation runs as a task on the uploader's loop and may be called from several
// chunk tasks at once; it receives the cancellation of the task that calls it. A thrown
// error means the request may not have arrived.
struct TransferUploadTransport {
    using Token = loop::CancellationToken;
    using CreateOperation = std::function<loop::Task<capture::TransferStatus>(capture::TransferManifest, Token)>;
    using QueryOperation = std::function<loop::Task<capture::TransferStatus>(domain::TransferID, Token)>;
    using UploadOperation = std::function<loop::Task<capture::TransferStatus>(TransferUploadChunk, Token)>;
    using CommitOperation = std::function<loop::Task<capture::TransferStatus>(domain::TransferID, Token)>;
    using AbortOperation = std::function<loop::Task<void>(domain::TransferID, Token)>;

    CreateOperation createOperation;
    QueryOperation queryOperation;
    UploadOperation uploadOperation;
    CommitOperation commitOperation;
    AbortOperation abortOperation;

    // The manifest and token are taken by value and moved on, so the operation owns its copies for
    // the whole task.
    loop::Task<capture::TransferStatus> create(capture::TransferManifest manifest, Token token) const {
        return createOperation(std::move(manifest), std::move(token));
    }
    loop::Task<capture::TransferStatus> query(domain::TransferID transferID, Token token) const {
        return queryOperation(transferID, std::move(token));
    }
    // The chunk, payload included, is moved into the operation rather than copied a second time.
    loop::Task<capture::TransferStatus> upload(TransferUploadChunk chunk, Token token) const {
        return uploadOperation(std::move(chunk), std::move(token));
    }
    loop::Task<capture::TransferStatus> commit(domain::TransferID transferID, Token token) const {
        return commitOperation(transferID, std::move(token));
    }
    loop::Task<void> abort(domain::TransferID transferID, Token token) const {
        return abortOperation(transferID, std::move(token));
    }
};

// Failure of the uploader itself, separate from whatever the transport operations throw; which
// accessors carry meaning depends on kind().
class TransferUploadError : public std::exception {
public:
    enum class Kind {
        invalidStatus,
        missingSourceFile,
        sourceSizeMismatch,
        retryExhausted,
        invalidConcurrency,
        incompleteTransfer,
        commitNotAcknowledged,
    };

    // The only factory that builds a message here: a fixed prefix followed by the description,
    // which detail() also returns on its own.
    static TransferUploadError invalidStatus(std::string description) {
        TransferUploadError e(Kind::invalidStatus);
        e.detail_ = std::move(description);
        e.message_ = "Zavazu returned an invalid transfer status. " + e.detail_;
        return e;
    }
    static TransferUploadError missingSourceFile(const crypto::Uuid& fileID) {
        TransferUploadError e(Kind::missingSourceFile);
        e.fileID_ = fileID;
        return e;
    }
    static TransferUploadError sourceSizeMismatch(const crypto::Uuid& fileID) {
        TransferUploadError e(Kind::sourceSizeMismatch);
        e.fileID_ = fileID;
        return e;
    }
    // Records both the file and the chunk sequence whose attempts ran out.
    static TransferUploadError retryExhausted(const crypto::Uuid& fileID, std::uint32_t sequence) {
        TransferUploadError e(Kind::retryExhausted);
        e.fileID_ = fileID;
        e.sequence_ = sequence;
        return e;
    }
    // Kinds with no data attached; detail, file ID and sequence keep their default values.
    static TransferUploadError invalidConcurrency() { return TransferUploadError(Kind::invalidConcurrency); }
    static TransferUploadError incompleteTransfer() { return TransferUploadError(Kind::incompleteTransfer); }
    static TransferUploadError commitNotAcknowledged() { return TransferUploadError(Kind::commitNotAcknowledged); }

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }  // invalidStatus
    const crypto::Uuid& fileID() const { return fileID_; }  // file cases and retryExhausted
    std::uint32_t sequence() const { return sequence_; }   // retryExhausted
    const char* what() const noexcept override { return message_.c_str(); }

    // Compares the kind and the data fields but not message_.
    friend bool operator==(const TransferUploadError& a, const TransferUploadError& b) {
        return a.kind_ == b.kind_ && a.detail_ == b.detail_ && a.fileID_ == b.fileID_ && a.sequence_ == b.sequence_;
    }

private:
    // Private, so errors can only come from the factories above.
    explicit TransferUploadError(Kind kind);
    Kind kind_;
    std::string detail_;
    crypto::Uuid fileID_;
    // Zero unless set by retryExhausted.
    std::uint32_t sequence_ = 0;
    std::string message_;
};

}  // namespace dz::transport
