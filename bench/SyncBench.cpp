// Accuracy and speed of the external audio sync: preparation (decode to 48 kHz mono,
// WAV, envelope, cache entry) plus analysis, against bare FFmpeg decoding of the same
// audio to 48 kHz mono floats in the same run: in this process (libavcodec and
// libswresample behind the media stand-in's reader, nothing else done with the samples)
// and, for the record, by the ffmpeg command line (which adds its start-up). Every time
// is the best of three runs, and each bare decode runs right before a preparation of the
// same file, so load that comes and goes on the machine weighs on both sides alike.
//
// usage: sync_bench [work folder]
//   Synthesises a 3-minute guide performance and takes of it with known offsets (both
//   signs), clock-rate deviations up to 300 ppm, added noise and level changes, in AAC
//   at 48 and 44.1 kHz. Prints the error of the found placement at each take's start and
//   end, the decision, the time of preparation over the bare decode ("prep x") and that
//   of preparation plus analysis over it ("ratio").
//
// usage: sync_bench GUIDE TAKE...
//   Lines each take up with the guide and prints one JSON line per take: the decision,
//   the found start (project time of the take's time 0, guide at 0) and rate of the
//   proposed map, its predicted p95 error, and the preparation, bare decode and analysis
//   times.

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Dozazediz/Services/ExternalSyncAudioAnalysisService.h"
#include "Dozazediz/Services/ExternalSyncImportService.h"
#include "DozazedizTimeMap/ExternalSyncAnalyzer.h"
#include "Platform/Crypto/Sha256.h"
#include "Platform/Json/Json.h"
#include "Platform/Media/AudioReader.h"
#include "Platform/Media/MovieWriter.h"
#include "RunProgram.h"
#include "fixtures/SyntheticPerformance.h"

namespace fs = std::filesystem;
using dz::services::ExternalSyncAudioAnalysisService;
using dz::services::PreparedExternalSyncAnalysis;
using dz::timemap::ExternalSyncEvidence;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The reference: ffmpeg decoding the file's audio to 48 kHz mono floats and nothing else.
double ffmpegDecode(const fs::path& media) {
    const dz::bench::RunResult result = dz::bench::run({"ffmpeg", "-nostdin", "-v", "error", "-i", media.string(),
                                                        "-vn", "-ac", "1", "-ar", "48000", "-f", "f32le", "-y",
                                                        "/dev/null"});
    return result.status == 0 ? result.seconds : -1;
}

// The in-process reference: every sample decoded and resampled to 48 kHz mono, then dropped,
// in buffers as long as the preparation reads.
double readerDecode(const fs::path& media) {
    const auto start = Clock::now();
    dz::media::AudioReaderOptions options;
    options.sampleRate = 48000;
    options.mono = true;
    options.framesPerBuffer = 65536;
    dz::media::AudioReader reader(media, options);
    dz::media::AudioBuffer buffer;
    while (reader.read(buffer)) {
    }
    return secondsSince(start);
}

template <class F>
double bestOfThree(F&& f) {
    double best = f();
    for (int i = 0; i < 2; ++i) best = std::min(best, f());
    return best;
}

dz::domain::AssetDescriptor describe(const fs::path& media, const dz::domain::ProjectID& project) {
    dz::domain::AssetDescriptor d;
    d.projectID = project;
    d.originalFilename = media.filename().string();
    d.byteLength = fs::file_size(media);
    const dz::crypto::Digest digest = dz::crypto::sha256File(media);
    d.sha256.assign(digest.begin(), digest.end());
    d.locator = dz::domain::AssetLocator::securityScopedBookmark({1}, media.string());
    return d;
}

struct Analysed {
    ExternalSyncEvidence evidence;
    double prepareSeconds = 0;
    double decodeSeconds = 0;  // the bare decode of the same file, measured between preparations
    double analysisSeconds = 0;
    double takeSeconds = 0;
};

// The best of `runs` bare decodes and preparations from scratch, taken in turns.
template <class Prepare>
std::pair<double, double> bestDecodeAndPreparation(const fs::path& media, int runs, Prepare&& prepare) {
    double decode = 1e9, preparation = 1e9;
    for (int run = 0; run < runs; ++run) {
        decode = std::min(decode, readerDecode(media));
        preparation = std::min(preparation, prepare());
    }
    return {decode, preparation};
}

