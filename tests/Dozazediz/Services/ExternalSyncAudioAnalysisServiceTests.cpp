/*
 * Checks the analysis cache that prepare() builds for an asset: a 48 kHz mono 16-bit WAV, a binary
 * property-list envelope and a JSON manifest in a folder of the asset's own. A plain reference
 * path gives the bytes and the signal that prepare() must match exactly. It decodes the whole
 * track, converts each sample, folds each sample, and builds a tree with one real per value.
 * Further tests pin down PCMAnalysisWAVWriter's header, rounding, size limit and failures, and
 * AnalysisEnvelopeFold's block size and piecewise equality. Others cover the cache path rules,
 * placing files through hidden temporary names, reuse of an entry, refusal of broken entries, and
 * what is left after failures and cancellation.
 */
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <unistd.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <random>

#include "Dozazediz/Services/ExternalSyncAudioAnalysisService.h"
#include "Dozazediz/Services/SyncFixtures.h"
#include "DozazedizTimeMap/ExternalSyncAnalysisError.h"
#include "Platform/Files/Files.h"
#include "Platform/Loop/HeadlessLoop.h"
#include "Platform/Media/AudioReader.h"
#include "Platform/PropertyList/PropertyList.h"
#include "fixtures/DetachedTask.h"

using namespace dz::services;
using Service = ExternalSyncAudioAnalysisService;
using Kind = ExternalSyncAudioAnalysisError::Kind;
namespace fs = std::filesystem;

namespace {

// Reads a little-endian 32-bit field from a byte string. The top byte is widened to uint32 before
// its shift, so a value reaching bit 31 stays unsigned. In a 60-byte file, bytes 4 to 7 hold 52,
// the file size less the 8 bytes of the RIFF tag and its size field.
std::uint32_t u32(const std::string& b, std::size_t at) {
    return static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint8_t>(b[at + 1]) << 8) |
           (static_cast<std::uint8_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24);
}

// Reads the index-th 16-bit little-endian sample of the data chunk, which starts right after the
// 44-byte header; sample 2 lies at bytes 48 and 49.
std::int16_t sampleAt(const std::string& b, std::size_t index) {
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(b[44 + 2 * index]) |
                                     (static_cast<std::uint8_t>(b[45 + 2 * index]) << 8));
}

// Runs f and returns the kind of the ExternalSyncAudioAnalysisError it throws. Exceptions of any
// other type pass straight through to the test, and a normal return marks the test failed.
template <class F>
Kind failureOf(F&& f) {
    try {
        f();
    } catch (const ExternalSyncAudioAnalysisError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no ExternalSyncAudioAnalysisError";
    return Kind::cancelled;
}

// Renders the synthetic performance as seconds × 48000 samples at a rate of 48000, so 2 seconds
// give 96000 samples.
std::vector<float> performance(double seconds) {
    return dz::testing::SyntheticPerformance(seconds, 3).render(0, 1, 48000, static_cast<std::size_t>(seconds * 48000));
}

// Lists leftover temporary WAV files, those whose names end in .tmp.wav. A folder that does not
// exist gives an empty list instead of an error from the directory iterator.
std::vector<fs::path> temporaryFiles(const fs::path& folder) {
    std::vector<fs::path> out;
    if (!fs::exists(folder)) return out;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().string().ends_with(".tmp.wav")) out.push_back(entry.path());
    return out;
}

// The preparation of an asset done the plain way, one step after the other: the whole
// track decoded, every sample converted and folded on its own exactly as the cache's
// format describes it, and the signal written through a property-list tree of one value
// per real. Whatever prepare() does to be quick, it must store and hand on the same.
struct PlainPreparation {
    // The expected analysis WAV: the writer's own header, followed by every sample as 16-bit
    // little-endian.
    std::string wav;
    // Built from the plain envelope, and compared with prepare()'s signal bit for bit.
    dz::timemap::ExternalSyncAnalysisSignal signal;
    // The expected bytes of the envelope file: the binary property list of the signal's tree.
    dz::propertylist::Data envelope;
};

// Reference conversion to 16 bits. NaN and both infinities give 0, anything at or above 1 gives
// 32767, and the rest is clamped to -1, scaled by 32767 and rounded half away from zero by
// llround. For example, 0.5 gives 16383.5 and is written as 16384, 0.25 gives 8191.75 and is
// written as 8192, and -2 gives -32767.
std::int16_t plainWAVSample(float x) {
    if (!std::isfinite(x)) return 0;
    if (x >= 1.0f) return 32767;
    return static_cast<std::int16_t>(std::llround(static_cast<double>(std::max(x, -1.0f) * 32767.0f)));
}

