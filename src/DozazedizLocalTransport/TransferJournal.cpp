/*
 * Keeps each transfer's manifest, state and folders in one table and each verified chunk in
 * another, through one SQLite connection that the constructor opens and prepares. Every operation
 * prepares its statement, binds, then steps, and any failed prepare, bind or step ends in
 * failWith, which throws journalFailure with SQLite's own message or a fixed fallback. Both
 * inserts use INSERT OR IGNORE, so repeating create or markChunk for a key already stored leaves
 * the first row as it was.
 */
#include "DozazedizLocalTransport/TransferJournal.h"

#include <limits>

#include "DozazedizLocalTransport/ResumableTransferError.h"
#include "Platform/Json/Json.h"
#include "Platform/Sqlite/Sqlite.h"

namespace dz::transport {

namespace fs = std::filesystem;

// transfer_id is the primary key, so there is one row per transfer. final_path is the only column
// without NOT NULL: create leaves it NULL and markState sets it.
const std::string SQLiteTransferJournal::transfersTableStatement =
    "CREATE TABLE IF NOT EXISTS transfers (\n"
    "    transfer_id TEXT PRIMARY KEY,\n"
    "    manifest BLOB NOT NULL,\n"
    "    state TEXT NOT NULL,\n"
    "    partial_path TEXT NOT NULL,\n"
    "    final_path TEXT,\n"
    "    created_at REAL NOT NULL\n"
    ");";

// The composite key gives one row per chunk of each file in a transfer, which is what makes a
// repeated markChunk a no-op. There is no foreign key to transfers, so the schema never removes
// chunk rows along with a transfer row.
const std::string SQLiteTransferJournal::chunksTableStatement =
    "CREATE TABLE IF NOT EXISTS chunks (\n"
    "    transfer_id TEXT NOT NULL,\n"
    "    file_id TEXT NOT NULL,\n"
    "    sequence INTEGER NOT NULL,\n"
    "    verified_bytes INTEGER NOT NULL,\n"
    "    PRIMARY KEY (transfer_id, file_id, sequence)\n"
    ");";

namespace {

// Used when SQLite reports an error with an empty message, so a thrown journalFailure always
// carries some detail.
constexpr const char* kCommandFailed = "SQLite command failed";

// The manifest column: the platform's default JSON form (compact, fields in declaration
// order, dates as seconds since 2001), not the sorted ISO-8601 form of the manifest file.
const json::Options kManifestColumn{json::DateForm::secondsSince2001};

// Both tables key transfers and files by this UUID text, so every read and write must use the same
// conversion or rows will not match.
std::string idText(const crypto::Uuid& id) { return id.string(); }

// Called directly after the failing prepare, bind or step, so the connection's last error message
// describes that failure.
[[noreturn]] void failWith(sqlite::Connection& db) {
    std::string message = db.errorMessage();
    throw ResumableTransferError::journalFailure(message.empty() ? kCommandFailed : message);
}

sqlite::Statement prepare(sqlite::Connection& db, const std::string& sql) {
    auto statement = db.prepare(sql);
    if (!statement) failWith(db);
    return std::move(*statement);
}

void requireBound(sqlite::Connection& db, bool bound) {
    if (!bound) failWith(db);
}

// Only for statements that return no rows; a row result throws as well, since anything but done
// fails.
void requireDone(sqlite::Connection& db, sqlite::Statement& statement) {
    if (statement.step() != sqlite::StepResult::done) failWith(db);
}

}  // namespace

SQLiteTransferJournal::SQLiteTransferJournal(const fs::path& url) {
    fs::create_directories(url.parent_path());
    auto db = sqlite::Connection::open(url, sqlite::OpenFlags{.readWrite = true, .create = true, .serialized = true});
    if (!db) throw ResumableTransferError::journalFailure("SQLite could not be opened");
    // WAL lets readers run alongside a writer; with synchronous=NORMAL, SQLite syncs at
    // checkpoints rather than at every commit.
    const std::string statements[] = {"PRAGMA journal_mode=WAL;", "PRAGMA synchronous=NORMAL;",
                                      transfersTableStatement, chunksTableStatement};
    for (const auto& statement : statements) {
        if (auto error = db->exec(statement)) {
            // The connection closes with `db` on the way out.
            throw ResumableTransferError::journalFailure(error->empty() ? kCommandFailed : *error);
        }
    }
    database_ = std::make_unique<sqlite::Connection>(std::move(*db));
}

SQLiteTransferJournal::~SQLiteTransferJournal() = default;

void SQLiteTransferJournal::create(const capture::TransferManifest& manifest, const std::string& partialPath,
                                   Date createdAt) {
    // record decodes with the same kManifestColumn options, so the two must change together.
    const std::string manifestJSON = json::encodeText(manifest, json::Style::compactOrdered, kManifestColumn);
    auto& db = *database_;
    // For a resumed transfer, the stored manifest and state win even if the new manifest differs;
    // this statement does not compare them.
    auto statement = prepare(db,
                             "INSERT OR IGNORE INTO transfers (transfer_id, manifest, state, partial_path, created_at) "
                             "VALUES (?, ?, ?, ?, ?);");
    // Points into manifestJSON, which stays alive until the statement has stepped.
    const auto* blob = reinterpret_cast<const std::uint8_t*>(manifestJSON.data());
    requireBound(db, statement.bindText(1, idText(manifest.transferID.rawValue())));
    requireBound(db, statement.bindBlob(2, std::span<const std::uint8_t>(blob, manifestJSON.size())));
    requireBound(db, statement.bindText(3, "created"));
    requireBound(db, statement.bindText(4, partialPath));
    // created_at is stored as Unix seconds in a REAL column, independent of the manifest's own
    // date form.
    requireBound(db, statement.bindDouble(5, createdAt.unixSeconds()));
    requireDone(db, statement);
}

std::optional<JournalRecord> SQLiteTransferJournal::record(const domain::TransferID& transferID) {
    auto& db = *database_;
    auto statement = prepare(db, "SELECT manifest, state, partial_path, final_path FROM transfers WHERE transfer_id = ?;");
    requireBound(db, statement.bindText(1, idText(transferID.rawValue())));
    // The primary key allows at most one row, so one step is enough.
    switch (statement.step()) {
    case sqlite::StepResult::row: break;
    case sqlite::StepResult::done: return std::nullopt;
    // A failed read is not "no such transfer": that answer would make the phone start over.
    case sqlite::StepResult::error: failWith(db);
    }
    // The schema declares these columns NOT NULL; the checks turn a row that breaks that into
    // journalFailure rather than an empty string.
    if (statement.columnIsNull(0)) throw ResumableTransferError::journalFailure("missing manifest");
    if (statement.columnIsNull(1) || statement.columnIsNull(2))
        throw ResumableTransferError::journalFailure("incomplete transfer record");
    JournalRecord record;
    record.partialPath = statement.columnText(2);
    if (!statement.columnIsNull(3)) record.finalPath = statement.columnText(3);
    const auto blob = statement.columnBlob(0);
    record.manifest = json::decodeText<capture::TransferManifest>(
        std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()), kManifestColumn);
    // State text that is not a known TransferState falls back to created instead of failing the
    // read.
    record.state = capture::fromRawValue<capture::TransferState>(statement.columnText(1))
                       .value_or(capture::TransferState::created);
    return record;
}

