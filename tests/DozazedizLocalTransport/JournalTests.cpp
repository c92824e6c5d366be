/*
 * Checks SQLiteTransferJournal, which stores each transfer's manifest, state and paths in a
 * transfers table and each verified chunk in a chunks table of one SQLite file. Tests write
 * through create, markChunk and markState, then read back through record and completedChunks,
 * often after closing and reopening the file. Some open a second connection to the same file to
 * inspect the stored schema and values directly, or to damage a table and see the journal raise a
 * journalFailure error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DozazedizLocalTransport/ResumableTransferError.h"
#include "DozazedizLocalTransport/TransferJournal.h"
#include "Platform/Sqlite/Sqlite.h"
#include "fixtures/CapturePackageFixtures.h"
#include "fixtures/TemporaryFolder.h"

using namespace dz::transport;
using dz::capture::TransferManifest;
using dz::capture::TransferState;
using dz::testing::TemporaryFolder;
namespace fs = std::filesystem;

namespace {

// One 10-byte file in chunks of 4 gives three chunks of 4, 4 and 2 bytes, hence three chunk
// hashes.
TransferManifest smallManifest(dz::Date createdAt = dz::Date{0}) {
    dz::capture::TransferFile file;
    file.fileID = dz::crypto::Uuid::random();
    file.role = dz::capture::TransferFileRole::captureVideo;
    file.relativeName = "take.mov";
    file.byteLength = 10;
    file.sha256 = Bytes(32, 1);
    file.chunkSize = 4;
    file.chunkHashes = {Bytes(32, 2), Bytes(32, 3), Bytes(32, 4)};
    TransferManifest m;
    m.files = {file};
    m.createdAt = createdAt;
    return m;
}

// Reads one value straight from the database file, as another process would.
dz::sqlite::Statement query(dz::sqlite::Connection& db, const std::string& sql) {
    auto statement = db.prepare(sql);
    EXPECT_TRUE(statement) << db.errorMessage();
    return std::move(*statement);
}

}  // namespace

TEST(TransferJournal, CreatesItsFolderAndTablesWithTheExactSchema) {
    TemporaryFolder folder;
    const fs::path url = folder / "new" / "package" / "transfers.sqlite";
    { SQLiteTransferJournal journal(url); }
    ASSERT_TRUE(fs::exists(url));

    EXPECT_EQ(SQLiteTransferJournal::transfersTableStatement,
              "CREATE TABLE IF NOT EXISTS transfers (\n"
              "    transfer_id TEXT PRIMARY KEY,\n"
              "    manifest BLOB NOT NULL,\n"
              "    state TEXT NOT NULL,\n"
              "    partial_path TEXT NOT NULL,\n"
              "    final_path TEXT,\n"
              "    created_at REAL NOT NULL\n"
              ");");
    EXPECT_EQ(SQLiteTransferJournal::chunksTableStatement,
              "CREATE TABLE IF NOT EXISTS chunks (\n"
              "    transfer_id TEXT NOT NULL,\n"
              "    file_id TEXT NOT NULL,\n"
              "    sequence INTEGER NOT NULL,\n"
              "    verified_bytes INTEGER NOT NULL,\n"
              "    PRIMARY KEY (transfer_id, file_id, sequence)\n"
              ");");

    auto db = dz::sqlite::Connection::open(url, {});
    ASSERT_TRUE(db);
    auto schema = query(*db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'transfers';");
    ASSERT_EQ(schema.step(), dz::sqlite::StepResult::row);
    // SQLite keeps the statement's text without "IF NOT EXISTS".
    EXPECT_EQ(schema.columnText(0), "CREATE TABLE transfers (\n    transfer_id TEXT PRIMARY KEY,\n"
                                    "    manifest BLOB NOT NULL,\n    state TEXT NOT NULL,\n"
                                    "    partial_path TEXT NOT NULL,\n    final_path TEXT,\n"
                                    "    created_at REAL NOT NULL\n)");
    auto mode = query(*db, "PRAGMA journal_mode;");
    ASSERT_EQ(mode.step(), dz::sqlite::StepResult::row);
    // The journal leaves the file in write-ahead-log mode, a setting SQLite keeps in the file, so
    // a fresh connection reports it.
    EXPECT_EQ(mode.columnText(0), "wal");
}

TEST(TransferJournal, KeepsRecordsAndChunksAcrossReopening) {
    TemporaryFolder folder;
    const fs::path url = folder / "transfers.sqlite";
    const TransferManifest manifest = smallManifest(dz::Date{123.25});
    const auto& file = manifest.files[0];
    {
        SQLiteTransferJournal journal(url);
        journal.create(manifest, "/packages/a/Incoming/x.partial", dz::Date{0});
        // Sequence 3 is marked twice and out of order; completedChunks returns each sequence once,
        // in ascending order.
        for (std::uint32_t sequence : {3u, 0u, 1u, 3u}) journal.markChunk(manifest.transferID, file.fileID, sequence, 4);
        journal.markState(manifest.transferID, TransferState::committed, std::string("/packages/a/Assets/Capture/c"));
    }
    SQLiteTransferJournal journal(url);
    const auto record = journal.record(manifest.transferID);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->manifest, manifest);
    EXPECT_EQ(record->state, TransferState::committed);
    EXPECT_EQ(record->partialPath, "/packages/a/Incoming/x.partial");
    EXPECT_EQ(record->finalPath, std::optional<std::string>("/packages/a/Assets/Capture/c"));
    EXPECT_EQ(journal.completedChunks(manifest.transferID, file.fileID), (std::vector<std::uint32_t>{0, 1, 3}));

    // Passing nullopt clears the stored final path rather than keeping the old one.
    journal.markState(manifest.transferID, TransferState::receiving, std::nullopt);
    EXPECT_EQ(journal.record(manifest.transferID)->finalPath, std::nullopt);
    journal.clearChunks(manifest.transferID, file.fileID);
    EXPECT_TRUE(journal.completedChunks(manifest.transferID, file.fileID).empty());

    // An ID with no row gives no record, and marking its state does not throw.
    EXPECT_FALSE(journal.record(dz::domain::TransferID()));
    EXPECT_NO_THROW(journal.markState(dz::domain::TransferID(), TransferState::aborted, std::nullopt));
}

TEST(TransferJournal, CreatingAgainKeepsTheFirstRow) {
    TemporaryFolder folder;
    SQLiteTransferJournal journal(folder / "transfers.sqlite");
    TransferManifest manifest = smallManifest();
    journal.create(manifest, "/first", dz::Date{0});
    journal.markState(manifest.transferID, TransferState::receiving, std::nullopt);
    TransferManifest changed = manifest;
    changed.files[0].relativeName = "other.mov";
    // A second create for the same transfer ID changes nothing: the manifest, the partial path and
    // the receiving state all stay as first written.
    journal.create(changed, "/second", dz::Date{50});
    const auto record = journal.record(manifest.transferID);
    EXPECT_EQ(record->manifest, manifest);
    EXPECT_EQ(record->state, TransferState::receiving);
    EXPECT_EQ(record->partialPath, "/first");
}

TEST(TransferJournal, StoresCreationAsUnixTimeAndTheManifestInItsDefaultForm) {
    TemporaryFolder folder;
    const fs::path url = folder / "transfers.sqlite";
    const TransferManifest manifest = smallManifest(dz::Date{0});
    SQLiteTransferJournal journal(url);
    // 2001-01-01T00:00:00Z is 978307200 seconds after the Unix epoch, which is the value stored in
    // created_at.
    journal.create(manifest, "/p", *dz::Date::parseIso8601("2001-01-01T00:00:00Z"));

    auto db = dz::sqlite::Connection::open(url, {});
    auto row = query(*db, "SELECT created_at, manifest, state FROM transfers;");
    ASSERT_EQ(row.step(), dz::sqlite::StepResult::row);
    EXPECT_EQ(row.columnDouble(0), 978307200.0);
    const auto blob = row.columnBlob(1);
    const std::string json(blob.begin(), blob.end());
    // The manifest's own createdAt of 0 is written inside the JSON, apart from the created_at
    // column.
    EXPECT_NE(json.find("\"createdAt\":0"), std::string::npos) << json;
    // Index 1 means the opening brace is followed directly by the schemaVersion key, with no
    // whitespace.
    EXPECT_EQ(json.find("\"schemaVersion\""), 1u) << "fields in declaration order, compact: " << json;
    EXPECT_EQ(row.columnText(2), "created");
}

TEST(TransferJournal, UnknownStateReadsAsCreatedAndBrokenRowsAreFailures) {
    TemporaryFolder folder;
    const fs::path url = folder / "transfers.sqlite";
    SQLiteTransferJournal journal(url);
    const TransferManifest manifest = smallManifest();
    journal.create(manifest, "/p", dz::Date{0});
    auto db = dz::sqlite::Connection::open(url, {});
    // The asserts require exec to report no error, so the unknown state text is really in the row.
    ASSERT_FALSE(db->exec("UPDATE transfers SET state = 'paused';"));
    // A state text the journal does not recognise reads back as created.
    EXPECT_EQ(journal.record(manifest.transferID)->state, TransferState::created);

    // A chunk table that no longer reads is a journal failure, never an empty list.
    ASSERT_FALSE(db->exec("DROP TABLE chunks; CREATE TABLE chunks (transfer_id TEXT);"));
    try {
        journal.completedChunks(manifest.transferID, manifest.files[0].fileID);
        ADD_FAILURE() << "no error";
    } catch (const ResumableTransferError& error) {
        EXPECT_EQ(error.kind(), ResumableTransferError::Kind::journalFailure);
        EXPECT_NE(std::string(error.what()).find("no such column"), std::string::npos) << error.what();
    }
}

TEST(TransferJournal, AFileThatIsNoDatabaseFailsToOpen) {
    TemporaryFolder folder;
    // 4096 bytes of 0x5A lack SQLite's file header, so opening fails with SQLite's not a database
    // error.
    dz::testing::writeBytes(folder / "transfers.sqlite", Bytes(4096, 0x5A));
    try {
        SQLiteTransferJournal journal(folder / "transfers.sqlite");
        ADD_FAILURE() << "opened";
    } catch (const ResumableTransferError& error) {
        EXPECT_EQ(error.kind(), ResumableTransferError::Kind::journalFailure);
        EXPECT_NE(std::string(error.what()).find("not a database"), std::string::npos) << error.what();
    }
}
