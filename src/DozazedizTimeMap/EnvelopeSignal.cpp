/*
 * Implements envelope signals: the user-facing error texts, encoding to and from keyed values
 * (JSON goes through the keyed form), structural validation, and the builder. The builder turns
 * raw per-frame loudness into a two-resolution signal. It runs normalizedAmplitude, then
 * onsetEnvelope on that result, then aggregate down to the coarse frame, using means for amplitude
 * and maxima for onset. It stamps the producer and validates before returning. Decoding leaves
 * validation to the caller. Hashing folds in each series' length before its values.
 */
#include "DozazedizTimeMap/EnvelopeSignal.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "DozazedizDomain/Hashing.h"

namespace dz::timemap {

// Maps each kind to its user-facing text; the return after the switch covers a value outside the
// enumeration.
const char* ExternalSyncAnalysisError::what() const noexcept {
    switch (kind_) {
        case Kind::invalidSignal: return "The local audio-analysis signal is invalid.";
        case Kind::invalidConfiguration: return "The local audio-analysis settings are invalid.";
        case Kind::incompatibleSignals: return "The guide and take analysis signals are incompatible.";
        case Kind::insufficientOverlap: return "The guide and take do not contain enough audio to compare.";
        case Kind::invalidContext: return "The guide and take do not belong to a valid sync context.";
        case Kind::arithmeticFailure: return "The local audio match could not be represented safely.";
    }
    return "";
}

// ---- keyed forms -----------------------------------------------------------------------

namespace {

// Writes build only when it is present.
KeyedValue producerKeyed(const dz::domain::ProducerVersion& p) {
    KeyedValue d = KeyedValue::dictionary();
    d.set("schemaVersion", KeyedValue::integer(p.schemaVersion));
    d.set("component", KeyedValue::string(p.component));
    d.set("version", KeyedValue::string(p.version));
    if (p.build) d.set("build", KeyedValue::string(*p.build));
    return d;
}

dz::domain::ProducerVersion producerFromKeyed(const KeyedValue& v, const std::string& path) {
    KeyedReader r(v, path);
    dz::domain::ProducerVersion p;
    // The bounds passed to the reader match the 16-bit field the value is narrowed to.
    p.schemaVersion = static_cast<std::uint16_t>(r.integer("schemaVersion", 0, 65535));
    p.component = r.string("component");
    p.version = r.string("version");
    p.build = r.optionalString("build");
    return p;
}

}  // namespace

KeyedValue ExternalSyncEnvelope::keyed() const {
    KeyedValue d = KeyedValue::dictionary();
    d.set("frameDurationMicros", KeyedValue::integer(frameDurationMicros));
    d.set("amplitude", KeyedValue::real32Array(amplitude));
    d.set("onset", KeyedValue::real32Array(onset));
    return d;
}

ExternalSyncEnvelope ExternalSyncEnvelope::fromKeyed(const KeyedValue& v, const std::string& path) {
    KeyedReader r(v, path);
    ExternalSyncEnvelope e;
    // The upper bound given is the largest 32-bit unsigned value, matching the field it is
    // narrowed to.
    e.frameDurationMicros = static_cast<std::uint32_t>(r.integer("frameDurationMicros", 0, 4294967295LL));
    e.amplitude = r.real32Array("amplitude");
    e.onset = r.real32Array("onset");
    return e;
}

// Both directions go through the keyed form, so JSON and keyed encodings share one set of field
// names; the options are not used.
dz::json::Value ExternalSyncEnvelope::toJson(const dz::json::Options&) const { return toJsonValue(keyed()); }

ExternalSyncEnvelope ExternalSyncEnvelope::fromJson(const dz::json::Value& v, const dz::json::Options&) {
    return fromKeyed(fromJsonValue(v));
}

KeyedValue ExternalSyncAnalysisSignal::keyed() const {
    KeyedValue d = KeyedValue::dictionary();
    d.set("schemaVersion", KeyedValue::integer(schemaVersion));
    d.set("fine", fine.keyed());
    d.set("coarse", coarse.keyed());
    d.set("producer", producerKeyed(producer));
    return d;
}

ExternalSyncAnalysisSignal ExternalSyncAnalysisSignal::fromKeyed(const KeyedValue& v, const std::string& path) {
    KeyedReader r(v, path);
    ExternalSyncAnalysisSignal s;
    s.schemaVersion = static_cast<std::uint16_t>(r.integer("schemaVersion", 0, 65535));
    // Each nested value is decoded with its child path passed down alongside it.
    s.fine = ExternalSyncEnvelope::fromKeyed(r.required("fine"), r.childPath("fine"));
    s.coarse = ExternalSyncEnvelope::fromKeyed(r.required("coarse"), r.childPath("coarse"));
    s.producer = producerFromKeyed(r.required("producer"), r.childPath("producer"));
    return s;
}

dz::json::Value ExternalSyncAnalysisSignal::toJson(const dz::json::Options&) const { return toJsonValue(keyed()); }

ExternalSyncAnalysisSignal ExternalSyncAnalysisSignal::fromJson(const dz::json::Value& v, const dz::json::Options&) {
    return fromKeyed(fromJsonValue(v));
}

// ---- validation ------------------------------------------------------------------------

namespace {
bool allFinite(const std::vector<float>& v) {
    return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}
}  // namespace

// The first failed check throws. The frame-duration checks run before the division and modulo, so
// a zero fine frame never reaches them.
void ExternalSyncAnalysisSignal::validate() const {
    const auto fail = [] { throw ExternalSyncAnalysisError::invalidSignal(); };
    if (fine.frameDurationMicros == 0 || schemaVersion == 0) fail();
    // The coarse frame must be a whole multiple of the fine one; e.g. 2000 and 20000 give r = 10,
    // while 3000 and 20000 fail.
    if (coarse.frameDurationMicros < fine.frameDurationMicros ||
        coarse.frameDurationMicros % fine.frameDurationMicros != 0)
        fail();
    const std::uint64_t r = coarse.frameDurationMicros / fine.frameDurationMicros;
    if (fine.onset.size() != fine.amplitude.size() || fine.amplitude.empty()) fail();
    if (coarse.amplitude.empty() || coarse.onset.size() != coarse.amplitude.size()) fail();
    if (!allFinite(fine.amplitude) || !allFinite(fine.onset) || !allFinite(coarse.amplitude) ||
        !allFinite(coarse.onset))
        fail();
    const std::uint64_t fineLength = fine.amplitude.size();
    // Ceiling division: with r = 10, 25 fine frames need 3 coarse frames, and 30 also need exactly
    // 3.
    if (coarse.amplitude.size() != (fineLength + r - 1) / r) fail();
    if (!producer.satisfiesProducerRule()) fail();
}

// ---- builder ---------------------------------------------------------------------------

namespace ExternalSyncSignalBuilder {

dz::domain::ProducerVersion producer() {
    dz::domain::ProducerVersion p;
    p.schemaVersion = 1;
    p.component = "external-sync-envelope";
    p.version = "1.0.0";
    return p;
}

std::vector<float> normalizedAmplitude(const std::vector<float>& values) {
    if (values.empty()) return {};
    // Three places of the ascending order are needed, not the whole order: each is found
    // by partitioning, the 99th percentile first, then the 20th among the values below
    // it and the largest among those above. Zero is taken as +0 throughout, so that each
    // place holds one value whichever way the equal ones are arranged.
    std::vector<float> levels(values.size());
    // Works on a copy in which negatives, -0 and NaN become +0; the output loop below still reads
    // the original values.
    std::transform(values.begin(), values.end(), levels.begin(), [](float v) { return v > 0.0f ? v : 0.0f; });
    const std::size_t last = levels.size() - 1;
    // Percentile places by truncation: with 11 values, last = 10, so the low place is 2 and the
    // high place is 9 (9.9 truncated).
    const auto lowIndex = std::min(last, static_cast<std::size_t>(std::trunc(static_cast<double>(last) * 0.2)));
    const auto highIndex = std::min(last, static_cast<std::size_t>(std::trunc(static_cast<double>(last) * 0.99)));
    const auto highPlace = levels.begin() + static_cast<std::ptrdiff_t>(highIndex);
    // Afterwards nothing before highPlace is larger and nothing after it is smaller, so the peak
    // search and the second partition each need only one side.
    std::nth_element(levels.begin(), highPlace, levels.end());
    const float high = *highPlace;
    const float peak = *std::max_element(highPlace, levels.end());
    const auto lowPlace = levels.begin() + static_cast<std::ptrdiff_t>(lowIndex);
    // Partitioning only the part below highPlace finds the 20th percentile without disturbing the
    // 99th.
    std::nth_element(levels.begin(), lowPlace, highPlace);
    const float floorLevel = *lowPlace;
    const float halfPeak = 0.5f * peak;
    // The ceiling is at least half the peak, so a few very loud frames above the 99th percentile
    // still widen the range.
    const float ceiling = high > halfPeak ? high : halfPeak;
    float range = ceiling - floorLevel;
    // Keeps the division finite when floor and ceiling meet, as in a constant series.
    if (range <= 0.000001f) range = 0.000001f;

    std::vector<float> out;
    out.reserve(values.size());
    for (float v : values) {
        const float d = v - floorLevel;
        // Values below the floor give 0, and the level is capped at 1.5 before the logarithmic
        // curve, whose result is capped at 1. E.g. floor 0.1, range 0.4 and value 0.3 give level
        // 0.5 and an output of about 0.73.
        const float level = d < 0.0f ? 0.0f : std::min(d / range, 1.5f);
        out.push_back(std::min(std::log1pf(8.0f * level) / 2.1972246f, 1.0f));
    }
    return out;
}

std::vector<float> onsetEnvelope(const std::vector<float>& a) {
    const std::size_t n = a.size();
    if (n == 0) return {};
    // Frame 0 has no predecessor and keeps a rise of 0, and falls are clipped to 0; e.g. 0.2, 0.5,
    // 0.4 gives 0, 0.3, 0.
    std::vector<float> d(n, 0.0f);
    for (std::size_t i = 1; i < n; ++i) {
        const float rise = a[i] - a[i - 1];
        d[i] = rise >= 0.0f ? rise : 0.0f;
    }
    if (n < 3) return d;
    std::vector<float> s = d;
    // Weights 0.2, 0.6, 0.2, with the first and last frames left unsmoothed; the parenthesised
    // order fixes the float rounding. E.g. rises 0, 0.3, 0 give a middle value of 0.18.
    for (std::size_t i = 1; i + 1 < n; ++i) s[i] = (0.2f * d[i - 1] + 0.6f * d[i]) + 0.2f * d[i + 1];
    const float m = *std::max_element(s.begin(), s.end());
    // A series with no rise is returned unscaled, which avoids dividing by zero.
    if (m <= 0.0f) return s;
    // Scales so the largest value becomes 1; the min keeps rounding from pushing a value above 1.
    for (float& v : s) v = std::min(v / m, 1.0f);
    return s;
}

std::vector<float> aggregate(const std::vector<float>& values, std::int64_t factor, bool useMaximum) {
    if (factor < 2) return values;
    const auto f = static_cast<std::size_t>(factor);
    std::vector<float> out;
    out.reserve(values.size() / f + 1);
    // E.g. 25 values with factor 10 give blocks of 10, 10 and 5, so three output values.
    for (std::size_t start = 0; start < values.size(); start += f) {
        const std::size_t end = std::min(values.size(), start + f);
        if (useMaximum) {
            out.push_back(*std::max_element(values.begin() + static_cast<std::ptrdiff_t>(start),
                                            values.begin() + static_cast<std::ptrdiff_t>(end)));
        } else {
            float sum = 0.0f;
            for (std::size_t i = start; i < end; ++i) sum += values[i];
            // A short last block is divided by its own length, not by the factor.
            out.push_back(sum / static_cast<float>(end - start));
        }
        // Stops after the block that reaches the end.
        if (end == values.size()) break;
    }
    return out;
}

ExternalSyncAnalysisSignal make(const std::vector<float>& amplitude, std::uint32_t frameDurationMicros) {
    // The fine frame must divide the coarse frame, so factor below is exact; e.g. 2000 gives a
    // factor of 10.
    if (frameDurationMicros == 0 || coarseFrameDurationMicros % frameDurationMicros != 0)
        throw ExternalSyncAnalysisError::invalidSignal();
    if (amplitude.empty() || !allFinite(amplitude)) throw ExternalSyncAnalysisError::invalidSignal();

    ExternalSyncAnalysisSignal s;
    s.schemaVersion = 1;
    s.fine.frameDurationMicros = frameDurationMicros;
    s.fine.amplitude = normalizedAmplitude(amplitude);
    s.fine.onset = onsetEnvelope(s.fine.amplitude);
    const std::int64_t factor = coarseFrameDurationMicros / frameDurationMicros;
    s.coarse.frameDurationMicros = coarseFrameDurationMicros;
    s.coarse.amplitude = aggregate(s.fine.amplitude, factor, false);
    s.coarse.onset = aggregate(s.fine.onset, factor, true);
    s.producer = producer();
    // Validates its own output, so a signal returned by make has passed the same checks a decoded
    // signal must pass.
    s.validate();
    return s;
}

}  // namespace ExternalSyncSignalBuilder

}  // namespace dz::timemap

using dz::domain::detail::Hasher;

std::size_t std::hash<dz::timemap::ExternalSyncEnvelope>::operator()(const dz::timemap::ExternalSyncEnvelope& e) const noexcept {
    Hasher h;
    // Series lengths are hashed before their values.
    h.add(e.frameDurationMicros).add(e.amplitude.size());
    for (float v : e.amplitude) h.add(v);
    h.add(e.onset.size());
    for (float v : e.onset) h.add(v);
    return h.value();
}

std::size_t std::hash<dz::timemap::ExternalSyncAnalysisSignal>::operator()(
    const dz::timemap::ExternalSyncAnalysisSignal& s) const noexcept {
    return Hasher().add(s.schemaVersion).add(s.fine).add(s.coarse).add(s.producer).value();
}