class Session {
public:
    Session(const fs::path& guide, const fs::path& packageRoot) : root_(packageRoot) {
        fs::remove_all(root_ / "Assets/Derived/Analysis");
        guideDescriptor_ = describe(guide, project_);
        std::tie(guideDecodeSeconds_, guidePrepareSeconds_) = bestDecodeAndPreparation(guide, 3, [&] {
            fs::remove_all(ExternalSyncAudioAnalysisService::cachePaths(guideDescriptor_.id, root_).directory);
            const auto start = Clock::now();
            guide_ = ExternalSyncAudioAnalysisService::prepare(guide, guideDescriptor_, root_, token_);
            return secondsSince(start);
        });
    }

    double guidePrepareSeconds() const { return guidePrepareSeconds_; }
    double guideDecodeSeconds() const { return guideDecodeSeconds_; }

    // The best of `runs` preparations from scratch (the take's cache entry removed before
    // each), each after a bare decode of the take, then one analysis.
    Analysed analyse(const fs::path& take, int runs = 1) {
        Analysed out;
        const dz::domain::AssetDescriptor descriptor = describe(take, project_);
        PreparedExternalSyncAnalysis prepared;
        std::tie(out.decodeSeconds, out.prepareSeconds) = bestDecodeAndPreparation(take, runs, [&] {
            fs::remove_all(ExternalSyncAudioAnalysisService::cachePaths(descriptor.id, root_).directory);
            const auto start = Clock::now();
            prepared = ExternalSyncAudioAnalysisService::prepare(take, descriptor, root_, token_);
            return secondsSince(start);
        });
        out.takeSeconds = static_cast<double>(prepared.derivative.sampleCount) / 48000.0;

        dz::timemap::ExternalSyncAnalysisContext context;
        context.projectID = project_;
        context.guideAssetID = guideDescriptor_.id;
        context.takeAssetID = descriptor.id;
        context.guideTimelineStart = dz::domain::RationalTime::zero();
        context.takeDuration = dz::domain::RationalTime(static_cast<std::int64_t>(prepared.derivative.sampleCount), 48000);
        context.guideDerivative = guide_.derivative;
        context.takeDerivative = prepared.derivative;
        context.analyzedAt = dz::Date::now();
        const auto start = Clock::now();
        out.evidence = dz::timemap::ExternalSyncAnalyzer::analyze(guide_.signal, prepared.signal, context,
                                                                  dz::services::ExternalSyncImportService::configuration());
        out.analysisSeconds = secondsSince(start);
        return out;
    }

private:
    fs::path root_;
    dz::domain::ProjectID project_;
    dz::loop::CancellationToken token_;
    dz::domain::AssetDescriptor guideDescriptor_;
    PreparedExternalSyncAnalysis guide_;
    double guidePrepareSeconds_ = 0;
    double guideDecodeSeconds_ = 0;
};

// Project time of take time `t` under the proposed map's first segment.
double mapped(const dz::timemap::TimeMap& map, double t) {
    const auto& s = map.segments.front();
    return s.projectStart.seconds() +
           (t - s.sourceStart.seconds()) * static_cast<double>(s.rateNumerator) / static_cast<double>(s.rateDenominator);
}

double mapRate(const dz::timemap::TimeMap& map) {
    const auto& s = map.segments.front();
    return static_cast<double>(s.rateNumerator) / static_cast<double>(s.rateDenominator);
}

void writeAudio(const fs::path& path, const std::vector<float>& mono, int rate) {
    dz::media::MovieWriterSettings settings;
    settings.container = dz::media::ContainerType::mpeg4Audio;
    dz::media::AudioEncodingSettings audio;
    audio.sampleRate = rate;
    audio.channelCount = 2;  // as phones and cameras record
    settings.audio = audio;
    dz::media::MovieWriter writer(path, settings);
    std::vector<float> stereo;
    for (std::size_t start = 0; start < mono.size(); start += 8192) {
        const std::size_t n = std::min<std::size_t>(8192, mono.size() - start);
        stereo.resize(2 * n);
        for (std::size_t i = 0; i < n; ++i) stereo[2 * i] = stereo[2 * i + 1] = mono[start + i];
        writer.appendAudio(stereo.data(), n);
    }
    writer.finish();
}

