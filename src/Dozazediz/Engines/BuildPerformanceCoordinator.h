#pragma once
// The first draft of a project in one synchronous step: every take laid out with the
// preset that suits the number of takes, a level, pan and mute state for every take, the
// master bus at its starting values, and a decision for every take on whether its timing
// can be trusted and where its start comes from. Takes whose timing cannot be trusted are
// muted and listed as ambiguous, to be reviewed in Sync Mode. The result carries the
// decisions twice: as a DraftPlan (with reasons) and as a RenderPlan (fixed-point units).

#include <exception>
#include <string>

#include "Dozazediz/Models/ProjectModel.h"
#include "DozazedizDomain/BuildPlans.h"
#include "DozazedizDomain/ProducerVersion.h"
#include "Platform/Crypto/Uuid.h"

namespace dz::engines {

class BuildPerformanceError : public std::exception {
public:
    enum class Kind { invalidClip, invalidTiming, noGuide, noTakes, invalidProject, invalidCanvas };

    static BuildPerformanceError invalidClip(const crypto::Uuid& clipID) { return {Kind::invalidClip, clipID}; }
    static BuildPerformanceError invalidTiming(const crypto::Uuid& clipID) { return {Kind::invalidTiming, clipID}; }
    static BuildPerformanceError noGuide() { return {Kind::noGuide, {}}; }
    static BuildPerformanceError noTakes() { return {Kind::noTakes, {}}; }
    static BuildPerformanceError invalidProject() { return {Kind::invalidProject, {}}; }
    static BuildPerformanceError invalidCanvas() { return {Kind::invalidCanvas, {}}; }

    Kind kind() const { return kind_; }
    // The take of invalidClip and invalidTiming; nil for the other cases.
    const crypto::Uuid& clipID() const { return clipID_; }
    // The user message; it never names the take.
    const char* what() const noexcept override;

    friend bool operator==(const BuildPerformanceError& a, const BuildPerformanceError& b) {
        return a.kind_ == b.kind_ && a.clipID_ == b.clipID_;
    }

private:
    BuildPerformanceError(Kind kind, const crypto::Uuid& clipID) : kind_(kind), clipID_(clipID) {}
    Kind kind_;
    crypto::Uuid clipID_;
};

struct BuiltPerformance {
    // Laid out, with the decided levels, pans, mutes, sync states and starts, the master bus
    // reset, and both plans stored: replacing the open project with it is the whole effect.
    models::StackProject project;
    domain::DraftPlan draftPlan;
    domain::RenderPlan renderPlan;

    friend bool operator==(const BuiltPerformance&, const BuiltPerformance&) = default;
};

class BuildPerformanceCoordinator {
public:
    // The stamp written into both plans, the same for the life of the process.
    static const domain::ProducerVersion& producer();

    // Works on a copy; nothing is returned on failure. Throws BuildPerformanceError, the
    // StackProjectError of replacing the clips, or the plans' BuildPlanValidationError
    // unchanged. The first failure in this order is reported: noGuide, noTakes,
    // invalidProject (repeated take ids), invalidCanvas, invalidClip (clip by clip), then
    // the later steps' failures.
    static BuiltPerformance build(const models::StackProject& project);
};

}  // namespace dz::engines
