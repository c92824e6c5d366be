#pragma once
// The phone's half of the guide exchange: downloads one prepared guide file range by range
// into a folder, keeping a ".partial" file that the next attempt continues, retrying a
// failed range twice, and accepting the file only when its SHA-256 is the announced one.
// Files are named by that digest, so a file already downloaded is reused without asking.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "DozazedizCaptureProtocol/ProtocolSchemasGuide.h"
#include "DozazedizLocalTransport/TransferProgress.h"
#include "Platform/Loop/BackgroundExecutor.h"
#include "Platform/Loop/Cancellation.h"
#include "Platform/Loop/Task.h"

namespace dz::transport {

// Returns exactly the guide's bytes at the range, or throws. Runs as a task on the
// downloader's loop with the download's cancellation.
struct GuideDownloadTransport {
    using FetchOperation = std::function<loop::Task<std::vector<std::uint8_t>>(
        std::uint64_t offset, std::uint32_t requestedLength, std::uint32_t sequence, loop::CancellationToken)>;
    FetchOperation fetchOperation;

    loop::Task<std::vector<std::uint8_t>> fetch(std::uint64_t offset, std::uint32_t requestedLength,
                                                std::uint32_t sequence, loop::CancellationToken token) const {
        return fetchOperation(offset, requestedLength, sequence, std::move(token));
    }
};

struct GuideTransferProgress {
    std::uint64_t receivedBytes = 0;  // on disk now, resumed bytes included
    std::uint64_t totalBytes = 0;
    std::uint64_t resumedBytes = 0;   // on disk when this download started
    double throughputBytesPerSecond = 0;
    bool reusedCachedGuide = false;

    double fractionCompleted() const;
    friend bool operator==(const GuideTransferProgress&, const GuideTransferProgress&) = default;
};

struct DownloadedGuideFile {
    std::filesystem::path url;
    bool reusedCachedGuide = false;
    std::uint64_t resumedBytes = 0;
};

class GuideDownloadError : public std::exception {
public:
    enum class Kind { invalidChunkSize, invalidRange, fileUnavailable, checksumMismatch, sourceChanged };

    explicit GuideDownloadError(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    const char* what() const noexcept override;
    friend bool operator==(const GuideDownloadError& a, const GuideDownloadError& b) { return a.kind_ == b.kind_; }

private:
    Kind kind_;
};

struct ResumableGuideDownloader {
    using OnProgress = std::function<void(const GuideTransferProgress&)>;

    // The guide audio, saved as "<digest in lower-case hex>.caf" in `directory`. Runs on
    // the executor's loop; the whole-file hash runs on the executor and is not stopped by
    // cancellation.
    static loop::Task<DownloadedGuideFile> download(loop::BackgroundExecutor& executor,
                                                    capture::CaptureGuideReference reference,
                                                    std::filesystem::path directory, std::uint32_t chunkSize,
                                                    GuideDownloadTransport transport, OnProgress onProgress = {},
                                                    loop::CancellationToken cancellation = loop::CancellationToken(),
                                                    MonotonicClock clock = {});

    // The visual guide, saved as "<digest in lower-case hex>.mp4".
    static loop::Task<DownloadedGuideFile> downloadVisual(
        loop::BackgroundExecutor& executor, capture::CaptureGuideVisualReference reference,
        std::filesystem::path directory, std::uint32_t chunkSize, GuideDownloadTransport transport,
        OnProgress onProgress = {}, loop::CancellationToken cancellation = loop::CancellationToken(),
        MonotonicClock clock = {});
};

}  // namespace dz::transport
