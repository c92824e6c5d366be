#pragma once
// The first-draft builder's decisions (DraftPlan) and the fixed-point record of how the
// draft is rendered (RenderPlan). Both are plain values: construction checks nothing,
// validate() throws the first failing check, and reading either from JSON validates it,
// so a stored plan that breaks a rule never loads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "DozazedizDomain/IDs.h"
#include "DozazedizDomain/ProducerVersion.h"
#include "DozazedizDomain/RationalTime.h"
#include "Platform/Crypto/Uuid.h"
#include "Platform/Json/Json.h"
#include "Platform/Text/Text.h"

namespace dz::domain {

class BuildPlanValidationError : public std::exception {
public:
    enum class Kind {
        invalidRenderClip,
        invalidSchemaVersion,
        invalidProducer,
        invalidLayout,
        invalidSuggestions,
        invalidCanvas,
        invalidMasterBus,
    };

    // clipID is only meaningful for invalidRenderClip.
    explicit BuildPlanValidationError(Kind kind, const dz::crypto::Uuid& clipID = {});
    static BuildPlanValidationError invalidRenderClip(const dz::crypto::Uuid& clipID) {
        return BuildPlanValidationError(Kind::invalidRenderClip, clipID);
    }

    Kind kind() const { return kind_; }
    const dz::crypto::Uuid& clipID() const { return clipID_; }
    // The user message, e.g. "The render decision for take <UUID> is invalid."
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const BuildPlanValidationError& a, const BuildPlanValidationError& b) {
        return a.kind_ == b.kind_ && (a.kind_ != Kind::invalidRenderClip || a.clipID_ == b.clipID_);
    }

private:
    Kind kind_;
    dz::crypto::Uuid clipID_;
    std::string message_;
};

// The canvas layouts a draft may name, matched exactly.
inline constexpr std::array<std::string_view, 5> kDraftLayoutStyles = {"2-stack", "2-side-by-side", "4-grid", "8-grid",
                                                                        "main-plus-insets"};

// ---- draft plan -------------------------------------------------------------------------

enum class DraftClipRole { guide, lead, backing, ambiguous };

std::string_view rawValue(DraftClipRole role);
std::optional<DraftClipRole> draftClipRoleFromRawValue(std::string_view text);
// The raw values in declaration order, for the JSON layer.
std::span<const std::string_view> rawNames(DraftClipRole);

struct DraftClipSuggestion {
    dz::crypto::Uuid clipID;
    std::optional<AssetID> assetID;
    DraftClipRole role = DraftClipRole::backing;
    std::optional<TimeMapID> timeMapID;
    dz::text::CanonicalString explanation;
    std::int64_t volumeDB = 0;  // whole decibels, -96 to 12
    std::int64_t pan = 0;       // hundredths, -100 (left) to 100 (right)
    bool muted = false;

    friend bool operator==(const DraftClipSuggestion&, const DraftClipSuggestion&) = default;

    // Checks none of the plan's rules.
    static DraftClipSuggestion fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
};

struct DraftPlan {
    std::uint16_t schemaVersion = 1;
    ProjectID projectID;
    std::vector<TimeMapID> acceptedTimeMapIDs;
    std::vector<dz::crypto::Uuid> ambiguousClipIDs;
    dz::text::CanonicalString layoutStyle;
    std::vector<DraftClipSuggestion> suggestions;
    std::vector<dz::text::CanonicalString> explanations;
    ProducerVersion producer;

    // Throws BuildPlanValidationError for the first failing check; changes nothing.
    void validate() const;

    friend bool operator==(const DraftPlan&, const DraftPlan&) = default;

    // Decodes, then validates: a plan that breaks a rule fails with the
    // BuildPlanValidationError itself, not a decoding error.
    static DraftPlan fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
};

// ---- render plan ------------------------------------------------------------------------

// Every integer is a whole number in the unit its name gives; ranges are checked only by
// RenderPlan::validate().
struct RenderClipPlan {
    dz::crypto::Uuid clipID;
    std::optional<AssetID> assetID;
    RationalTime timelineStart;
    RationalTime duration;
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t scalePermille = 1000;
    std::int64_t volumeDB = 0;
    std::int64_t panPermille = 0;
    bool muted = false;
    std::int64_t zIndex = 0;
    std::int64_t rotationMilliDegrees = 0;
    std::int64_t opacityPermille = 1000;
    std::int64_t cropXPermille = 0;
    std::int64_t cropYPermille = 0;
    std::int64_t cropWidthPermille = 1000;
    std::int64_t cropHeightPermille = 1000;

    friend bool operator==(const RenderClipPlan&, const RenderClipPlan&) = default;

    // Missing or null optional keys take the defaults above; checks no range.
    static RenderClipPlan fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
};

struct RenderPlan {
    std::uint16_t schemaVersion = 1;
    ProjectID projectID;
    std::vector<RenderClipPlan> clips;
    std::int64_t canvasWidth = 0;
    std::int64_t canvasHeight = 0;
    std::int64_t frameRateMilliFPS = 30000;
    std::int64_t masterGainDB = 0;
    std::int64_t masterGainDBTenths = 0;
    bool masterCompressorEnabled = false;
    bool masterLimiterEnabled = false;
    std::int64_t masterGlueCompressionPermille = 0;
    std::int64_t masterGlueMakeupDBTenths = 0;
    ProducerVersion producer;

    // All fields in order; without tenths the plan stores masterGainDB x 10 (saturated
    // when that overflows, which validate() then refuses as invalidMasterBus).
    static RenderPlan make(std::uint16_t schemaVersion, ProjectID projectID, std::vector<RenderClipPlan> clips,
                           std::int64_t canvasWidth, std::int64_t canvasHeight, std::int64_t frameRateMilliFPS,
                           std::int64_t masterGainDB, std::optional<std::int64_t> masterGainDBTenths,
                           bool masterCompressorEnabled, bool masterLimiterEnabled,
                           std::int64_t masterGlueCompressionPermille, std::int64_t masterGlueMakeupDBTenths,
                           ProducerVersion producer);

    // The whole decibels that tenths must come with: tenths / 10, halves away from zero.
    static std::int64_t requiredGainDB(std::int64_t tenths);

    // Throws BuildPlanValidationError for the first failing check; changes nothing.
    void validate() const;

    friend bool operator==(const RenderPlan&, const RenderPlan&) = default;

    // Decodes with the documented defaults, then validates (failing with the
    // BuildPlanValidationError itself).
    static RenderPlan fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
};

}  // namespace dz::domain

template <>
struct std::hash<dz::domain::DraftClipRole> {
    std::size_t operator()(dz::domain::DraftClipRole role) const noexcept {
        return std::hash<std::string_view>{}(dz::domain::rawValue(role));
    }
};

template <>
struct std::hash<dz::domain::DraftClipSuggestion> {
    std::size_t operator()(const dz::domain::DraftClipSuggestion& s) const noexcept;
};

template <>
struct std::hash<dz::domain::DraftPlan> {
    std::size_t operator()(const dz::domain::DraftPlan& p) const noexcept;
};

template <>
struct std::hash<dz::domain::RenderClipPlan> {
    std::size_t operator()(const dz::domain::RenderClipPlan& c) const noexcept;
};

template <>
struct std::hash<dz::domain::RenderPlan> {
    std::size_t operator()(const dz::domain::RenderPlan& p) const noexcept;
};
