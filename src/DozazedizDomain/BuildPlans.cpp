/*
 * Implements the draft and render plan records declared in BuildPlans.h: their error messages,
 * their rule checks, their JSON reading and writing, and their hashes. Readers go through
 * dz::json::ObjectReader one key at a time. The two plan readers then call validate(), while the
 * clip and suggestion readers check nothing, so a plan's rules are enforced once, over the whole
 * plan. Each validate() runs its checks in a fixed order and throws the first failure. The checks
 * are built from the helpers in the anonymous namespace. Each hash feeds every field, in
 * declaration order, through detail::Hasher.
 */
#include "DozazedizDomain/BuildPlans.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "DozazedizDomain/Hashing.h"
#include "Platform/Text/Text.h"

namespace dz::domain {

using dz::crypto::Uuid;
using E = BuildPlanValidationError;
using EK = BuildPlanValidationError::Kind;

namespace {

// Only invalidRenderClip puts the clip's UUID into the text. The final return covers a Kind value
// outside the listed cases, which the switch would otherwise fall out of.
std::string messageFor(EK kind, const Uuid& clipID) {
    switch (kind) {
        case EK::invalidRenderClip: return "The render decision for take " + clipID.string() + " is invalid.";
        case EK::invalidSchemaVersion: return "The draft schema version is invalid.";
        case EK::invalidProducer: return "The draft producer metadata is invalid.";
        case EK::invalidLayout: return "The draft layout is invalid.";
        case EK::invalidSuggestions: return "The draft decisions are incomplete or inconsistent.";
        case EK::invalidCanvas: return "The render canvas is invalid.";
        case EK::invalidMasterBus: return "The final mix decision is invalid.";
    }
    return "The draft is invalid.";
}

// Indexed by the enum's underlying value, so the order must match the declaration order of
// DraftClipRole (guide, lead, backing, ambiguous); rawNames hands the same array to the JSON
// layer.
constexpr std::array<std::string_view, 4> kRoleNames = {"guide", "lead", "backing", "ambiguous"};

// Inclusive at both ends: inRange(12, -96, 12) and inRange(-96, -96, 12) are both true.
bool inRange(std::int64_t v, std::int64_t lo, std::int64_t hi) { return v >= lo && v <= hi; }

// A duplicate collapses in the set, so the set comes out smaller: {a, b, a} gives a set of 2
// against 3 elements, which is false. An empty vector passes.
template <class T>
bool pairwiseDistinct(const std::vector<T>& xs) {
    return std::unordered_set<T>(xs.begin(), xs.end()).size() == xs.size();
}

// Comparing these sets ignores order and repeats, which is why callers check pairwiseDistinct on a
// vector before comparing its set.
template <class T>
std::unordered_set<T> setOf(const std::vector<T>& xs) {
    return std::unordered_set<T>(xs.begin(), xs.end());
}

// The per-suggestion rules: a non-blank explanation, volume from -96 to 12 dB, pan from -100 to
// 100, and no time map on a suggestion whose role is ambiguous.
bool suggestionPasses(const DraftClipSuggestion& s) {
    if (dz::text::isBlank(s.explanation)) return false;
    if (!inRange(s.volumeDB, -96, 12)) return false;
    if (!inRange(s.pan, -100, 100)) return false;
    if (s.role == DraftClipRole::ambiguous && s.timeMapID) return false;
    return true;
}

// One pass collects the clip IDs, the time maps in use and the clips marked ambiguous. The
// plan-wide checks then run against those collections, and the per-suggestion checks come after
// them.
bool suggestionsPass(const DraftPlan& p) {
    std::vector<Uuid> clipIDs;
    std::vector<TimeMapID> usedTimeMaps;
    std::unordered_set<Uuid> ambiguousSuggestions;
    for (const auto& s : p.suggestions) {
        clipIDs.push_back(s.clipID);
        if (s.timeMapID) usedTimeMaps.push_back(*s.timeMapID);
        if (s.role == DraftClipRole::ambiguous) ambiguousSuggestions.insert(s.clipID);
    }
    // Tested after the loop, which is harmless because an empty list only leaves the collections
    // empty.
    if (p.suggestions.empty()) return false;
    if (!pairwiseDistinct(clipIDs)) return false;
    if (!pairwiseDistinct(p.acceptedTimeMapIDs)) return false;
    // Each accepted time map may be used by at most one suggestion.
    if (!pairwiseDistinct(usedTimeMaps)) return false;
    // The used time maps must match the accepted list exactly: with accepted {t1, t2} and only t1
    // in use, the plan fails.
    if (setOf(usedTimeMaps) != setOf(p.acceptedTimeMapIDs)) return false;
    if (!pairwiseDistinct(p.ambiguousClipIDs)) return false;
    const auto knownClips = setOf(clipIDs);
    // Together with the next check, ambiguousClipIDs must name exactly the suggestions whose role
    // is ambiguous, no more and no fewer.
    for (const auto& id : p.ambiguousClipIDs)
        if (!knownClips.contains(id)) return false;
    if (setOf(p.ambiguousClipIDs) != ambiguousSuggestions) return false;
    for (const auto& s : p.suggestions)
        if (!suggestionPasses(s)) return false;
    // At least one explanation line is required, and a blank line anywhere fails the plan.
    if (p.explanations.empty()) return false;
    for (const auto& line : p.explanations)
        if (dz::text::isBlank(line)) return false;
    return true;
}

// The duration must be strictly positive. The crop rectangle must stay inside the frame: cropX 300
// with width 700 reaches 1000 and passes, while width 701 fails.
bool renderClipPasses(const RenderClipPlan& c) {
    return RationalTime::zero() < c.duration && inRange(c.scalePermille, 1, 100000) && inRange(c.volumeDB, -96, 12) &&
           inRange(c.panPermille, -1000, 1000) && inRange(c.zIndex, -10000, 10000) &&
           inRange(c.rotationMilliDegrees, -360000, 360000) && inRange(c.opacityPermille, 0, 1000) &&
           inRange(c.cropXPermille, 0, 1000) && inRange(c.cropYPermille, 0, 1000) &&
           inRange(c.cropWidthPermille, 1, 1000) && inRange(c.cropHeightPermille, 1, 1000) &&
           // Each term is within 0..1000 by now, so the sums cannot overflow.
           c.cropXPermille + c.cropWidthPermille <= 1000 && c.cropYPermille + c.cropHeightPermille <= 1000;
}

// Ten times the whole decibels, saturated: a gain whose tenths do not fit is far outside
// the allowed range, and a saturated value keeps it there for validate() to refuse.
std::int64_t tenthsOf(std::int64_t gainDB) {
    // __builtin_mul_overflow (GCC/Clang) returns true when the product does not fit. So 3 becomes
    // 30, and INT64_MAX / 10 + 1 saturates to INT64_MAX.
    std::int64_t tenths;
    if (__builtin_mul_overflow(gainDB, std::int64_t{10}, &tenths))
        return gainDB < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return tenths;
}

}  // namespace

// The message is built once here, so what() can return message_.c_str() without allocating for as
// long as the error lives.
BuildPlanValidationError::BuildPlanValidationError(Kind kind, const Uuid& clipID)
    : kind_(kind), clipID_(clipID), message_(messageFor(kind, clipID)) {}

// at() throws std::out_of_range for a value outside the four roles instead of reading past the
// array.
std::string_view rawValue(DraftClipRole role) { return kRoleNames.at(static_cast<std::size_t>(role)); }

std::optional<DraftClipRole> draftClipRoleFromRawValue(std::string_view text) {
    return dz::json::fromRawValue<DraftClipRole>(text);
}

std::span<const std::string_view> rawNames(DraftClipRole) { return kRoleNames; }

// ---- draft plan -----------------------------------------------------------------------

DraftClipSuggestion DraftClipSuggestion::fromJson(const dz::json::Value& v, const dz::json::Options& o) {
    // Missing required keys fail in the reader. Range and consistency rules wait for
    // DraftPlan::validate.
    dz::json::ObjectReader r(v, o);
    DraftClipSuggestion s;
    s.clipID = r.required<Uuid>("clipID");
    s.assetID = r.optional<AssetID>("assetID");
    s.role = r.required<DraftClipRole>("role");
    s.timeMapID = r.optional<TimeMapID>("timeMapID");
    s.explanation = r.required<std::string>("explanation");
    s.volumeDB = r.required<std::int64_t>("volumeDB");
    s.pan = r.required<std::int64_t>("pan");
    s.muted = r.required<bool>("muted");
    return s;
}

dz::json::Value DraftClipSuggestion::toJson(const dz::json::Options& o) const {
    dz::json::ObjectWriter w(o);
    // The key names match those in fromJson, so a written suggestion reads back under the same
    // keys.
    w.set("clipID", clipID)
        .set("assetID", assetID)
        .set("role", role)
        .set("timeMapID", timeMapID)
        .set("explanation", explanation)
        .set("volumeDB", volumeDB)
        .set("pan", pan)
        .set("muted", muted);
    return w.take();
}

// Checks run in this order: schema version, producer, layout, then suggestions. Only the first
// failure is reported.
void DraftPlan::validate() const {
    if (schemaVersion == 0) throw E(EK::invalidSchemaVersion);
    // The error to throw is passed in, so a bad producer surfaces as invalidProducer.
    validateProducer(producer, E(EK::invalidProducer));
    // Exact, case-sensitive match against the five names in kDraftLayoutStyles.
    if (std::find(kDraftLayoutStyles.begin(), kDraftLayoutStyles.end(), layoutStyle) == kDraftLayoutStyles.end())
        throw E(EK::invalidLayout);
    if (!suggestionsPass(*this)) throw E(EK::invalidSuggestions);
}

// All fields are decoded first, so a missing key fails as a decoding error before any plan rule
// runs.
DraftPlan DraftPlan::fromJson(const dz::json::Value& v, const dz::json::Options& o) {
    dz::json::ObjectReader r(v, o);
    DraftPlan p;
    p.schemaVersion = r.required<std::uint16_t>("schemaVersion");
    p.projectID = r.required<ProjectID>("projectID");
    p.acceptedTimeMapIDs = r.required<std::vector<TimeMapID>>("acceptedTimeMapIDs");
    p.ambiguousClipIDs = r.required<std::vector<Uuid>>("ambiguousClipIDs");
    p.layoutStyle = r.required<std::string>("layoutStyle");
    p.suggestions = r.required<std::vector<DraftClipSuggestion>>("suggestions");
    p.explanations = r.required<std::vector<dz::text::CanonicalString>>("explanations");
    p.producer = r.required<ProducerVersion>("producer");
    // A rule failure propagates as the BuildPlanValidationError itself, and nothing is returned.
    p.validate();
    return p;
}

dz::json::Value DraftPlan::toJson(const dz::json::Options& o) const {
    dz::json::ObjectWriter w(o);
    w.set("schemaVersion", schemaVersion)
        .set("projectID", projectID)
        .set("acceptedTimeMapIDs", acceptedTimeMapIDs)
        .set("ambiguousClipIDs", ambiguousClipIDs)
        .set("layoutStyle", layoutStyle)
        .set("suggestions", suggestions)
        .set("explanations", explanations)
        .set("producer", producer);
    return w.take();
}

// ---- render plan ----------------------------------------------------------------------

RenderClipPlan RenderClipPlan::fromJson(const dz::json::Value& v, const dz::json::Options& o) {
    // The defaults passed to optionalOr match the member defaults in the header. For example, a
    // missing opacityPermille reads as 1000, fully opaque.
    dz::json::ObjectReader r(v, o);
    RenderClipPlan c;
    c.clipID = r.required<Uuid>("clipID");
    c.assetID = r.optional<AssetID>("assetID");
    c.timelineStart = r.required<RationalTime>("timelineStart");
    c.duration = r.required<RationalTime>("duration");
    c.x = r.required<std::int64_t>("x");
    c.y = r.required<std::int64_t>("y");
    c.scalePermille = r.required<std::int64_t>("scalePermille");
    c.volumeDB = r.required<std::int64_t>("volumeDB");
    c.panPermille = r.required<std::int64_t>("panPermille");
    c.muted = r.required<bool>("muted");
    c.zIndex = r.optionalOr<std::int64_t>("zIndex", 0);
    c.rotationMilliDegrees = r.optionalOr<std::int64_t>("rotationMilliDegrees", 0);
    c.opacityPermille = r.optionalOr<std::int64_t>("opacityPermille", 1000);
    c.cropXPermille = r.optionalOr<std::int64_t>("cropXPermille", 0);
    c.cropYPermille = r.optionalOr<std::int64_t>("cropYPermille", 0);
    c.cropWidthPermille = r.optionalOr<std::int64_t>("cropWidthPermille", 1000);
    c.cropHeightPermille = r.optionalOr<std::int64_t>("cropHeightPermille", 1000);
    return c;
}

dz::json::Value RenderClipPlan::toJson(const dz::json::Options& o) const {
    dz::json::ObjectWriter w(o);
    // Every key is written, including those still at their defaults, so the output never relies on
    // the reader's defaults.
    w.set("clipID", clipID)
        .set("assetID", assetID)
        .set("timelineStart", timelineStart)
        .set("duration", duration)
        .set("x", x)
        .set("y", y)
        .set("scalePermille", scalePermille)
        .set("volumeDB", volumeDB)
        .set("panPermille", panPermille)
        .set("muted", muted)
        .set("zIndex", zIndex)
        .set("rotationMilliDegrees", rotationMilliDegrees)
        .set("opacityPermille", opacityPermille)
        .set("cropXPermille", cropXPermille)
        .set("cropYPermille", cropYPermille)
        .set("cropWidthPermille", cropWidthPermille)
        .set("cropHeightPermille", cropHeightPermille);
    return w.take();
}

RenderPlan RenderPlan::make(std::uint16_t schemaVersion, ProjectID projectID, std::vector<RenderClipPlan> clips,
                            std::int64_t canvasWidth, std::int64_t canvasHeight, std::int64_t frameRateMilliFPS,
                            std::int64_t masterGainDB, std::optional<std::int64_t> masterGainDBTenths,
                            bool masterCompressorEnabled, bool masterLimiterEnabled,
                            std::int64_t masterGlueCompressionPermille, std::int64_t masterGlueMakeupDBTenths,
                            ProducerVersion producer) {
    RenderPlan p;
    p.schemaVersion = schemaVersion;
    p.projectID = projectID;
    p.clips = std::move(clips);
    p.canvasWidth = canvasWidth;
    p.canvasHeight = canvasHeight;
    p.frameRateMilliFPS = frameRateMilliFPS;
    p.masterGainDB = masterGainDB;
    // Tenths that are given are kept as they are, even when they disagree with masterGainDB;
    // validate() refuses such a mismatch. Without tenths, a gain of -6 stores -60.
    p.masterGainDBTenths = masterGainDBTenths ? *masterGainDBTenths : tenthsOf(masterGainDB);
    p.masterCompressorEnabled = masterCompressorEnabled;
    p.masterLimiterEnabled = masterLimiterEnabled;
    p.masterGlueCompressionPermille = masterGlueCompressionPermille;
    p.masterGlueMakeupDBTenths = masterGlueMakeupDBTenths;
    p.producer = std::move(producer);
    return p;
}

std::int64_t RenderPlan::requiredGainDB(std::int64_t tenths) {
    // Integer arithmetic: truncate, then step away from zero when the dropped tenths are
    // a half or more.
    std::int64_t whole = tenths / 10;
    // In C++, / truncates toward zero and % takes the sign of the dividend. So 25 gives 2
    // remainder 5, which becomes 3; -25 gives -2 remainder -5, which becomes -3; -14 gives -1
    // remainder -4 and stays -1.
    const std::int64_t rest = tenths % 10;
    if (rest >= 5) ++whole;
    if (rest <= -5) --whole;
    return whole;
}

// Checks run in this order: schema version, producer, canvas, master bus, clip list, then each
// clip. The first bad clip's ID goes into the error.
void RenderPlan::validate() const {
    if (schemaVersion == 0) throw E(EK::invalidSchemaVersion);
    validateProducer(producer, E(EK::invalidProducer));
    // Each side is 2 to 16384 pixels, and the frame rate is 1000 to 240000 milli-fps, that is 1 to
    // 240 fps.
    if (!inRange(canvasWidth, 2, 16384) || !inRange(canvasHeight, 2, 16384) ||
        !inRange(frameRateMilliFPS, 1000, 240000))
        throw E(EK::invalidCanvas);
    // Tenths must lie between -240 and 120 (-24.0 to 12.0 dB), and masterGainDB must equal their
    // rounding: tenths -35 require -4. A saturated tenthsOf result always falls outside the range.
    if (!inRange(masterGainDBTenths, -240, 120) || masterGainDB != requiredGainDB(masterGainDBTenths) ||
        !inRange(masterGlueCompressionPermille, 0, 1000) || !inRange(masterGlueMakeupDBTenths, -60, 120))
        throw E(EK::invalidMasterBus);
    // An empty clip list has no kind of its own and is reported as invalidSuggestions.
    if (clips.empty()) throw E(EK::invalidSuggestions);
    {
        std::vector<Uuid> ids;
        ids.reserve(clips.size());
        for (const auto& c : clips) ids.push_back(c.clipID);
        if (!pairwiseDistinct(ids)) throw E(EK::invalidSuggestions);
    }
    // The first failing clip in list order is the one named, so later bad clips go unreported.
    for (const auto& c : clips)
        if (!renderClipPasses(c)) throw E::invalidRenderClip(c.clipID);
}

RenderPlan RenderPlan::fromJson(const dz::json::Value& v, const dz::json::Options& o) {
    dz::json::ObjectReader r(v, o);
    RenderPlan p;
    p.schemaVersion = r.required<std::uint16_t>("schemaVersion");
    p.projectID = r.required<ProjectID>("projectID");
    p.clips = r.required<std::vector<RenderClipPlan>>("clips");
    p.canvasWidth = r.required<std::int64_t>("canvasWidth");
    p.canvasHeight = r.required<std::int64_t>("canvasHeight");
    // The default of 30000 milli-fps is 30 fps.
    p.frameRateMilliFPS = r.optionalOr<std::int64_t>("frameRateMilliFPS", 30000);
    p.masterGainDB = r.optionalOr<std::int64_t>("masterGainDB", 0);
    // The default depends on masterGainDB, so masterGainDB must be read before this line. A file
    // with masterGainDB 5 and no tenths gets 50.
    p.masterGainDBTenths = r.optionalOr<std::int64_t>("masterGainDBTenths", tenthsOf(p.masterGainDB));
    p.masterCompressorEnabled = r.optionalOr<bool>("masterCompressorEnabled", false);
    p.masterLimiterEnabled = r.optionalOr<bool>("masterLimiterEnabled", false);
    p.masterGlueCompressionPermille = r.optionalOr<std::int64_t>("masterGlueCompressionPermille", 0);
    p.masterGlueMakeupDBTenths = r.optionalOr<std::int64_t>("masterGlueMakeupDBTenths", 0);
    p.producer = r.required<ProducerVersion>("producer");
    p.validate();
    return p;
}

dz::json::Value RenderPlan::toJson(const dz::json::Options& o) const {
    dz::json::ObjectWriter w(o);
    w.set("schemaVersion", schemaVersion)
        .set("projectID", projectID)
        .set("clips", clips)
        .set("canvasWidth", canvasWidth)
        .set("canvasHeight", canvasHeight)
        .set("frameRateMilliFPS", frameRateMilliFPS)
        .set("masterGainDB", masterGainDB)
        .set("masterGainDBTenths", masterGainDBTenths)
        .set("masterCompressorEnabled", masterCompressorEnabled)
        .set("masterLimiterEnabled", masterLimiterEnabled)
        .set("masterGlueCompressionPermille", masterGlueCompressionPermille)
        .set("masterGlueMakeupDBTenths", masterGlueMakeupDBTenths)
        .set("producer", producer);
    return w.take();
}

}  // namespace dz::domain

