/*
 * Counts successful exports in the settings file and, from the second one on, posts a delayed
 * review request once for each application version. It does nothing while suppressed or without a
 * window.
 */
#include "Dozazediz/Stores/ReviewPrompt.h"

#include <chrono>
#include <cstdlib>
#include <system_error>

#ifndef DZ_APPLICATION_VERSION
#define DZ_APPLICATION_VERSION ""
#endif

namespace dz::stores {

std::string_view applicationVersion() { return DZ_APPLICATION_VERSION; }

ReviewPrompt::ReviewPrompt(loop::MainLoop& loop, std::shared_ptr<services::SettingsFile> settings,
                           std::shared_ptr<ReviewRequester> requester, std::string version, bool suppressed)
    : loop_(loop),
      settings_(std::move(settings)),
      requester_(std::move(requester)),
      version_(std::move(version)),
      suppressed_(suppressed) {}

bool ReviewPrompt::isUnderUITests(const std::vector<std::string>& arguments) {
    for (const auto& argument : arguments)
        if (argument == "-ui-testing") return true;
    return std::getenv("XCTestConfigurationFilePath") != nullptr;
}

void ReviewPrompt::requestReviewIfEligible(bool hasWindow) {
    if (suppressed_) return;
    const std::int64_t previous = settings_->integer(countKey).value_or(0);
    // The increment saturates, so a stored INT64_MAX stays at INT64_MAX instead of overflowing.
    const std::int64_t count = previous < INT64_MAX ? previous + 1 : previous;
    settings_->setInteger(countKey, count);

    const auto lastPrompted = settings_->text(versionKey);
    // The first export stores count 1 and returns. The second stores 2 and goes on, unless this
    // version was already prompted or the version is empty.
    if (count < 2 || version_.empty() || lastPrompted == version_) return;
    // The count was already written and the version is not yet recorded, so a later export with a
    // window can still ask.
    if (!hasWindow) return;
    settings_->setText(versionKey, version_);
    // The lambda holds its own copy of the shared pointer, so the requester lives until the posted
    // call runs.
    loop_.postAfter(std::chrono::milliseconds(500), [requester = requester_] {
        if (requester) requester->requestReview();
    });
}

}  // namespace dz::stores
