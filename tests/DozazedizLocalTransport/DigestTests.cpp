/*
 * Tests the local transport's digest and manifest helpers. digestFile hashes a file whole and per
 * chunk, with optional progress reporting and cancellation. makeManifest builds and validates a
 * transfer manifest over those digests, TransferStorageNaming names stored members, and
 * ResumableTransferError carries the messages shown to users. Each test writes its inputs into a
 * TemporaryFolder.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <vector>

#include "DozazedizLocalTransport/ResumableTransferError.h"
#include "DozazedizLocalTransport/TransferManifestBuilder.h"
#include "fixtures/CapturePackageFixtures.h"
#include "fixtures/ThrownError.h"
#include "fixtures/TemporaryFolder.h"

using namespace dz::transport;
using dz::capture::TransferFileRole;
using dz::testing::patternBytes;
using dz::testing::sha256Of;
using dz::testing::TemporaryFolder;
using dz::testing::writeBytes;
namespace fs = std::filesystem;

namespace {

}  // namespace

// Chunk counts round up: at chunk size 4, 9 bytes give chunks of 4, 4 and 1. An empty file gives
// no chunk digests but still has a full digest.
TEST(FileDigest, ChunkDigestsFollowTheChunkSize) {
    TemporaryFolder folder;
    struct Case {
        std::size_t size;
        std::size_t chunks;
    };
    for (const Case& c : std::vector<Case>{{0, 0}, {8, 2}, {9, 3}, {3, 1}}) {
        const Bytes bytes = patternBytes(c.size);
        const fs::path file = folder / ("f" + std::to_string(c.size));
        writeBytes(file, bytes);
        const FileDigest digest = TransferManifestBuilder::digestFile(file, 4);
        EXPECT_EQ(digest.byteLength, c.size);
        EXPECT_EQ(digest.fullDigest, sha256Of(bytes));
        ASSERT_EQ(digest.chunkDigests.size(), c.chunks) << c.size;
        for (std::size_t i = 0; i < c.chunks; ++i) {
            // The last chunk is cut at the file's end, so its digest covers fewer than 4 bytes
            // when the size is not a multiple of 4.
            const Bytes chunk(bytes.begin() + i * 4, bytes.begin() + std::min(c.size, i * 4 + 4));
            EXPECT_EQ(digest.chunkDigests[i], sha256Of(chunk));
        }
    }
}

// Progress is reported as bytes done over the expected length after each chunk, ending at the full
// length: 4, 8, then 10 of 10.
TEST(FileDigest, ReportsProgressAfterEachChunk) {
    TemporaryFolder folder;
    writeBytes(folder / "f", patternBytes(10));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    TransferManifestBuilder::digestFile(folder / "f", 4, [&](std::uint64_t done, std::uint64_t expected) {
        calls.emplace_back(done, expected);
    });
    EXPECT_EQ(calls, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{4, 10}, {8, 10}, {10, 10}}));
}

TEST(FileDigest, RefusesBadChunkSizesMissingFilesAndCancellation) {
    TemporaryFolder folder;
    // Sizes 0 and -1 are refused as invalid chunks even though the file is absent, so the chunk
    // size is checked before the file is opened.
    for (std::int64_t size : {0, -1})
        EXPECT_EQ(dz::testing::thrownError<ResumableTransferError>([&] { TransferManifestBuilder::digestFile(folder / "absent", size); }),
                  ResumableTransferError::invalidChunk());
    EXPECT_THROW(TransferManifestBuilder::digestFile(folder / "absent", 4), fs::filesystem_error)
        << "a missing file is the file system's error, not an invalid file";

    writeBytes(folder / "f", patternBytes(10));
    dz::loop::CancellationToken token;
    token.cancel();
    // A token that is already cancelled stops the digest with CancellationError.
    EXPECT_THROW(TransferManifestBuilder::digestFile(folder / "f", 4, {}, token), dz::loop::CancellationError);
}

TEST(FileDigest, AFileThatGrowsWhileReadIsInvalid) {
    TemporaryFolder folder;
    writeBytes(folder / "f", patternBytes(8));
    bool grown = false;
    // After the first chunk, the progress callback appends four bytes, so the file grows from 8 to
    // 12 bytes mid-read and the digest is refused as an invalid file.
    auto grow = [&](std::uint64_t, std::uint64_t) {
        if (grown) return;
        grown = true;
        std::FILE* f = std::fopen((folder / "f").c_str(), "ab");
        std::fputs("more", f);
        std::fclose(f);
    };
    EXPECT_EQ(dz::testing::thrownError<ResumableTransferError>([&] { TransferManifestBuilder::digestFile(folder / "f", 4, grow); }),
              ResumableTransferError::invalidFile());
}

// Files keep the given order and names and get distinct IDs, and a 9-byte file at chunk size 4 has
// 3 chunk hashes. An empty file list, a chunk size above 8388608, or two files sharing a role are
// all refused.
TEST(TransferManifestBuilder, BuildsAValidatedManifest) {
    TemporaryFolder folder;
    writeBytes(folder / "a.mov", patternBytes(9));
    writeBytes(folder / "b.json", patternBytes(2, 5));
    const dz::domain::ProjectID project;
    const dz::domain::TransferID transfer;
    const auto manifest = TransferManifestBuilder::makeManifest(
        project, std::nullopt,
        {{TransferFileRole::captureVideo, "media/a.mov", folder / "a.mov"},
         {TransferFileRole::captureManifest, "b.json", folder / "b.json"}},
        transfer, 4);
    EXPECT_EQ(manifest.schemaVersion, 1);
    EXPECT_EQ(manifest.transferID, transfer);
    EXPECT_EQ(manifest.projectID, project);
    ASSERT_EQ(manifest.files.size(), 2u);
    EXPECT_EQ(manifest.files[0].relativeName, "media/a.mov");
    EXPECT_EQ(manifest.files[0].chunkHashes.size(), 3u);
    EXPECT_EQ(manifest.files[1].sha256, sha256Of(patternBytes(2, 5)));
    EXPECT_NE(manifest.files[0].fileID, manifest.files[1].fileID);

    EXPECT_EQ(dz::testing::thrownError<ResumableTransferError>([&] { TransferManifestBuilder::makeManifest(project, std::nullopt, {}, transfer, 4); }),
              ResumableTransferError::invalidFile());
    EXPECT_EQ(dz::testing::thrownError<ResumableTransferError>([&] {
                  TransferManifestBuilder::makeManifest(
                      project, std::nullopt, {{TransferFileRole::captureVideo, "a", folder / "a.mov"}}, transfer, 8388609);
              }),
              ResumableTransferError::invalidChunk());
    EXPECT_THROW(TransferManifestBuilder::makeManifest(project, std::nullopt,
                                                       {{TransferFileRole::captureVideo, "a", folder / "a.mov"},
                                                        {TransferFileRole::captureVideo, "b", folder / "b.json"}},
                                                       transfer, 4),
                 dz::capture::CaptureProtocolValidationError);
}

TEST(TransferStorageNaming, NamesByIdentifierAndRole) {
    dz::capture::TransferFile file;
    file.fileID = *dz::crypto::Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    const std::vector<std::pair<TransferFileRole, const char*>> cases = {
        {TransferFileRole::guide, ".caf"},          {TransferFileRole::captureAudio, ".caf"},
        {TransferFileRole::captureVideo, ".mov"},   {TransferFileRole::guideManifest, ".json"},
        {TransferFileRole::captureManifest, ".json"}, {TransferFileRole::clockAnchors, ".json"},
        {TransferFileRole::checksums, ".json"}};
    for (const auto& [role, extension] : cases) {
        file.role = role;
        // A storage name is the file ID in upper case plus an extension chosen by role.
        EXPECT_EQ(TransferStorageNaming::filename(file), std::string("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D") + extension);
    }
}

// journalFailure places the underlying error text after a fixed prefix.
TEST(ResumableTransferError, MessagesAreTheUsersTexts) {
    EXPECT_STREQ(ResumableTransferError::journalFailure("disk I/O error").what(),
                 "Transfer recovery data could not be saved: disk I/O error");
    EXPECT_STREQ(ResumableTransferError::insufficientDisk().what(), "There is not enough free space to receive this take.");
    EXPECT_STREQ(ResumableTransferError::alreadyAborted().what(), "This transfer has been cancelled.");
}
