/*
 * Exercises the receiver's commit, which turns a fully received transfer's part files into a
 * published package under Assets/Capture. CommitFixture creates a three-file transfer at chunk
 * size 4 on ReceiverFixture's receiver. Tests send every chunk, then commit, alter part files or
 * the SQLite journal, or reopen the receiver with open before checking what commit and status
 * report. A committed package holds each member under its storage name plus
 * transfer-manifest.json, and the partial folder no longer exists.
 */
#include <gtest/gtest.h>

#include "DozazedizLocalTransport/PackageFiles.h"
#include "DozazedizLocalTransport/TransferJournal.h"
#include "ReceiverFixture.h"

using namespace dz::transport;
using namespace dz::transport::testing;
using dz::testing::patternBytes;
using E = ResumableTransferError;

namespace {

// Files of 10, 7 and 0 bytes at chunk size 4 give 3, 2 and 0 chunks. The empty checksums file
// checks that a member with no chunks is still published.
struct CommitFixture : ReceiverFixture {
    TransferManifest manifest = manifestFor({{TransferFileRole::captureVideo, patternBytes(10, 1)},
                                             {TransferFileRole::captureManifest, patternBytes(7, 2)},
                                             {TransferFileRole::checksums, Bytes{}}},
                                            4);
    CommitFixture() { receiver->create(manifest); }

    // The part file a member is received into, named by its file ID inside the transfer's partial
    // folder.
    fs::path partName(std::size_t i) const { return partial(manifest) / (manifest.files[i].fileID.string() + ".part"); }
    // The member's storage name inside the partial folder, where a commit in progress leaves
    // renamed members.
    fs::path finalName(std::size_t i) const { return memberFileURL(partial(manifest), manifest.files[i]); }

    // The committed package holds each file under its storage name with the sent bytes,
    // the manifest file, and nothing else.
    void expectCommittedPackage(const TransferStatus& status) const {
        ASSERT_EQ(status.state, TransferState::committed);
        ASSERT_TRUE(status.finalPackagePath);
        const fs::path package = status.finalPackagePath->str();
        EXPECT_EQ(package, final(manifest));
        std::size_t entries = 0;
        // Three members plus the manifest file make four entries, so a leftover part file or stray
        // entry changes the count.
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(package)) ++entries;
        EXPECT_EQ(entries, manifest.files.size() + 1);
        for (const auto& file : manifest.files)
            EXPECT_EQ(dz::files::readFileBytes(memberFileURL(package, file)), contents.at(file.fileID));
        EXPECT_TRUE(fs::exists(package / "transfer-manifest.json"));
        EXPECT_FALSE(fs::exists(partial(manifest)));
        EXPECT_NO_THROW(status.validate(manifest));
    }
};

}  // namespace

// Once commit is done, every later call answers with the same committed status: a second commit, a
// late chunk, abort and create.
TEST(TransferCommit, PublishesTheVerifiedPackageAndAnswersTheSameAfterwards) {
    CommitFixture f;
    f.sendAll(f.manifest);
    const TransferStatus status = f.receiver->commit(f.manifest.transferID);
    f.expectCommittedPackage(status);
    EXPECT_EQ(f.final(f.manifest).parent_path(), f.root / "Assets/Capture");
    EXPECT_EQ(f.receiver->commit(f.manifest.transferID), status);
    EXPECT_EQ(f.send(f.manifest, 0, 0), status) << "a chunk after the commit touches nothing";
    f.receiver->abort(f.manifest.transferID);
    EXPECT_EQ(f.receiver->status(f.manifest.transferID), status) << "abort leaves a committed transfer alone";
    EXPECT_EQ(f.receiver->create(f.manifest), status);
}

// Moving the package out makes the receiver report the transfer as aborted with nothing verified.
// This holds both for the receiver that committed it and for one reopened on the same journal.
// Commit then refuses, and a new create starts over from zero.
TEST(TransferCommit, APackageMovedOutOfTheCaptureFolderIsCommittedNoMoreAndASendAgainStartsOver) {
    CommitFixture f;
    f.sendAll(f.manifest);
    f.receiver->commit(f.manifest.transferID);
    // The application refused the take and moved its package aside; the receiver is
    // opened again, as after a restart, on the journal as the refusal left it.
    fs::rename(f.final(f.manifest), f.folder / "Moved aside");
    // Reads the state stored in the journal itself, not the receiver's answer, so the abort is
    // shown to be persisted.
    const auto journalState = [&] {
        return SQLiteTransferJournal(f.root / "transfers.sqlite").record(f.manifest.transferID)->state;
    };
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after a restart" : "at once");
        if (restarted) f.open();
        const TransferStatus status = f.receiver->status(f.manifest.transferID);
        EXPECT_EQ(status.state, TransferState::aborted);
        EXPECT_FALSE(status.finalPackagePath);
        EXPECT_EQ(status.verifiedBytes, 0u);
        EXPECT_EQ(journalState(), TransferState::aborted);
        EXPECT_EQ(transferError([&] { f.receiver->commit(f.manifest.transferID); }), E::alreadyAborted());
    }

    // Sent again, it is received from its first chunk and published anew.
    const TransferStatus created = f.receiver->create(f.manifest);
    EXPECT_EQ(created.state, TransferState::created);
    EXPECT_EQ(created.verifiedBytes, 0u);
    f.sendAll(f.manifest);
    f.expectCommittedPackage(f.receiver->commit(f.manifest.transferID));
    EXPECT_EQ(journalState(), TransferState::committed);
}