struct TakeRecipe {
    double offset;  // guide time at the take's time 0
    double ppm;     // the take's clock runs slow by this much: its 1 s holds 1 + ppm/1e6 s of guide
    int rate;
    float noise;
    float gain;
    double seconds;
};

int synthetic(const fs::path& folder) {
    fs::create_directories(folder);
    constexpr double kGuideSeconds = 180;
    const dz::testing::SyntheticPerformance performance(kGuideSeconds, 2024);
    const fs::path guide = folder / "guide.m4a";
    if (!fs::exists(guide)) writeAudio(guide, performance.render(0, 1, 48000, static_cast<std::size_t>(kGuideSeconds * 48000)), 48000);

    const std::vector<TakeRecipe> recipes = {
        {0.5, 0, 48000, 0.005f, 1.0f, 120},   {2.0, 50, 44100, 0.01f, 0.5f, 120},
        {5.0, -100, 48000, 0.02f, 1.4f, 100}, {10.0, 300, 48000, 0.01f, 0.3f, 150},
        {20.0, -300, 44100, 0.03f, 0.8f, 120}, {7.25, 300, 48000, 0.05f, 0.7f, 90},
        {-0.5, 200, 48000, 0.01f, 1.0f, 120}, {-3.0, -200, 48000, 0.02f, 0.6f, 120},
        {-10.0, 100, 44100, 0.01f, 2.0f, 120}, {-20.0, -50, 48000, 0.015f, 0.4f, 140},
    };
    std::vector<fs::path> takes;
    for (std::size_t i = 0; i < recipes.size(); ++i) {
        const TakeRecipe& r = recipes[i];
        const fs::path take = folder / fmt::format("take-{:02}.m4a", i + 1);
        takes.push_back(take);
        if (fs::exists(take)) continue;
        std::vector<float> samples = performance.render(r.offset, 1 + r.ppm * 1e-6, r.rate,
                                                        static_cast<std::size_t>(r.seconds * r.rate));
        for (float& x : samples) x *= r.gain;
        dz::testing::addNoise(samples, r.noise, static_cast<std::uint32_t>(100 + i));
        writeAudio(take, samples, r.rate);
    }

    // The command line first, so every reader finds the files in the page cache.
    std::vector<fs::path> all{guide};
    all.insert(all.end(), takes.begin(), takes.end());
    std::vector<double> commands;
    for (const fs::path& media : all) commands.push_back(bestOfThree([&] { return ffmpegDecode(media); }));

    Session session(guide, folder / "Package");
    double oursTotal = session.guidePrepareSeconds();
    double preparationTotal = session.guidePrepareSeconds();
    double decodeTotal = session.guideDecodeSeconds();
    std::printf("guide: %.0f s, prepared in %.3f s (decode %.3f s, prep x %.2f, ffmpeg command %.3f s)\n\n",
                kGuideSeconds, session.guidePrepareSeconds(), session.guideDecodeSeconds(),
                session.guidePrepareSeconds() / session.guideDecodeSeconds(), commands[0]);
    std::printf("%-8s %7s %5s %5s %6s %5s  %-20s %10s %10s %7s  %6s %6s %6s %6s  %6s %5s %5s\n", "take", "offset",
                "ppm", "kHz", "noise", "gain", "decision", "start err", "end err", "p95", "prep", "anal", "decode",
                "ffmpeg", "prep x", "ratio", "vsCLI");
    int automatic = 0, review = 0, insufficient = 0, within2 = 0, over15 = 0;
    double worst = 0;
    for (std::size_t i = 0; i < takes.size(); ++i) {
        const TakeRecipe& r = recipes[i];
        const Analysed a = session.analyse(takes[i], 3);
        const double ours = a.prepareSeconds + a.analysisSeconds;
        oursTotal += ours;
        preparationTotal += a.prepareSeconds;
        decodeTotal += a.decodeSeconds;
        std::string startError = "-", endError = "-";
        if (a.evidence.proposedTimeMap) {
            const double speed = 1 + r.ppm * 1e-6;
            const double end = a.takeSeconds - 0.001;
            const double e0 = (mapped(*a.evidence.proposedTimeMap, 0) - r.offset) * 1000;
            const double e1 = (mapped(*a.evidence.proposedTimeMap, end) - (r.offset + end * speed)) * 1000;
            startError = fmt::format("{:+.3f} ms", e0);
            endError = fmt::format("{:+.3f} ms", e1);
            if (a.evidence.decision == dz::timemap::ExternalSyncDecision::automatic) {
                const double e = std::max(std::fabs(e0), std::fabs(e1));
                worst = std::max(worst, e);
                if (e <= 2.0) ++within2;
                if (e > 15.0) ++over15;
            }
        }
        switch (a.evidence.decision) {
            case dz::timemap::ExternalSyncDecision::automatic: ++automatic; break;
            case dz::timemap::ExternalSyncDecision::review: ++review; break;
            case dz::timemap::ExternalSyncDecision::insufficientEvidence: ++insufficient; break;
        }
        std::printf(
            "%-8s %+7.2f %+5.0f %5.1f %6.3f %5.2f  %-20s %10s %10s %5.1fms  %6.3f %6.3f %6.3f %6.3f  %6.2f %5.2f %5.2f\n",
            takes[i].stem().c_str(), r.offset, r.ppm, r.rate / 1000.0, r.noise, r.gain,
            dz::timemap::rawValue(a.evidence.decision), startError.c_str(), endError.c_str(),
            a.evidence.confidence.predictedP95ErrorMicros / 1000.0, a.prepareSeconds, a.analysisSeconds,
            a.decodeSeconds, commands[i + 1], a.prepareSeconds / a.decodeSeconds, ours / a.decodeSeconds,
            ours / commands[i + 1]);
    }
    std::printf("\ndecisions: %d automatic, %d review, %d insufficient evidence\n", automatic, review, insufficient);
    std::printf("automatic within 2 ms: %d of %d; more than 15 ms off: %d; worst automatic error %.3f ms\n", within2,
                automatic, over15, worst);
    const double commandTotal = std::accumulate(commands.begin(), commands.end(), 0.0);
    std::printf("time of preparation alone, guide and all takes: %.3f s\n", preparationTotal);
    std::printf("  over bare FFmpeg decoding in process (%.3f s): %.2f\n", decodeTotal, preparationTotal / decodeTotal);
    std::printf("time of preparation + analysis, guide and all takes: %.3f s\n", oursTotal);
    std::printf("  over bare FFmpeg decoding in process (%.3f s): %.2f\n", decodeTotal, oursTotal / decodeTotal);
    std::printf("  over the ffmpeg command line (%.3f s, start-up included): %.2f\n", commandTotal,
                oursTotal / commandTotal);
    return 0;
}

