#pragma once
// The durable record of every transfer a project package receives: its manifest, state,
// partial and final folders, and which chunks have been written and verified. One SQLite
// file, "transfers.sqlite", at the package root; a transfer survives a dropped
// connection or a restart because the receiver reads it back from here.
//
// The connection is opened in SQLite's serialized mode; its one owner, the receiver,
// uses it from one operation at a time. Every SQLite failure is a
// ResumableTransferError::journalFailure, never a missing record or a shorter chunk list.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DozazedizCaptureProtocol/ProtocolSchemasTransfer.h"
#include "DozazedizDomain/IDs.h"
#include "Platform/Json/Date.h"

namespace dz::sqlite {
class Connection;
}

namespace dz::transport {

struct JournalRecord {
    capture::TransferManifest manifest;
    capture::TransferState state = capture::TransferState::created;
    // As stored when the row was written; the receiver derives the folders it acts on
    // from its own root and never from these.
    std::string partialPath;
    std::optional<std::string> finalPath;
};

class SQLiteTransferJournal {
public:
    static const std::string transfersTableStatement;
    static const std::string chunksTableStatement;

    // Creates the folder and the database when missing. Throws the file system's error,
    // or journalFailure.
    explicit SQLiteTransferJournal(const std::filesystem::path& url);
    ~SQLiteTransferJournal();
    SQLiteTransferJournal(const SQLiteTransferJournal&) = delete;
    SQLiteTransferJournal& operator=(const SQLiteTransferJournal&) = delete;

    // Inserts the transfer in state created; an existing row is kept untouched.
    void create(const capture::TransferManifest& manifest, const std::string& partialPath, Date createdAt);
    std::optional<JournalRecord> record(const domain::TransferID& transferID);
    void markChunk(const domain::TransferID& transferID, const crypto::Uuid& fileID, std::uint32_t sequence,
                   std::uint64_t byteCount);
    void clearChunks(const domain::TransferID& transferID, const crypto::Uuid& fileID);
    // Ascending.
    std::vector<std::uint32_t> completedChunks(const domain::TransferID& transferID, const crypto::Uuid& fileID);
    // No final path writes NULL; a transfer without a row is not an error.
    void markState(const domain::TransferID& transferID, capture::TransferState state,
                   const std::optional<std::string>& finalPath);

private:
    std::unique_ptr<sqlite::Connection> database_;
};

}  // namespace dz::transport
