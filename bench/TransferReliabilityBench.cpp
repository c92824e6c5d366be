// Resumable transfer under interruption: one capture package is uploaded through the
// in-process transport to the real receiver, and each trial interrupts it at a random
// point in one of three ways:
//   - the connection drops (the request, or only its reply, is lost; every later call
//     fails until the uploader gives up), then a new upload resumes on the same receiver;
//   - the receiver is killed (the object and its journal connection go away mid-upload,
//     some chunks written and not yet journaled in between), then a new receiver reopens
//     the journal and a new upload resumes;
//   - the receiver is killed while it commits (the reply is lost after the commit, or the
//     package was moved into place before its state was written), then it resumes.
// Every resume must end with a byte-identical committed package, nothing left in
// "Incoming", and the resumed upload must send exactly the chunks the journal had not
// recorded. Prints the figures and exits non-zero on any failure.
//
// usage: transfer_reliability_bench [trials] [seed]

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "DozazedizLocalTransport/InProcessTransport.h"
#include "DozazedizLocalTransport/PackageFiles.h"
#include "DozazedizLocalTransport/ResumableTransferReceiver.h"
#include "DozazedizLocalTransport/ResumableTransferUploader.h"
#include "DozazedizLocalTransport/TransferManifestBuilder.h"
#include "Platform/Files/Files.h"
#include "Platform/Loop/HeadlessLoop.h"

namespace fs = std::filesystem;
using namespace dz;
using namespace dz::transport;
using capture::TransferManifest;
using capture::TransferStatus;

namespace {

using ChunkKey = std::pair<crypto::Uuid, std::uint32_t>;

// The receiver as the transport reaches it: it can be killed under a running upload.
struct Host {
    fs::path root;
    domain::ProjectID project;
    std::unique_ptr<ResumableTransferReceiver> receiver;
    bool connected = true;
    int uploadsBeforeFault = -1;  // counts down; at 0 the fault happens
    bool faultAtCommit = false;
    enum class Fault { dropRequest, dropReply, killReceiver, killReceiverMidChunk, commitReplyLost, commitMoveOnly };
    Fault fault = Fault::dropRequest;
    std::vector<ChunkKey> sent;   // chunks that reached the receiver
    int commits = 0;

    void open() { receiver = std::make_unique<ResumableTransferReceiver>(root, project); }
    void kill() {
        receiver.reset();
        connected = false;
    }
    ResumableTransferReceiver& live() {
        if (!connected || !receiver) throw std::runtime_error("connection lost");
        return *receiver;
    }
};

loop::Task<TransferStatus> hostCreate(Host& h, TransferManifest m) { co_return h.live().create(m); }
loop::Task<TransferStatus> hostQuery(Host& h, domain::TransferID id) { co_return h.live().status(id); }

loop::Task<TransferStatus> hostUpload(Host& h, TransferUploadChunk c) {
    auto& receiver = h.live();
    if (h.uploadsBeforeFault > 0) --h.uploadsBeforeFault;
    const bool faultNow = h.uploadsBeforeFault == 0;
    if (faultNow) {
        h.uploadsBeforeFault = -1;
        switch (h.fault) {
        case Host::Fault::dropRequest: h.connected = false; throw std::runtime_error("request lost");
        case Host::Fault::killReceiver: h.kill(); throw std::runtime_error("receiver killed");
        case Host::Fault::killReceiverMidChunk: {
            // The bytes reached the part file but the process died before the journal row.
            const auto manifest = receiver.manifest(c.transferID);
            for (const auto& f : manifest.files)
                if (f.fileID == c.fileID) {
                    const fs::path part = receiver.partialFolder(c.transferID) / (f.fileID.string() + ".part");
                    auto bytes = files::readFileBytes(part);
                    std::copy(c.payload.begin(), c.payload.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.offset));
                    files::writeFileAtomically(part, bytes);
                }
            h.kill();
            throw std::runtime_error("receiver killed while writing");
        }
        default: break;
        }
    }
    TransferStatus status = receiver.acceptChunk(c.transferID, c.fileID, c.sequence, c.offset, c.payload);
    h.sent.emplace_back(c.fileID, c.sequence);
    if (faultNow && h.fault == Host::Fault::dropReply) {
        h.connected = false;
        throw std::runtime_error("reply lost");
    }
    co_return status;
}