int measure(const fs::path& guide, const std::vector<fs::path>& takes) {
    const fs::path root = fs::temp_directory_path() / fmt::format("dozazediz-sync-bench-{}", getpid());
    Session session(guide, root);
    for (const fs::path& take : takes) {
        dz::json::Value line = dz::json::Value::object();
        line["take"] = take.string();
        try {
            const Analysed a = session.analyse(take);
            line["decision"] = dz::timemap::rawValue(a.evidence.decision);
            line["predictedP95Micros"] = a.evidence.confidence.predictedP95ErrorMicros;
            if (a.evidence.proposedTimeMap) {
                line["start"] = mapped(*a.evidence.proposedTimeMap, 0);
                line["rate"] = mapRate(*a.evidence.proposedTimeMap);
            }
            line["prepareSeconds"] = a.prepareSeconds;
            line["decodeSeconds"] = a.decodeSeconds;
            line["analysisSeconds"] = a.analysisSeconds;
            line["guidePrepareSeconds"] = session.guidePrepareSeconds();
        } catch (const std::exception& e) {
            line["error"] = e.what();
        }
        std::printf("%s\n", dz::json::write(line, dz::json::Style::compactSorted).c_str());
        std::fflush(stdout);
    }
    fs::remove_all(root);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc >= 3) {
            std::vector<fs::path> takes(argv + 2, argv + argc);
            return measure(argv[1], takes);
        }
        return synthetic(argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "dozazediz-sync-bench");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sync_bench: %s\n", e.what());
        return 1;
    }
}
