/*
 * Provides the single exception type for envelope signals and the external sync analyzer. It holds
 * a kind, has one static factory per kind, and what() picks the user-facing text from the kind.
 * Two errors compare equal exactly when their kinds match.
 */
#pragma once
// The error of envelope signals and of the external sync analyzer. `what()` is the text
// shown to the user.

#include <exception>

namespace dz::timemap {

class ExternalSyncAnalysisError : public std::exception {
public:
    enum class Kind {
        invalidSignal,
        invalidConfiguration,
        incompatibleSignals,
        insufficientOverlap,
        invalidContext,
        arithmeticFailure,
    };

    // Public, so a kind chosen at run time can be thrown directly; the factories are shorthand for
    // the fixed kinds.
    explicit ExternalSyncAnalysisError(Kind kind) : kind_(kind) {}
    static ExternalSyncAnalysisError invalidSignal() { return ExternalSyncAnalysisError(Kind::invalidSignal); }
    static ExternalSyncAnalysisError invalidConfiguration() { return ExternalSyncAnalysisError(Kind::invalidConfiguration); }
    static ExternalSyncAnalysisError incompatibleSignals() { return ExternalSyncAnalysisError(Kind::incompatibleSignals); }
    static ExternalSyncAnalysisError insufficientOverlap() { return ExternalSyncAnalysisError(Kind::insufficientOverlap); }
    static ExternalSyncAnalysisError invalidContext() { return ExternalSyncAnalysisError(Kind::invalidContext); }
    static ExternalSyncAnalysisError arithmeticFailure() { return ExternalSyncAnalysisError(Kind::arithmeticFailure); }

    Kind kind() const { return kind_; }
    const char* what() const noexcept override;

    friend bool operator==(const ExternalSyncAnalysisError&, const ExternalSyncAnalysisError&) = default;

private:
    // The only state; equality and what() both depend on it alone.
    Kind kind_;
};

}  // namespace dz::timemap
