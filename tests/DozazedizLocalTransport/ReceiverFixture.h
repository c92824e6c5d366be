/*
 * Test harness for ResumableTransferReceiver. A temporary folder holds both the package root the
 * receiver opens and the source files that manifests are built from. manifestFor writes each byte
 * vector to a fresh source file, builds a manifest over them, and records the bytes and source
 * path by file ID. chunkOf, send and sendAll then cut chunks from those recorded bytes, so
 * manifestFor must run before sending for that manifest. open can be called again to change the
 * capacity provider or to follow a moved root. editJournal changes the receiver's SQLite journal
 * directly.
 */
#pragma once
// A receiver on a fresh project package, with manifests built over in-memory contents.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DozazedizLocalTransport/ResumableTransferError.h"
#include "DozazedizLocalTransport/ResumableTransferReceiver.h"
#include "DozazedizLocalTransport/TransferManifestBuilder.h"
#include "Platform/Sqlite/Sqlite.h"
#include "fixtures/CapturePackageFixtures.h"
#include "fixtures/TemporaryFolder.h"
#include "fixtures/ThrownError.h"

namespace dz::transport::testing {

namespace fs = std::filesystem;
using capture::TransferFileRole;
using capture::TransferManifest;
using capture::TransferState;
using capture::TransferStatus;

// Runs f and returns the ResumableTransferError it throws, or nothing if it throws none; tests
// compare the result with expected error values.
template <class F>
std::optional<ResumableTransferError> transferError(F&& f) {
    return dz::testing::thrownError<ResumableTransferError>(std::forward<F>(f));
}

struct ReceiverFixture {
    dz::testing::TemporaryFolder folder;
    domain::ProjectID project;
    fs::path root = folder / "Package";
    std::unique_ptr<ResumableTransferReceiver> receiver;
    std::map<crypto::Uuid, Bytes> contents;   // each manifest file's bytes
    std::map<crypto::Uuid, fs::path> sources;  // and the file holding them

    ReceiverFixture() { open(); }

    // The default provider reports no capacity figure. The old receiver is destroyed first, so it
    // is gone before a new one opens the same root and journal.
    void open(CapacityProvider capacity = [](const fs::path&) { return std::optional<std::int64_t>(); }) {
        receiver.reset();
        receiver = std::make_unique<ResumableTransferReceiver>(root, project, std::move(capacity));
    }

    TransferManifest manifestFor(const std::vector<std::pair<TransferFileRole, Bytes>>& files, std::uint32_t chunkSize,
                                 std::optional<domain::CaptureID> captureID = domain::CaptureID()) {
        std::vector<TransferSourceFile> list;
        // A random folder per call keeps the sources of several manifests in one fixture apart.
        const fs::path sourceFolder = folder / ("sources-" + crypto::Uuid::random().string());
        for (std::size_t i = 0; i < files.size(); ++i) {
            const fs::path url = sourceFolder / ("file" + std::to_string(i));
            dz::testing::writeBytes(url, files[i].second);
            // Each member is named "member/<index>" with the role it was given.
            list.push_back({files[i].first, "member/" + std::to_string(i), url});
        }
        auto manifest = TransferManifestBuilder::makeManifest(project, captureID, list, domain::TransferID(), chunkSize);
        // Pairs manifest file i with input i by position, so later lookups by file ID find the
        // right bytes and source path.
        for (std::size_t i = 0; i < files.size(); ++i) {
            contents[manifest.files[i].fileID] = files[i].second;
            sources[manifest.files[i].fileID] = list[i].url;
        }
        return manifest;
    }

    Bytes chunkOf(const capture::TransferFile& file, std::uint32_t sequence) const {
        const Bytes& bytes = contents.at(file.fileID);
        // Chunk k spans [k·chunkSize, min(size, (k+1)·chunkSize)); for example, 10 bytes at chunk
        // size 4 make chunk 2 bytes 8..9. The sequence is widened before multiplying so the
        // product cannot wrap in 32 bits.
        const std::size_t start = std::size_t{sequence} * file.chunkSize;
        const std::size_t end = std::min(bytes.size(), start + file.chunkSize);
        return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.begin() + static_cast<std::ptrdiff_t>(end));
    }

    TransferStatus send(const TransferManifest& manifest, std::size_t fileIndex, std::uint32_t sequence) {
        const auto& file = manifest.files[fileIndex];
        // Always passes the chunk's correct offset, so send only exercises correct placement;
        // tests that need a wrong offset call acceptChunk directly.
        return receiver->acceptChunk(manifest.transferID, file.fileID, sequence,
                                     std::uint64_t{sequence} * file.chunkSize, chunkOf(file, sequence));
    }

    void sendAll(const TransferManifest& manifest) {
        for (std::size_t i = 0; i < manifest.files.size(); ++i)
            for (std::uint32_t s = 0; s < manifest.files[i].chunkHashes.size(); ++s) send(manifest, i, s);
    }

    fs::path partial(const TransferManifest& manifest) const { return receiver->partialFolder(manifest.transferID); }
    fs::path final(const TransferManifest& manifest) const { return receiver->finalFolder(manifest); }

    // Changes the journal behind the receiver's back, as a crash or another copy would.
    void editJournal(const std::string& sql) const {
        // Opens a second connection to root/"transfers.sqlite". If an ASSERT here fails, only this
        // helper returns.
        auto db = sqlite::Connection::open(root / "transfers.sqlite", {});
        ASSERT_TRUE(db);
        auto error = db->exec(sql);
        ASSERT_FALSE(error) << *error;
    }
};

// Picks the file by its position in status.files; at() throws if the index is out of range.
inline std::vector<std::uint32_t> chunksOf(const TransferStatus& status, std::size_t fileIndex) {
    return status.files.at(fileIndex).completedChunks;
}

}  // namespace dz::transport::testing