loop::Task<TransferStatus> hostCommit(Host& h, domain::TransferID id) {
    auto& receiver = h.live();
    ++h.commits;
    if (h.faultAtCommit && h.fault == Host::Fault::commitMoveOnly) {
        // Died after publishing the folder, before recording the state: the package sits
        // in place and the journal still says verifying.
        const auto manifest = receiver.manifest(id);
        const fs::path partial = receiver.partialFolder(id);
        for (const auto& f : manifest.files)
            fs::rename(partial / (f.fileID.string() + ".part"), memberFileURL(partial, f));
        fs::rename(partial, receiver.finalFolder(manifest));
        h.kill();
        throw std::runtime_error("receiver killed while committing");
    }
    TransferStatus status = receiver.commit(id);
    if (h.faultAtCommit && h.fault == Host::Fault::commitReplyLost) {
        h.kill();
        throw std::runtime_error("commit reply lost");
    }
    co_return status;
}

loop::Task<void> hostAbort(Host& h, domain::TransferID id) {
    h.live().abort(id);
    co_return;
}

TransferUploadTransport transportTo(Host& host) {
    TransferUploadTransport t;
    t.createOperation = [&host](TransferManifest m, loop::CancellationToken) { return hostCreate(host, std::move(m)); };
    t.queryOperation = [&host](domain::TransferID id, loop::CancellationToken) { return hostQuery(host, id); };
    t.uploadOperation = [&host](TransferUploadChunk c, loop::CancellationToken) { return hostUpload(host, std::move(c)); };
    t.commitOperation = [&host](domain::TransferID id, loop::CancellationToken) { return hostCommit(host, id); };
    t.abortOperation = [&host](domain::TransferID id, loop::CancellationToken) { return hostAbort(host, id); };
    return t;
}

loop::Outcome<TransferStatus> runUpload(const TransferManifest& manifest, const SourceURLs& sources, Host& host) {
    loop::HeadlessLoop loop;
    std::optional<loop::Outcome<TransferStatus>> outcome;
    loop::startDetached(ResumableTransferUploader::upload(loop, manifest, sources, transportTo(host), 4, 2),
                        [&](loop::Outcome<TransferStatus> o) { outcome = std::move(o); });
    loop.runUntil([&] { return outcome.has_value(); });
    if (!outcome) throw std::runtime_error("the upload never finished");
    return std::move(*outcome);
}

