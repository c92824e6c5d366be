/*
 * Checks the confirmation text shown before the open project is closed by quitting, opening
 * another project or opening the demo project. Each case builds a quit::Situation from the ending,
 * whether changes are unsaved, the phone's activity, whether an export runs, the videos being
 * imported, the takes in the project and the last export's path, then compares question, mustAsk,
 * possibleQuestions and proceedTitle with exact strings. The later tests pair the situation when
 * the box first appeared with the situation now. The text can then report work that ended while it
 * waited, without changing what its buttons answer. documentName is checked last, for the name the
 * question uses.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Dozazediz/Presentation/QuitQuestionPresentation.h"

namespace fs = std::filesystem;
using namespace dz;
using namespace dz::presentation;
namespace quit = dz::presentation::QuitQuestionPresentation;

namespace {

// Without unsaved changes, mustAsk is true only when going on would lose work under way: a
// transfer, a take not yet in the project, an export or an import. A bare connection or nothing at
// all still yields a text, but mustAsk is false and the text closes with "Quit now?" instead of
// "Quit anyway?". With unsaved changes every row asks, and the last sentence is always the save
// question. A phone name of only spaces, like a missing one, falls back to "the phone".
TEST(QuitQuestionPresentation, TheQuestionNamesWhatTheAnswerCutsShortBeforeAskingToSave) {
    using quit::Ending;
    // The phone's name comes first, then whether a take is being received, then whether a take has
    // arrived but is not yet in the project; these three differ only in those two flags.
    const quit::PhoneActivity connected{"Anna's iPhone", false, false};
    const quit::PhoneActivity sending{"Anna's iPhone", true, false};
    const quit::PhoneActivity adding{"Anna's iPhone", false, true};
    // Situation is filled positionally: ending, unsaved, phone, exporting, importing, takes, last
    // export. The last two stay empty throughout this table.
    const struct {
        quit::Situation situation;
        bool asks;
        const char* text;
    } cases[] = {
        {{Ending::quit, true, {}, false, {}, {}, {}}, true, "Save changes to Duet before quitting?"},
        {{Ending::quit, true, connected, false, {}, {}, {}},
         true,
         "Anna's iPhone is still connected. Quitting ends the connection. Save changes to Duet before quitting?"},
        {{Ending::quit, true, {"  ", false, false}, false, {}, {}, {}},
         true,
         "The phone is still connected. Quitting ends the connection. Save changes to Duet before quitting?"},
        {{Ending::quit, true, sending, false, {}, {}, {}},
         true,
         "A take from Anna's iPhone is still being received. Quitting stops the transfer; the phone keeps the take and "
         "can send it again. Save changes to Duet before quitting?"},
        {{Ending::quit, true, {std::nullopt, true, false}, false, {}, {}, {}},
         true,
         "A take from the phone is still being received. Quitting stops the transfer; the phone keeps the take and "
         "can send it again. Save changes to Duet before quitting?"},
        // Nothing unsaved: asked only while something is under way, saying which.
        {{Ending::quit, false, {}, false, {}, {}, {}}, false, "Quit now?"},
        {{Ending::quit, false, connected, false, {}, {}, {}}, false, "Anna's iPhone is still connected. Quitting ends the connection. Quit now?"},
        {{Ending::quit, false, sending, false, {}, {}, {}},
         true,
         "A take from Anna's iPhone is still being received. Quitting stops the transfer; the phone keeps the take and "
         "can send it again. Quit anyway?"},
        {{Ending::quit, false, adding, false, {}, {}, {}},
         true,
         "A take from Anna's iPhone has arrived but is not in the project yet. Quitting leaves it with the project's "
         "files; it is added the next time this project is opened. Quit anyway?"},
        {{Ending::quit, false, {}, true, {}, {}, {}},
         true,
         "An export is still running. Quitting stops it and removes the unfinished video. Quit anyway?"},
        {{Ending::quit, true, sending, true, {}, {}, {}},
         true,
         "A take from Anna's iPhone is still being received. Quitting stops the transfer; the phone keeps the take and "
         "can send it again. An export is still running. Quitting stops it and removes the unfinished video. "
         "Save changes to Duet before quitting?"},
        // Another project in place of this one ends the export and the phone's link too.
        {{Ending::openProject, true, {}, true, {}, {}, {}},
         true,
         "An export is still running. Opening another project stops it and removes the unfinished video. Save "
         "changes to Duet before opening another project?"},
        {{Ending::openProject, false, {}, true, {}, {}, {}},
         true,
         "An export is still running. Opening another project stops it and removes the unfinished video. Open "
         "another project anyway?"},
        {{Ending::openDemoProject, false, {}, true, {}, {}, {}},
         true,
         "An export is still running. Opening the demo project stops it and removes the unfinished video. Open the "
         "demo project anyway?"},
        // Videos being added, named.
        {{Ending::quit, true, {}, false, {"big1.mov"}, {}, {}},
         true,
         "big1.mov is still being added to the project. Quitting stops the import. Save changes to Duet before "
         "quitting?"},
        {{Ending::quit, false, {}, false, {"big1.mov"}, {}, {}},
         true,
         "big1.mov is still being added to the project. Quitting stops the import. Quit anyway?"},
        {{Ending::openProject, false, {}, false, {"big1.mov", "big2.mov"}, {}, {}},
         true,
         "2 videos are still being added to the project: big1.mov and big2.mov. Opening another project stops the "
         "import. Open another project anyway?"},
        {{Ending::quit, false, sending, true, {"a.mov", "b.mov", "c.mov"}, {}, {}},
         true,
         "A take from Anna's iPhone is still being received. Quitting stops the transfer; the phone keeps the take and "
         "can send it again. 3 videos are still being added to the project: a.mov, b.mov and c.mov. Quitting stops "
         "the import. An export is still running. Quitting stops it and removes the unfinished video. Quit anyway?"},
        {{Ending::openProject, false, sending, false, {}, {}, {}},
         true,
         "A take from Anna's iPhone is still being received. Opening another project stops the transfer; the phone "
         "keeps the take and can send it again. Open another project anyway?"},
        {{Ending::openDemoProject, true, connected, false, {}, {}, {}},
         true,
         "Anna's iPhone is still connected. Opening the demo project ends the connection. Save changes to Duet before "
         "opening the demo project?"},
        {{Ending::openDemoProject, false, adding, false, {}, {}, {}},
         true,
         "A take from Anna's iPhone has arrived but is not in the project yet. Opening the demo project leaves it with "
         "the project's files; it is added the next time this project is opened. Open the demo project anyway?"},
    };
    // The text is streamed into the mustAsk failure so that a wrong flag shows which wording it
    // belongs to.
    for (const auto& c : cases) {
        EXPECT_EQ(quit::question("Duet", c.situation), c.text);
        EXPECT_EQ(quit::mustAsk(c.situation), c.asks) << c.text;
    }
    // proceedTitle is the label of the button that goes on, one per ending.
    EXPECT_EQ(quit::proceedTitle(Ending::quit), "Quit");
    EXPECT_EQ(quit::proceedTitle(Ending::openProject), "Open Project");
    EXPECT_EQ(quit::proceedTitle(Ending::openDemoProject), "Open Demo Project");
}

// While the question waits, its last sentence still asks what its buttons answer; work that
// ended meanwhile is told, and so is what going on would now lose.
TEST(QuitQuestionPresentation, WhileItWaitsTheQuestionTellsWhatEndedAndWhatGoingOnNowLoses) {
    using quit::Ending;
    const quit::PhoneActivity connected{"Anna's iPhone", false, false};
    const quit::PhoneActivity sending{"Anna's iPhone", true, false};
    const quit::PhoneActivity adding{"Anna's iPhone", false, true};
    // An export that stops while lastExport changes, from before to made or from none to made,
    // reads as finished. One that stops with the path unchanged reads as failed.
    const fs::path before = "/videos/Duet 1.mp4";
    const fs::path made = "/videos/Duet 2.mp4";
    // The lambda only shortens the rows: phone and vectors arrive by value and are moved into the
    // Situation.
    const auto situation = [](Ending ending, bool unsaved, quit::PhoneActivity phone, bool exporting,
                              std::vector<std::string> importing, std::vector<std::string> takes,
                              std::optional<fs::path> lastExport) {
        return quit::Situation{ending,         unsaved, std::move(phone), exporting, std::move(importing),
                               std::move(takes), std::move(lastExport)};
    };
    // An import name that leaves importing and now appears among takes reads as added. One that
    // leaves without joining takes could not be added, and one still in importing is still being
    // added, even if its take is already in. Names count one for one, so two imports of one name
    // and one new take mean one added and one failed. When nothing was unsaved on asking but is
    // now, the text adds that the changes would be lost and still ends with "anyway?".
    const struct {
        const char* name;
        quit::Situation asked;
        quit::Situation now;
        const char* text;
    } cases[] = {
        {"an export that finished, nothing unsaved",
         situation(Ending::quit, false, {}, true, {}, {"a.mov"}, before),
         situation(Ending::quit, false, {}, false, {}, {"a.mov"}, made),
         "The export has finished. Quit now?"},
        {"an export that failed, opening another project",
         situation(Ending::openProject, false, {}, true, {}, {"a.mov"}, before),
         situation(Ending::openProject, false, {}, false, {}, {"a.mov"}, before),
         "The export has failed. Open another project now?"},
        {"the first export, finished, over unsaved work",
         situation(Ending::quit, true, {}, true, {}, {"a.mov"}, std::nullopt),
         situation(Ending::quit, true, {}, false, {}, {"a.mov"}, made),
         "The export has finished. Save changes to Duet before quitting?"},
        // Asked whether to save: Save now saves the video that came in, Don't Save leaves it out.
        {"a video added, over unsaved work",
         situation(Ending::quit, true, {}, false, {"big3.mov"}, {"a.mov"}, std::nullopt),
         situation(Ending::quit, true, {}, false, {}, {"a.mov", "big3.mov"}, std::nullopt),
         "big3.mov has been added to the project. Save changes to Duet before quitting?"},
        // Asked only whether to stop the import: going on now loses the video that came in.
        {"a video added, nothing unsaved when asked",
         situation(Ending::quit, false, {}, false, {"big3.mov"}, {"a.mov"}, std::nullopt),
         situation(Ending::quit, true, {}, false, {}, {"a.mov", "big3.mov"}, std::nullopt),
         "big3.mov has been added to the project. Changes to Duet are not saved. Quitting loses them. Quit anyway?"},
        // A video is in the project before the import of it is over.
        {"a video in the project, its import still going on",
         situation(Ending::quit, false, {}, false, {"big3.mov"}, {"a.mov"}, std::nullopt),
         situation(Ending::quit, true, {}, false, {"big3.mov"}, {"a.mov", "big3.mov"}, std::nullopt),
         "big3.mov is still being added to the project. Quitting stops the import. Changes to Duet are not saved. "
         "Quitting loses them. Quit anyway?"},
        {"a video added, the demo project",
         situation(Ending::openDemoProject, false, {}, false, {"big3.mov"}, {}, std::nullopt),
         situation(Ending::openDemoProject, true, {}, false, {}, {"big3.mov"}, std::nullopt),
         "big3.mov has been added to the project. Changes to Duet are not saved. Opening the demo project loses "
         "them. Open the demo project anyway?"},
        {"a video that could not be added",
         situation(Ending::quit, false, {}, false, {"empty.mov"}, {"a.mov"}, std::nullopt),
         situation(Ending::quit, false, {}, false, {}, {"a.mov"}, std::nullopt),
         "empty.mov could not be added. Quit now?"},
        {"some added, some not, one still coming",
         situation(Ending::quit, false, {}, false, {"a.mov", "b.mov", "c.mov", "d.mov"}, {"x.mov"}, std::nullopt),
         situation(Ending::quit, true, {}, false, {"d.mov"}, {"x.mov", "b.mov", "c.mov", "d.mov"}, std::nullopt),
         "b.mov and c.mov have been added to the project. a.mov could not be added. d.mov is still being added to the "
         "project. Quitting stops the import. Changes to Duet are not saved. Quitting loses them. Quit anyway?"},
        // Its take was in the project when asked, its import not over yet.
        {"a video whose take was in already, its import over",
         situation(Ending::quit, true, {}, false, {"big4.mov"}, {"Long.mov", "big4.mov"}, std::nullopt),
         situation(Ending::quit, true, {}, false, {}, {"Long.mov", "big4.mov"}, std::nullopt),
         "big4.mov has been added to the project. Save changes to Duet before quitting?"},
        // Two videos of one name from two folders: one take for each added.
        {"two of one name, one added",
         situation(Ending::quit, false, {}, false, {"IMG_0001.MOV", "IMG_0001.MOV"}, {}, std::nullopt),
         situation(Ending::quit, true, {}, false, {}, {"IMG_0001.MOV"}, std::nullopt),
         "IMG_0001.MOV has been added to the project. IMG_0001.MOV could not be added. Changes to Duet are not saved. "
         "Quitting loses them. Quit anyway?"},
        {"two of three added, and the export still running",
         situation(Ending::quit, true, {}, true, {"a.mov", "b.mov", "c.mov"}, {}, std::nullopt),
         situation(Ending::quit, true, {}, true, {"c.mov"}, {"a.mov", "b.mov"}, std::nullopt),
         "a.mov and b.mov have been added to the project. c.mov is still being added to the project. Quitting stops "
         "the import. An export is still running. Quitting stops it and removes the unfinished video. Save changes "
         "to Duet before quitting?"},
        // A take waits for the answer before it joins the project.
        {"a take that arrived", situation(Ending::quit, false, sending, false, {}, {}, std::nullopt),
         situation(Ending::quit, false, adding, false, {}, {}, std::nullopt),
         "A take from Anna's iPhone has arrived but is not in the project yet. Quitting leaves it with the project's "
         "files; it is added the next time this project is opened. Quit anyway?"},
        {"a take that stopped arriving", situation(Ending::quit, false, sending, false, {}, {}, std::nullopt),
         situation(Ending::quit, false, connected, false, {}, {}, std::nullopt),
         "The take from Anna's iPhone is no longer being received; the phone keeps it and can send it again. Anna's "
         "iPhone is still connected. Quitting ends the connection. Quit now?"},
        {"a take that could not be added, the phone gone",
         situation(Ending::openProject, true, adding, false, {}, {}, std::nullopt),
         situation(Ending::openProject, true, {}, false, {}, {}, std::nullopt),
         "The take from Anna's iPhone could not be added to the project. Save changes to Duet before opening another "
         "project?"},
        {"a take started meanwhile", situation(Ending::quit, false, connected, true, {}, {}, std::nullopt),
         situation(Ending::quit, false, sending, true, {}, {}, std::nullopt),
         "A take from Anna's iPhone is still being received. Quitting stops the transfer; the phone keeps the take and "
         "can send it again. An export is still running. Quitting stops it and removes the unfinished video. Quit "
         "anyway?"},
    };
    // SCOPED_TRACE tags each failure with the row's name, since several rows share wordings.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quit::question("Duet", c.asked, c.now), c.text);
        // Giving the asked situation as both arguments must match the one-argument form, so the
        // first wording stays put until something differs.
        EXPECT_EQ(quit::question("Duet", c.asked, c.asked), quit::question("Duet", c.asked))
            << "as first asked until something changes";
        // The box is sized for the longest it may say: none says more than that.
        std::size_t room = 0;
        for (const std::string& wording : quit::possibleQuestions("Duet", c.asked)) {
            room = std::max(room, wording.size());
        }
        EXPECT_LE(std::string(c.text).size(), room);
    }
}

// The box is sized once for every wording it may come to: the words when asked, and those
// as the work named ends a piece at a time. With nothing under way it says only its question.
TEST(QuitQuestionPresentation, TheWordingsTheBoxIsSizedForFollowTheWorkItNames) {
    using quit::Ending;
    // wordings fixes the project name so each check passes only the asked situation.
    const auto wordings = [](const quit::Situation& asked) { return quit::possibleQuestions("Duet", asked); };
    // Unsaved changes with no work under way yield exactly one wording.
    EXPECT_EQ(wordings({Ending::quit, true, {}, false, {}, {"a.mov"}, std::nullopt}),
              std::vector<std::string>{"Save changes to Duet before quitting?"});

    const quit::Situation exporting{Ending::quit, false, {}, true, {}, {"a.mov"}, std::nullopt};
    // A running export yields exactly three wordings in this order: running, then finished, then
    // failed.
    EXPECT_EQ(wordings(exporting),
              (std::vector<std::string>{
                  "An export is still running. Quitting stops it and removes the unfinished video. Quit anyway?",
                  "The export has finished. Quit now?", "The export has failed. Quit now?"}));

    const quit::Situation importing{Ending::quit, false, {}, false, {"a.mov", "b.mov"}, {}, std::nullopt};
    // With two imports, the list starts with the question as asked; the loop below checks
    // membership only, not order.
    const std::vector<std::string> videos = wordings(importing);
    EXPECT_EQ(videos.front(), quit::question("Duet", importing));
    // Together these cover each way two videos can split among added, failed and still coming.
    // They also cover a video whose take joins the project while its import still runs, which
    // makes the changes unsaved.
    for (const char* text : {
             // A video is in the project before its import is over.
             "2 videos are still being added to the project: a.mov and b.mov. Quitting stops the import. Changes to "
             "Duet are not saved. Quitting loses them. Quit anyway?",
             "a.mov has been added to the project. b.mov is still being added to the project. Quitting stops the "
             "import. Changes to Duet are not saved. Quitting loses them. Quit anyway?",
             "a.mov could not be added. b.mov is still being added to the project. Quitting stops the import. Quit "
             "anyway?",
             "a.mov and b.mov have been added to the project. Changes to Duet are not saved. Quitting loses them. Quit "
             "anyway?",
             "b.mov has been added to the project. a.mov could not be added. Changes to Duet are not saved. Quitting "
             "loses them. Quit anyway?",
             "a.mov has been added to the project. b.mov could not be added. Changes to Duet are not saved. Quitting "
             "loses them. Quit anyway?",
             "a.mov and b.mov could not be added. Quit now?"}) {
        EXPECT_NE(std::find(videos.begin(), videos.end(), text), videos.end()) << text;
    }

    // A linked phone may start a take or end one while the question waits.
    const quit::Situation linked{Ending::quit, true, {"Anna's iPhone", false, false}, false, {}, {}, std::nullopt};
    // A linked phone with unsaved changes can move to sending a take or drop away. The list must
    // hold both the transfer wording and the plain save question.
    const std::vector<std::string> phone = wordings(linked);
    EXPECT_EQ(phone.front(), quit::question("Duet", linked));
    // said reports whether an exact text is anywhere in the phone list.
    const auto said = [&](const std::string& text) {
        return std::find(phone.begin(), phone.end(), text) != phone.end();
    };
    EXPECT_TRUE(said("A take from Anna's iPhone is still being received. Quitting stops the transfer; the phone keeps "
                     "the take and can send it again. Save changes to Duet before quitting?"));
    EXPECT_TRUE(said("Save changes to Duet before quitting?"));
}

// Once a path exists, the file name with its extension names the project. Otherwise the given name
// is trimmed, and a name that trims to nothing becomes the untitled default.
TEST(QuitQuestionPresentation, TheProjectIsNamedByItsFileOnceItHasOne) {
    EXPECT_EQ(quit::documentName("Duet", fs::path("/songs/Duet Final.dozazediz.json")), "Duet Final.dozazediz.json");
    EXPECT_EQ(quit::documentName("Untitled Dozazediz", std::nullopt), "Untitled Dozazediz");
    EXPECT_EQ(quit::documentName("  Duet ", std::nullopt), "Duet");
    EXPECT_EQ(quit::documentName(" \n", std::nullopt), "Untitled Dozazediz");
}

}  // namespace
