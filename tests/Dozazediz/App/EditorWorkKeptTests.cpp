// The editor's window as a person uses it, over work that is not saved or not finished:
// opening another project or the demo, quitting while an export runs, and Delete on the
// guide. The real content and menus on the test store; questions answered by their buttons.

#include "Dozazediz/App/EditorShell.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <functional>
#include <ostream>
#include <memory>
#include <string>

#include "Dozazediz/Views/ContentView.h"
#include "Dozazediz/Views/ContentViewFixture.h"
#include "Dozazediz/Views/ProjectHeaderView.h"
#include "Dozazediz/Views/TransportKeyHandler.h"
#include "Platform/Media/Asset.h"
#include "fixtures/QuestionAnswer.h"
#include "fixtures/StoreHarness.h"
#include "EditorWindowFixture.h"

namespace dz::app {
namespace {

namespace fs = std::filesystem;
using testing::projectWith;
using testing::takeAt;

struct EditorWorkKeptTest : testing::EditorWindowTest {
    QAction* menuBarItem(const char* title) const {
        for (QAction* action : window->menuBar()->findChild<QMenu*>("menu-project")->actions()) {
            if (action->text() == title) return action;
        }
        ADD_FAILURE() << "no item " << title;
        return nullptr;
    }
    // An untitled project with an edit: nothing of it is in a file the user can open.
    void unsavedWork() {
        models::StackProject project = projectWith({}, true, "Duet");
        project.masterBus.gainDB = -3;
        store.setProject(project);
        settle();
        ASSERT_TRUE(store.hasUnsavedChanges());
    }
    fs::path otherProject() const {
        const fs::path file = tmp / "Other.dozazediz.json";
        models::StackProject::Fields fields;
        fields.name = "Other";
        models::writeProjectDocument(models::StackProject(fields), file);
        return file;
    }
    // A small project saved to a file of the user's (nothing unsaved) that starts to export.
    void savedAndExporting() {
        models::StackProject project = projectWith({testing::solidTake(tmp.path(), "Guide", testing::kRed, 0.5)});
        project.canvas = {64, 112, 30};
        store.setProject(project);
        store.save(tmp / "Duet.dozazediz.json");
        settle();
        ASSERT_FALSE(store.hasUnsavedChanges());
        store.exportPanel();
        ASSERT_TRUE(store.exportProgress());
    }
    // What the exports folder holds, hidden unfinished files too.
    std::vector<std::string> exportsFolder() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(tmp / "Videos" / "Dozazediz Exports", error)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
};

// Each way of putting another project in place of the open one.
struct Route {
    const char* name;
    bool demo;
    std::function<void(EditorWorkKeptTest&)> take;
};

const Route kRoutes[] = {
    {"Ctrl+O", false, [](EditorWorkKeptTest& t) { t.press(Qt::Key_O, Qt::ControlModifier); }},
    {"Project > Open Project...", false,
     [](EditorWorkKeptTest& t) {
         t.menuBarItem("Open Project...")->trigger();
         t.settle();
     }},
    {"the header's Open Project", false,
     [](EditorWorkKeptTest& t) {
         t.content->header()->refreshProjectMenu();
         t.content->header()->projectMenu()->findChild<QAction*>("project-open")->trigger();
         t.settle();
     }},
    {"Project > Open Demo Project", true,
     [](EditorWorkKeptTest& t) {
         t.menuBarItem("Open Demo Project")->trigger();
         t.settle();
     }},
    {"the strip's Try demo", true,
     [](EditorWorkKeptTest& t) {
         QTest::mouseClick(t.window->findChild<QPushButton*>("guided-try-demo"), Qt::LeftButton);
         t.settle();
     }},
};

TEST_F(EditorWorkKeptTest, ReplacingTheProjectAsksAboutUnsavedWorkAndCancelKeepsEverything) {
    harness.panels.openAnswer = {otherProject()};
    for (const Route& route : kRoutes) {
        SCOPED_TRACE(route.name);
        unsavedWork();
        const models::StackProject before = store.project();
        for (const char* cancel : {"quit-cancel", ""}) {
            const testing::QuestionAnswer answer(cancel);
            route.take(*this);
            EXPECT_EQ(answer.asked(), route.demo ? "Save changes to Duet before opening the demo project?"
                                                 : "Save changes to Duet before opening another project?");
        }
        EXPECT_TRUE(harness.panels.openRequests.empty());
        loop.advance(std::chrono::seconds(1));
        EXPECT_EQ(store.project(), before) << "Cancel keeps everything";
        EXPECT_TRUE(store.hasUnsavedChanges());
        EXPECT_FALSE(store.areWritesHeld());
    }
}

TEST_F(EditorWorkKeptTest, ReplacingTheProjectWhileAnExportRunsAsksNamingItAndCancelLetsItFinish) {
    harness.panels.openAnswer = {otherProject()};
    for (const Route& route : kRoutes) {
        SCOPED_TRACE(route.name);
        savedAndExporting();
        if (route.name == std::string("the strip's Try demo")) {
            // Offered only to a project without takes, which has nothing to export.
            const auto* tryDemo = window->findChild<QPushButton*>("guided-try-demo");
            EXPECT_TRUE(!tryDemo || !tryDemo->isVisible());
            ASSERT_TRUE(loop.runUntil([&] { return store.lastExportURL().has_value(); }));
            continue;
        }
        {
            const testing::QuestionAnswer answer("quit-cancel");
            route.take(*this);
            EXPECT_EQ(answer.asked(),
                      route.demo ? "An export is still running. Opening the demo project stops it and removes the "
                                   "unfinished video. Open the demo project anyway?"
                                 : "An export is still running. Opening another project stops it and removes the "
                                   "unfinished video. Open another project anyway?");
        }
        EXPECT_TRUE(harness.panels.openRequests.empty());
        ASSERT_TRUE(loop.runUntil([&] { return store.lastExportURL().has_value(); })) << "the export went on";
        EXPECT_EQ(store.currentProjectURL(), tmp / "Duet.dozazediz.json") << store.statusMessage();
        EXPECT_FALSE(store.areWritesHeld());
    }
}

// Where the export is when the user answers that the other project is to open.
enum class ExportAt {
    // Still at work, as an export of real takes is: going on stops it, nothing is left.
    work,
    // Done on its worker while the question waited, its end not yet back on the loop.
    finishedUntold,
    // Done and told while the question waited.
    finishedAndTold,
};

TEST_F(EditorWorkKeptTest, GoingOnEndsTheExportAndTheProjectOpenedHasNothingOfIt) {
    harness.panels.openAnswer = {otherProject()};
    for (const ExportAt at : {ExportAt::work, ExportAt::finishedUntold, ExportAt::finishedAndTold}) {
        for (const Route& route : kRoutes) {
            if (route.name == std::string("the strip's Try demo")) continue;
            SCOPED_TRACE(std::string(route.name) + ", export " +
                         (at == ExportAt::work ? "at work" : at == ExportAt::finishedUntold ? "done, untold" : "told"));
            const int exportsBefore = harness.exports->finished();
            if (at == ExportAt::work) harness.exports->hold();
            savedAndExporting();
            const fs::path video = store.exportProgress()->outputURL;
            if (at == ExportAt::work) {
                ASSERT_TRUE(harness.exports->waitUntilHeld(exportsBefore + 1));
            }
            const auto exportsCounted = desktop.settings->integer(stores::ReviewPrompt::countKey);
            {
                const testing::QuestionAnswer answer("quit-proceed", [&](QMessageBox&) {
                    if (at == ExportAt::work) {
                        EXPECT_EQ(harness.exports->finished(), exportsBefore) << "still at work when answered";
                        return;
                    }
                    ASSERT_TRUE(harness.exports->waitUntilFinished(exportsBefore + 1));
                    if (at == ExportAt::finishedAndTold) {
                        ASSERT_TRUE(loop.runUntil([&] { return !store.exportProgress(); }));
                    }
                });
                route.take(*this);
                EXPECT_TRUE(answer.asked());
            }
            harness.exports->release();
            if (route.demo) {
                ASSERT_TRUE(loop.runUntil([&] { return store.project().isSyntheticDemo; }));
            }
            ASSERT_TRUE(harness.exports->waitUntilFinished(exportsBefore + 1)) << "the engine's work is over";
            settle();
            EXPECT_EQ(store.project().name, route.demo ? "Dozazediz Demo Quartet" : "Other");
            EXPECT_FALSE(store.exportProgress());
            EXPECT_FALSE(store.lastExportURL()) << "no \"Video ready\" for another project's video";
            EXPECT_EQ(store.statusMessage().rfind("Exported ", 0), std::string::npos) << store.statusMessage();
            EXPECT_FALSE(store.statusFailure()) << store.statusFailure()->message;
            // A whole video or none, never an unfinished one.
            if (at == ExportAt::work) {
                EXPECT_TRUE(exportsFolder().empty()) << ::testing::PrintToString(exportsFolder());
                EXPECT_FALSE(fs::exists(video));
            } else {
                EXPECT_EQ(exportsFolder(), std::vector<std::string>{video.filename().string()});
                const media::AssetInfo whole = media::probeAsset(video);
                EXPECT_FALSE(whole.videoTracks.empty());
                EXPECT_GT(whole.duration.seconds(), 0.4);
                fs::remove(video);
            }
            // The demo is written before it opens, and an export done by then ends in its own
            // project first, as one told while the question waited does.
            if (at == ExportAt::work || (at == ExportAt::finishedUntold && !route.demo)) {
                EXPECT_EQ(desktop.settings->integer(stores::ReviewPrompt::countKey), exportsCounted);
            }
            EXPECT_FALSE(store.areWritesHeld());
        }
    }
}

// How a question looks where the pointer and the keys find it: its place and size, its
// buttons from left to right, the one Enter presses; and whether its words fit its box.
struct QuestionLook {
    QRect geometry;
    std::vector<std::string> buttons;
    std::string enter;
    bool wordsFit = false;
    friend bool operator==(const QuestionLook&, const QuestionLook&) = default;
    friend std::ostream& operator<<(std::ostream& out, const QuestionLook& look) {
        const QRect& g = look.geometry;
        out << g.width() << "x" << g.height() << "+" << g.x() << "+" << g.y() << " [";
        for (const auto& button : look.buttons) out << button << " ";
        return out << "] enter " << look.enter << (look.wordsFit ? "" : ", words cut");
    }
};

QuestionLook lookOf(QMessageBox& box) {
    QuestionLook look;
    look.geometry = box.geometry();
    std::vector<QAbstractButton*> shown;
    for (QAbstractButton* button : box.findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(&box) && button->objectName().startsWith("quit-")) shown.push_back(button);
    }
    std::sort(shown.begin(), shown.end(), [&](QAbstractButton* a, QAbstractButton* b) {
        return a->mapTo(&box, QPoint()).x() < b->mapTo(&box, QPoint()).x();
    });
    for (QAbstractButton* button : shown) look.buttons.push_back(button->objectName().toStdString());
    if (box.defaultButton()) look.enter = box.defaultButton()->objectName().toStdString();
    const auto* label = box.findChild<QLabel*>("qt_msgbox_label");
    look.wordsFit = label && label->isVisible() &&
                    (label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                       : label->sizeHint().width() <= label->width());
    return look;
}

// What runs when the question is asked: an export; a video being added, not yet in the
// project or already in it (its take joins the project before its import is over).
enum class Work { exporting, importing, importingTakeIn };

struct Waiting {
    const char* name;
    Work work;
    Qt::Key key;
    // Asked over unsaved work (Save, Don't Save, Cancel), else over work under way only.
    bool unsaved;
    const char* answer;
    // Once the work has ended; "%1" is the video being added.
    const char* words;
    bool ends;
    bool opens;
    // The video added while the question waited is in the project's file afterwards.
    bool videoSaved;
};

void PrintTo(const Waiting& waiting, std::ostream* out) { *out << waiting.name; }

struct QuestionWaitsTest : EditorWorkKeptTest, ::testing::WithParamInterface<Waiting> {};

// A question waits for its answer while the work it named ends: its words say what ended and
// what going on would now lose, its place, size and buttons stay, and only the answer acts.
TEST_P(QuestionWaitsTest, ItKeepsItsPlaceAndButtonsWhileTheWorkItNamedEndsAndOnlyTheAnswerActs) {
    const Waiting& c = GetParam();
    harness.panels.openAnswer = {otherProject()};
    const fs::path file = tmp / "Duet.dozazediz.json";
    std::string video;
    models::StackProject project = projectWith({testing::solidTake(tmp.path(), "Guide", testing::kRed, 0.5)});
    project.canvas = {64, 112, 30};
    store.setProject(project);
    store.save(file);
    // An edit of the user's, unless a take that joined the project is what is unsaved.
    const bool edited = c.unsaved && c.work != Work::importingTakeIn;
    if (edited) {
        project.masterBus.gainDB = -3;
        store.setProject(project);
    }
    settle();
    ASSERT_EQ(store.hasUnsavedChanges(), edited);
    // Asked while the work is under way.
    if (c.work == Work::exporting) {
        store.exportPanel();
        ASSERT_TRUE(store.exportProgress());
    } else {
        video = testing::solidTake(tmp.path(), "Big", testing::kRed, 0.5).filePath;
        shell->openFiles({video});
        ASSERT_EQ(store.importingVideoNames().size(), 1u);
    }
    if (c.work == Work::importingTakeIn) {
        ASSERT_TRUE(loop.runUntil([&] { return store.project().clips().size() == 2; }));
        ASSERT_EQ(store.importingVideoNames().size(), 1u) << "its import not over yet";
    }
    ASSERT_EQ(store.hasUnsavedChanges(), c.unsaved);

    QuestionLook asked, later;
    bool stayed = true;
    const testing::QuestionAnswer answer(c.answer, [&](QMessageBox& box) {
        asked = lookOf(box);
        // Step by step while the work goes on, and as it ends.
        ASSERT_TRUE(loop.runUntil([&] {
            QApplication::processEvents();
            if (stayed && !(box.isVisible() && lookOf(box) == asked)) {
                stayed = false;
                later = lookOf(box);
            }
            return c.work == Work::exporting ? !store.exportProgress() : store.importingVideoNames().empty();
        }));
        // Some time after the work ended, as a person takes to answer.
        for (int turn = 0; turn < 20 && stayed; ++turn) {
            loop.advance(std::chrono::milliseconds(250));
            QApplication::processEvents();
            later = lookOf(box);
            stayed = box.isVisible() && later == asked;
        }
    });
    press(c.key, Qt::ControlModifier);
    ASSERT_TRUE(answer.asked());
    EXPECT_TRUE(stayed) << "asked " << asked << "; later " << later;
    EXPECT_TRUE(asked.wordsFit) << asked;
    const std::vector<std::string> buttons =
        c.unsaved ? std::vector<std::string>{"quit-save", "quit-dont-save", "quit-cancel"}
                  : std::vector<std::string>{"quit-proceed", "quit-cancel"};
    EXPECT_EQ(asked.buttons, buttons) << "Qt's order for these roles, on this platform";
    EXPECT_EQ(asked.enter, c.unsaved ? "quit-save" : "quit-cancel");
    EXPECT_EQ(answer.asked()->toStdString(), QString(c.words).arg(fs::path(video).filename().c_str()).toStdString());

    settle();
    EXPECT_EQ(ended, c.ends ? 1 : 0);
    EXPECT_EQ(window->isVisible(), !c.ends);
    EXPECT_EQ(harness.panels.openRequests.size(), c.opens ? 1u : 0u);
    EXPECT_EQ(store.project().name, c.opens ? "Other" : "Duet");
    if (c.work == Work::exporting) {
        EXPECT_TRUE(store.lastExportURL() || c.opens) << "the export was let finish";
    } else {
        const models::StackProject saved = models::readProjectDocument(file);
        const bool named = std::any_of(saved.clips().begin(), saved.clips().end(),
                                       [&](const models::StackClip& clip) { return clip.filePath == video; });
        EXPECT_EQ(named, c.videoSaved);
        EXPECT_EQ(saved.masterBus.gainDB == -3, edited && c.answer == std::string("quit-save"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    EditorWorkKeptTest, QuestionWaitsTest,
    ::testing::Values(
        Waiting{"ExportEndsThenQuit", Work::exporting, Qt::Key_Q, false, "quit-proceed",
                "The export has finished. Quit now?", true, false, false},
        Waiting{"ExportEndsThenCancel", Work::exporting, Qt::Key_Q, false, "quit-cancel",
                "The export has finished. Quit now?", false, false, false},
        Waiting{"ExportEndsThenOpenProject", Work::exporting, Qt::Key_O, false, "quit-proceed",
                "The export has finished. Open another project now?", false, true, false},
        Waiting{"ExportEndsThenCancelTheOpening", Work::exporting, Qt::Key_O, false, "quit-cancel",
                "The export has finished. Open another project now?", false, false, false},
        Waiting{"ExportEndsOverUnsavedWorkThenSave", Work::exporting, Qt::Key_Q, true, "quit-save",
                "The export has finished. Save changes to Duet.dozazediz.json before quitting?", true, false, false},
        // Asked whether to save: Save saves the video that came meanwhile, Don't Save does not.
        Waiting{"VideoAddedThenSave", Work::importing, Qt::Key_Q, true, "quit-save",
                "%1 has been added to the project. Save changes to Duet.dozazediz.json before quitting?", true, false,
                true},
        Waiting{"VideoAddedThenDontSave", Work::importing, Qt::Key_Q, true, "quit-dont-save",
                "%1 has been added to the project. Save changes to Duet.dozazediz.json before quitting?", true, false,
                false},
        // Asked only whether to stop the import: the words now say what going on loses.
        Waiting{"VideoInWhenAskedThenSave", Work::importingTakeIn, Qt::Key_Q, true, "quit-save",
                "%1 has been added to the project. Save changes to Duet.dozazediz.json before quitting?", true, false,
                true},
        Waiting{"VideoInWhenAskedThenDontSave", Work::importingTakeIn, Qt::Key_Q, true, "quit-dont-save",
                "%1 has been added to the project. Save changes to Duet.dozazediz.json before quitting?", true, false,
                false},
        Waiting{"VideoAddedThenQuit", Work::importing, Qt::Key_Q, false, "quit-proceed",
                "%1 has been added to the project. Changes to Duet.dozazediz.json are not saved. Quitting loses them. "
                "Quit anyway?",
                true, false, false},
        Waiting{"VideoAddedThenCancel", Work::importing, Qt::Key_Q, false, "quit-cancel",
                "%1 has been added to the project. Changes to Duet.dozazediz.json are not saved. Quitting loses them. "
                "Quit anyway?",
                false, false, true},
        Waiting{"VideoAddedThenOpenProject", Work::importing, Qt::Key_O, false, "quit-proceed",
                "%1 has been added to the project. Changes to Duet.dozazediz.json are not saved. Opening another "
                "project loses them. Open another project anyway?",
                false, true, false}),
    [](const ::testing::TestParamInfo<Waiting>& info) { return std::string(info.param.name); });

TEST_F(EditorWorkKeptTest, ReplacingTheProjectOrQuittingWhileVideosAreBeingAddedNamesThem) {
    // Nothing unsaved, no takes: every way in is offered, the strip's Try demo too.
    const models::StackProject empty = store.project();
    harness.panels.openAnswer = {otherProject()};
    int made = 0;
    const auto importing = [&] {
        const models::StackClip take =
            testing::solidTake(tmp.path(), "Take " + std::to_string(++made), testing::kRed, 0.5);
        shell->openFiles({take.filePath});
        return fs::path(take.filePath).filename().string();
    };
    for (const Route& route : kRoutes) {
        SCOPED_TRACE(route.name);
        const std::string name = importing();
        ASSERT_EQ(store.importingVideoNames(), std::vector<std::string>{name});
        {
            const testing::QuestionAnswer answer("quit-cancel");
            route.take(*this);
            EXPECT_EQ(answer.asked(), QString::fromStdString(
                                          name + " is still being added to the project. " +
                                          (route.demo ? "Opening the demo project" : "Opening another project") +
                                          " stops the import. " +
                                          (route.demo ? "Open the demo project anyway?" : "Open another project anyway?")));
        }
        EXPECT_TRUE(harness.panels.openRequests.empty());
        ASSERT_TRUE(loop.runUntil([&] { return store.importingVideoNames().empty(); }));
        EXPECT_EQ(store.project().clips().size(), 1u) << "Cancel let it in";
        store.setProject(empty);
        settle();
    }
    const std::string name = importing();
    ASSERT_EQ(store.importingVideoNames(), std::vector<std::string>{name});
    const testing::QuestionAnswer answer("quit-cancel");
    press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(answer.asked(),
              QString::fromStdString(name + " is still being added to the project. Quitting stops the import. Quit anyway?"));
    EXPECT_EQ(ended, 0);
}

TEST_F(EditorWorkKeptTest, DontSaveOrSaveThenOpensTheOtherProject) {
    harness.panels.openAnswer = {otherProject()};
    unsavedWork();
    {
        const testing::QuestionAnswer answer("quit-dont-save");
        press(Qt::Key_O, Qt::ControlModifier);
        EXPECT_TRUE(answer.asked());
    }
    EXPECT_EQ(store.project().name, "Other");
    EXPECT_FALSE(fs::exists(tmp / "Untitled Dozazediz.dozazediz.json"));
    EXPECT_FALSE(store.hasUnsavedChanges());

    // Saving first writes the work to its file, then the project chosen opens (here the
    // same file again).
    models::StackProject work = store.project();
    work.masterBus.gainDB = -6;
    store.setProject(work);
    settle();
    {
        const testing::QuestionAnswer answer("quit-save");
        kRoutes[1].take(*this);
        EXPECT_EQ(answer.asked(), "Save changes to Other.dozazediz.json before opening another project?");
    }
    EXPECT_EQ(models::readProjectDocument(harness.panels.openAnswer.front()), work);
    EXPECT_EQ(store.project(), work);
    EXPECT_FALSE(store.hasUnsavedChanges());

    // Nothing unsaved, nothing under way: no question.
    const testing::QuestionAnswer none("quit-cancel");
    press(Qt::Key_O, Qt::ControlModifier);
    EXPECT_FALSE(none.asked());
    EXPECT_EQ(harness.panels.openRequests.size(), 3u);
}

TEST_F(EditorWorkKeptTest, DontSaveOpensTheDemoInPlaceOfTheWork) {
    unsavedWork();
    {
        const testing::QuestionAnswer answer("quit-dont-save");
        kRoutes[4].take(*this);
        EXPECT_TRUE(answer.asked());
    }
    ASSERT_TRUE(loop.runUntil([&] { return store.project().isSyntheticDemo; }));
    settle();
    EXPECT_FALSE(store.areWritesHeld());
    EXPECT_FALSE(store.hasUnsavedChanges());
}

TEST_F(EditorWorkKeptTest, QuittingWhileAnExportRunsAsksEvenWithNothingUnsaved) {
    store.setProject(projectWith({testing::solidTake(tmp.path(), "Guide", testing::kRed, 0.5)}));
    harness.panels.saveAnswer = tmp / "Duet.dozazediz.json";
    ASSERT_TRUE(store.saveProject());
    store.exportPanel();
    ASSERT_TRUE(store.exportProgress());
    {
        const testing::QuestionAnswer answer("quit-cancel");
        press(Qt::Key_Q, Qt::ControlModifier);
        EXPECT_EQ(answer.asked(), "An export is still running. Quitting stops it and removes the unfinished video. "
                                  "Quit anyway?");
    }
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(loop.runUntil([&] { return !store.exportProgress(); }));
    ASSERT_TRUE(store.lastExportURL()) << store.statusMessage();

    // Finished: nothing left to lose, so Ctrl+Q ends at once.
    const testing::QuestionAnswer none("quit-cancel");
    press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(none.asked());
    EXPECT_EQ(ended, 1);
}

TEST_F(EditorWorkKeptTest, DeleteNeverTakesTheGuideWithoutAsking) {
    store.setProject(projectWith({takeAt("Guide", 8), takeAt("Bass", 8), takeAt("Keys", 8)}));
    const auto& clips = store.project().clips();
    const crypto::Uuid guide = clips[0].id, bass = clips[1].id, keys = clips[2].id;
    store.setSelectedClipID(bass);
    settle();
    content->keyHandler()->setFocus();

    // The first Delete takes Bass and moves on to Keys, never to the guide.
    press(Qt::Key_Delete);
    ASSERT_EQ(store.project().clips().size(), 2u);
    EXPECT_EQ(store.selectedClipID(), keys);
    press(Qt::Key_Delete);
    ASSERT_EQ(store.project().clips().size(), 1u);
    EXPECT_EQ(store.selectedClipID(), std::nullopt);
    press(Qt::Key_Delete);
    EXPECT_EQ(store.project().clips().size(), 1u) << "nothing selected: nothing removed";

    // The guide selected by hand: asked, naming it and the take that would become the guide.
    store.setProject(projectWith({takeAt("Guide", 8), takeAt("Bass", 8)}));
    store.setSelectedClipID(store.project().clips()[0].id);
    settle();
    for (const char* cancel : {"remove-guide-cancel", ""}) {
        const testing::QuestionAnswer answer(cancel);
        press(Qt::Key_Delete);
        EXPECT_EQ(answer.asked(), "Remove the guide Guide? Bass becomes the guide.");
    }
    ASSERT_EQ(store.project().clips().size(), 2u) << "Cancel keeps the guide";
    EXPECT_EQ(store.project().referenceClipID(), store.project().clips()[0].id);
    {
        const testing::QuestionAnswer answer("remove-guide-confirm");
        press(Qt::Key_Delete);
        EXPECT_TRUE(answer.asked());
    }
    ASSERT_EQ(store.project().clips().size(), 1u);
    EXPECT_EQ(store.project().clips()[0].name, "Bass");
    EXPECT_EQ(store.selectedClipID(), std::nullopt) << "the new guide is not selected for the next Delete";
    (void)guide;
}

TEST_F(EditorWorkKeptTest, VideosHandedOverWhileTheQuestionWaitsComeInOnlyWhenTheEditorStays) {
    unsavedWork();
    const models::StackClip handed = testing::solidTake(tmp.path(), "Handed", testing::kRed, 0.5);
    std::size_t clipsWhileAsked = 99;
    {
        const testing::QuestionAnswer answer("quit-cancel", [&](QMessageBox&) {
            // As a second start's hand-over arrives: the window comes forward, the files are opened.
            shell->reopen();
            shell->openFiles({handed.filePath});
            settle();
            loop.advance(std::chrono::seconds(2));
            clipsWhileAsked = store.project().clips().size();
        });
        press(Qt::Key_Q, Qt::ControlModifier);
        EXPECT_TRUE(answer.asked());
    }
    EXPECT_EQ(clipsWhileAsked, 0u) << "nothing came in while the question waited";
    EXPECT_EQ(ended, 0);
    ASSERT_TRUE(loop.runUntil([&] { return store.project().clips().size() == 1; })) << store.statusMessage();
    EXPECT_EQ(store.project().clips()[0].filePath, handed.filePath);
}

}  // namespace
}  // namespace dz::app
