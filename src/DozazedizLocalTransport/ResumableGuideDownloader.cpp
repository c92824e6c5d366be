/*
 * Downloads a guide file, named by its digest, into a folder in chunk-sized ranges. An existing
 * final file is reused if its hash matches. Otherwise a ".partial" file is resumed from its
 * current length; it is reset when longer than the target, and moved into place directly when
 * full-length and correct. Each range gets up to three fetch attempts with growing pauses, is
 * appended and synced before the offset advances, and is followed by a progress report. The
 * finished partial is hashed and size-checked before it replaces the final file.
 */
#include "DozazedizLocalTransport/ResumableGuideDownloader.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <system_error>

#include "DozazedizCaptureProtocol/ProtocolConstants.h"
#include "DozazedizLocalTransport/TransferManifestBuilder.h"
#include "Platform/Crypto/Hex.h"
#include "Platform/Files/FileHandle.h"
#include "Platform/Files/Files.h"

namespace dz::transport {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::int64_t kHashChunkSize = 1048576;
// Three attempts in total, the first fetch plus two retries, with pauses of 100 ms and then 200 ms
// between them.
constexpr int kFetchAttempts = 3;

std::string hexName(const Bytes& digest, const char* extension) { return crypto::lowercaseHex(digest) + extension; }

// Runs on the executor and is awaited; a cancelled download still lets it finish.
loop::Task<Bytes> hashFile(loop::BackgroundExecutor& executor, fs::path url) {
    auto work = [url = std::move(url)] { return TransferManifestBuilder::hashFile(url, kHashChunkSize); };
    Bytes digest = co_await executor.run(std::move(work));
    co_return digest;
}

std::uint64_t fileSize(const fs::path& url) { return fs::file_size(url); }

void resetPartial(const fs::path& url) {
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link is removed rather than followed.
    if (fs::symlink_status(url, ec).type() != fs::file_type::not_found) fs::remove(url);
    try {
        // The partial is recreated empty, so the download restarts at offset 0.
        files::createPreallocatedFile(url, 0);
    } catch (const std::system_error&) {
        throw GuideDownloadError(GuideDownloadError::Kind::fileUnavailable);
    }
}

void removeQuietly(const fs::path& url) {
    std::error_code ignored;
    fs::remove(url, ignored);
}

struct Target {
    Bytes digest;
    std::uint64_t length = 0;
    std::string filename;
};

loop::Task<DownloadedGuideFile> downloadFile(loop::BackgroundExecutor& executor, Target target, fs::path directory,
                                             std::uint32_t chunkSize, GuideDownloadTransport transport,
                                             ResumableGuideDownloader::OnProgress onProgress,
                                             loop::CancellationToken cancellation, MonotonicClock clock) {
    using Kind = GuideDownloadError::Kind;
    // The chunk size also divides the resume offset to find the first sequence below, so zero is
    // refused here.
    if (chunkSize == 0 ||
        chunkSize > static_cast<std::uint64_t>(capture::CaptureProtocolConstants::maximumNegotiatedChunkPayload)) {
        throw GuideDownloadError(Kind::invalidChunkSize);
    }
    loop::MainLoop& loop = executor.loop();
    // Without a supplied clock, throughput is measured with the loop's own time.
    if (!clock) clock = [&loop] { return std::chrono::duration_cast<std::chrono::nanoseconds>(loop.now()); };
    const std::uint64_t total = target.length;
    auto report = [&](std::uint64_t received, std::uint64_t resumed, double speed, bool reused) {
        if (onProgress) onProgress(GuideTransferProgress{received, total, resumed, speed, reused});
    };

    fs::create_directories(directory);
    const fs::path finalURL = directory / target.filename;
    const fs::path partialURL = directory / (target.filename + ".partial");

    std::error_code ec;
    // The name already is the digest, but the content is hashed anyway. On a mismatch the file is
    // removed and the download proceeds as if it were absent.
    if (fs::exists(finalURL, ec)) {
        const Bytes digest = co_await hashFile(executor, finalURL);
        if (digest == target.digest) {
            report(total, total, 0, true);
            DownloadedGuideFile reused{finalURL, true, total};
            co_return reused;
        }
        fs::remove(finalURL);
    }

    if (!fs::exists(partialURL, ec)) {
        try {
            files::createPreallocatedFile(partialURL, 0);
        } catch (const std::system_error&) {
            throw GuideDownloadError(Kind::fileUnavailable);
        }
    }

    // Three cases. A partial longer than the target is reset. One of exactly full length is
    // hashed, then moved into place if correct or reset if not. Anything shorter is resumed. For a
    // zero-length target, the empty partial skips the loop and goes straight to the final hash.
    std::uint64_t resumeOffset = fileSize(partialURL);
    if (resumeOffset > total) {
        resetPartial(partialURL);
        resumeOffset = 0;
    } else if (resumeOffset == total && resumeOffset != 0) {
        const Bytes digest = co_await hashFile(executor, partialURL);
        if (digest == target.digest) {
            files::moveItem(partialURL, finalURL, files::IfExists::replace);
            report(total, total, 0, false);
            DownloadedGuideFile accepted{finalURL, false, total};
            co_return accepted;
        }
        resetPartial(partialURL);
        resumeOffset = 0;
    }

    // Held in an optional so the handle can be closed and destroyed before the partial file is
    // hashed and moved.
    std::optional<files::FileHandle> writer(std::in_place, partialURL, files::FileHandle::Mode::append);
    const std::chrono::nanoseconds startedAt = clock();
    const std::uint64_t resumed = resumeOffset;

    // Sequences count chunk-sized ranges from offset 0. With chunkSize 65536 and 200000 bytes on
    // disk, fetching resumes at offset 200000 with sequence 3, since 200000 / 65536 = 3.05 rounded
    // down.
    const std::uint64_t firstSequence = resumeOffset / chunkSize;
    if (firstSequence > std::numeric_limits<std::uint32_t>::max()) throw GuideDownloadError(Kind::invalidRange);
    auto sequence = static_cast<std::uint32_t>(firstSequence);
    report(resumeOffset, resumed, 0, false);

    std::uint64_t offset = resumeOffset;
    while (offset < total) {
        // The last range is shorter: with 100 bytes left and chunkSize 64, the requests are 64 and
        // then 36.
        const auto requested = static_cast<std::uint32_t>(std::min<std::uint64_t>(total - offset, chunkSize));
        cancellation.throwIfCancelled();
        Bytes bytes;
        // The exception is kept outside the catch block because co_await may not appear inside a
        // handler.
        for (int attempt = 1;; ++attempt) {
            std::exception_ptr failure;
            try {
                bytes = co_await transport.fetch(offset, requested, sequence, cancellation);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure) break;
            if (attempt == kFetchAttempts) std::rethrow_exception(failure);
            // The pause grows with the attempt number and also honours the cancellation token.
            co_await loop::pause(loop, std::chrono::milliseconds(100) * attempt, cancellation);
            cancellation.throwIfCancelled();
        }
        cancellation.throwIfCancelled();
        // An answer of any other length is not written, so the partial file only grows by whole
        // requested ranges.
        if (bytes.size() != requested) throw GuideDownloadError(Kind::invalidRange);
        writer->write(bytes.data(), bytes.size());
        // Synced before the offset advances, so the partial file's length is where a later attempt
        // resumes.
        writer->sync();
        cancellation.throwIfCancelled();
        offset += bytes.size();
        // The sequence advances only when another range follows, so the last range may use the
        // maximum value without failing.
        if (offset < total) {
            if (sequence == std::numeric_limits<std::uint32_t>::max()) throw GuideDownloadError(Kind::invalidRange);
            ++sequence;
        }
        // Throughput counts only bytes fetched in this run, over the time since this run started.
        report(offset, resumed, throughput(offset - resumed, clock() - startedAt), false);
    }
    writer->close();
    writer.reset();

    const Bytes digest = co_await hashFile(executor, partialURL);
    // Both failures delete the partial file, so the next attempt starts again from byte 0.
    if (digest != target.digest) {
        removeQuietly(partialURL);
        throw GuideDownloadError(Kind::checksumMismatch);
    }
    if (fileSize(partialURL) != total) {
        removeQuietly(partialURL);
        throw GuideDownloadError(Kind::sourceChanged);
    }
    files::moveItem(partialURL, finalURL, files::IfExists::replace);
    // Unlike the two early-return paths, which report the total, resumedBytes here is what was
    // already on disk when this run started.
    DownloadedGuideFile downloaded{finalURL, false, resumed};
    co_return downloaded;
}

}  // namespace

