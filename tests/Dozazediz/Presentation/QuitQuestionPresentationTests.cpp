#include <gtest/gtest.h>

#include "Dozazediz/Presentation/QuitQuestionPresentation.h"

namespace fs = std::filesystem;
using namespace dz;
using namespace dz::presentation;
namespace quit = dz::presentation::QuitQuestionPresentation;

namespace {

TEST(QuitQuestionPresentation, TheQuestionNamesTheProjectAfterThePhoneLink) {
    const struct {
        quit::PhoneActivity phone;
        const char* text;
    } cases[] = {
        {{}, "Save changes to Duet before quitting?"},
        {{"Anna's iPhone", false},
         "Anna's iPhone is still connected. Quitting ends the connection. Save changes to Duet before quitting?"},
        {{"  ", false}, "The phone is still connected. Quitting ends the connection. Save changes to Duet before quitting?"},
        {{"Anna's iPhone", true},
         "A take from Anna's iPhone is still being received. Quitting stops the transfer; the phone keeps the take and "
         "can send it again. Save changes to Duet before quitting?"},
        {{std::nullopt, true},
         "A take from the phone is still being received. Quitting stops the transfer; the phone keeps the take and "
         "can send it again. Save changes to Duet before quitting?"},
    };
    for (const auto& c : cases) EXPECT_EQ(quit::question("Duet", c.phone), c.text);
}

TEST(QuitQuestionPresentation, TheProjectIsNamedByItsFileOnceItHasOne) {
    EXPECT_EQ(quit::documentName("Duet", fs::path("/songs/Duet Final.dozazediz.json")), "Duet Final.dozazediz.json");
    EXPECT_EQ(quit::documentName("Untitled Dozazediz", std::nullopt), "Untitled Dozazediz");
    EXPECT_EQ(quit::documentName("  Duet ", std::nullopt), "Duet");
    EXPECT_EQ(quit::documentName(" \n", std::nullopt), "Untitled Dozazediz");
}

}  // namespace
