// The editor's window as a person uses it, over work that is not saved or not finished:
// opening another project or the demo, quitting while an export runs, and Delete on the
// guide. The real content and menus on the test store; questions answered by their buttons.

#include "Dozazediz/App/EditorShell.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>
#include <string>

#include "Dozazediz/Views/ContentView.h"
#include "Dozazediz/Views/ContentViewFixture.h"
#include "Dozazediz/Views/ProjectHeaderView.h"
#include "Dozazediz/Views/TransportKeyHandler.h"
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
};

// Each way of putting another project in place of the open one.
struct Route {
    const char* name;
    bool demo;
    std::function<void(EditorWorkKeptTest&)> take;
};

const Route kRoutes[] = {
    {"Ctrl+O", false, [](EditorWorkKeptTest& t) { t.press(Qt::Key_O, Qt::ControlModifier); }},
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
        kRoutes[3].take(*this);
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