// Hashes exactly the fields the defaulted operator== compares, so equal suggestions hash equally.
std::size_t std::hash<dz::domain::DraftClipSuggestion>::operator()(const dz::domain::DraftClipSuggestion& s) const noexcept {
    return dz::domain::detail::Hasher()
        .add(s.clipID)
        .add(s.assetID)
        .add(s.role)
        .add(s.timeMapID)
        .add(s.explanation)
        .add(s.volumeDB)
        .add(s.pan)
        .add(s.muted)
        .value();
}

// All eight fields in declaration order. The vectors are hashed element by element after their
// size, so the order of suggestions matters.
std::size_t std::hash<dz::domain::DraftPlan>::operator()(const dz::domain::DraftPlan& p) const noexcept {
    return dz::domain::detail::Hasher()
        .add(p.schemaVersion)
        .add(p.projectID)
        .add(p.acceptedTimeMapIDs)
        .add(p.ambiguousClipIDs)
        .add(p.layoutStyle)
        .add(p.suggestions)
        .add(p.explanations)
        .add(p.producer)
        .value();
}

// All seventeen fields, including those that reading fills with defaults, matching operator==.
std::size_t std::hash<dz::domain::RenderClipPlan>::operator()(const dz::domain::RenderClipPlan& c) const noexcept {
    return dz::domain::detail::Hasher()
        .add(c.clipID)
        .add(c.assetID)
        .add(c.timelineStart)
        .add(c.duration)
        .add(c.x)
        .add(c.y)
        .add(c.scalePermille)
        .add(c.volumeDB)
        .add(c.panPermille)
        .add(c.muted)
        .add(c.zIndex)
        .add(c.rotationMilliDegrees)
        .add(c.opacityPermille)
        .add(c.cropXPermille)
        .add(c.cropYPermille)
        .add(c.cropWidthPermille)
        .add(c.cropHeightPermille)
        .value();
}

// Hashes both masterGainDB and its tenths, as well as every clip in order. Two plans that differ
// only in clip order therefore hash differently, as they also compare unequal.
std::size_t std::hash<dz::domain::RenderPlan>::operator()(const dz::domain::RenderPlan& p) const noexcept {
    return dz::domain::detail::Hasher()
        .add(p.schemaVersion)
        .add(p.projectID)
        .add(p.clips)
        .add(p.canvasWidth)
        .add(p.canvasHeight)
        .add(p.frameRateMilliFPS)
        .add(p.masterGainDB)
        .add(p.masterGainDBTenths)
        .add(p.masterCompressorEnabled)
        .add(p.masterLimiterEnabled)
        .add(p.masterGlueCompressionPermille)
        .add(p.masterGlueMakeupDBTenths)
        .add(p.producer)
        .value();
}
