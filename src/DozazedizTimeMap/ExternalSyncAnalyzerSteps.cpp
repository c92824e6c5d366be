/*
 * Finds and judges the offset and rate that line a take up with a guide, working on envelope
 * signals in frames where an offset k pairs take frame i with guide frame i + k. Peaks of the
 * coarse envelopes vote for offsets, and voted and evenly spread offsets are scored by a weighted
 * Pearson correlation of the amplitude and onset series. The best are searched again on the fine
 * envelope and ranked. Around a chosen offset, windows spread over the overlap each find their own
 * best offset, and a line fitted twice through them yields intercept, rate, residual percentiles
 * and a consistency share. The decision gates on landmark support and fine score before applying
 * the configured automatic thresholds, and small helpers turn scores, rates and seconds into
 * confidence values, parts per million and microsecond times.
 */
#include "DozazedizTimeMap/ExternalSyncAnalyzerSteps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "Platform/Numeric/Conversion.h"

namespace dz::timemap {

namespace {
// Beyond this many seconds the microseconds no longer fit 64 bits.
constexpr double kMaximumMicrosecondSeconds = 9223372036854.775;

bool finiteWithin(float x, float lo, float hi) { return std::isfinite(x) && x >= lo && x <= hi; }

// NaN fails both comparisons and is returned as it is.
float clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }
}  // namespace

// Throws invalidConfiguration at the first rule broken; tests are written as !(x > 0) so that NaN
// fails them as well.
void ExternalSyncAnalysisConfiguration::validate() const {
    const auto fail = [] { throw ExternalSyncAnalysisError::invalidConfiguration(); };
    if (!std::isfinite(minimumOverlapSeconds) || !(minimumOverlapSeconds > 0)) fail();
    if (!std::isfinite(separatedCandidateSeconds) || !(separatedCandidateSeconds >= 0)) fail();
    if (!finiteWithin(minimumAutomaticCorrelation, 0.0f, 1.0f)) fail();
    if (!finiteWithin(minimumAutomaticProminence, 0.0f, 2.0f)) fail();
    if (!finiteWithin(minimumAutomaticConsistency, 0.0f, 1.0f)) fail();
    if (maximumAutomaticP95Micros == 0) fail();
    if (maximumAbsoluteRatePartsPerMillion < 0) fail();
    // Three windows are the fewest through which linearFit will draw a line.
    if (evaluationWindowCount < 3) fail();
    // Frame counts are derived as seconds x 10^6 / (frame micros >= 1); refuse seconds whose
    // counts could not be held rather than let them wrap.
    if (!(minimumOverlapSeconds * 1000000.0 < dz::numeric::kTwoTo63)) fail();
    if (!(separatedCandidateSeconds * 1000000.0 < dz::numeric::kTwoTo63)) fail();
}