void SQLiteTransferJournal::markChunk(const domain::TransferID& transferID, const crypto::Uuid& fileID,
                                      std::uint32_t sequence, std::uint64_t byteCount) {
    // SQLite integers are signed 64-bit, so a count such as 2^63 would be stored as a negative
    // number; it is rejected instead.
    if (byteCount > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw ResumableTransferError::invalidChunk();
    auto& db = *database_;
    // Marking a chunk again keeps the first verified_bytes value.
    auto statement =
        prepare(db, "INSERT OR IGNORE INTO chunks (transfer_id, file_id, sequence, verified_bytes) VALUES (?, ?, ?, ?);");
    requireBound(db, statement.bindText(1, idText(transferID.rawValue())));
    requireBound(db, statement.bindText(2, idText(fileID)));
    requireBound(db, statement.bindInt64(3, sequence));
    requireBound(db, statement.bindInt64(4, static_cast<std::int64_t>(byteCount)));
    requireDone(db, statement);
}

void SQLiteTransferJournal::clearChunks(const domain::TransferID& transferID, const crypto::Uuid& fileID) {
    auto& db = *database_;
    // Removes every chunk row of one file and leaves the transfer row and the other files' chunks
    // in place.
    auto statement = prepare(db, "DELETE FROM chunks WHERE transfer_id = ? AND file_id = ?;");
    requireBound(db, statement.bindText(1, idText(transferID.rawValue())));
    requireBound(db, statement.bindText(2, idText(fileID)));
    requireDone(db, statement);
}

std::vector<std::uint32_t> SQLiteTransferJournal::completedChunks(const domain::TransferID& transferID,
                                                                  const crypto::Uuid& fileID) {
    auto& db = *database_;
    auto statement =
        prepare(db, "SELECT sequence FROM chunks WHERE transfer_id = ? AND file_id = ? ORDER BY sequence ASC;");
    requireBound(db, statement.bindText(1, idText(transferID.rawValue())));
    requireBound(db, statement.bindText(2, idText(fileID)));
    std::vector<std::uint32_t> sequences;
    for (;;) {
        switch (statement.step()) {
        case sqlite::StepResult::row: {
            const std::int64_t sequence = statement.columnInt64(0);
            // Mirrors the range markChunk can write. A row holding -1 or 2^32 can only come from
            // outside this class, and it is rejected rather than truncated.
            if (sequence < 0 || sequence > std::numeric_limits<std::uint32_t>::max())
                throw ResumableTransferError::journalFailure("invalid chunk record");
            sequences.push_back(static_cast<std::uint32_t>(sequence));
            break;
        }
        case sqlite::StepResult::done: return sequences;
        // Stopping short would report received chunks as missing and have them sent again
        // over a part file that already holds them, or wipe them at the next reset.
        case sqlite::StepResult::error: failWith(db);
        }
    }
}

void SQLiteTransferJournal::markState(const domain::TransferID& transferID, capture::TransferState state,
                                      const std::optional<std::string>& finalPath) {
    auto& db = *database_;
    // An UPDATE that matches no row still steps to done, which is how an unknown transfer gets
    // through requireDone.
    auto statement = prepare(db, "UPDATE transfers SET state = ?, final_path = ? WHERE transfer_id = ?;");
    requireBound(db, statement.bindText(1, std::string(capture::rawValue(state))));
    // final_path is overwritten on every call, so passing no path clears one set earlier.
    requireBound(db, finalPath ? statement.bindText(2, *finalPath) : statement.bindNull(2));
    requireBound(db, statement.bindText(3, idText(transferID.rawValue())));
    requireDone(db, statement);
}

}  // namespace dz::transport