// Reference envelope: one value per block of 96 samples, each 0.3 × peak + 0.7 × RMS of the
// magnitudes, capped at 1. Non-finite samples count as 0, and magnitudes at or above 1 count as 1.
// A short trailing block is divided by its own count, so 1000 samples give 10 full blocks and one
// of 40, 11 values in all. An empty input gives no values.
std::vector<float> plainEnvelope(const std::vector<float>& samples) {
    std::vector<float> out;
    float peak = 0;
    double sumOfSquares = 0;
    int count = 0;
    // Closes the current block and resets its sums. It is only reached with count above 0, so the
    // mean of squares has a nonzero divisor.
    const auto close = [&] {
        const auto rms = static_cast<float>(std::sqrt(sumOfSquares / count));
        out.push_back(std::min(0.3f * peak + 0.7f * rms, 1.0f));
        peak = 0;
        sumOfSquares = 0;
        count = 0;
    };
    for (float x : samples) {
        float v = std::isfinite(x) ? std::fabs(x) : 0.0f;
        if (v >= 1.0f) v = 1.0f;
        peak = std::max(peak, v);
        // The square is taken in float and summed in double; the fold is held to the same steps by
        // the bit-for-bit comparison below.
        sumOfSquares += static_cast<double>(v * v);
        if (++count == 96) close();
    }
    if (count > 0) close();
    return out;
}

// Builds the envelope dictionary with the keys frameDurationMicros, amplitude and onset in that
// order. Every float value is widened to a double real.
dz::propertylist::Value plainTree(const dz::timemap::ExternalSyncEnvelope& e) {
    using namespace dz::propertylist;
    const auto reals = [](const std::vector<float>& values) {
        Array a;
        for (float v : values) a.emplace_back(static_cast<double>(v));
        return Value(std::move(a));
    };
    Dictionary d;
    d.emplace_back("frameDurationMicros", std::int64_t{e.frameDurationMicros});
    d.emplace_back("amplitude", reals(e.amplitude));
    d.emplace_back("onset", reals(e.onset));
    return Value(std::move(d));
}

// Builds the whole signal tree. The producer's build entry is added only when it holds a value, so
// an absent build leaves no key at all.
dz::propertylist::Value plainTree(const dz::timemap::ExternalSyncAnalysisSignal& s) {
    using namespace dz::propertylist;
    Dictionary producer;
    producer.emplace_back("schemaVersion", std::int64_t{s.producer.schemaVersion});
    producer.emplace_back("component", s.producer.component);
    producer.emplace_back("version", s.producer.version);
    if (s.producer.build) producer.emplace_back("build", *s.producer.build);
    Dictionary d;
    d.emplace_back("schemaVersion", std::int64_t{s.schemaVersion});
    d.emplace_back("fine", plainTree(s.fine));
    d.emplace_back("coarse", plainTree(s.coarse));
    d.emplace_back("producer", Value(std::move(producer)));
    return Value(std::move(d));
}

// Decodes the whole track at once as mono floats at 48000. It then makes the WAV bytes, the signal
// and the encoded envelope one after the other. The header comes from PCMAnalysisWAVWriter::header
// with the full sample count, so only the sample bytes and the envelope are worked out
// independently here.
PlainPreparation plainPreparation(const fs::path& media) {
    dz::media::AudioReaderOptions options;
    options.sampleRate = 48000;
    options.mono = true;
    const dz::media::AudioBuffer audio = dz::media::readAllAudio(media, options);
    PlainPreparation out;
    const auto header = PCMAnalysisWAVWriter::header(audio.samples.size());
    out.wav.assign(header.begin(), header.end());
    for (float x : audio.samples) {
        // The int16 is reinterpreted as uint16 so that its two bytes can be split low first. For
        // example, -32767 becomes 0x8001 and is written as 0x01 and then 0x80.
        const auto bits = static_cast<std::uint16_t>(plainWAVSample(x));
        out.wav.push_back(static_cast<char>(bits & 0xFF));
        out.wav.push_back(static_cast<char>(bits >> 8));
    }
    out.signal = dz::timemap::ExternalSyncSignalBuilder::make(plainEnvelope(audio.samples), 2000);
    out.envelope = dz::propertylist::encodeBinary(plainTree(out.signal));
    return out;
}

// Bit for bit, so that -0 and 0 or two NaNs are not taken for each other.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace

