/*
 * Exercises ResumableTransferReceiver through ReceiverFixture. create lays out the partial folder
 * and a journal row. acceptChunk checks each chunk's place, length and hash. abort and commit end
 * a transfer, and status and manifest read it back. The tests also fix the receiver's refusals:
 * mismatched manifests, too little disk, deleted partial folders, symlinks in the partial folder,
 * and journal paths edited from outside. Each test builds its own fixture, so nothing carries over
 * between tests.
 */
#include <gtest/gtest.h>

#include "DozazedizLocalTransport/PackageFiles.h"
#include "ReceiverFixture.h"

using namespace dz::transport;
using namespace dz::transport::testing;
using dz::testing::patternBytes;
using E = ResumableTransferError;

TEST(TransferReceiver, CreatesThePartialFolderWithFullLengthPartsAndTheManifest) {
    ReceiverFixture f;
    // Two files at chunk size 4: a 10-byte video (three chunks) and an empty checksum file.
    const auto manifest = f.manifestFor({{TransferFileRole::captureVideo, patternBytes(10)},
                                         {TransferFileRole::checksums, Bytes{}}},
                                        4);
    const TransferStatus status = f.receiver->create(manifest);
    EXPECT_EQ(status.transferID, manifest.transferID);
    EXPECT_EQ(status.state, TransferState::created);
    EXPECT_EQ(status.verifiedBytes, 0u);
    EXPECT_EQ(status.files.size(), 2u);
    EXPECT_FALSE(status.finalPackagePath);

    const fs::path partial = f.partial(manifest);
    // The partial folder lives at <root>/Incoming/<transferID>.partial.
    EXPECT_EQ(partial, f.root / "Incoming" / (manifest.transferID.rawValue().string() + ".partial"));
    // Each .part file is created at its full declared length before any chunk arrives.
    EXPECT_EQ(fs::file_size(partial / (manifest.files[0].fileID.string() + ".part")), 10u);
    EXPECT_EQ(fs::file_size(partial / (manifest.files[1].fileID.string() + ".part")), 0u) << "an empty file is made too";
    const std::string manifestFile = dz::files::readFile(partial / "transfer-manifest.json");
    // The stored manifest must equal the compact, sorted JSON encoding byte for byte.
    EXPECT_EQ(manifestFile, dz::json::encodeText(manifest, dz::json::Style::compactSorted, packageDates()));
    EXPECT_TRUE(fs::is_directory(f.root / "Assets/Capture"));

    // Creating again with an identical manifest is idempotent.
    EXPECT_EQ(f.receiver->create(manifest), status) << "creating again answers the same status";
    EXPECT_EQ(f.receiver->manifest(manifest.transferID), manifest);
}

TEST(TransferReceiver, RefusesManifestsThatDoNotMatch) {
    ReceiverFixture f;
    auto manifest = f.manifestFor({{TransferFileRole::captureVideo, patternBytes(10)}}, 4);
    f.receiver->create(manifest);

    // Each change alters one compared field: a member name, the capture ID, the creation time, or
    // one bit of a chunk hash. Any one of them makes a repeat create under the same transfer ID
    // fail.
    std::vector<std::function<void(TransferManifest&)>> changes = {
        [](TransferManifest& m) { m.files[0].relativeName = "other.mov"; },
        [](TransferManifest& m) { m.captureID.reset(); },
        [](TransferManifest& m) { m.createdAt = m.createdAt.adding(1); },
        [](TransferManifest& m) { m.files[0].chunkHashes[1][0] ^= 1; },
    };
    for (const auto& change : changes) {
        TransferManifest changed = manifest;
        change(changed);
        EXPECT_EQ(transferError([&] { f.receiver->create(changed); }), E::manifestMismatch());
    }
    // A new transfer ID under another project is refused too, and nothing is made on disk for it.
    TransferManifest otherProject = manifest;
    otherProject.transferID = dz::domain::TransferID();
    otherProject.projectID = dz::domain::ProjectID();
    EXPECT_EQ(transferError([&] { f.receiver->create(otherProject); }), E::manifestMismatch());
    EXPECT_FALSE(fs::exists(f.partial(otherProject)));

    // An unknown transfer ID is refused by every lookup and state change.
    for (const auto& id : {dz::domain::TransferID()}) {
        EXPECT_EQ(transferError([&] { f.receiver->status(id); }), E::transferNotFound());
        EXPECT_EQ(transferError([&] { f.receiver->manifest(id); }), E::transferNotFound());
        EXPECT_EQ(transferError([&] { f.receiver->commit(id); }), E::transferNotFound());
        EXPECT_EQ(transferError([&] { f.receiver->abort(id); }), E::transferNotFound());
    }
}

