/*
 * Tests ReviewPrompt against a SettingsFile in a temporary folder and a requester that only
 * counts. Each successful export raises a stored count. The second export asks once per
 * application version, half a second later, and only when the call says a window is there. It also
 * checks the cases that never ask: UI tests and an empty version. A final test covers a damaged or
 * pathless settings file.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "Dozazediz/Stores/ReviewPrompt.h"
#include "Platform/Files/Files.h"
#include "Platform/Loop/HeadlessLoop.h"
#include "fixtures/TemporaryFolder.h"

namespace dz::stores {
namespace {

struct CountingRequester final : ReviewRequester {
    int requests = 0;
    void requestReview() override { ++requests; }
};

struct ReviewPromptTest : ::testing::Test {
    testing::TemporaryFolder tmp;
    loop::HeadlessLoop loop;
    // Shared, so a second prompt made in the same test reads the count and version the first one
    // wrote.
    std::shared_ptr<services::SettingsFile> settings =
        std::make_shared<services::SettingsFile>(tmp.path() / "config" / "Dozazediz" / "settings.json");
    std::shared_ptr<CountingRequester> requester = std::make_shared<CountingRequester>();

    // Each call makes a fresh ReviewPrompt over the same loop, settings and requester, by default
    // not suppressed and at version 1.0.0.
    ReviewPrompt prompt(bool suppressed = false, std::string version = "1.0.0") {
        return ReviewPrompt(loop, settings, requester, std::move(version), suppressed);
    }
    // One second is past the half-second delay, so any pending request has fired by then.
    void settle() { loop.advance(std::chrono::seconds(1)); }
};

// Trace: the first export stores count 1 and no version. The second stores version 1.0.0 at once
// but requests only at 500 ms. The third reaches count 3 without asking again for the same
// version.
TEST_F(ReviewPromptTest, AsksOnTheSecondExportOncePerVersion) {
    auto p = prompt();
    p.requestReviewIfEligible(true);
    settle();
    EXPECT_EQ(settings->integer(ReviewPrompt::countKey), 1);
    EXPECT_EQ(settings->text(ReviewPrompt::versionKey), std::nullopt);
    EXPECT_EQ(requester->requests, 0);

    p.requestReviewIfEligible(true);
    EXPECT_EQ(settings->text(ReviewPrompt::versionKey), "1.0.0");
    loop.advance(std::chrono::milliseconds(499));
    EXPECT_EQ(requester->requests, 0) << "the request waits half a second";
    loop.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(requester->requests, 1);

    p.requestReviewIfEligible(true);
    settle();
    EXPECT_EQ(settings->integer(ReviewPrompt::countKey), 3);
    EXPECT_EQ(requester->requests, 1);

    // A new version asks again, and the count lives in the file.
    auto next = prompt(false, "1.1.0");
    // The stored count 3 becomes 4, and since the stored version is 1.0.0, not 1.1.0, it asks
    // again.
    next.requestReviewIfEligible(true);
    settle();
    EXPECT_EQ(requester->requests, 2);
    const std::string file = files::readFile(*settings->path());
    EXPECT_NE(file.find("\"dozazediz.review.successful-export-count\" : 4"), std::string::npos) << file;
}

// A call with false raises the count but records no version, so the third call, made with true,
// still asks.
TEST_F(ReviewPromptTest, WithoutAWindowCountsButKeepsTheChance) {
    auto p = prompt();
    p.requestReviewIfEligible(false);
    p.requestReviewIfEligible(false);
    settle();
    EXPECT_EQ(settings->integer(ReviewPrompt::countKey), 2);
    EXPECT_EQ(settings->text(ReviewPrompt::versionKey), std::nullopt);
    EXPECT_EQ(requester->requests, 0);
    p.requestReviewIfEligible(true);
    settle();
    EXPECT_EQ(requester->requests, 1);
}

TEST_F(ReviewPromptTest, UnderUITestsNothingCounts) {
    // Only the single-dash flag counts. The XCTest variable counts by being present, even with an
    // empty value.
    EXPECT_TRUE(ReviewPrompt::isUnderUITests({"dozazediz", "-ui-testing"}));
    EXPECT_FALSE(ReviewPrompt::isUnderUITests({"dozazediz", "--ui-testing"}));
    ::setenv("XCTestConfigurationFilePath", "", 1);
    EXPECT_TRUE(ReviewPrompt::isUnderUITests({"dozazediz"}));
    ::unsetenv("XCTestConfigurationFilePath");

    // A suppressed prompt writes no count at all, not even zero.
    auto p = prompt(true);
    p.requestReviewIfEligible(true);
    p.requestReviewIfEligible(true);
    settle();
    EXPECT_EQ(settings->integer(ReviewPrompt::countKey), std::nullopt);
    EXPECT_EQ(requester->requests, 0);
}

// Three exports are counted, but an empty version never leads to a request.
TEST_F(ReviewPromptTest, AnEmptyVersionNeverAsks) {
    auto p = prompt(false, "");
    for (int i = 0; i < 3; ++i) p.requestReviewIfEligible(true);
    settle();
    EXPECT_EQ(settings->integer(ReviewPrompt::countKey), 3);
    EXPECT_EQ(requester->requests, 0);
}

TEST_F(ReviewPromptTest, TheSettingsFileKeepsOtherKeysAndSurvivesDamage) {
    std::filesystem::create_directories(settings->path()->parent_path());
    // Unparsable content reads as absent, and the next writes still succeed and keep the other
    // key. An integer is not returned when read as text.
    files::writeFileAtomically(*settings->path(), std::string("not json"));
    EXPECT_EQ(settings->integer(ReviewPrompt::countKey), std::nullopt);
    settings->setText("other", "kept");
    settings->setInteger(ReviewPrompt::countKey, 7);
    EXPECT_EQ(settings->text("other"), "kept");
    EXPECT_EQ(settings->integer(ReviewPrompt::countKey), 7);
    EXPECT_EQ(settings->text(ReviewPrompt::countKey), std::nullopt) << "a number is no text";
    EXPECT_EQ(applicationVersion(), "1.0.0");

    // Without a path, setInteger has no effect that a later read can see.
    services::SettingsFile nowhere(std::nullopt);
    nowhere.setInteger("a", 1);
    EXPECT_EQ(nowhere.integer("a"), std::nullopt);
}

}  // namespace
}  // namespace dz::stores