// For each case, renders 3 s at the case's rate, adds noise and stores it with per-channel gains.
// Gains above 1 push samples past full scale. It then compares prepare()'s files, signal,
// derivative and manifest with the plain path, and loads the entry back.
TEST(ExternalSyncAudioAnalysisService, StoresAndHandsOnWhatThePlainPathGives) {
    // Mono and stereo (averaged), at the analysis rate and resampled, loud enough in
    // places for the WAV conversion and the envelope to clip.
    struct Case {
        const char* name;
        int rate;
        std::vector<float> gains;
    };
    const Case cases[] = {
        {"48 kHz mono", 48000, {1.0f}},
        {"48 kHz stereo", 48000, {1.0f, 2.5f}},
        {"44.1 kHz stereo", 44100, {2.5f, 1.5f}},
        {"32 kHz mono", 32000, {3.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dz::testing::SyncPackage package;
        std::vector<float> samples =
            dz::testing::SyntheticPerformance(3.0, 11).render(0, 1, c.rate, static_cast<std::size_t>(3 * c.rate));
        dz::testing::addNoise(samples, 0.01f, 5);
        const auto media = package.addAudio("take.m4a", samples, c.rate, c.gains);
        const PlainPreparation plain = plainPreparation(media.path);

        const PreparedExternalSyncAnalysis prepared =
            Service::prepare(media.path, media.descriptor, package.root, dz::loop::CancellationToken());
        const auto paths = Service::cachePaths(media.descriptor.id, package.root);
        // The sample count of the analysis audio, taken from the expected WAV: the bytes past the
        // 44-byte header, two per sample.
        const std::uint64_t n = (plain.wav.size() - 44) / 2;

        // The cached files are compared as raw bytes, so any difference in rounding or in the
        // encoding shows here.
        EXPECT_TRUE(dz::files::readFile(paths.audio) == plain.wav);
        EXPECT_TRUE(dz::files::readFileBytes(paths.envelope) == plain.envelope);

        // What the analyzer is given: the signal, and the derivative in its context.
        const auto& s = prepared.signal;
        EXPECT_EQ(s.schemaVersion, plain.signal.schemaVersion);
        EXPECT_EQ(s.producer, plain.signal.producer);
        EXPECT_EQ(s.fine.frameDurationMicros, plain.signal.fine.frameDurationMicros);
        EXPECT_EQ(s.coarse.frameDurationMicros, plain.signal.coarse.frameDurationMicros);
        EXPECT_TRUE(sameBits(s.fine.amplitude, plain.signal.fine.amplitude));
        EXPECT_TRUE(sameBits(s.fine.onset, plain.signal.fine.onset));
        EXPECT_TRUE(sameBits(s.coarse.amplitude, plain.signal.coarse.amplitude));
        EXPECT_TRUE(sameBits(s.coarse.onset, plain.signal.coarse.onset));

        // In every case here the expected derivative is 48000 Hz mono, whatever the source's rate
        // or channel count.
        dz::timemap::ExternalSyncDerivativeReference derivative;
        derivative.schemaVersion = 1;
        derivative.assetID = media.descriptor.id;
        derivative.sourceSHA256 = media.descriptor.sha256;
        derivative.audioRelativePath = Service::relativePath(paths.audio, package.root);
        derivative.envelopeRelativePath = Service::relativePath(paths.envelope, package.root);
        derivative.sampleRate = 48000;
        derivative.channelCount = 1;
        derivative.sampleCount = n;
        derivative.producer = Service::producer();
        EXPECT_EQ(prepared.derivative, derivative);

        // The manifest, byte for byte, with the date it was made.
        const std::string manifestText = dz::files::readFile(paths.manifest);
        const auto manifest =
            dz::json::decode<ExternalSyncAnalysisCacheManifest>(dz::json::parse(manifestText));
        // generatedAt is copied from the written manifest itself, since it records when the file
        // was made. Every other field, in the pretty-sorted layout, must then reproduce the file
        // exactly.
        const ExternalSyncAnalysisCacheManifest expected{1, media.descriptor.byteLength, derivative,
                                                         manifest.generatedAt};
        EXPECT_EQ(manifestText, dz::json::write(dz::json::encode(expected), dz::json::Style::prettySorted));

        // And read back from the cache, the analyzer gets the same again.
        const PreparedExternalSyncAnalysis reused = Service::loadCached(paths, media.descriptor, package.root);
        EXPECT_EQ(reused.signal, prepared.signal);
        EXPECT_EQ(reused.derivative, prepared.derivative);
    }
}

// Writes 8 samples in two appends, then checks the header fields and each converted sample byte by
// byte.
TEST(PCMAnalysisWAVWriter, WritesTheHeaderAndConvertsSamples) {
    dz::testing::TemporaryFolder folder;
    const fs::path path = folder / "a.wav";
    {
        PCMAnalysisWAVWriter writer(path);
        // The 44-byte header is on disk as soon as the writer exists, before any sample is
        // appended.
        EXPECT_EQ(fs::file_size(path), 44u);
        writer.append(std::vector<float>{1.5f, -2.0f, 0.5f});
        writer.append(std::vector<float>{std::nanf(""), -0.0f, std::numeric_limits<float>::infinity(), -1.0f, 0.25f});
        // The count runs on across appends: 3 + 5 = 8.
        EXPECT_EQ(writer.sampleCount(), 8u);
        writer.finish();
        // A second finish() is accepted and leaves the file as the first one wrote it, as the size
        // check below confirms.
        writer.finish();
    }
    const std::string bytes = dz::files::readFile(path);
    // The 44 header bytes plus 8 samples of 2 bytes each.
    ASSERT_EQ(bytes.size(), 60u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(u32(bytes, 4), 52u);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(bytes, 24), 48000u);
    // The byte rate is 96000: 48000 samples a second × 2 bytes for one channel.
    EXPECT_EQ(u32(bytes, 28), 96000u);
    EXPECT_EQ(bytes.substr(36, 4), "data");
    // The data chunk size is 8 samples × 2 bytes.
    EXPECT_EQ(u32(bytes, 40), 16u);
    // 1.5 and -2 clip to ±32767, and 0.5 rounds 16383.5 up to 16384. NaN, -0 and infinity give 0,
    // -1 gives -32767, and 0.25 rounds 8191.75 to 8192.
    const std::int16_t expected[] = {32767, -32767, 16384, 0, 0, 0, -32767, 8192};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(sampleAt(bytes, i), expected[i]) << i;

    // header(n) fills in the sizes for n samples: here the RIFF size is 36 + 2 × 3 = 42 and the
    // data size is 6.
    const auto three = PCMAnalysisWAVWriter::header(3);
    EXPECT_EQ(three[4], 42);
    EXPECT_EQ(three[40], 6);
}

TEST(PCMAnalysisWAVWriter, RoundsEverySampleHalfAwayFromZero) {
    // Every step of the 16-bit scale: the floats nearest the half-way point between two
    // steps, on both sides, of both signs, and the values at and past the ends.
    std::vector<float> samples;
    // For each of the 32768 steps k, takes the float nearest (k + 0.5)/32767 and the two floats on
    // either side of it, five values per step. The last step lies above 1, so it also tests
    // clamping.
    for (int k = 0; k <= 32767; ++k) {
        const auto half = static_cast<float>((k + 0.5) / 32767.0);
        float below = half, above = half;
        samples.push_back(half);
        for (int i = 0; i < 2; ++i) {
            // Every value here is positive, so moving towards 0 steps one float down and moving
            // towards 2 steps one float up.
            below = std::nextafter(below, 0.0f);
            above = std::nextafter(above, 2.0f);
            samples.insert(samples.end(), {below, above});
        }
    }
    const std::size_t positive = samples.size();
    // Mirrors every positive value, so that negative values are also checked for rounding away
    // from zero.
    for (std::size_t i = 0; i < positive; ++i) samples.push_back(-samples[i]);
    constexpr float inf = std::numeric_limits<float>::infinity();
    samples.insert(samples.end(), {0.0f, -0.0f, 1.0f, -1.0f, std::nextafter(1.0f, 0.0f), std::nextafter(-1.0f, 0.0f),
                                   1.0000001f, -1.0000001f, 3e38f, -3e38f, inf, -inf, std::nanf(""), -std::nanf(""),
                                   std::numeric_limits<float>::denorm_min(), 0.5f / 32767.0f});
    dz::testing::TemporaryFolder folder;
    const fs::path path = folder / "steps.wav";
    {
        PCMAnalysisWAVWriter writer(path);
        // In uneven pieces, so that runs end anywhere in the converter's groups.
        for (std::size_t from = 0; from < samples.size(); from += 1003)
            writer.append(std::span(samples).subspan(from, std::min<std::size_t>(1003, samples.size() - from)));
        writer.finish();
    }
    const std::string bytes = dz::files::readFile(path);
    // One converted sample per input, with nothing dropped or padded at the piece boundaries.
    ASSERT_EQ(bytes.size(), 44 + 2 * samples.size());
    // Stops reporting after 10 mismatches, so a wholesale error does not flood the log.
    int wrong = 0;
    for (std::size_t i = 0; i < samples.size() && wrong < 10; ++i) {
        if (sampleAt(bytes, i) != plainWAVSample(samples[i])) {
            ++wrong;
            ADD_FAILURE() << "sample " << samples[i] << " written as " << sampleAt(bytes, i);
        }
    }
}

TEST(PCMAnalysisWAVWriter, LimitsAndFailures) {
    dz::testing::TemporaryFolder folder;
    const fs::path path = folder / "b.wav";
    {
        PCMAnalysisWAVWriter writer(path);
        writer.append(std::vector<float>{0.1f});
        // One sample past the limit is refused before any of it is read or written; the
        // span is backed by untouched address space.
        const std::size_t tooMany = PCMAnalysisWAVWriter::maximumSampleCount;
        // Read-only anonymous pages with MAP_NORESERVE reserve address space without committing
        // memory for pages that are never read. That makes a span of this length affordable in a
        // test.
        void* space = ::mmap(nullptr, tooMany * sizeof(float), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        ASSERT_NE(space, MAP_FAILED);
        EXPECT_EQ(failureOf([&] { writer.append(std::span(static_cast<const float*>(space), tooMany)); }),
                  Kind::analysisAudioTooLong);
        ::munmap(space, tooMany * sizeof(float));
        // The refused append left the count unchanged.
        EXPECT_EQ(writer.sampleCount(), 1u);
        // Dropped without finish(): the placeholder header stays.
    }
    // 46 is the 44-byte header plus the one sample written before the refusal. The data size field
    // still holds 0 from the placeholder header.
    EXPECT_EQ(fs::file_size(path), 46u);
    EXPECT_EQ(u32(dz::files::readFile(path), 40), 0u);

    // Creating a writer in a folder that does not exist fails as unreadableAudio.
    EXPECT_EQ(failureOf([&] { PCMAnalysisWAVWriter writer(folder / "missing" / "c.wav"); }), Kind::unreadableAudio);
}

TEST(AnalysisEnvelopeFold, OneValuePerNinetySixSamples) {
    AnalysisEnvelopeFold fold;
    fold.add(std::vector<float>(600, 0.5f));
    fold.add(std::vector<float>(400, 0.5f));  // blocks run on across calls
    // 1000 samples make 10 blocks of 96 and a final one of 40. Each gives 0.3 × 0.5 + 0.7 × 0.5 =
    // 0.5.
    EXPECT_EQ(fold.finish(), std::vector<float>(11, 0.5f));

    AnalysisEnvelopeFold click;
    std::vector<float> block(96, 0.0f);
    // 2.0 is clipped to 1, so this block's peak is 1 and its sum of squares is 1.
    block[10] = 2.0f;
    click.add(block);
    std::vector<float> broken(40, std::nanf(""));
    broken[0] = -0.5f;
    click.add(broken);
    const std::vector<float> values = click.finish();
    ASSERT_EQ(values.size(), 2u);
    // The first block has peak 1 and RMS sqrt(1/96).
    EXPECT_EQ(values[0], 0.3f * 1.0f + 0.7f * static_cast<float>(std::sqrt(1.0 / 96)));
    // The 40-sample block is closed by finish(). Its peak of 0.5 and its sum of squares of 0.25
    // both come from -0.5 alone.
    EXPECT_EQ(values[1], 0.3f * 0.5f + 0.7f * static_cast<float>(std::sqrt(0.25 / 40)));  // NaN counts as 0

    // Noise with the odd broken or clipping sample, in pieces of every length: the values
    // are bit for bit those of folding one sample after the other.
    std::vector<float> noise(50000);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(-1.2f, 1.2f);
    for (float& x : noise) x = level(random);
    const float specials[] = {std::nanf(""), std::numeric_limits<float>::infinity(), -2.0f, -0.0f, 1.0f};
    // Every 997th sample is replaced in turn by NaN, infinity, -2, -0 and 1. This runs through the
    // non-finite, clipping and signed-zero cases.
    for (std::size_t i = 0; i < noise.size(); i += 997) noise[i] = specials[(i / 997) % 5];
    // The piece sizes are 1, 95 (just under a block), 384 (exactly four blocks), 1001 and the
    // whole input.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{95}, std::size_t{384}, std::size_t{1001}, noise.size()}) {
        AnalysisEnvelopeFold pieces;
        for (std::size_t from = 0; from < noise.size(); from += piece)
            pieces.add(std::span(noise).subspan(from, std::min(piece, noise.size() - from)));
        EXPECT_TRUE(sameBits(pieces.finish(), plainEnvelope(noise))) << piece;
    }
}

TEST(ExternalSyncAudioAnalysisService, CachePathsAndRelativePaths) {
    const dz::domain::AssetID id(dz::crypto::Uuid::parse("0a0b0c0d-0000-4000-8000-00000000abcd").value());
    const auto paths = Service::cachePaths(id, "/p/Pkg");
    // The asset ID appears in upper case in the directory name.
    const fs::path dir = "/p/Pkg/Assets/Derived/Analysis/0A0B0C0D-0000-4000-8000-00000000ABCD";
    EXPECT_EQ(paths, (Service::CachePaths{dir, dir / "analysis-v1.wav", dir / "envelopes-v1.plist", dir / "manifest-v1.json"}));

    EXPECT_EQ(Service::relativePath(paths.audio, "/p/Pkg"),
              "Assets/Derived/Analysis/0A0B0C0D-0000-4000-8000-00000000ABCD/analysis-v1.wav");
    // Both paths are normalized first: /p/Pkg/./a/../b.wav and /p/x/../Pkg/ come to /p/Pkg/b.wav
    // and /p/Pkg.
    EXPECT_EQ(Service::relativePath("/p/Pkg/./a/../b.wav", "/p/x/../Pkg/"), "b.wav");
    // A sibling whose name only begins with the root's name lies outside the root and is refused.
    EXPECT_EQ(failureOf([] { Service::relativePath("/p/Pkg2/b.wav", "/p/Pkg"); }), Kind::invalidCache);
    EXPECT_EQ(failureOf([] { Service::relativePath("/elsewhere/b.wav", "/p/Pkg"); }), Kind::invalidCache);
}

TEST(ExternalSyncAudioAnalysisService, EachFileWaitsBesideItsPlaceUnderAHiddenNameOfOurs) {
    dz::testing::SyncPackage package;
    const auto media = package.addAudio("guide.m4a", performance(2));
    const auto paths = Service::cachePaths(media.descriptor.id, package.root);
    fs::create_directories(paths.directory);
    // The watcher is non-blocking, so read returns -1 once every queued event is drained instead
    // of waiting for more.
    const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0) << std::strerror(errno);
    ASSERT_GE(inotify_add_watch(watcher, paths.directory.c_str(), IN_CREATE | IN_MOVED_TO), 0) << std::strerror(errno);

    Service::prepare(media.path, media.descriptor, package.root, dz::loop::CancellationToken());

    std::vector<std::string> created, placed;
    alignas(inotify_event) char buffer[16384];
    // A read returns whole events. Each event is followed by len bytes of name, so the next event
    // starts sizeof(inotify_event) + len bytes further on.
    for (ssize_t got; (got = read(watcher, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            (event->mask & IN_CREATE ? created : placed).push_back(event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    close(watcher);
    // Three files were created, each under a .dz- name, and the three final names arrived only by
    // rename, so no final file was created in place.
    EXPECT_EQ(created.size(), 3u);
    for (const std::string& name : created) EXPECT_TRUE(name.starts_with(".dz-")) << name;
    std::sort(placed.begin(), placed.end());
    EXPECT_EQ(placed, (std::vector<std::string>{"analysis-v1.wav", "envelopes-v1.plist", "manifest-v1.json"}));
}

TEST(ExternalSyncAudioAnalysisService, PreparesOnceAndReusesTheEntry) {
    dz::testing::SyncPackage package;
    const auto media = package.addAudio("guide.m4a", performance(4));
    const dz::loop::CancellationToken token;

    const PreparedExternalSyncAnalysis first = Service::prepare(media.path, media.descriptor, package.root, token);
    EXPECT_FALSE(first.wasReused);
    const auto paths = Service::cachePaths(media.descriptor.id, package.root);
    EXPECT_EQ(first.audioURL, paths.audio);
    EXPECT_EQ(first.envelopeURL, paths.envelope);
    const auto& d = first.derivative;
    EXPECT_EQ(d.assetID, media.descriptor.id);
    EXPECT_EQ(d.sourceSHA256, media.descriptor.sha256);
    EXPECT_EQ(d.producer, Service::producer());
    EXPECT_EQ(d.producer.component, "external-sync-audio");
    EXPECT_EQ(d.audioRelativePath, Service::relativePath(paths.audio, package.root));
    // The count may lie within 2048 of 4 × 48000 = 192000.
    EXPECT_NEAR(static_cast<double>(d.sampleCount), 4 * 48000, 2048);
    EXPECT_EQ(fs::file_size(paths.audio), 44 + 2 * d.sampleCount);
    // One fine value per started block of 96: 192000 samples give 2000 values, and 192001 would
    // give 2001.
    EXPECT_EQ(first.signal.fine.amplitude.size(), (d.sampleCount + 95) / 96);
    EXPECT_NO_THROW(d.validate(media.descriptor.id));
    EXPECT_TRUE(temporaryFiles(paths.directory).empty());

    const auto manifest =
        dz::json::decode<ExternalSyncAnalysisCacheManifest>(dz::json::parse(dz::files::readFile(paths.manifest)));
    EXPECT_EQ(manifest.schemaVersion, 1);
    EXPECT_EQ(manifest.sourceByteLength, media.descriptor.byteLength);
    EXPECT_EQ(manifest.derivative, d);

    // The media is not opened again: it may even be gone.
    fs::remove(media.path);
    const PreparedExternalSyncAnalysis second = Service::prepare(media.path, media.descriptor, package.root, token);
    EXPECT_TRUE(second.wasReused);
    EXPECT_EQ(second.signal, first.signal);
    EXPECT_EQ(second.derivative, first.derivative);

    // A package moved elsewhere keeps its entries: the paths are relative to the root.
    const fs::path moved = package.folder / "Moved";
    fs::rename(package.root, moved);
    // loadCached is given the moved root and its cache paths. The entry still loads because the
    // manifest stores its paths relative to the root.
    EXPECT_TRUE(Service::loadCached(Service::cachePaths(media.descriptor.id, moved), media.descriptor, moved).wasReused);
}

TEST(ExternalSyncAudioAnalysisService, EntriesThatBreakARuleAreNotUsed) {
    dz::testing::SyncPackage package;
    const auto media = package.addAudio("take.m4a", performance(2));
    const auto paths = Service::cachePaths(media.descriptor.id, package.root);
    const dz::loop::CancellationToken token;
    Service::prepare(media.path, media.descriptor, package.root, token);
    const std::string manifestText = dz::files::readFile(paths.manifest);
    const std::string audioBytes = dz::files::readFile(paths.audio);
    const dz::files::Bytes envelopeBytes = dz::files::readFileBytes(paths.envelope);
    const auto load = [&](const dz::domain::AssetDescriptor& descriptor) {
        return Service::loadCached(paths, descriptor, package.root);
    };
    // Puts back the three files as prepare() first wrote them, so that each break below is tested
    // alone.
    const auto restore = [&] {
        dz::files::writeFileAtomically(paths.manifest, manifestText);
        dz::files::writeFileAtomically(paths.audio, audioBytes);
        dz::files::writeFileAtomically(paths.envelope, envelopeBytes);
    };
    // Decodes the original manifest text, applies one change and writes the result back. Each call
    // starts from the original, so changes never pile up.
    const auto rewriteManifest = [&](auto&& change) {
        auto m = dz::json::decode<ExternalSyncAnalysisCacheManifest>(dz::json::parse(manifestText));
        change(m);
        dz::files::writeFileAtomically(paths.manifest, dz::json::write(dz::json::encode(m), dz::json::Style::prettySorted));
    };
    ASSERT_TRUE(load(media.descriptor).wasReused);

    // Each of these changes alone makes the entry unusable: another schema version, zero samples,
    // another producer version, or an audio path outside this asset's folder.
    rewriteManifest([](auto& m) { m.schemaVersion = 2; });
    EXPECT_EQ(failureOf([&] { load(media.descriptor); }), Kind::invalidCache);
    rewriteManifest([](auto& m) { m.derivative.sampleCount = 0; });
    EXPECT_EQ(failureOf([&] { load(media.descriptor); }), Kind::invalidCache);
    rewriteManifest([](auto& m) { m.derivative.producer.version = "1.0.1"; });
    EXPECT_EQ(failureOf([&] { load(media.descriptor); }), Kind::invalidCache);
    rewriteManifest([](auto& m) { m.derivative.audioRelativePath = "Assets/Derived/Analysis/x/analysis-v1.wav"; });
    EXPECT_EQ(failureOf([&] { load(media.descriptor); }), Kind::invalidCache);
    restore();

    dz::domain::AssetDescriptor changed = media.descriptor;
    changed.byteLength += 1;
    // A descriptor whose length or hash no longer matches the manifest is refused as well.
    EXPECT_EQ(failureOf([&] { load(changed); }), Kind::invalidCache);
    changed = media.descriptor;
    changed.sha256[0] ^= 1;
    EXPECT_EQ(failureOf([&] { load(changed); }), Kind::invalidCache);

    // One stray byte makes the audio file larger than 44 + 2 × sampleCount.
    dz::files::writeFileAtomically(paths.audio, audioBytes + "x");
    EXPECT_EQ(failureOf([&] { load(media.descriptor); }), Kind::invalidCache);
    restore();

    // An envelope of another length than the audio calls for.
    auto signal = dz::timemap::ExternalSyncSignalBuilder::make(std::vector<float>(11, 0.5f), 2000);
    dz::files::writeFileAtomically(
        paths.envelope, dz::propertylist::encodeBinary(dz::timemap::toPropertyListValue(signal.keyed())));
    EXPECT_EQ(failureOf([&] { load(media.descriptor); }), Kind::invalidCache);
    restore();

    // Without a manifest the entry is not complete: reading it fails, and a preparation
    // extracts again.
    fs::remove(paths.manifest);
    // A missing manifest surfaces as a file-system error, not as invalidCache.
    EXPECT_THROW(load(media.descriptor), std::system_error);
    EXPECT_FALSE(Service::prepare(media.path, media.descriptor, package.root, token).wasReused);
    // The fresh preparation wrote a complete entry again, so loading now succeeds.
    EXPECT_TRUE(load(media.descriptor).wasReused);
}

TEST(ExternalSyncAudioAnalysisService, EnvelopeOfNineHundredSixtyOneSamples) {
    dz::testing::SyncPackage package;
    const auto media = package.addAudio("take.m4a", performance(2));
    const auto paths = Service::cachePaths(media.descriptor.id, package.root);
    const dz::loop::CancellationToken token;
    Service::prepare(media.path, media.descriptor, package.root, token);

    // Rewrite the entry as if the audio had 961 samples: 11 fine and 2 coarse values.
    {
        // Overwrites the cached audio with 961 samples; finish() writes a header for that count.
        PCMAnalysisWAVWriter writer(paths.audio);
        writer.append(std::vector<float>(961, 0.25f));
        writer.finish();
    }
    // 11 = ceil(961 / 96): ten full blocks hold 960 samples, and the 961st sample opens an
    // eleventh block.
    std::vector<float> raw(11);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = 0.1f * static_cast<float>(i);
    const auto signal = dz::timemap::ExternalSyncSignalBuilder::make(raw, 2000);
    ASSERT_EQ(signal.coarse.amplitude.size(), 2u);
    dz::files::writeFileAtomically(paths.envelope,
                                   dz::propertylist::encodeBinary(dz::timemap::toPropertyListValue(signal.keyed())));
    auto m = dz::json::decode<ExternalSyncAnalysisCacheManifest>(dz::json::parse(dz::files::readFile(paths.manifest)));
    // sampleCount is set to match the rewritten audio, so the manifest, the WAV and the envelope
    // agree on the length.
    m.derivative.sampleCount = 961;
    dz::files::writeFileAtomically(paths.manifest, dz::json::write(dz::json::encode(m), dz::json::Style::prettySorted));
    const auto loaded = Service::loadCached(paths, media.descriptor, package.root);
    EXPECT_EQ(loaded.signal, signal);
}

TEST(ExternalSyncAudioAnalysisService, FailuresLeaveNoTemporaryFile) {
    dz::testing::SyncPackage package;
    const dz::loop::CancellationToken token;

    const auto movie = package.addSilentMovie("picture.mov");
    EXPECT_EQ(failureOf([&] { Service::prepare(movie.path, movie.descriptor, package.root, token); }),
              Kind::missingAudioTrack);
    const auto moviePaths = Service::cachePaths(movie.descriptor.id, package.root);
    // The asset's folder was made before the missing track was found. It is left in place, with no
    // temporary file inside.
    EXPECT_TRUE(fs::is_directory(moviePaths.directory));
    EXPECT_TRUE(temporaryFiles(moviePaths.directory).empty());

    // A failure after the audio was extracted: the envelope cannot be put in place.
    const auto media = package.addAudio("take.m4a", performance(2));
    const auto paths = Service::cachePaths(media.descriptor.id, package.root);
    // A non-empty directory at the envelope's final path stops the finished temporary file from
    // being renamed onto it.
    fs::create_directories(paths.envelope / "blocked");
    EXPECT_THROW(Service::prepare(media.path, media.descriptor, package.root, token), std::system_error);
    EXPECT_TRUE(temporaryFiles(paths.directory).empty());
    // No manifest is left behind, so the half-made entry is not taken as complete.
    EXPECT_FALSE(fs::exists(paths.manifest));

    // An invalid descriptor fails before anything is made.
    dz::domain::AssetDescriptor invalid = media.descriptor;
    // A SHA-256 of 5 bytes fails descriptor validation.
    invalid.sha256.resize(5);
    EXPECT_THROW(Service::prepare(media.path, invalid, package.root, token), dz::domain::AssetValidationError);
}

TEST(ExternalSyncAudioAnalysisService, AWriteFailureWhileDecodingStopsThePreparation) {
    dz::testing::SyncPackage package;
    const auto media = package.addAudio("take.m4a", performance(6));
    const auto paths = Service::cachePaths(media.descriptor.id, package.root);

    // Files of this process may not grow past 200 kB: the WAV file (over 500 kB) fails
    // partway, while the decoder is still running ahead of the writer.
    struct FileSizeLimit {
        rlimit saved{};
        void (*savedHandler)(int) = nullptr;
        FileSizeLimit() {
            // SIGXFSZ would otherwise end the process when a write goes past the limit. With the
            // signal ignored, the write fails with EFBIG instead.
            savedHandler = std::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &saved);
            rlimit limited = saved;
            limited.rlim_cur = 200000;
            ::setrlimit(RLIMIT_FSIZE, &limited);
        }
        // Puts back the old limit and handler even when an expectation inside the scope fails.
        ~FileSizeLimit() {
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, savedHandler);
        }
    };
    {
        const FileSizeLimit limit;
        try {
            Service::prepare(media.path, media.descriptor, package.root, dz::loop::CancellationToken());
            ADD_FAILURE() << "no failure";
        } catch (const std::system_error& e) {
            // The write error reaches the caller with its errno intact.
            EXPECT_EQ(e.code().value(), EFBIG) << e.what();
        }
    }
    EXPECT_TRUE(temporaryFiles(paths.directory).empty());
    EXPECT_FALSE(fs::exists(paths.manifest));
    // Once the limit is lifted, preparing again extracts afresh, so nothing from the failed run
    // was taken as a cache entry.
    EXPECT_FALSE(Service::prepare(media.path, media.descriptor, package.root, dz::loop::CancellationToken()).wasReused);
}

TEST(ExternalSyncAudioAnalysisService, CancellationKeepsTheOldEntry) {
    dz::testing::SyncPackage package;
    const auto media = package.addAudio("take.m4a", performance(2));
    const auto paths = Service::cachePaths(media.descriptor.id, package.root);
    Service::prepare(media.path, media.descriptor, package.root, dz::loop::CancellationToken());
    const std::string oldManifest = dz::files::readFile(paths.manifest);

    // The asset changed, so the entry must be made again; the cancelled extraction stops
    // and leaves the old entry alone.
    dz::domain::AssetDescriptor changed = media.descriptor;
    // A changed byteLength no longer matches the stored manifest, so prepare() cannot reuse the
    // entry and has to extract.
    changed.byteLength += 1;
    dz::loop::CancellationToken cancelled;
    // The token is cancelled before the call is made.
    cancelled.cancel();
    EXPECT_EQ(failureOf([&] { Service::prepare(media.path, changed, package.root, cancelled); }), Kind::cancelled);
    // The old manifest is byte for byte what it was, so the cancelled run replaced nothing.
    EXPECT_EQ(dz::files::readFile(paths.manifest), oldManifest);
    EXPECT_TRUE(temporaryFiles(paths.directory).empty());
}

TEST(ExternalSyncAudioAnalysisError, Messages) {
    // Pins the user-facing text for three of the kinds.
    EXPECT_STREQ(ExternalSyncAudioAnalysisError(Kind::cancelled).what(), "Timing analysis stopped.");
    EXPECT_STREQ(ExternalSyncAudioAnalysisError(Kind::invalidCache).what(),
                 "Saved timing analysis could not be used. Open Sync Mode and try again.");
    EXPECT_STREQ(ExternalSyncAudioAnalysisError(Kind::missingAudioTrack).what(),
                 "This take does not contain a readable audio track.");
}