TEST(TransferReceiver, AcceptsChunksOnlyAtTheirPlace) {
    ReceiverFixture f;
    const auto manifest = f.manifestFor({{TransferFileRole::captureVideo, patternBytes(10)}}, 4);
    // 10 bytes in chunks of 4: chunk 0 covers 0..3, chunk 1 covers 4..7, chunk 2 covers 8..9.
    const auto& file = manifest.files[0];
    f.receiver->create(manifest);
    auto accept = [&](std::uint32_t sequence, std::uint64_t offset, const Bytes& payload) {
        return f.receiver->acceptChunk(manifest.transferID, file.fileID, sequence, offset, payload);
    };

    struct Case {
        const char* what;
        std::uint32_t sequence;
        std::uint64_t offset;
        Bytes payload;
        E error;
    };
    // Place and length are judged before content. Sequence 3 does not exist, the last chunk may
    // carry only 2 bytes, chunk 1 must start at 4, and a non-final chunk must be full. Only a
    // well-placed chunk of the right length with wrong bytes yields the checksum error.
    const std::vector<Case> refusals = {
        {"past the end", 3, 12, Bytes(2, 0), E::invalidChunk()},
        {"last chunk too long", 2, 8, patternBytes(4), E::invalidChunk()},
        {"wrong offset", 1, 5, f.chunkOf(file, 1), E::invalidChunk()},
        {"short chunk", 0, 0, Bytes(3, 0), E::invalidChunk()},
        {"wrong bytes", 1, 4, Bytes(4, 0), E::checksumMismatch()},
    };
    for (const auto& c : refusals) EXPECT_EQ(transferError([&] { accept(c.sequence, c.offset, c.payload); }), c.error) << c.what;
    // A file ID that is not in the manifest is refused as invalidFile.
    EXPECT_EQ(transferError([&] {
                  f.receiver->acceptChunk(manifest.transferID, dz::crypto::Uuid::random(), 0, 0, f.chunkOf(file, 0));
              }),
              E::invalidFile());

    // Chunks may arrive out of order; completedChunks comes back sorted.
    TransferStatus status = accept(2, 8, f.chunkOf(file, 2));
    EXPECT_EQ(status.state, TransferState::receiving);
    EXPECT_EQ(chunksOf(status, 0), std::vector<std::uint32_t>{2});
    // verifiedBytes adds the real payload lengths: chunk 2 adds 2 and chunk 0 adds 4, for 6 in
    // total.
    EXPECT_EQ(status.verifiedBytes, 2u) << "the last chunk counts its remainder";
    status = accept(0, 0, f.chunkOf(file, 0));
    EXPECT_EQ(chunksOf(status, 0), (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(status.verifiedBytes, 6u);
    // Re-sending chunk 0 leaves the status unchanged.
    EXPECT_EQ(accept(0, 0, f.chunkOf(file, 0)), status) << "a repeated chunk is recorded once";
    EXPECT_NO_THROW(status.validate(manifest));
}

TEST(TransferReceiver, ChecksFreeSpaceBeforeMakingAnything) {
    ReceiverFixture f;
    const auto manifest = f.manifestFor({{TransferFileRole::captureVideo, patternBytes(1000)}}, 256);
    // The file needs 1000 bytes, so a provider answering 999 is one byte short. create fails
    // before any folder or journal row appears. Reopening with exactly 1000 succeeds, so equal
    // capacity is enough.
    f.open([](const fs::path&) { return std::optional<std::int64_t>(999); });
    EXPECT_EQ(transferError([&] { f.receiver->create(manifest); }), E::insufficientDisk());
    EXPECT_FALSE(fs::exists(f.partial(manifest)));
    EXPECT_EQ(transferError([&] { f.receiver->status(manifest.transferID); }), E::transferNotFound())
        << "a refused create leaves no row";

    f.open([](const fs::path&) { return std::optional<std::int64_t>(1000); });
    EXPECT_EQ(f.receiver->create(manifest).state, TransferState::created);

    // The default provider reads the volume's free space.
    const auto free = ResumableTransferReceiver::defaultCapacityProvider()(f.root);
    ASSERT_TRUE(free);
    EXPECT_GT(*free, 0);
}

TEST(TransferReceiver, AbortForgetsChunksAndACreateStartsOver) {
    ReceiverFixture f;
    const auto manifest = f.manifestFor({{TransferFileRole::captureVideo, patternBytes(10)}}, 4);
    f.receiver->create(manifest);
    f.send(manifest, 0, 0);
    // Abort deletes the partial folder but keeps the row, marked aborted and with no chunks.
    f.receiver->abort(manifest.transferID);
    EXPECT_FALSE(fs::exists(f.partial(manifest)));
    EXPECT_EQ(f.receiver->status(manifest.transferID).state, TransferState::aborted);
    EXPECT_TRUE(chunksOf(f.receiver->status(manifest.transferID), 0).empty());
    // After abort, chunks and commit are refused, while a second abort is accepted.
    EXPECT_EQ(transferError([&] { f.send(manifest, 0, 1); }), E::alreadyAborted());
    EXPECT_EQ(transferError([&] { f.receiver->commit(manifest.transferID); }), E::alreadyAborted());
    EXPECT_NO_THROW(f.receiver->abort(manifest.transferID)) << "aborting twice succeeds";

    // A new create reuses the aborted transfer ID and rebuilds full-length part files.
    const TransferStatus restarted = f.receiver->create(manifest);
    EXPECT_EQ(restarted.state, TransferState::created);
    EXPECT_TRUE(chunksOf(restarted, 0).empty());
    EXPECT_EQ(fs::file_size(f.partial(manifest) / (manifest.files[0].fileID.string() + ".part")), 10u);
}

TEST(TransferReceiver, APartialFolderDeletedBehindItsBackFailsTheNextChunk) {
    ReceiverFixture f;
    const auto manifest = f.manifestFor({{TransferFileRole::captureVideo, patternBytes(10)}}, 4);
    f.receiver->create(manifest);
    f.send(manifest, 0, 0);
    // When the folder is removed outside the receiver, the next chunk fails as invalidFile and the
    // journal keeps what it had already recorded.
    fs::remove_all(f.partial(manifest));
    EXPECT_EQ(transferError([&] { f.send(manifest, 0, 1); }), E::invalidFile());
    EXPECT_EQ(chunksOf(f.receiver->status(manifest.transferID), 0), std::vector<std::uint32_t>{0});
}

TEST(TransferReceiver, ALeftoverManifestFileFailsOnceAndLeavesNothing) {
    ReceiverFixture f;
    const auto manifest = f.manifestFor({{TransferFileRole::captureVideo, patternBytes(10)}}, 4);
    // A stray manifest file already at the partial path makes create throw a system error. That
    // failed create removes the folder, so the next create succeeds.
    dz::testing::writeBytes(f.partial(manifest) / "transfer-manifest.json", Bytes{'{', '}'});
    EXPECT_THROW(f.receiver->create(manifest), std::system_error);
    EXPECT_FALSE(fs::exists(f.partial(manifest)));
    EXPECT_EQ(f.receiver->create(manifest).state, TransferState::created);
}

TEST(TransferReceiver, NeverActsOnPathsStoredInTheJournal) {
    ReceiverFixture f;
    const auto manifest = f.manifestFor({{TransferFileRole::captureVideo, patternBytes(10)}}, 4);
    f.receiver->create(manifest);
    const fs::path victim = f.folder / "victim";
    dz::testing::writeBytes(victim / (manifest.files[0].fileID.string() + ".part"), Bytes(10, 'v'));
    // Points the stored partial_path at an outside folder holding a same-named part file. Writes
    // and deletes must still use the folder derived from the root, leaving the victim untouched.
    f.editJournal("UPDATE transfers SET partial_path = '" + victim.string() + "';");

    f.send(manifest, 0, 0);
    EXPECT_EQ(dz::files::readFileBytes(victim / (manifest.files[0].fileID.string() + ".part")), Bytes(10, 'v'));
    f.receiver->abort(manifest.transferID);
    EXPECT_TRUE(fs::exists(victim)) << "abort removes only the folder derived from the root";
    EXPECT_FALSE(fs::exists(f.partial(manifest)));
}

TEST(TransferReceiver, NeverWritesThroughALinkInThePartialFolder) {
    ReceiverFixture f;
    const auto manifest = f.manifestFor({{TransferFileRole::captureVideo, patternBytes(10)}}, 4);
    f.receiver->create(manifest);
    const fs::path part = f.partial(manifest) / (manifest.files[0].fileID.string() + ".part");
    const fs::path victim = f.folder / "victim.bin";
    dz::testing::writeBytes(victim, Bytes(10, 'v'));
    // With the part file replaced by a symlink to an outside file, the chunk write fails as
    // invalidFile and the target keeps its bytes.
    fs::remove(part);
    fs::create_symlink(victim, part);
    EXPECT_EQ(transferError([&] { f.send(manifest, 0, 0); }), E::invalidFile());
    EXPECT_EQ(dz::files::readFileBytes(victim), Bytes(10, 'v'));

    // A link in place of the whole partial folder is refused when the transfer starts.
    const auto second = f.manifestFor({{TransferFileRole::captureVideo, patternBytes(10)}}, 4);
    const fs::path elsewhere = f.folder / "elsewhere";
    fs::create_directories(elsewhere);
    // The second transfer's partial path is made a link to an outside folder before create; create
    // must refuse it and leave that folder empty.
    fs::create_symlink(elsewhere, f.partial(second));
    EXPECT_EQ(transferError([&] { f.receiver->create(second); }), E::invalidFile());
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST(TransferReceiver, APackageMovedToANewRootResumesThere) {
    ReceiverFixture f;
    const auto manifest = f.manifestFor({{TransferFileRole::captureVideo, patternBytes(10)},
                                         {TransferFileRole::captureManifest, patternBytes(5, 2)}},
                                        4);
    f.receiver->create(manifest);
    f.send(manifest, 0, 0);
    f.send(manifest, 0, 2);
    // The receiver is closed before its root is renamed.
    f.receiver.reset();

    const fs::path moved = f.folder / "Moved" / "Package";
    fs::create_directories(moved.parent_path());
    fs::rename(f.root, moved);
    f.root = moved;
    // The reopened receiver reads the journal from the new root, which still lists chunks 0 and 2.
    f.open();
    EXPECT_EQ(chunksOf(f.receiver->status(manifest.transferID), 0), (std::vector<std::uint32_t>{0, 2}));
    f.send(manifest, 0, 1);
    f.send(manifest, 1, 0);
    f.send(manifest, 1, 1);
    const TransferStatus committed = f.receiver->commit(manifest.transferID);
    // The final package lands at <new root>/Assets/Capture/<captureID>, so the commit follows the
    // moved root.
    EXPECT_EQ(committed.finalPackagePath, (moved / "Assets/Capture" / manifest.captureID->rawValue().string()).string());
    EXPECT_EQ(dz::files::readFileBytes(memberFileURL(committed.finalPackagePath->str(), manifest.files[0])),
              f.contents[manifest.files[0].fileID]);
}
