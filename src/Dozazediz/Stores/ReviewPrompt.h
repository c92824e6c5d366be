#pragma once
// The request for a review that follows successful exports: every successful export is
// counted in the settings file, and from the second one on the user is asked once per
// application version, half a second after the export. Nothing is counted under the UI
// tests. Where the desktop has no review service the request goes to one that does
// nothing.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Dozazediz/Services/SettingsFile.h"
#include "Platform/Loop/MainLoop.h"

namespace dz::stores {

// Asks the desktop to show its review request.
class ReviewRequester {
public:
    virtual ~ReviewRequester() = default;
    virtual void requestReview() = 0;
};

// This desktop has no review service.
class NoReviewRequester final : public ReviewRequester {
public:
    void requestReview() override {}
};

// The application's version, as the build names it ("1.0.0").
std::string_view applicationVersion();

class ReviewPrompt {
public:
    static constexpr std::string_view countKey = "dozazediz.review.successful-export-count";
    static constexpr std::string_view versionKey = "dozazediz.review.last-prompted-version";

    // `suppressed`: under the UI tests (see isUnderUITests).
    ReviewPrompt(loop::MainLoop& loop, std::shared_ptr<services::SettingsFile> settings,
                 std::shared_ptr<ReviewRequester> requester, std::string version, bool suppressed);

    // "-ui-testing" among the arguments, or XCTestConfigurationFilePath in the environment.
    static bool isUnderUITests(const std::vector<std::string>& arguments);

    // After each successful export: counts it and, from the second export on, asks once
    // per version, 0.5 s later. Without a window nothing is recorded beyond the count, so a
    // later export can ask again. The delayed request outlives this object.
    void requestReviewIfEligible(bool hasWindow);

private:
    loop::MainLoop& loop_;
    std::shared_ptr<services::SettingsFile> settings_;
    std::shared_ptr<ReviewRequester> requester_;
    std::string version_;
    bool suppressed_;
};

}  // namespace dz::stores