double GuideTransferProgress::fractionCompleted() const {
    // A zero-length target reports 0 instead of dividing by zero, and the ratio is capped at 1.
    if (totalBytes == 0) return 0;
    return std::min(1.0, static_cast<double>(receivedBytes) / static_cast<double>(totalBytes));
}

const char* GuideDownloadError::what() const noexcept {
    switch (kind_) {
    case Kind::invalidChunkSize: return "The negotiated guide chunk size is invalid.";
    case Kind::invalidRange: return "Zavazu returned an invalid guide range.";
    case Kind::fileUnavailable: return "The guide could not be saved on this device.";
    case Kind::checksumMismatch: return "The downloaded guide did not match its SHA-256 identity.";
    case Kind::sourceChanged: return "The prepared guide changed during download.";
    }
    return "";
}

loop::Task<DownloadedGuideFile> ResumableGuideDownloader::download(
    loop::BackgroundExecutor& executor, capture::CaptureGuideReference reference, fs::path directory,
    std::uint32_t chunkSize, GuideDownloadTransport transport, OnProgress onProgress,
    loop::CancellationToken cancellation, MonotonicClock clock) {
    // The reference is validated before the target name is built and before downloadFile creates
    // the directory.
    reference.validate();
    Target target{reference.sha256, reference.byteLength, hexName(reference.sha256, ".caf")};
    co_return co_await downloadFile(executor, std::move(target), std::move(directory), chunkSize, std::move(transport),
                                    std::move(onProgress), std::move(cancellation), std::move(clock));
}

loop::Task<DownloadedGuideFile> ResumableGuideDownloader::downloadVisual(
    loop::BackgroundExecutor& executor, capture::CaptureGuideVisualReference reference, fs::path directory,
    std::uint32_t chunkSize, GuideDownloadTransport transport, OnProgress onProgress,
    loop::CancellationToken cancellation, MonotonicClock clock) {
    reference.validate();
    Target target{reference.sha256, reference.byteLength, hexName(reference.sha256, ".mp4")};
    co_return co_await downloadFile(executor, std::move(target), std::move(directory), chunkSize, std::move(transport),
                                    std::move(onProgress), std::move(cancellation), std::move(clock));
}

}  // namespace dz::transport
