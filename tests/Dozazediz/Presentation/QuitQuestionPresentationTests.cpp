#include <gtest/gtest.h>

#include "Dozazediz/Presentation/QuitQuestionPresentation.h"

namespace fs = std::filesystem;
using namespace dz;
using namespace dz::presentation;
namespace quit = dz::presentation::QuitQuestionPresentation;

namespace {

TEST(QuitQuestionPresentation, TheQuestionNamesWhatTheAnswerCutsShortBeforeAskingToSave) {
    using quit::Ending;
    const quit::PhoneActivity connected{"Anna's iPhone", false, false};
    const quit::PhoneActivity sending{"Anna's iPhone", true, false};
    const quit::PhoneActivity adding{"Anna's iPhone", false, true};
    const struct {
        quit::Situation situation;
        bool asks;
        const char* text;
    } cases[] = {
        {{Ending::quit, true, {}, false, {}}, true, "Save changes to Duet before quitting?"},
        {{Ending::quit, true, connected, false, {}},
         true,
         "Anna's iPhone is still connected. Quitting ends the connection. Save changes to Duet before quitting?"},
        {{Ending::quit, true, {"  ", false, false}, false, {}},
         true,
         "The phone is still connected. Quitting ends the connection. Save changes to Duet before quitting?"},
        {{Ending::quit, true, sending, false, {}},
         true,
         "A take from Anna's iPhone is still being received. Quitting stops the transfer; the phone keeps the take and "
         "can send it again. Save changes to Duet before quitting?"},
        {{Ending::quit, true, {std::nullopt, true, false}, false, {}},
         true,
         "A take from the phone is still being received. Quitting stops the transfer; the phone keeps the take and "
         "can send it again. Save changes to Duet before quitting?"},
        // Nothing unsaved: asked only while something is under way, saying which.
        {{Ending::quit, false, {}, false, {}}, false, "Quit now?"},
        {{Ending::quit, false, connected, false, {}}, false, "Anna's iPhone is still connected. Quitting ends the connection. Quit now?"},
        {{Ending::quit, false, sending, false, {}},
         true,
         "A take from Anna's iPhone is still being received. Quitting stops the transfer; the phone keeps the take and "
         "can send it again. Quit anyway?"},
        {{Ending::quit, false, adding, false, {}},
         true,
         "A take from Anna's iPhone has arrived but is not in the project yet. Quitting leaves it with the project's "
         "files; it is added the next time this project is opened. Quit anyway?"},
        {{Ending::quit, false, {}, true, {}},
         true,
         "An export is still running. Quitting stops it and removes the unfinished video. Quit anyway?"},
        {{Ending::quit, true, sending, true, {}},
         true,
         "A take from Anna's iPhone is still being received. Quitting stops the transfer; the phone keeps the take and "
         "can send it again. An export is still running. Quitting stops it and removes the unfinished video. "
         "Save changes to Duet before quitting?"},
        // Another project in place of this one ends the export and the phone's link too.
        {{Ending::openProject, true, {}, true, {}},
         true,
         "An export is still running. Opening another project stops it and removes the unfinished video. Save "
         "changes to Duet before opening another project?"},
        {{Ending::openProject, false, {}, true, {}},
         true,
         "An export is still running. Opening another project stops it and removes the unfinished video. Open "
         "another project anyway?"},
        {{Ending::openDemoProject, false, {}, true, {}},
         true,
         "An export is still running. Opening the demo project stops it and removes the unfinished video. Open the "
         "demo project anyway?"},
        // Videos being added, named.
        {{Ending::quit, true, {}, false, {"big1.mov"}},
         true,
         "big1.mov is still being added to the project. Quitting stops the import. Save changes to Duet before "
         "quitting?"},
        {{Ending::quit, false, {}, false, {"big1.mov"}},
         true,
         "big1.mov is still being added to the project. Quitting stops the import. Quit anyway?"},
        {{Ending::openProject, false, {}, false, {"big1.mov", "big2.mov"}},
         true,
         "2 videos are still being added to the project: big1.mov and big2.mov. Opening another project stops the "
         "import. Open another project anyway?"},
        {{Ending::quit, false, sending, true, {"a.mov", "b.mov", "c.mov"}},
         true,
         "A take from Anna's iPhone is still being received. Quitting stops the transfer; the phone keeps the take and "
         "can send it again. 3 videos are still being added to the project: a.mov, b.mov and c.mov. Quitting stops "
         "the import. An export is still running. Quitting stops it and removes the unfinished video. Quit anyway?"},
        {{Ending::openProject, false, sending, false, {}},
         true,
         "A take from Anna's iPhone is still being received. Opening another project stops the transfer; the phone "
         "keeps the take and can send it again. Open another project anyway?"},
        {{Ending::openDemoProject, true, connected, false, {}},
         true,
         "Anna's iPhone is still connected. Opening the demo project ends the connection. Save changes to Duet before "
         "opening the demo project?"},
        {{Ending::openDemoProject, false, adding, false, {}},
         true,
         "A take from Anna's iPhone has arrived but is not in the project yet. Opening the demo project leaves it with "
         "the project's files; it is added the next time this project is opened. Open the demo project anyway?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quit::question("Duet", c.situation), c.text);
        EXPECT_EQ(quit::mustAsk(c.situation), c.asks) << c.text;
    }
    EXPECT_EQ(quit::proceedTitle(Ending::quit), "Quit");
    EXPECT_EQ(quit::proceedTitle(Ending::openProject), "Open Project");
    EXPECT_EQ(quit::proceedTitle(Ending::openDemoProject), "Open Demo Project");
}

TEST(QuitQuestionPresentation, TheProjectIsNamedByItsFileOnceItHasOne) {
    EXPECT_EQ(quit::documentName("Duet", fs::path("/songs/Duet Final.dozazediz.json")), "Duet Final.dozazediz.json");
    EXPECT_EQ(quit::documentName("Untitled Dozazediz", std::nullopt), "Untitled Dozazediz");
    EXPECT_EQ(quit::documentName("  Duet ", std::nullopt), "Duet");
    EXPECT_EQ(quit::documentName(" \n", std::nullopt), "Untitled Dozazediz");
}

}  // namespace
