#pragma once
// Small movies for the store's import and slate tests: a 64 x 36 picture of 12 frames
// with mono 48 kHz sound from a list of samples, or the sound alone.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "Dozazediz/Engines/SlateCueEngine.h"
#include "fixtures/MediaFixtures.h"
#include "fixtures/SyntheticPerformance.h"

namespace dz::testing {

inline constexpr int kMovieRate = 48000;

inline std::filesystem::path writeMovie(const std::filesystem::path& path, const std::vector<float>& sound,
                                        bool withPicture = true) {
    ClipSpec recipe;
    if (!withPicture) recipe.width = 0;
    recipe.sampleRate = kMovieRate;
    recipe.audioFrames = static_cast<std::int64_t>(sound.size());
    recipe.sound = [&sound](std::int64_t n, int) { return sound[static_cast<std::size_t>(n)]; };
    writeClip(path, recipe);
    return path;
}

inline std::vector<float> quiet(double seconds) {
    return std::vector<float>(static_cast<std::size_t>(seconds * kMovieRate), 0.0f);
}

// `seconds` of the performance from `start` on, as a take recorded alongside the guide.
inline std::vector<float> performance(std::uint32_t seed, double start, double seconds) {
    const SyntheticPerformance music(30, seed);
    return music.render(start, 1, kMovieRate, static_cast<std::size_t>(seconds * kMovieRate));
}

// The same, recorded by a clock that runs `ppm` parts per million slow: too far off for
// the audio match to line the take up by itself, close enough for it to be left for review.
inline std::vector<float> driftingPerformance(std::uint32_t seed, double start, double seconds, double ppm) {
    const SyntheticPerformance music(30, seed);
    return music.render(start, 1 + ppm / 1e6, kMovieRate, static_cast<std::size_t>(seconds * kMovieRate));
}

// The store's slate cue added into `sound` from `at` seconds on.
inline std::vector<float> withSlate(std::vector<float> sound, double at) {
    const std::vector<float> cue = engines::SlateCueEngine::samples(engines::SlateCueEngine::standardSignature());
    const auto first = static_cast<std::size_t>(at * kMovieRate);
    for (std::size_t i = 0; i < cue.size() && first + i < sound.size(); ++i) sound[first + i] += cue[i];
    return sound;
}

}  // namespace dz::testing
