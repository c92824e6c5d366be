// The analysis cache of ExternalSyncAudioAnalysisService: entry paths, the manifest, the
// rules by which an entry is used again, and the WAV writer.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "Dozazediz/Services/ExternalSyncAudioAnalysisService.h"
#include "DozazedizLocalHub/LocalProjectPackage.h"
#include "Platform/Files/Files.h"
#include "Platform/PropertyList/PropertyList.h"

namespace dz::services {

namespace fs = std::filesystem;

namespace {

using Kind = ExternalSyncAudioAnalysisError::Kind;

// Written into every header and required of every cached entry, so a change here invalidates all
// existing entries.
constexpr std::uint32_t kAnalysisSampleRate = 48000;
// One mebibyte: writeback to storage is started each time at least this much has accumulated since
// the last start.
constexpr std::uint64_t kWritebackStretch = 1 << 20;

// Lowest byte first, as WAV requires; 16 written in 4 bytes becomes 10 00 00 00 in hex.
void putLittleEndian(std::uint8_t* out, std::uint32_t value, int byteCount) {
    for (int i = 0; i < byteCount; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// NaN and infinities are silence here, unlike the slate cue's WAV form: a broken sample
// must not become a full-scale click in the analysis audio. Samples are held to -1 ... 1
// and scaled in single precision, then rounded half away from zero; the rounding is
// exact in single precision too, since the scaled sample's whole part and the fraction
// it leaves are both exact, and the fraction alone says which way to round.
std::int16_t analysisSample(float x) {
    // fabs of NaN compares false and infinity exceeds max, so both count as not finite.
    const bool finite = std::fabs(x) <= std::numeric_limits<float>::max();
    const float scaled = std::min(std::max(finite ? x : 0.0f, -1.0f), 1.0f) * 32767.0f;
    // The cast truncates toward zero; for x = 0.5, scaled is 16383.5, whole 16383 and fraction
    // 0.5, giving 16384, and −0.5 gives −16384.
    const auto whole = static_cast<std::int32_t>(scaled);
    const float fraction = scaled - static_cast<float>(whole);
    return static_cast<std::int16_t>(whole + (fraction >= 0.5f ? 1 : 0) - (fraction <= -0.5f ? 1 : 0));
}

// The same, four samples at a time in vector registers (the compiler's generic vectors,
// so on any target): a take's worth of samples costs less than its decoding by far.
void convertAnalysisSamples(std::span<const float> samples, std::int16_t* out) {
    using Floats = float __attribute__((vector_size(16)));
    using Ints = std::int32_t __attribute__((vector_size(16)));
    using Shorts = std::int16_t __attribute__((vector_size(8)));
    // Four floats per 16-byte vector.
    constexpr std::size_t lanes = sizeof(Floats) / sizeof(float);
    std::size_t i = 0;
    // Only whole groups of four take this path; the remainder is handled one at a time at the end.
    for (; i + lanes <= samples.size(); i += lanes) {
        Floats x;
        std::memcpy(&x, samples.data() + i, sizeof x);
        const Ints bits = std::bit_cast<Ints>(x);
        // Clearing the sign bit and comparing below the exponent-all-ones pattern separates finite
        // values from NaN and infinity in every lane at once.
        const Ints finite = (bits & 0x7fffffff) < 0x7f800000;  // all ones where finite
        // Masking the bits turns non-finite lanes into +0.0f, matching the scalar path's silence.
        Floats clamped = std::bit_cast<Floats>(bits & finite);
        clamped = clamped < -1.0f ? -1.0f : clamped;
        clamped = clamped > 1.0f ? 1.0f : clamped;
        const Floats scaled = clamped * 32767.0f;
        // Converting truncates toward zero, just as static_cast does in analysisSample.
        const Ints whole = __builtin_convertvector(scaled, Ints);
        const Floats fraction = scaled - __builtin_convertvector(whole, Floats);
        // A comparison gives -1 in the lanes where it holds.
        const Ints rounded = whole - (fraction >= 0.5f) + (fraction <= -0.5f);
        // After clamping, |rounded| never exceeds 32767, so narrowing to 16 bits loses nothing.
        const Shorts narrowed = __builtin_convertvector(rounded, Shorts);
        std::memcpy(out + i, &narrowed, sizeof narrowed);
    }
    for (; i < samples.size(); ++i) out[i] = analysisSample(samples[i]);
}

[[noreturn]] void throwErrno(const fs::path& path, const char* what) {
    // errno must still hold the failing call's value, so this is called directly after it.
    throw std::system_error(errno, std::generic_category(), std::string(what) + " " + path.string());
}

void writeAt(int handle, const std::uint8_t* bytes, std::size_t length, std::uint64_t offset, const fs::path& path) {
    while (length > 0) {
        // pwrite leaves the file offset alone, so each write lands exactly at the offset given
        // regardless of earlier writes.
        const ssize_t n = ::pwrite(handle, bytes, length, static_cast<off_t>(offset));
        if (n < 0) {
            // An interrupted write is retried with the same arguments; partial writes advance the
            // pointer, length and offset.
            if (errno == EINTR) continue;
            throwErrno(path, "cannot write");
        }
        bytes += n;
        length -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
}

// Division rounded up: 25 items in blocks of 10 make 3, and 0 items make 0.
std::uint64_t blocksOf(std::uint64_t count, std::uint64_t block) { return count / block + (count % block != 0 ? 1 : 0); }

}  // namespace

const char* ExternalSyncAudioAnalysisError::what() const noexcept {
    switch (kind_) {
        case Kind::missingAudioTrack: return "This take does not contain a readable audio track.";
        case Kind::unreadableAudio:
            return "Dozazediz could not read this take's audio. Re-export the video with audio and import it again.";
        case Kind::unsupportedPCMFormat:
            return "This take uses an audio format Dozazediz cannot analyze. Re-export it with a standard audio track "
                   "and import it again.";
        case Kind::analysisAudioTooLong:
            return "This take is too long to synchronize automatically. Trim it and import it again, or use Sync Mode.";
        case Kind::invalidCache: return "Saved timing analysis could not be used. Open Sync Mode and try again.";
        case Kind::cancelled: return "Timing analysis stopped.";
    }
    // Reached only for a kind value outside the listed cases.
    return "";
}

// ---- manifest ---------------------------------------------------------------------------

ExternalSyncAnalysisCacheManifest ExternalSyncAnalysisCacheManifest::fromJson(const json::Value& v,
                                                                              const json::Options& o) {
    // All four keys are required, so a manifest missing any of them fails to decode and the entry
    // is rebuilt.
    json::ObjectReader r(v, o);
    ExternalSyncAnalysisCacheManifest m;
    m.schemaVersion = r.required<std::uint16_t>("schemaVersion");
    m.sourceByteLength = r.required<std::uint64_t>("sourceByteLength");
    m.derivative = r.required<timemap::ExternalSyncDerivativeReference>("derivative");
    m.generatedAt = r.required<Date>("generatedAt");
    return m;
}

json::Value ExternalSyncAnalysisCacheManifest::toJson(const json::Options& o) const {
    json::ObjectWriter w(o);
    w.set("schemaVersion", schemaVersion);
    w.set("sourceByteLength", sourceByteLength);
    w.set("derivative", derivative);
    w.set("generatedAt", generatedAt);
    return w.take();
}

// ---- WAV writer -------------------------------------------------------------------------

std::array<std::uint8_t, 44> PCMAnalysisWAVWriter::header(std::uint64_t sampleCount) {
    // The count is capped at maximumSampleCount before doubling; for 48000 samples the data is
    // 96000 bytes and the file 96044, the size loadCached demands.
    const auto dataBytes = static_cast<std::uint32_t>(2 * std::min(sampleCount, maximumSampleCount));
    std::array<std::uint8_t, 44> h{};
    std::copy_n("RIFF", 4, h.begin());
    // The RIFF size covers everything after its own 8 bytes: the 36 header bytes plus the data
    // that follows.
    putLittleEndian(&h[4], 36 + dataBytes, 4);
    std::copy_n("WAVEfmt ", 8, h.begin() + 8);
    putLittleEndian(&h[16], 16, 4);
    putLittleEndian(&h[20], 1, 2);  // integer PCM
    putLittleEndian(&h[22], 1, 2);  // one channel
    putLittleEndian(&h[24], kAnalysisSampleRate, 4);
    // Bytes per second: 2 bytes per mono 16-bit sample at 48 kHz, so 96000; block align is 2 and
    // bits per sample 16.
    putLittleEndian(&h[28], 2 * kAnalysisSampleRate, 4);
    putLittleEndian(&h[32], 2, 2);
    putLittleEndian(&h[34], 16, 2);
    std::copy_n("data", 4, h.begin() + 36);
    putLittleEndian(&h[40], dataBytes, 4);
    return h;
}

PCMAnalysisWAVWriter::PCMAnalysisWAVWriter(const fs::path& url) : url_(url) {
    // O_TRUNC empties a file left over from an earlier run; a failed open is reported as
    // unreadable audio.
    handle_ = ::open(url.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (handle_ < 0) throw ExternalSyncAudioAnalysisError(Kind::unreadableAudio);
    // A header with zero samples goes in first, so the data starts at byte 44 and the file is well
    // formed until finish() writes the real counts.
    const auto h = header(0);
    writeAt(handle_, h.data(), h.size(), 0, url_);
}

PCMAnalysisWAVWriter::~PCMAnalysisWAVWriter() {
    // Closed here only when finish() has not already taken the handle.
    if (handle_ >= 0) ::close(handle_);
}

void PCMAnalysisWAVWriter::append(std::span<const float> samples) {
    // Written as a subtraction so the check cannot overflow; sampleCount_ never exceeds the
    // maximum, and nothing is written when it throws.
    if (samples.size() > maximumSampleCount - sampleCount_)
        throw ExternalSyncAudioAnalysisError(Kind::analysisAudioTooLong);
    scratch_.resize(samples.size());
    convertAnalysisSamples(samples, scratch_.data());
    // WAV samples are little-endian, so on big-endian hosts each 16-bit value has its bytes
    // swapped before writing.
    if constexpr (std::endian::native == std::endian::big) {
        for (std::int16_t& x : scratch_) {
            const auto bits = static_cast<std::uint16_t>(x);
            x = static_cast<std::int16_t>(static_cast<std::uint16_t>((bits >> 8) | (bits << 8)));
        }
    }
    // At the offset the count says, so a failed write is simply written over next time.
    writeAt(handle_, reinterpret_cast<const std::uint8_t*>(scratch_.data()), 2 * scratch_.size(),
            44 + 2 * sampleCount_, url_);
    // Counted only after the write has succeeded, so the next append's offset stays correct.
    sampleCount_ += samples.size();
    // The file goes out to storage while the rest is still being decoded, so that the
    // sync in finish() waits for the last stretch only.
    const std::uint64_t written = 44 + 2 * sampleCount_;
    if (written - writebackFrom_ >= kWritebackStretch) {
        files::startWriteback(handle_, writebackFrom_, written - writebackFrom_);
        writebackFrom_ = written;
    }
}

void PCMAnalysisWAVWriter::finish() {
    // finished_ is set before any work, so every later call returns at once, even after a call
    // that threw.
    if (finished_) return;
    finished_ = true;
    // The real sample count now replaces the zero-sample placeholder written by the constructor.
    const auto h = header(sampleCount_);
    writeAt(handle_, h.data(), h.size(), 0, url_);
    // The data is synced to storage before the caller goes on to move the file into place.
    if (::fsync(handle_) != 0) throwErrno(url_, "cannot flush");
    const int handle = handle_;
    // Cleared before closing, so the destructor never closes the same descriptor again, even when
    // close fails.
    handle_ = -1;
    if (::close(handle) != 0) throwErrno(url_, "cannot close");
}

// ---- cache entries ----------------------------------------------------------------------

const domain::ProducerVersion& ExternalSyncAudioAnalysisService::producer() {
    // Built once, on first use; loadCached rejects entries that carry any other producer stamp.
    static const domain::ProducerVersion stamp = domain::ProducerVersion::current("external-sync-audio", "1.0.0");
    return stamp;
}

ExternalSyncAudioAnalysisService::CachePaths ExternalSyncAudioAnalysisService::cachePaths(
    const domain::AssetID& assetID, const fs::path& projectPackageRoot) {
    const fs::path directory =
        localhub::LocalProjectPackageLayout(projectPackageRoot).derivedAssets / "Analysis" / assetID.rawValue().string();
    // The order of the fields is directory, audio, envelope, manifest, each file carrying a v1
    // suffix.
    return {directory, directory / "analysis-v1.wav", directory / "envelopes-v1.plist", directory / "manifest-v1.json"};
}

std::string ExternalSyncAudioAnalysisService::relativePath(const fs::path& file, const fs::path& root) {
    std::string rootText = localhub::standardizedPath(root).string();
    // A trailing slash is ensured so only real descendants match; for root "/x/Pkg",
    // "/x/Pkg/a/b.wav" yields "a/b.wav".
    if (rootText.empty() || rootText.back() != '/') rootText += '/';
    const std::string fileText = localhub::standardizedPath(file).string();
    if (fileText.compare(0, rootText.size(), rootText) != 0) throw ExternalSyncAudioAnalysisError(Kind::invalidCache);
    return fileText.substr(rootText.size());
}

PreparedExternalSyncAnalysis ExternalSyncAudioAnalysisService::loadCached(const CachePaths& paths,
                                                                          const domain::AssetDescriptor& descriptor,
                                                                          const fs::path& projectPackageRoot) {
    // A missing or malformed manifest throws here; prepare catches every std::exception and
    // rebuilds the entry.
    const auto manifest = json::decode<ExternalSyncAnalysisCacheManifest>(json::parse(files::readFile(paths.manifest)));
    const std::string audioPath = relativePath(paths.audio, projectPackageRoot);
    const std::string envelopePath = relativePath(paths.envelope, projectPackageRoot);
    const fs::file_status audioStatus = fs::status(paths.audio);
    // status() reports a missing file without throwing, so the not-found case is raised here as a
    // filesystem error.
    if (audioStatus.type() == fs::file_type::not_found)
        throw fs::filesystem_error("cannot read the attributes of", paths.audio,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    std::optional<std::uintmax_t> audioSize;
    // Only a regular file gets a size; anything else leaves audioSize empty and the entry invalid.
    if (fs::is_regular_file(audioStatus)) audioSize = fs::file_size(paths.audio);

    const timemap::ExternalSyncDerivativeReference& d = manifest.derivative;
    const std::uint64_t n = d.sampleCount;
    // Every field must agree with the descriptor and this producer, and the WAV size must equal 44
    // + 2n; for n = 48000 that means 96044 bytes.
    const bool valid = manifest.schemaVersion == 1 && d.schemaVersion == 1 &&
                       manifest.sourceByteLength == descriptor.byteLength && d.assetID == descriptor.id &&
                       d.sourceSHA256 == descriptor.sha256 && d.sampleRate == kAnalysisSampleRate &&
                       d.channelCount == 1 && d.producer == producer() && d.audioRelativePath == audioPath &&
                       d.envelopeRelativePath == envelopePath && n != 0 && n <= PCMAnalysisWAVWriter::maximumSampleCount &&
                       audioSize && *audioSize == 44 + 2 * n && fs::exists(paths.audio) && fs::exists(paths.envelope);
    if (!valid) throw ExternalSyncAudioAnalysisError(Kind::invalidCache);

    const files::Bytes envelopeBytes = files::readFileBytes(paths.envelope);
    auto signal = timemap::ExternalSyncAnalysisSignal::fromKeyed(
        timemap::fromPropertyListValue(propertylist::decode(envelopeBytes)));
    // validate() runs before the block counts are checked, so the counts are compared only for a
    // signal that passes its own checks.
    signal.validate();
    const std::uint64_t fineCount = signal.fine.amplitude.size();
    // The fine envelope needs one value per started block of samples, and the coarse one value per
    // ten fine values; 25 fine values require 3 coarse values.
    if (fineCount != blocksOf(n, AnalysisEnvelopeFold::blockLength) ||
        signal.coarse.amplitude.size() != blocksOf(fineCount, 10))
        throw ExternalSyncAudioAnalysisError(Kind::invalidCache);
    // The final true marks a cache hit, where prepare's freshly built result carries false.
    return {std::move(signal), d, paths.audio, paths.envelope, true};
}

}  // namespace dz::services