std::vector<std::uint8_t> randomBytes(std::mt19937_64& random, std::size_t size) {
    std::vector<std::uint8_t> out(size);
    for (auto& b : out) b = static_cast<std::uint8_t>(random());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int trials = argc > 1 ? std::stoi(argv[1]) : 50;
    const std::uint64_t seed = argc > 2 ? std::stoull(argv[2]) : 20261214;
    std::mt19937_64 random(seed);

    const fs::path work = fs::temp_directory_path() / fmt::format("dz-transfer-reliability-{}", ::getpid());
    fs::create_directories(work / "sources");
    // A take of four files, 61 chunks of 64 KiB in all (one file empty, the others ending short).
    const std::vector<std::pair<capture::TransferFileRole, std::size_t>> layout = {
        {capture::TransferFileRole::captureVideo, 3 * 1048576 + 12345},
        {capture::TransferFileRole::captureAudio, 700000},
        {capture::TransferFileRole::captureManifest, 5000},
        {capture::TransferFileRole::clockAnchors, 0},
    };
    std::vector<TransferSourceFile> sourceFiles;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const fs::path url = work / "sources" / fmt::format("member{}", i);
        files::writeFileAtomically(url, randomBytes(random, layout[i].second));
        sourceFiles.push_back({layout[i].first, fmt::format("member/{}", i), url});
    }

    const char* faultNames[] = {"request lost", "reply lost", "receiver killed", "killed mid-chunk",
                                "commit reply lost", "killed mid-commit"};
    std::map<int, int> faultCounts;
    int identical = 0, leftovers = 0, wrongResends = 0, failures = 0;
    std::size_t resentChunks = 0, totalChunks = 0;
    const auto started = std::chrono::steady_clock::now();

    for (int trial = 0; trial < trials; ++trial) {
        Host host;
        host.root = work / fmt::format("package-{}", trial);
        host.open();
        const TransferManifest manifest = TransferManifestBuilder::makeManifest(
            host.project, domain::CaptureID(), sourceFiles, domain::TransferID(), 65536);
        SourceURLs sources;
        for (std::size_t i = 0; i < sourceFiles.size(); ++i) sources[manifest.files[i].fileID] = sourceFiles[i].url;
        const int chunkCount = static_cast<int>(totalChunkCount(manifest));
        totalChunks = static_cast<std::size_t>(chunkCount);

        const int kind = static_cast<int>(random() % 6);
        host.fault = static_cast<Host::Fault>(kind);
        host.faultAtCommit = kind >= 4;
        if (!host.faultAtCommit)
            host.uploadsBeforeFault = 1 + static_cast<int>(random() % static_cast<std::uint64_t>(chunkCount));
        ++faultCounts[kind];

        std::string problem;
        try {
            auto first = runUpload(manifest, sources, host);
            if (first.succeeded()) problem = "the interrupted upload reported success";

            // Restart: a new receiver reopens the journal; the phone reconnects.
            host.receiver.reset();
            host.open();
            host.connected = true;
            host.uploadsBeforeFault = -1;
            host.faultAtCommit = false;
            const TransferStatus recorded = host.receiver->status(manifest.transferID);
            std::set<ChunkKey> expected;
            for (std::size_t i = 0; i < manifest.files.size(); ++i) {
                const auto& done = recorded.files[i].completedChunks;
                for (std::uint32_t s = 0; s < manifest.files[i].chunkHashes.size(); ++s)
                    if (!std::binary_search(done.begin(), done.end(), s)) expected.emplace(manifest.files[i].fileID, s);
            }
            host.sent.clear();
            const TransferStatus status = std::move(runUpload(manifest, sources, host)).get();
            const std::set<ChunkKey> resent(host.sent.begin(), host.sent.end());
            if (resent != expected || host.sent.size() != resent.size()) {
                ++wrongResends;
                problem = fmt::format("resent {} chunks, the journal lacked {}", host.sent.size(), expected.size());
            }
            resentChunks += host.sent.size();

            bool same = status.state == capture::TransferState::committed && status.finalPackagePath;
            for (std::size_t i = 0; same && i < manifest.files.size(); ++i)
                same = files::readFileBytes(memberFileURL(status.finalPackagePath->str(), manifest.files[i])) ==
                       files::readFileBytes(sourceFiles[i].url);
            if (same) {
                ++identical;
            } else if (problem.empty()) {
                problem = "the committed package differs from the sources";
            }
            if (!fs::is_empty(host.root / "Incoming")) {
                ++leftovers;
                if (problem.empty()) problem = "partial files were left behind";
            }
        } catch (const std::exception& error) {
            problem = error.what();
        }
        if (!problem.empty()) {
            ++failures;
            std::printf("trial %d (%s): %s\n", trial, faultNames[kind], problem.c_str());
        }
        host.receiver.reset();
        fs::remove_all(host.root);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    fs::remove_all(work);

    std::printf("seed %llu, %d interruptions of a %zu-chunk upload:", static_cast<unsigned long long>(seed), trials,
                totalChunks);
    for (const auto& [kind, count] : faultCounts) std::printf(" %s %d;", faultNames[kind], count);
    std::printf("\nbyte-identical committed packages: %d of %d\n", identical, trials);
    std::printf("resumes with leftover partial files: %d\n", leftovers);
    std::printf("resumes that sent a recorded chunk or missed an unrecorded one: %d\n", wrongResends);
    std::printf("chunks sent by the resumes: %zu (exactly the unrecorded ones)\n", resentChunks);
    std::printf("failed trials: %d, %.1f s\n", failures, seconds);
    return failures == 0 ? 0 : 1;
}
