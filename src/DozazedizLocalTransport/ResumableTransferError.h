/*
 * Describes every way the receiving side of a resumable transfer can refuse a request, as one
 * exception type that carries a Kind, an optional detail text and a prepared message. Callers
 * build it only through the static factories, because the constructor is private. They can then
 * branch on kind() or show what().
 */
#pragma once
// The error of the receiving side of a resumable transfer: file digests, the journal,
// the receiver and its commit. what() is the message the phone is shown.

#include <exception>
#include <string>

namespace dz::transport {

class ResumableTransferError : public std::exception {
public:
    // These are the cases a caller can tell apart with kind(); only journalFailure carries its own
    // text in detail().
    enum class Kind {
        journalFailure,
        invalidRoot,
        transferNotFound,
        manifestMismatch,
        insufficientDisk,
        invalidFile,
        invalidChunk,
        checksumMismatch,
        incompleteTransfer,
        alreadyAborted,
    };

    static ResumableTransferError journalFailure(std::string detail) {
        return ResumableTransferError(Kind::journalFailure, std::move(detail));
    }
    static ResumableTransferError invalidRoot() { return ResumableTransferError(Kind::invalidRoot); }
    static ResumableTransferError transferNotFound() { return ResumableTransferError(Kind::transferNotFound); }
    static ResumableTransferError manifestMismatch() { return ResumableTransferError(Kind::manifestMismatch); }
    static ResumableTransferError insufficientDisk() { return ResumableTransferError(Kind::insufficientDisk); }
    static ResumableTransferError invalidFile() { return ResumableTransferError(Kind::invalidFile); }
    static ResumableTransferError invalidChunk() { return ResumableTransferError(Kind::invalidChunk); }
    static ResumableTransferError checksumMismatch() { return ResumableTransferError(Kind::checksumMismatch); }
    static ResumableTransferError incompleteTransfer() { return ResumableTransferError(Kind::incompleteTransfer); }
    static ResumableTransferError alreadyAborted() { return ResumableTransferError(Kind::alreadyAborted); }

    Kind kind() const { return kind_; }
    // The text carried by journalFailure; empty for the other cases.
    const std::string& detail() const { return detail_; }
    const char* what() const noexcept override { return message_.c_str(); }

    // Compares kind and detail only; message_ takes no part in equality.
    friend bool operator==(const ResumableTransferError& a, const ResumableTransferError& b) {
        return a.kind_ == b.kind_ && a.detail_ == b.detail_;
    }

private:
    // Private, so each error comes from one of the factories above; detail defaults to empty for
    // every case but journalFailure.
    explicit ResumableTransferError(Kind kind, std::string detail = {});
    Kind kind_;
    std::string detail_;
    std::string message_;
};

}  // namespace dz::transport