namespace steps {

// Counts the frame pairs when take frame i meets guide frame i + k: a positive k skips the first k
// guide frames, a negative one the first -k take frames. For guide 100 and take 50 frames, k = 5
// gives min(95, 50) = 50 and k = -10 gives min(100, 40) = 40; offsets with no pairs give 0.
std::int64_t overlap(std::int64_t k, std::int64_t guideCount, std::int64_t takeCount) {
    const std::int64_t n = std::min(guideCount - std::max<std::int64_t>(k, 0), takeCount - std::max<std::int64_t>(-k, 0));
    return n < 0 ? 0 : n;
}

// ---- correlation ---------------------------------------------------------------------------

namespace {

// Sums are taken in float within blocks of this many frames and carried across blocks in double,
// so float rounding builds up over at most one block.
constexpr std::int64_t kBlock = 4096;
// Within a block the sums may be accumulated in any order; eight interleaved lanes let the
// compiler use vector registers without reassociating anything itself. The two loops over
// the lanes are also built for AVX2, picked at load time where the processor has it: eight
// lanes fill one register, each lane still adds in the same order, so the sums are the
// same to the bit.
constexpr std::int64_t kLanes = 8;

// Fixed pairwise order, so the total does not depend on how the lanes were filled.
float laneTotal(const float (&lanes)[kLanes]) {
    return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

// Lane j sums elements j, j + 8 and so on; the tail past the last full group of eight is added
// after the lanes are combined, so len 13 puts 8 elements in lanes and 5 in the tail.
__attribute__((target_clones("avx2", "default"))) float blockSum(const float* x, std::int64_t len) {
    float lanes[kLanes] = {};
    std::int64_t i = 0;
    for (; i + kLanes <= len; i += kLanes)
        for (std::int64_t j = 0; j < kLanes; ++j) lanes[j] += x[i + j];
    float sum = laneTotal(lanes);
    for (; i < len; ++i) sum += x[i];
    return sum;
}

// Sums over one block of the centred cross product and both centred squares.
struct BlockProducts {
    float xy;
    float xx;
    float yy;
};

// Same lane scheme as blockSum, with the means subtracted before multiplying, which avoids the
// cancellation of a one-pass sum-of-products formula.
__attribute__((target_clones("avx2", "default"))) BlockProducts centredProducts(const float* x, const float* y, std::int64_t len, float meanX, float meanY) {
    float xy[kLanes] = {};
    float xx[kLanes] = {};
    float yy[kLanes] = {};
    std::int64_t i = 0;
    for (; i + kLanes <= len; i += kLanes) {
        for (std::int64_t j = 0; j < kLanes; ++j) {
            const float cx = x[i + j] - meanX;
            const float cy = y[i + j] - meanY;
            xy[j] += cx * cy;
            xx[j] += cx * cx;
            yy[j] += cy * cy;
        }
    }
    BlockProducts p{laneTotal(xy), laneTotal(xx), laneTotal(yy)};
    for (; i < len; ++i) {
        const float cx = x[i] - meanX;
        const float cy = y[i] - meanY;
        p.xy += cx * cy;
        p.xx += cx * cx;
        p.yy += cy * cy;
    }
    return p;
}

// Pearson correlation of x and y over n > 0 frames, scaled by weight: one pass for the means, a
// second for the centred sums, each done block by block.
float correlationComponent(const float* x, const float* y, std::int64_t n, float weight) {
    double totalX = 0;
    double totalY = 0;
    for (std::int64_t b = 0; b < n; b += kBlock) {
        const std::int64_t len = std::min(kBlock, n - b);
        totalX += static_cast<double>(blockSum(x + b, len));
        totalY += static_cast<double>(blockSum(y + b, len));
    }
    // The means are rounded to float once, so every block subtracts the same values.
    const auto meanX = static_cast<float>(totalX / static_cast<double>(n));
    const auto meanY = static_cast<float>(totalY / static_cast<double>(n));

    double sxy = 0;
    double sxx = 0;
    double syy = 0;
    for (std::int64_t b = 0; b < n; b += kBlock) {
        const BlockProducts p = centredProducts(x + b, y + b, std::min(kBlock, n - b), meanX, meanY);
        sxy += static_cast<double>(p.xy);
        sxx += static_cast<double>(p.xx);
        syy += static_cast<double>(p.yy);
    }
    const double d = std::sqrt(sxx * syy);
    if (!(d > 0.0000001)) return 0.0f;  // a flat series correlates with nothing
    const auto r = static_cast<float>(sxy / d);
    // Rounding can carry r a little past ±1; it is clamped so the component stays within ±weight.
    if (r < -1.0f) return -weight;
    if (r >= 1.0f) return weight;
    return r * weight;
}

}  // namespace

// Scores take frames [takeStart, takeStart + length) against guide frames [guideStart, guideStart
// + length) in [-1, 1]; the caller keeps both ranges inside the series, amplitude and onset alike.
float envelopeScore(const ExternalSyncEnvelope& guide, const ExternalSyncEnvelope& take, std::int64_t guideStart,
                    std::int64_t takeStart, std::int64_t length) {
    // Fewer than eight frames score -1, the lowest value a score can take.
    if (length < 8) return -1.0f;
    // The weights 0.42 and 0.58 add up to 1, so the sum already lies in [-1, 1] up to rounding,
    // which the clamp below removes.
    const float a = correlationComponent(guide.amplitude.data() + guideStart, take.amplitude.data() + takeStart, length,
                                         0.42f);
    const float o = correlationComponent(guide.onset.data() + guideStart, take.onset.data() + takeStart, length, 0.58f);
    const float s = a + o;
    return s < -1.0f ? -1.0f : (s > 1.0f ? 1.0f : s);
}

// ---- landmarks and votes ---------------------------------------------------------------------

std::vector<Landmark> landmarks(const ExternalSyncEnvelope& coarse) {
    // Onsets are preferred; amplitude is used when there are none or when they are almost flat,
    // with variance at most 0.00001.
    const std::vector<float>* series = &coarse.amplitude;
    if (!coarse.onset.empty()) {
        float sum = 0.0f;
        float squares = 0.0f;
        for (float v : coarse.onset) {
            sum += v;
            squares += v * v;
        }
        const auto n = static_cast<float>(coarse.onset.size());
        const float mean = sum / n;
        // Variance as mean of squares minus squared mean; float rounding can make it slightly
        // negative, hence the floor at zero.
        float variance = squares / n - mean * mean;
        if (variance < 0.0f) variance = 0.0f;
        if (variance > 0.00001f) series = &coarse.onset;
    }
    const std::vector<float>& x = *series;
    const auto n = static_cast<std::int64_t>(x.size());
    // A peak needs a neighbour on each side, so fewer than three frames give no landmarks.
    if (n < 3) return {};

    std::vector<float> sorted = x;
    std::sort(sorted.begin(), sorted.end());
    // The threshold is the value at index trunc(0.72 (n - 1)) of the sorted series, at least 0.08:
    // for n = 11 that is index 7, the eighth smallest.
    const auto at = std::min<std::int64_t>(n - 1, static_cast<std::int64_t>(std::trunc(static_cast<double>(n - 1) * 0.72)));
    const float threshold = std::max(sorted[static_cast<std::size_t>(at)], 0.08f);

    struct Peak {
        std::int64_t index;
        float strength;
    };
    std::vector<Peak> peaks;
    // Interior local maxima at or above the threshold; >= on the left and > on the right make a
    // flat top count once, at its last frame.
    for (std::int64_t i = 1; i + 1 < n; ++i) {
        const float v = x[static_cast<std::size_t>(i)];
        if (!(v >= threshold && v >= x[static_cast<std::size_t>(i - 1)] && v > x[static_cast<std::size_t>(i + 1)]))
            continue;
        // A peak within two frames of the last one kept replaces it only when stronger, so
        // clustered maxima leave one landmark; the distance is measured from whichever peak
        // currently stands last.
        if (peaks.empty() || i - peaks.back().index > 2) {
            peaks.push_back({i, v});
        } else if (v > peaks.back().strength) {
            peaks.back() = {i, v};
        }
    }
    // Keeps the 96 strongest, ties going to the earlier frame, then puts them back in time order
    // for the gap measurements.
    std::sort(peaks.begin(), peaks.end(), [](const Peak& a, const Peak& b) {
        if (a.strength != b.strength) return a.strength > b.strength;
        return a.index < b.index;
    });
    if (peaks.size() > 96) peaks.resize(96);
    std::sort(peaks.begin(), peaks.end(), [](const Peak& a, const Peak& b) { return a.index < b.index; });

    std::vector<Landmark> out;
    out.reserve(peaks.size());
    for (std::size_t p = 0; p < peaks.size(); ++p) {
        Landmark l;
        l.index = peaks[p].index;
        l.strength = peaks[p].strength;
        // Gaps to the next and second-next kept peak, in coarse frames; the last one or two
        // landmarks have none.
        if (p + 1 < peaks.size()) l.nextGap = peaks[p + 1].index - peaks[p].index;
        if (p + 2 < peaks.size()) l.secondGap = peaks[p + 2].index - peaks[p].index;
        out.push_back(l);
    }
    return out;
}

namespace {
// Gaps match within 2.5% of the larger, truncated, and never less than one frame: 40 and 41 match
// with tolerance 1, while 100 and 97 do not with tolerance 2.
bool gapsMatch(std::int64_t a, std::int64_t b) {
    const auto tolerance =
        std::max<std::int64_t>(static_cast<std::int64_t>(std::trunc(0.025 * static_cast<double>(std::max(a, b)))), 1);
    return std::llabs(a - b) <= tolerance;
}

std::int64_t votesAt(const Votes& votes, std::int64_t offset) {
    auto it = votes.find(offset);
    return it == votes.end() ? 0 : it->second;
}

// True when some entry lies within distance frames, inclusive.
bool anyWithin(const std::vector<ScoredOffset>& list, std::int64_t offset, std::int64_t distance) {
    return std::any_of(list.begin(), list.end(),
                       [&](const ScoredOffset& s) { return std::llabs(s.offset - offset) <= distance; });
}
}  // namespace

// Every guide landmark is paired with every take landmark, and each pair whose strengths differ by
// at most 0.65 adds a weight to the offset guide index minus take index.
Votes landmarkVotes(const std::vector<Landmark>& guide, const std::vector<Landmark>& take) {
    Votes votes;
    if (guide.empty() || take.empty()) return votes;
    for (const Landmark& g : guide) {
        for (const Landmark& t : take) {
            const float c = std::fabs(g.strength - t.strength);
            if (c > 0.65f) continue;
            // Weights run from 1 to 9: 2 for strengths within 0.2, else 1, plus 4 for matching
            // next gaps and 3 for matching second gaps, so pairs in a matching rhythm count most.
            std::int64_t weight = c <= 0.2f ? 2 : 1;
            if (g.nextGap && t.nextGap && gapsMatch(*g.nextGap, *t.nextGap)) weight += 4;
            if (g.secondGap && t.secondGap && gapsMatch(*g.secondGap, *t.secondGap)) weight += 3;
            votes[g.index - t.index] += weight;
        }
    }
    return votes;
}

// Builds the offsets worth scoring: the best-voted offsets, then a coarse grid over every offset
// that can reach minimumOverlap, then zero.
std::vector<ScoredOffset> candidateSeeds(const Votes& votes, std::int64_t guideCount, std::int64_t takeCount,
                                         std::int64_t minimumOverlap) {
    std::vector<ScoredOffset> seeds;
    for (const auto& [offset, count] : votes) {
        if (overlap(offset, guideCount, takeCount) < minimumOverlap) continue;
        // Votes are smoothed with both neighbours, counted once each against twice for the offset
        // itself: 10 votes at k with 3 at k - 1 and 1 at k + 1 rank as 24.
        seeds.push_back({offset, 0.0f, 2 * count + votesAt(votes, offset - 1) + votesAt(votes, offset + 1)});
    }
    // An offset and its negative can tie on votes and magnitude; the negative one goes
    // first so that the same input always gives the same seeds.
    std::sort(seeds.begin(), seeds.end(), [](const ScoredOffset& a, const ScoredOffset& b) {
        if (a.landmarkVotes != b.landmarkVotes) return a.landmarkVotes > b.landmarkVotes;
        const std::int64_t ma = std::llabs(a.offset);
        const std::int64_t mb = std::llabs(b.offset);
        if (ma != mb) return ma < mb;
        return a.offset < b.offset;
    });

    std::vector<ScoredOffset> list;
    // Up to 48 voted offsets, each more than two frames from those already taken, so the
    // neighbours of one peak do not crowd out other peaks.
    for (const ScoredOffset& s : seeds) {
        if (list.size() >= 48) break;
        if (!anyWithin(list, s.offset, 2)) list.push_back(s);
    }

    // Offsets in [lo, hi] leave at least minimumOverlap pairs; for guide 1000, take 600 and
    // minimum 300 that is [-300, 700], walked in steps of 1000 / 32 = 31.
    const std::int64_t lo = minimumOverlap - takeCount;
    const std::int64_t hi = guideCount - minimumOverlap;
    if (hi < lo) return list;
    // Spans under 32 frames are walked frame by frame; grid points carry only their raw votes and
    // are added even past the 48 voted ones.
    const std::int64_t step = hi - lo < 32 ? 1 : (hi - lo) / 32;
    for (std::int64_t f = lo; f <= hi; f += step) {
        if (!anyWithin(list, f, 2)) list.push_back({f, 0.0f, votesAt(votes, f)});
    }
    // Zero is added on its own because the grid step may pass over it.
    if (!anyWithin(list, 0, 2) && overlap(0, guideCount, takeCount) >= minimumOverlap)
        list.push_back({0, 0.0f, votesAt(votes, 0)});
    return list;
}

// Searches radius frames either side of each seed for the best-scoring offset with enough overlap,
// keeping one result per seed before merging near neighbours.
std::vector<ScoredOffset> refinedCandidates(const std::vector<ScoredOffset>& seeds, const ExternalSyncEnvelope& guide,
                                            const ExternalSyncEnvelope& take, std::int64_t minimumOverlap,
                                            std::int64_t radius, const Votes& votes) {
    const auto guideCount = static_cast<std::int64_t>(guide.amplitude.size());
    const auto takeCount = static_cast<std::int64_t>(take.amplitude.size());
    std::vector<ScoredOffset> scored;
    for (const ScoredOffset& seed : seeds) {
        // Voted seeds carry smoothed votes and grid seeds raw ones; the larger of these and the
        // raw count at the seed is kept as the candidate's support.
        const std::int64_t support = std::max(seed.landmarkVotes, votesAt(votes, seed.offset));
        std::optional<ScoredOffset> best;
        for (std::int64_t k = seed.offset - radius; k <= seed.offset + radius; ++k) {
            const std::int64_t n = overlap(k, guideCount, takeCount);
            if (n < minimumOverlap) continue;
            const float s = envelopeScore(guide, take, std::max<std::int64_t>(k, 0), std::max<std::int64_t>(-k, 0), n);
            // Strict > keeps the lowest offset among equal scores.
            if (!best || s > best->score) best = ScoredOffset{k, s, support};
        }
        if (best) scored.push_back(*best);
    }
    return deduplicated(std::move(scored), 2);
}

// Ranks by score, then support, then smaller |offset|, and keeps each entry whose offset differs
// from every kept one by at least minimumDistance; with 2, neighbours one frame apart collapse but
// two apart survive. The stable sort leaves remaining ties in input order.
std::vector<ScoredOffset> deduplicated(std::vector<ScoredOffset> offsets, std::int64_t minimumDistance) {
    std::stable_sort(offsets.begin(), offsets.end(), [](const ScoredOffset& a, const ScoredOffset& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.landmarkVotes != b.landmarkVotes) return a.landmarkVotes > b.landmarkVotes;
        return std::llabs(a.offset) < std::llabs(b.offset);
    });
    std::vector<ScoredOffset> kept;
    for (const ScoredOffset& s : offsets) {
        const bool close = std::any_of(kept.begin(), kept.end(), [&](const ScoredOffset& k) {
            return std::llabs(k.offset - s.offset) < minimumDistance;
        });
        if (!close) kept.push_back(s);
    }
    return kept;
}

std::vector<ScoredOffset> rankedFineCandidates(const ExternalSyncAnalysisSignal& guide,
                                               const ExternalSyncAnalysisSignal& take,
                                               const ExternalSyncAnalysisConfiguration& configuration) {
    const std::int64_t f = guide.fine.frameDurationMicros;
    const std::int64_t c = guide.coarse.frameDurationMicros;
    // Fine frames per coarse frame, truncated by integer division, used to carry coarse offsets
    // and radii into fine frames.
    const std::int64_t ratio = c / f;

    const auto coarseGuide = static_cast<std::int64_t>(guide.coarse.amplitude.size());
    const auto coarseTake = static_cast<std::int64_t>(take.coarse.amplitude.size());
    const std::int64_t coarseShorter = std::min(coarseGuide, coarseTake);
    // Minimum overlap in coarse frames, rounded up: 10 s over 0.1 s frames needs 100.
    const auto need =
        static_cast<std::int64_t>(std::ceil(configuration.minimumOverlapSeconds * 1000000.0 / static_cast<double>(c)));
    // Throws insufficientOverlap when even the shorter signal cannot reach the minimum or eight
    // frames.
    if (coarseShorter < std::max<std::int64_t>(8, need)) throw ExternalSyncAnalysisError::insufficientOverlap();
    // Each placement must also cover half the shorter signal, which keeps matches of a sliver at
    // one end out of the ranking.
    const std::int64_t coarseLeast = std::max({std::int64_t{8}, need, coarseShorter / 2});

    // Coarse pass: landmark votes, seeds, then a correlation search three coarse frames around
    // each seed.
    const Votes votes = landmarkVotes(landmarks(guide.coarse), landmarks(take.coarse));
    const std::vector<ScoredOffset> seeds = candidateSeeds(votes, coarseGuide, coarseTake, coarseLeast);
    const std::vector<ScoredOffset> coarse = refinedCandidates(seeds, guide.coarse, take.coarse, coarseLeast, 3, votes);
    // No coarse offset with enough overlap leaves nothing to rank.
    if (coarse.empty()) return {};

    const auto fineGuide = static_cast<std::int64_t>(guide.fine.amplitude.size());
    const auto fineTake = static_cast<std::int64_t>(take.fine.amplitude.size());
    const std::int64_t fineShorter = std::min(fineGuide, fineTake);
    const auto needFine =
        static_cast<std::int64_t>(std::ceil(configuration.minimumOverlapSeconds * 1000000.0 / static_cast<double>(f)));
    // The fine pass keeps the same half-length rule, with at least 16 frames.
    const std::int64_t fineLeast = std::max({std::int64_t{16}, needFine, fineShorter / 2});

    std::vector<ScoredOffset> fine;
    // Only the 32 best coarse candidates are searched on the fine envelope.
    const std::size_t refined = std::min<std::size_t>(32, coarse.size());
    for (std::size_t i = 0; i < refined; ++i) {
        const ScoredOffset& candidate = coarse[i];
        // A coarse offset of 25 with four fine frames per coarse frame centres the search on 100
        // and covers 88 to 112, three coarse frames either way.
        const std::int64_t centre = candidate.offset * ratio;
        std::optional<ScoredOffset> best;
        for (std::int64_t k = centre - 3 * ratio; k <= centre + 3 * ratio; ++k) {
            const std::int64_t n = overlap(k, fineGuide, fineTake);
            if (n < fineLeast) continue;
            const float s =
                envelopeScore(guide.fine, take.fine, std::max<std::int64_t>(k, 0), std::max<std::int64_t>(-k, 0), n);
            if (!best || s > best->score) best = ScoredOffset{k, s, candidate.landmarkVotes};
        }
        if (best) fine.push_back(*best);
    }
    // Fine results closer than two coarse frames merge, the better one kept.
    return deduplicated(std::move(fine), std::max<std::int64_t>(2 * ratio, 1));
}

// The highest-ranked entry at least separatedCandidateSeconds from the best, as a pointer into
// ranked that is valid while ranked lives; nullptr when none lies that far.
const ScoredOffset* runnerUp(const std::vector<ScoredOffset>& ranked, double separatedCandidateSeconds,
                             std::uint32_t fineFrameDurationMicros) {
    if (ranked.empty()) return nullptr;
    // In fine frames, truncated, at least 1: 0.5 s over 10 ms frames is 50.
    const std::int64_t separation = std::max<std::int64_t>(
        static_cast<std::int64_t>(
            std::trunc(separatedCandidateSeconds * 1000000.0 / static_cast<double>(fineFrameDurationMicros))),
        1);
    const std::int64_t best = ranked[0].offset;
    for (const ScoredOffset& entry : ranked)
        if (std::llabs(entry.offset - best) >= separation) return &entry;
    return nullptr;
}

// ---- window fit ------------------------------------------------------------------------------

std::optional<Line> linearFit(const std::vector<WindowObservation>& observations) {
    // Least-squares line of guide time on take time, whose slope is the rate; fewer than three
    // points give none.
    if (observations.size() < 3) return std::nullopt;
    const auto count = static_cast<double>(observations.size());
    double sumTake = 0;
    double sumGuide = 0;
    for (const auto& o : observations) sumTake += o.takeTime;
    for (const auto& o : observations) sumGuide += o.guideTime;
    const double mx = sumTake / count;
    const double my = sumGuide / count;
    double sxy = 0;
    double sxx = 0;
    for (const auto& o : observations) sxy += (o.takeTime - mx) * (o.guideTime - my);
    for (const auto& o : observations) sxx += (o.takeTime - mx) * (o.takeTime - mx);
    // Points all at one take time leave the slope undefined.
    if (!(sxx > 0)) return std::nullopt;
    const double rate = sxy / sxx;
    return Line{my - mx * rate, rate};
}

// Absolute vertical distance of each point from the line in seconds, in input order so the indices
// match the observations.
std::vector<double> residualsForObservations(const std::vector<WindowObservation>& observations, double intercept,
                                             double rate) {
    std::vector<double> out;
    out.reserve(observations.size());
    for (const auto& o : observations) out.push_back(std::fabs(o.guideTime - (intercept + rate * o.takeTime)));
    return out;
}

// Nearest rank over an ascending list, rounding the index up: of 10 values p = 0.5 takes index 5,
// the upper median, and p = 0.95 takes index 9.
double percentile(const std::vector<double>& ascending, double p) {
    if (ascending.empty()) return 0.006;
    const auto last = static_cast<double>(ascending.size() - 1);
    double i = std::ceil(p * last);
    if (!(i >= 0)) i = 0;
    if (i > last) i = last;
    return ascending[static_cast<std::size_t>(i)];
}

// Seconds rounded up to whole microseconds, saturating at the 32-bit maximum; zero, negative and
// non-finite inputs give 0.
std::uint32_t boundedMicros(double seconds) {
    if (!std::isfinite(seconds) || !(seconds > 0)) return 0;
    const double micros = std::ceil(seconds * 1000000.0);
    return micros >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(micros);
}

// Seconds as rounded microseconds, or nothing when non-finite or beyond about 9.2e12 seconds.
std::optional<std::int64_t> roundedMicros(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > kMaximumMicrosecondSeconds) return std::nullopt;
    // The bound above still lets the product round to +-2^63; both ends are refused alike,
    // so that a time and its negation convert alike.
    const auto micros = dz::numeric::roundedInt64(seconds * 1000000.0);
    if (!micros || *micros == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    return micros;
}

// Microseconds over 1000000; throws arithmeticFailure for times roundedMicros refuses.
dz::domain::RationalTime rationalTime(double seconds) {
    const auto micros = roundedMicros(seconds);
    if (!micros) throw ExternalSyncAnalysisError::arithmeticFailure();
    return dz::domain::RationalTime(*micros, 1000000);
}

namespace {

// Where the windows lie, in fine frames of duration `frameSeconds`: the take frames
// [takeStart, takeStart + pairedFrames) pair with guide frames at the initial offset.
struct WindowPlan {
    double frameSeconds = 0;          // F
    std::int64_t takeStart = 0;       // m: the first take frame that has a guide partner
    std::int64_t overlap = 0;         // o: frame pairs at the initial offset, may be negative
    std::int64_t pairedFrames = 0;    // t: the overlap, at least 0
    std::int64_t spans = 0;           // two-second spans in the overlap
    std::int64_t windowCount = 0;     // n
    std::int64_t windowLength = 0;    // W, frames per window
    std::int64_t searchRadius = 0;    // R, frames either side of the initial offset
    std::int64_t searchStep = 0;      // g, frames between grid offsets
};

// Lays out the windows for an initial offset in fine frames; the examples below use 10 ms frames
// and 6000 paired frames.
WindowPlan planWindows(const ExternalSyncEnvelope& guide, const ExternalSyncEnvelope& take,
                       std::int64_t initialOffset, const ExternalSyncAnalysisConfiguration& configuration) {
    const std::int64_t b = initialOffset;
    WindowPlan plan;
    const double F = static_cast<double>(guide.frameDurationMicros) / 1000000.0;
    plan.frameSeconds = F;
    const auto guideCount = static_cast<std::int64_t>(guide.amplitude.size());
    const auto takeCount = static_cast<std::int64_t>(take.amplitude.size());

    plan.takeStart = std::max<std::int64_t>(-b, 0);
    plan.overlap = std::min(takeCount - plan.takeStart, guideCount - std::max<std::int64_t>(b, 0));
    plan.pairedFrames = std::max<std::int64_t>(plan.overlap, 0);
    const std::int64_t t = plan.pairedFrames;

    // Two seconds per span: 10 ms frames give 200 frames a span, so 6000 paired frames hold 30
    // spans.
    plan.spans = t / std::max<std::int64_t>(static_cast<std::int64_t>(std::trunc(2.0 / F)), 1);
    // One window per span, capped by the configured count and never below three: 30 spans with 12
    // configured give 12 windows; under two spans there is one.
    const std::int64_t n =
        std::min(std::max<std::int64_t>(plan.spans, 1), std::max<std::int64_t>(configuration.evaluationWindowCount, 3));
    plan.windowCount = n;
    // Short overlaps use half the overlap, at least 16 frames; otherwise each window's share of
    // the overlap, at least 16.
    const std::int64_t L =
        plan.spans < 2 ? std::max<std::int64_t>(plan.overlap, 32) / 2 : std::max<std::int64_t>(t / n, 16);
    // Windows are capped at eight seconds: 6000 frames in 12 windows at 10 ms gives min(800, 500)
    // = 500 frames.
    plan.windowLength = std::min(std::max<std::int64_t>(static_cast<std::int64_t>(std::trunc(8.0 / F)), 16), L);

    // Frames the take could drift over its length at the largest allowed rate: 6000 frames at 500
    // ppm drift 3.
    const auto drift = static_cast<std::int64_t>(std::trunc(
        static_cast<double>(takeCount) * static_cast<double>(configuration.maximumAbsoluteRatePartsPerMillion) /
        1000000.0));
    // At least 60 ms and the drift plus four frames, so the example above searches at least 7
    // frames either side.
    plan.searchRadius = std::max(static_cast<std::int64_t>(std::trunc(0.06 / F)), drift + 4);
    // Grid step of 8 ms, at least one frame.
    plan.searchStep = std::max<std::int64_t>(static_cast<std::int64_t>(std::trunc(0.008 / F)), 1);
    return plan;
}

// The offset near the initial one that matches the window of take frames [J, J + W) best:
// a grid search over [b - R, b + R] in steps of g, then every offset within one step of the
// grid's best. Nothing when no offset keeps the window inside the guide.
std::optional<ScoredOffset> bestWindowOffset(const ExternalSyncEnvelope& guide, const ExternalSyncEnvelope& take,
                                             const WindowPlan& plan, std::int64_t initialOffset, std::int64_t J) {
    const std::int64_t W = plan.windowLength;
    const std::int64_t g = plan.searchStep;
    const auto guideCount = static_cast<std::int64_t>(guide.amplitude.size());
    // lo is initialOffset minus the largest multiple of g not above R, so the grid passes through
    // initialOffset itself: R = 7 and g = 3 give points -6, -3, 0, +3, +6 around it.
    const std::int64_t lo = initialOffset - plan.searchRadius + (plan.searchRadius % g);
    const std::int64_t hi = initialOffset + plan.searchRadius;
    const auto usable = [&](std::int64_t k) { return J + k >= 0 && J + k + W <= guideCount; };

    // Offsets outside [-J, guideCount - W - J] are never usable; start the grid at the
    // first usable point on it so a wide rate tolerance costs no empty iterations.
    std::int64_t first = lo;
    // Rounds up to the first grid point at or past -J, keeping the grid aligned with lo.
    if (first < -J) first = lo + ((-J - lo + g - 1) / g) * g;
    const std::int64_t last = std::min(hi, guideCount - W - J);

    std::optional<std::int64_t> bestK;
    float best = 0.0f;
    for (std::int64_t k = first; k <= last; k += g) {
        if (!usable(k)) continue;
        const float score = envelopeScore(guide, take, J + k, J, W);
        // The first usable offset always sets the best, as best starts at 0 only as a placeholder;
        // later ones need a strictly higher score.
        if (!bestK || score > best) {
            bestK = k;
            best = score;
        }
    }
    if (!bestK) return std::nullopt;
    const std::int64_t centre = *bestK;
    // Every offset within one step of the grid's winner is tried, because the best may fall
    // between grid points.
    for (std::int64_t k = centre - g; k <= centre + g; ++k) {
        if (!usable(k)) continue;
        const float score = envelopeScore(guide, take, J + k, J, W);
        if (score > best) {
            bestK = k;
            best = score;
        }
    }
    return ScoredOffset{*bestK, best, 0};
}

// One observation per window whose best offset scores at least the acceptance level,
// windows spread evenly over the paired frames (one in the middle when they are short).
std::vector<WindowObservation> windowObservations(const ExternalSyncEnvelope& guide, const ExternalSyncEnvelope& take,
                                                  const WindowPlan& plan, std::int64_t initialOffset, float bestScore) {
    std::vector<WindowObservation> observations;
    const std::int64_t W = plan.windowLength;
    const std::int64_t n = plan.windowCount;
    // A window longer than the paired frames has no place to go.
    if (plan.pairedFrames < W) return observations;
    const auto takeCount = static_cast<std::int64_t>(take.amplitude.size());
    const std::int64_t span = plan.pairedFrames - W;
    // Windows must score within 0.28 of the whole-placement score, and never below 0.42: 0.9 gives
    // 0.62, 0.6 gives 0.42.
    const float acceptance = std::max(bestScore - 0.28f, 0.42f);
    for (std::int64_t w = 0; w < n; ++w) {
        // Window starts spread from takeStart to takeStart + span; with two or more spans there
        // are at least two windows, so n - 1 is never zero.
        const double x = plan.spans < 2 ? 0.5 : static_cast<double>(w) / static_cast<double>(n - 1);
        const std::int64_t J = plan.takeStart + static_cast<std::int64_t>(std::round(x * static_cast<double>(span)));
        if (J + W > takeCount) continue;  // no offset is usable for this window
        const auto found = bestWindowOffset(guide, take, plan, initialOffset, J);
        if (!found || !(found->score >= acceptance)) continue;
        const double middle = static_cast<double>(W) / 2.0 + static_cast<double>(J);
        const double F = plan.frameSeconds;
        // Times in seconds of the window's centre, in the take and, shifted by the found offset,
        // in the guide, with the window's score.
        observations.push_back({F * middle, F * (middle + static_cast<double>(found->offset)), found->score});
    }
    return observations;
}

// A line through all observations, then again through those within three median
// residuals (at least 25 ms) of it; `fallback` where a fit has no result. The rate is
// finite and positive, the intercept finite.
Line robustLine(const std::vector<WindowObservation>& observations, const Line& fallback) {
    Line first = fallback;
    if (auto line = linearFit(observations)) first = *line;

    std::vector<double> initialResiduals = residualsForObservations(observations, first.intercept, first.rate);
    std::vector<double> sortedInitial = initialResiduals;
    std::sort(sortedInitial.begin(), sortedInitial.end());
    // Points farther than three times the median residual, or 25 ms if larger, are dropped before
    // refitting: a 4 ms median keeps points within 25 ms.
    const double threshold = std::max(3.0 * percentile(sortedInitial, 0.5), 0.025);
    std::vector<WindowObservation> inliers;
    for (std::size_t i = 0; i < observations.size(); ++i)
        if (initialResiduals[i] <= threshold) inliers.push_back(observations[i]);

    Line final = first;
    if (auto line = linearFit(inliers)) final = *line;
    // A non-finite intercept falls back to fallback's; a rate that is not finite and positive
    // becomes 1.
    return {std::isfinite(final.intercept) ? final.intercept : fallback.intercept,
            std::isfinite(final.rate) && final.rate > 0 ? final.rate : 1.0};
}

// The median window score (the upper one of an even count); `otherwise` without windows.
float medianScore(const std::vector<WindowObservation>& observations, float otherwise) {
    if (observations.empty()) return otherwise;
    std::vector<float> scores;
    scores.reserve(observations.size());
    for (const auto& obs : observations) scores.push_back(obs.score);
    std::sort(scores.begin(), scores.end());
    return scores[scores.size() / 2];
}

}  // namespace

// Fits intercept and rate from per-window offsets around initialOffset, then derives predicted
// errors, the median window score and the share of windows that agree.
WindowFit fitAcrossWindows(const ExternalSyncEnvelope& guide, const ExternalSyncEnvelope& take,
                           std::int64_t initialOffset, float bestScore,
                           const ExternalSyncAnalysisConfiguration& configuration) {
    const float s = bestScore;
    const WindowPlan plan = planWindows(guide, take, initialOffset, configuration);
    const double F = plan.frameSeconds;
    std::vector<WindowObservation> observations = windowObservations(guide, take, plan, initialOffset, s);

    // Without a fit the line is the placement itself: guide time equals take time plus the offset
    // in seconds, at rate 1.
    const Line line = robustLine(observations, Line{F * static_cast<double>(initialOffset), 1.0});

    const std::vector<double> residuals = residualsForObservations(observations, line.intercept, line.rate);
    std::vector<double> sorted = residuals;
    std::sort(sorted.begin(), sorted.end());
    // Percentiles of the final line's residuals; without observations both are 0.006 s.
    const double p50 = percentile(sorted, 0.5);
    const double p95 = percentile(sorted, 0.95);

    const float median = medianScore(observations, s);

    // Windows that agree: close to the line and scoring near the median.
    const double tolerance = std::max(5.0 * F, 0.012);
    // Agreement needs a residual within five frames or 12 ms, whichever is larger, and a score of
    // at least the median minus 0.18, never below 0.42.
    const float floorScore = median - 0.18f;
    const float leastScore = floorScore >= 0.42f ? floorScore : 0.42f;
    std::int64_t agreeing = 0;
    for (std::size_t i = 0; i < observations.size(); ++i)
        if (residuals[i] <= tolerance && observations[i].score >= leastScore) ++agreeing;
    // Divided by evaluated windows, so windows that found no acceptable offset count against it: 9
    // agreeing out of 12 gives 0.75.
    const float consistency = static_cast<float>(agreeing) / static_cast<float>(plan.windowCount);

    // Scores below 1 add up to 12 ms of predicted error: median 0.8 and best 0.85 add 0.15 x 12 ms
    // = 1.8 ms.
    const double penalty = static_cast<double>(std::max(1.0f - std::max(median, s), 0.0f)) * 0.012;
    // One and a half frames plus the median residual and the penalty, rounded up: 10 ms frames, a
    // 4 ms median residual and the 1.8 ms penalty predict about 20.8 ms.
    const std::uint32_t p50Micros = boundedMicros((1.5 * F + p50) + penalty);
    // The 95th percentile prediction allows three frames and 1.5 times the penalty, and is never
    // below the median prediction.
    const std::uint32_t p95Micros = std::max(p50Micros, boundedMicros(((1.5 * F + 1.5 * F) + p95) + penalty * 1.5));

    WindowFit fit;
    fit.intercept = line.intercept;
    fit.rate = line.rate;
    fit.medianCorrelation = median;
    fit.consistency = consistency;
    fit.predictedP50Micros = p50Micros;
    fit.predictedP95Micros = p95Micros;
    fit.acceptedWindowCount = static_cast<std::int64_t>(observations.size());
    fit.evaluatedWindowCount = plan.windowCount;
    fit.observations = std::move(observations);
    return fit;
}

// ---- decision ------------------------------------------------------------------------------

DecisionResult decide(const DecisionInputs& in, const ExternalSyncAnalysisConfiguration& configuration) {
    bool gate = false;
    // The gate tightens with weaker landmark support: under 3 votes it needs a fine score of 0.35
    // and correlation 0.9; under 16 votes or under 5 accepted windows the fine score alone;
    // otherwise either the fine score or a consistency of 0.8.
    if (in.landmarkVotes < 3) {
        gate = in.fineScore >= 0.35f && in.bestCorrelation >= 0.9f;
    } else if (in.landmarkVotes < 16 || in.acceptedWindows < 5) {
        gate = in.fineScore >= 0.35f;
    } else {
        gate = in.fineScore >= 0.35f || in.consistency >= 0.8f;
    }
    if (!gate) return {ExternalSyncDecision::insufficientEvidence, std::nullopt};

    // Widened to 64 bits before llabs so the int32 minimum has a representable magnitude.
    const std::int64_t absoluteRate = std::llabs(static_cast<std::int64_t>(in.ratePartsPerMillion));
    if (in.bestCorrelation >= configuration.minimumAutomaticCorrelation &&
        in.prominence >= configuration.minimumAutomaticProminence &&
        in.consistency >= configuration.minimumAutomaticConsistency &&
        in.p95Micros <= configuration.maximumAutomaticP95Micros &&
        absoluteRate <= configuration.maximumAbsoluteRatePartsPerMillion) {
        // Automatic placements with p95 at most 8 ms and correlation at least 0.94 are classed as
        // exact matches.
        const bool exact = in.p95Micros <= 8000 && in.bestCorrelation >= 0.94f;
        return {ExternalSyncDecision::automatic,
                exact ? TimeMapClass::exactExternalMatch : TimeMapClass::highConfidenceExternal};
    }
    // Failing the automatic thresholds, a correlation of 0.48 still earns a review proposal.
    if (in.bestCorrelation >= 0.48f) return {ExternalSyncDecision::review, TimeMapClass::assistedExternal};
    return {ExternalSyncDecision::insufficientEvidence, std::nullopt};
}

// Without a candidate the predicted errors are the 32-bit maximum; other fields keep their
// defaults.
ExternalSyncConfidence noCandidateConfidence() {
    ExternalSyncConfidence c;
    c.predictedP50ErrorMicros = 4294967295u;
    c.predictedP95ErrorMicros = 4294967295u;
    return c;
}

// Weighted sum in [0, 1] with weights 0.08, 0.25, 0.42 and 0.25 adding to 1: votes saturate at 16,
// prominence at 0.14, and correlation maps 0.45 to 0 and 0.95 to 1.
float confidenceScore(std::int64_t landmarkVotes, float prominence, float bestCorrelation, float consistency) {
    const float votes = landmarkVotes < 0 ? 0.0f : static_cast<float>(landmarkVotes) / 16.0f;
    const float votesTerm = 0.08f * std::min(votes, 1.0f);
    const float prominenceTerm = 0.25f * clamp01(prominence / 0.14f);
    // Example: 8 votes, prominence 0.07, correlation 0.8 and consistency 0.6 give 0.04 + 0.125 +
    // 0.294 + 0.15 = 0.609.
    const float correlationTerm = 0.42f * clamp01((bestCorrelation - 0.45f) + (bestCorrelation - 0.45f));
    const float consistencyTerm = 0.25f * consistency;
    return clamp01(votesTerm + ((prominenceTerm + correlationTerm) + consistencyTerm));
}

// One minus prominence over 0.2, clamped: 0 gives 1, 0.1 gives 0.5, and 0.2 or more gives 0.
float ambiguity(float prominence) { return clamp01(prominence / (-0.2f) + 1.0f); }

// Deviation of the rate from 1 in parts per million, rounded and saturated to int32: 1.0005 gives
// 500, and NaN gives 0.
std::int32_t ratePartsPerMillion(double rate) {
    const double ppm = std::round((rate - 1.0) * 1000000.0);
    if (std::isnan(ppm)) return 0;
    if (ppm <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    if (ppm >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(ppm);
}

}  // namespace steps
}  // namespace dz::timemap