// Deleting one chunk row from the journal makes commit refuse as incomplete, and status and part
// files stay as they were.
TEST(TransferCommit, AMissingChunkChangesNothing) {
    CommitFixture f;
    f.sendAll(f.manifest);
    f.editJournal("DELETE FROM chunks WHERE sequence = 1 AND file_id = '" + f.manifest.files[0].fileID.string() + "';");
    const TransferStatus before = f.receiver->status(f.manifest.transferID);
    EXPECT_EQ(transferError([&] { f.receiver->commit(f.manifest.transferID); }), E::incompleteTransfer());
    EXPECT_EQ(f.receiver->status(f.manifest.transferID), before);
    EXPECT_TRUE(fs::exists(f.partName(0)));
}

// A part file changed after its chunks were verified fails commit's check. Only that file's chunks
// are forgotten, and its part file is zero-filled back to 7 bytes. File 0 keeps chunks 0 to 2, and
// file 1 is sent again as chunks 0 and 1.
TEST(TransferCommit, ATamperedPartFileIsSentAgainFromItsFirstChunk) {
    CommitFixture f;
    f.sendAll(f.manifest);
    Bytes tampered = dz::files::readFileBytes(f.partName(1));
    tampered[3] ^= 0xFF;
    dz::files::writeFileAtomically(f.partName(1), tampered);

    EXPECT_EQ(transferError([&] { f.receiver->commit(f.manifest.transferID); }), E::checksumMismatch());
    const TransferStatus status = f.receiver->status(f.manifest.transferID);
    EXPECT_EQ(status.state, TransferState::receiving);
    EXPECT_EQ(chunksOf(status, 0), (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_TRUE(chunksOf(status, 1).empty());
    EXPECT_EQ(dz::files::readFileBytes(f.partName(1)), Bytes(7, 0)) << "back at full length, zero-filled";

    f.send(f.manifest, 1, 0);
    f.send(f.manifest, 1, 1);
    f.expectCommittedPackage(f.receiver->commit(f.manifest.transferID));
}

// Each case leaves disk and journal as a crash at a different point of commit would, then restarts
// the receiver. Commit must still end with the complete package.
TEST(TransferCommit, RecoversEveryInterruptedCommit) {
    struct Crash {
        const char* what;
        std::function<void(CommitFixture&)> leave;
    };
    const std::vector<Crash> crashes = {
        {"folder moved, state still verifying",
         [](CommitFixture& f) {
             f.receiver->commit(f.manifest.transferID);
             f.editJournal("UPDATE transfers SET state = 'verifying', final_path = NULL;");
         }},
        {"some files already under their final names",
         [](CommitFixture& f) {
             fs::rename(f.partName(0), f.finalName(0));
             fs::rename(f.partName(2), f.finalName(2));
             f.editJournal("UPDATE transfers SET state = 'verifying';");
         }},
        {"a stale final name beside the verified part file",
         [](CommitFixture& f) { dz::testing::writeBytes(f.finalName(1), Bytes(7, 'x')); }},
        {"folder moved, a partial folder reappeared",
         [](CommitFixture& f) {
             f.receiver->commit(f.manifest.transferID);
             f.editJournal("UPDATE transfers SET state = 'receiving', final_path = NULL;");
             fs::create_directories(f.partial(f.manifest));
         }},
    };
    for (const auto& crash : crashes) {
        SCOPED_TRACE(crash.what);
        CommitFixture f;
        f.sendAll(f.manifest);
        crash.leave(f);
        f.open();  // the receiver restarts
        f.expectCommittedPackage(f.receiver->commit(f.manifest.transferID));
    }
}

// A final folder holding an unrelated file is not taken for this transfer's package. Commit
// refuses with checksumMismatch and leaves both that file and the part files in place.
TEST(TransferCommit, AnotherPackageAtTheFinalNameIsLeftAlone) {
    CommitFixture f;
    f.sendAll(f.manifest);
    const fs::path final = f.final(f.manifest);
    dz::testing::writeBytes(final / "something-else.mov", Bytes(3, 1));
    EXPECT_EQ(transferError([&] { f.receiver->commit(f.manifest.transferID); }), E::checksumMismatch());
    EXPECT_EQ(dz::files::readFileBytes(final / "something-else.mov"), Bytes(3, 1));
    EXPECT_TRUE(fs::exists(f.partName(0)));

    // The same transfer's package with one member file changed does not match either.
    fs::remove_all(final);
    CommitFixture other;
    other.sendAll(other.manifest);
    const auto committed = other.receiver->commit(other.manifest.transferID);
    Bytes changed = dz::files::readFileBytes(memberFileURL(committed.finalPackagePath->str(), other.manifest.files[0]));
    changed[0] ^= 1;
    dz::files::writeFileAtomically(memberFileURL(committed.finalPackagePath->str(), other.manifest.files[0]), changed);
    EXPECT_FALSE(committedPackageMatches(committed.finalPackagePath->str(), other.manifest));
}

// With no capture ID in the manifest, the package folder is named by the transfer ID's raw value.
TEST(TransferCommit, WithoutACaptureTheFolderIsNamedByTheTransfer) {
    ReceiverFixture f;
    const auto manifest = f.manifestFor({{TransferFileRole::captureVideo, patternBytes(9)}}, 4, std::nullopt);
    f.receiver->create(manifest);
    f.sendAll(manifest);
    const auto status = f.receiver->commit(manifest.transferID);
    EXPECT_EQ(status.finalPackagePath,
              (f.root / "Assets/Capture" / manifest.transferID.rawValue().string()).string());
}
