/*
 * Tests the editor shell on the test store: the window it makes, reopens and closes, the files it
 * is asked to open before and after launching, the files a second editor hands over through a
 * socket, the status failures that name broken files, the question asked when the editor is quit
 * or its window closed, and the application menus. `EditorShellTest` builds a shell around a root
 * view. It records every status message through a store observer and counts the shell's `ended`
 * signals. Hand-over tests run the second editor on its own thread while this thread pumps Qt's
 * events and the store's loop. `EndingTest` runs one table of quit cases, and `MenuTest` builds
 * the menus on a bar of its own with recording services.
 */
#include "Dozazediz/App/ApplicationMenus.h"
#include "Dozazediz/App/EditorShell.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Dozazediz/App/InstanceHandOver.h"
#include "Dozazediz/App/Launch.h"
#include "Dozazediz/Presentation/AppCommandPresentation.h"
#include "Dozazediz/Stores/StoreMovies.h"
#include "Dozazediz/Views/QuitQuestion.h"
#include "fixtures/QuestionAnswer.h"
#include "fixtures/StoreHarness.h"

namespace dz::app {
namespace {

namespace fs = std::filesystem;
using stores::ProjectStore;

// The pasteboard and the desktop's address handler, recorded.
struct RecordingServices {
    // Keeps whatever was last written, so `plainText` returns it. `replaceContents` always reports
    // success.
    struct Board final : presentation::Pasteboard {
        std::optional<std::string> text;
        std::optional<std::string> plainText() const override { return text; }
        bool replaceContents(const std::string& t) override {
            text = t;
            return true;
        }
    } board;
    // Records each URL in the order it was opened, so a test can compare the whole sequence.
    struct Links final : presentation::LinkOpener {
        std::vector<std::string> opened;
        void open(const std::string& url) override { opened.push_back(url); }
    } links;
    // Declared after `links`, so the reference binds to an already constructed member, because
    // members are initialised in declaration order.
    std::vector<std::string>& opened = links.opened;
    // Built from `board` and `links`, which are declared above it and are therefore constructed
    // first.
    MenuServices services{board, links};
};

// A window's content with a text field, so that keys typed into a field can be told from
// the window's shortcuts.
QWidget* contentWithField(ProjectStore&, QWidget* window) {
    // Parented to the window, so Qt deletes the content and the field along with it. The object
    // name lets a test find the field.
    auto* content = new QWidget(window);
    auto* field = new QLineEdit(content);
    field->setObjectName("test-field");
    (new QVBoxLayout(content))->addWidget(field);
    return content;
}

// The window's content as the editor's asks before the editor ends, and nothing else.
class AskingContent final : public QWidget, public views::EditorEndGuard {
public:
    // Holds only a reference to the store, so the store must outlive this widget. The fixture's
    // store outlives the shell that owns the window.
    AskingContent(ProjectStore& store, QWidget* window) : QWidget(window), store_(store) {}
    // Asks the quit question about `store_`. Its answer decides whether the editor may end.
    bool mayEndEditor() override {
        return views::confirmEnding(this, store_, presentation::QuitQuestionPresentation::Ending::quit, {});
    }
    // Does nothing, because these tests only end the editor and never replace its project.
    void replaceProject(presentation::QuitQuestionPresentation::Ending) override {}

private:
    ProjectStore& store_;
};

struct EditorShellTest : testing::StoreTest {
    // Every status message in the order it was set, repeats included.
    std::vector<std::string> statuses;
    std::unique_ptr<EditorShell> shell;
    int ended = 0;

    // Defaults to the plain content with a field. `EndingTest` passes a root view that asks before
    // ending.
    explicit EditorShellTest(EditorShell::RootView rootView = contentWithField) {
        // Registered before the shell is made, so status messages set while the shell is
        // constructed are recorded too.
        store.addObserver([this](ProjectStore::Property p) {
            if (p == ProjectStore::Property::statusMessage) statuses.push_back(store.statusMessage());
        });
        shell = std::make_unique<EditorShell>(store, std::move(rootView));
        // Counts each `ended` emission, so a test can tell "ended once" from "ended twice".
        QObject::connect(shell.get(), &EditorShell::ended, [this] { ++ended; });
    }
    void TearDown() override {
        // The shell and its window go before the store fixture is torn down.
        shell.reset();
        StoreTest::TearDown();
    }
    // Runs the imports to their ends.
    void settle() { loop.advance(std::chrono::seconds(1)); }
    // `rfind(..., 0) == 0` is a prefix test. "Importing 3 videos…" counts; "Preview stopped." does
    // not.
    std::vector<std::string> importsStarted() const {
        std::vector<std::string> started;
        for (const auto& s : statuses) {
            if (s.rfind("Importing ", 0) == 0) started.push_back(s);
        }
        return started;
    }
    // A second editor hands `paths` over through the socket; true once an import began here.
    bool handOver(const fs::path& socket, const std::vector<fs::path>& paths) {
        // Only imports that begin after this point count, so an earlier import cannot satisfy the
        // wait.
        const std::size_t before = importsStarted().size();
        bool delivered = false;
        // The second editor needs its own thread, because this thread must keep processing events
        // to accept the connection. `delivered` is read only after `join`.
        std::thread second([&] { delivered = handOverToRunningEditor(socket, paths); });
        QElapsedTimer timer;
        timer.start();
        // Pumps Qt in 5 ms slices and the store's loop until a new import status appears, giving
        // up after 10 seconds.
        while (importsStarted().size() == before && timer.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            loop.runUntilIdle();
        }
        second.join();
        // Both are needed: the second editor reported delivery, and the running one started an
        // import.
        return delivered && importsStarted().size() > before;
    }
};

TEST_F(EditorShellTest, TheWindowIsMadeOnceAndComesBackFromTheDock) {
    shell->finishLaunching({});
    QMainWindow* window = shell->window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Dozazediz");
    // Launches at 1180×812 with a 1180×760 minimum. The 900×500 request below is clamped to that
    // minimum.
    EXPECT_EQ(window->size(), QSize(1180, 812));
    EXPECT_EQ(window->minimumSize(), QSize(1180, 760));
    window->resize(900, 500);
    EXPECT_EQ(window->size(), QSize(1180, 760)) << "never smaller than its minimum";

    window->resize(1300, 900);
    window->showMinimized();
    // After being minimised at 1300×900, reopening must bring back that same window, restored, at
    // that size, without importing or ending.
    shell->reopen();
    EXPECT_EQ(shell->window(), window) << "the same window again";
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(window->size(), QSize(1300, 900)) << "at its last size";
    EXPECT_EQ(importsStarted().size(), 0u);
    EXPECT_EQ(ended, 0);

    // Nothing of the editor stays behind a closed window.
    window->close();
    EXPECT_FALSE(window->isVisible());
    // Closing the window ends the editor exactly once.
    EXPECT_EQ(ended, 1);
}

TEST_F(EditorShellTest, VideosAskedForWhileStartingComeInOneImportAheadOfTheArguments) {
    const fs::path here = fs::current_path();
    // Requests made before launching are held. Three names pass as videos: early.mov, relative.MP4
    // (its extension is matched regardless of case) and the argument. notes.txt does not, so one
    // import of 3 follows launching.
    shell->openFiles({"/takes/early.mov", "/takes/notes.txt"});
    shell->openFiles({"relative.MP4"});
    // `finishLaunching` is what creates the window.
    EXPECT_EQ(shell->window(), nullptr) << "nothing shown before launching finished";
    shell->finishLaunching({"/takes/argument.mov"});
    settle();
    EXPECT_EQ(importsStarted(), std::vector<std::string>{"Importing 3 videos\u2026"});

    // Once running, each request is an import of its own; other files are told, not imported.
    shell->openFiles({"/takes/later.mov"});
    // Not a video: the store gets the explanation below and no import starts.
    shell->openFiles({"/takes/notes.txt"});
    settle();
    // Only later.mov adds an import, of 1 video.
    EXPECT_EQ(importsStarted(),
              (std::vector<std::string>{"Importing 3 videos\u2026", "Importing 1 video\u2026"}));
    EXPECT_NE(std::find(statuses.begin(), statuses.end(),
                        "notes.txt is not a video and was not added. Dozazediz adds .mov, .mp4, .m4v, .hevc and .qt "
                        "files."),
              statuses.end());
}

TEST_F(EditorShellTest, ASecondEditorsVideosBringTheWindowBackAndAreImported) {
    shell->finishLaunching({});
    shell->window()->showMinimized();
    // Kept inside the test's temporary folder, so each run has a socket of its own.
    const fs::path socket = tmp.path() / "studio-instance.socket";
    ASSERT_TRUE(shell->listenForHandOver(socket));

    // Two videos handed over while minimised: one import of 2, and the window restored.
    EXPECT_TRUE(handOver(socket, {"/takes/handed.mov", "/takes/b.mov"}));
    EXPECT_TRUE(shell->window()->isVisible());
    EXPECT_FALSE(shell->window()->isMinimized());
    EXPECT_EQ(importsStarted(), std::vector<std::string>{"Importing 2 videos\u2026"});
}

TEST_F(EditorShellTest, FilesASecondEditorHandsOverThatAreNoVideosAreToldInTheStatusBar) {
    shell->finishLaunching({});
    const fs::path socket = tmp.path() / "studio-instance.socket";
    ASSERT_TRUE(shell->listenForHandOver(socket));
    bool delivered = false;
    // No import is expected here, so instead of `handOver` the loop below waits for a status
    // failure.
    std::thread second([&] { delivered = handOverToRunningEditor(socket, {"/takes/x.avi", "/takes/notes.txt"}); });
    QElapsedTimer timer;
    timer.start();
    while (!store.statusFailure() && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        loop.runUntilIdle();
    }
    second.join();
    EXPECT_TRUE(delivered);
    ASSERT_TRUE(store.statusFailure()) << "nothing told";
    // The message names both files. The details give one line per file, joined by newlines.
    EXPECT_EQ(store.statusFailure()->message, "Could not import 2 files: x.avi, notes.txt.");
    EXPECT_EQ(store.statusFailure()->details,
              "x.avi is not a video and was not added. Dozazediz adds .mov, .mp4, .m4v, .hevc and .qt files.\n"
              "notes.txt is not a video and was not added. Dozazediz adds .mov, .mp4, .m4v, .hevc and .qt files.");
    EXPECT_TRUE(importsStarted().empty()) << "nothing to import";
}

// The process's working folder is deleted under it for as long as this lives.
class WorkingFolderGone {
public:
    // `previous_` is taken before the folder changes, so the destructor can return there. The
    // folder is created, entered, then removed, leaving the process in a deleted directory.
    explicit WorkingFolderGone(const fs::path& folder) : previous_(fs::current_path()) {
        fs::create_directories(folder);
        fs::current_path(folder);
        fs::remove(folder);
    }
    // Restores the saved working folder so later tests run with a valid one.
    ~WorkingFolderGone() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

TEST_F(EditorShellTest, AHandOverWhileTheWorkingFolderIsGoneImportsWhatItCanAndSaysWhatFailed) {
    const fs::path media = tmp / "Media";
    fs::create_directories(media);
    const fs::path good = testing::writeMovie(media / "good.mov", testing::quiet(1));
    // Has a video extension but text contents, so it passes the name check and fails when read.
    std::ofstream(media / "notes.mp4") << "not a movie at all";
    shell->finishLaunching({});
    const fs::path socket = tmp.path() / "studio-instance.socket";
    ASSERT_TRUE(shell->listenForHandOver(socket));

    // Constructed only after the shell listens, so the socket path is made while the working
    // folder still exists.
    const WorkingFolderGone gone(tmp / "gone");
    // Precondition: the process has no working folder to resolve relative paths against.
    ASSERT_FALSE(currentWorkingDirectory());
    // relative.mov cannot be resolved, so it is skipped. good.mov and notes.mp4 make the import of
    // 2.
    ASSERT_TRUE(handOver(socket, {good, media / "notes.mp4", "relative.mov"}));
    EXPECT_EQ(importsStarted(), std::vector<std::string>{"Importing 2 videos\u2026"}) << "the relative path skipped";
    // First waits for the import status to be replaced, then for a failure, so the check below
    // reads the final status.
    ASSERT_TRUE(loop.runUntil([&] { return store.statusMessage().rfind("Importing ", 0) != 0; }));
    ASSERT_TRUE(loop.runUntil([&] { return store.statusIsFailure(); })) << store.statusMessage();
    // The one good take loads, and the message goes on to name the broken notes.mp4.
    EXPECT_EQ(store.statusMessage().rfind("1 take loaded. notes.mp4: ", 0), 0u) << store.statusMessage();
    ASSERT_EQ(store.project().clips().size(), 1u);
    EXPECT_EQ(store.project().clips()[0].name, "good.mov");
    EXPECT_TRUE(shell->window()->isVisible());
    EXPECT_EQ(ended, 0);

    // The editor goes on taking hand-overs.
    EXPECT_TRUE(handOver(socket, {media / "later.mov"}));
}

TEST_F(EditorShellTest, EveryBrokenFileOfALaunchOrAHandOverIsNamed) {
    const fs::path media = tmp / "Media";
    fs::create_directories(media);
    // Three broken files: empty.mov is empty, voice.mov is written with `false` (the check below
    // expects it to have no readable video track), and notes.mov is text.
    std::ofstream(media / "empty.mov").flush();
    testing::writeMovie(media / "voice.mov", testing::quiet(1), false);
    std::ofstream(media / "notes.mov") << "not a movie at all";
    std::vector<fs::path> six;
    // Writes a movie only where no file exists yet, so the three broken files stay broken. guide,
    // alto and tenor make the 3 clips awaited below.
    for (const char* name : {"guide.mov", "empty.mov", "alto.mov", "voice.mov", "tenor.mov", "notes.mov"}) {
        const fs::path path = media / name;
        if (!fs::exists(path)) testing::writeMovie(path, testing::quiet(1));
        six.push_back(path);
    }
    shell->finishLaunching(six);
    ASSERT_TRUE(loop.runUntil([&] { return store.project().clips().size() == 3 && store.statusIsFailure(); }))
        << store.statusMessage();
    // Copied so the hand-over's failure can be told from this one.
    const stores::StatusFailure failure = *store.statusFailure();
    EXPECT_NE(failure.message.find("Could not import 3 files: empty.mov, voice.mov, notes.mov."), std::string::npos)
        << failure.message;
    // Three broken files give three detail lines and therefore two newlines.
    EXPECT_EQ(std::count(failure.details.begin(), failure.details.end(), '\n'), 2) << failure.details;
    EXPECT_NE(failure.details.find("voice.mov has no readable video track."), std::string::npos) << failure.details;

    const fs::path socket = tmp.path() / "studio-instance.socket";
    ASSERT_TRUE(shell->listenForHandOver(socket));
    ASSERT_TRUE(handOver(socket, {media / "notes.mov", media / "empty.mov"}));
    // Waits for a failure whose message differs from the launch's, so the old failure cannot
    // satisfy the wait.
    ASSERT_TRUE(loop.runUntil([&] {
        return store.statusFailure() && store.statusFailure()->message != failure.message;
    }));
    // The files are named in the order they were handed over.
    EXPECT_EQ(store.statusFailure()->message, "Could not import 2 files: notes.mov, empty.mov.");
}

// ---- ending the editor: Project > Quit (Ctrl+Q) and closing the window

enum class Work { none, untitled, saved };
// `quitKey` presses Ctrl+Q in the window. `closeWindow` closes the window.
enum class Ending { quitKey, closeWindow };
// What the save panel does. `notShown` means no panel is expected, `cancelled` leaves no answer,
// `unwritable` answers a path in a missing folder, and `chosen` answers `file()`.
enum class Panel { notShown, cancelled, unwritable, chosen };

struct EndingCase {
    const char* name;
    Work work;
    Ending ending;
    // The button pressed: its name, "" for Escape; null when no question may come.
    const char* answer;
    // The save panel's outcome for this case.
    Panel panel;
    // Whether the editor ends and its window hides.
    bool ends;
};

class EndingTest : public EditorShellTest, public ::testing::WithParamInterface<EndingCase> {
protected:
    // Uses `AskingContent`, so ending goes through the quit question.
    EndingTest()
        : EditorShellTest([](ProjectStore& s, QWidget* window) { return new AskingContent(s, window); }) {}

    fs::path file() const { return tmp / "Duet.dozazediz.json"; }
    // `none` leaves the project as it is. `untitled` sets an unsaved project with one take.
    // `saved` saves that project to `file()`, then lowers the master gain by 3 dB, so there are
    // unsaved changes against a known file. Clearing the save requests afterwards means later
    // counts see only the ending's panels.
    void prepare(Work work) {
        if (work == Work::none) return;
        store.setProject(testing::projectWith({testing::takeAt("Guide", 8)}, true,
                                              work == Work::saved ? "Duet" : "Untitled Dozazediz"));
        if (work != Work::saved) return;
        harness.panels.saveAnswer = file();
        // A fatal assertion inside a void helper returns only from `prepare`, not from the test.
        ASSERT_TRUE(store.saveProject());
        auto edited = store.project();
        edited.masterBus.gainDB = -3;
        store.setProject(edited);
        harness.panels.saveRequests.clear();
    }
    void answerPanel(Panel panel) {
        // Reset first, so `notShown` and `cancelled` leave the panel with no answer.
        harness.panels.saveAnswer.reset();
        if (panel == Panel::unwritable) harness.panels.saveAnswer = tmp / "missing-folder" / "Duet.dozazediz.json";
        if (panel == Panel::chosen) harness.panels.saveAnswer = file();
    }
};

TEST_P(EndingTest, AsksOnlyAboutUnsavedWorkAndEndsAsAnswered) {
    const EndingCase& c = GetParam();
    prepare(c.work);
    answerPanel(c.panel);
    // Copied to show that ending, whatever the answer, leaves the project unchanged.
    const models::StackProject before = store.project();
    shell->finishLaunching({});
    QMainWindow* window = shell->window();
    window->activateWindow();
    // The window must be active for Ctrl+Q to reach its shortcut.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    {
        // When no question may come, the cancel button's name stands ready, so a question that
        // does come is not answered with a button that ends the editor. The answer's scope closes
        // before the outcome is checked.
        const testing::QuestionAnswer answer(c.answer ? c.answer : "quit-cancel");
        if (c.ending == Ending::quitKey) {
            QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        } else {
            window->close();
        }
        if (!c.answer) {
            EXPECT_FALSE(answer.asked()) << "nothing unsaved: no question";
        } else {
            // A saved project is asked about by its file name, an untitled one by its project
            // name.
            const char* name = c.work == Work::saved ? "Duet.dozazediz.json" : "Untitled Dozazediz";
            EXPECT_EQ(answer.asked(), QString("Save changes to %1 before quitting?").arg(name));
        }
    }
    EXPECT_EQ(ended, c.ends ? 1 : 0);
    EXPECT_EQ(window->isVisible(), !c.ends);
    // At most one panel. Saving a project that already has a file needs none, as in
    // SaveToTheProjectFileQuits.
    EXPECT_EQ(harness.panels.saveRequests.size(), c.panel == Panel::notShown ? 0u : 1u);
    EXPECT_EQ(store.project(), before) << "ending changes nothing of the project";
    // Counts as saved only if Save was pressed and the editor ended. The file read back must then
    // equal the project.
    const bool saved = c.answer && std::string(c.answer) == "quit-save" && c.ends;
    if (saved) {
        EXPECT_EQ(models::readProjectDocument(file()), store.project());
        EXPECT_FALSE(store.hasUnsavedChanges());
    } else {
        // Otherwise unsaved changes remain exactly when there was work to lose.
        EXPECT_EQ(store.hasUnsavedChanges(), c.work != Work::none);
    }
    if (c.panel == Panel::unwritable) {
        EXPECT_TRUE(store.statusIsFailure()) << store.statusMessage();
    }
}

// Each case's name becomes its test's suffix. For example, EscapeStays closes the window with
// untitled work, presses Escape ("") and expects the editor to stay.
INSTANTIATE_TEST_SUITE_P(
    EditorShell, EndingTest,
    ::testing::Values(
        EndingCase{"NothingUnsavedQuits", Work::none, Ending::quitKey, nullptr, Panel::notShown, true},
        EndingCase{"NothingUnsavedCloses", Work::none, Ending::closeWindow, nullptr, Panel::notShown, true},
        EndingCase{"CancelStays", Work::untitled, Ending::quitKey, "quit-cancel", Panel::notShown, false},
        EndingCase{"EscapeStays", Work::untitled, Ending::closeWindow, "", Panel::notShown, false},
        EndingCase{"DontSaveQuits", Work::untitled, Ending::quitKey, "quit-dont-save", Panel::notShown, true},
        EndingCase{"DontSaveCloses", Work::saved, Ending::closeWindow, "quit-dont-save", Panel::notShown, true},
        EndingCase{"SaveWithThePanelCancelledStays", Work::untitled, Ending::quitKey, "quit-save", Panel::cancelled,
                   false},
        EndingCase{"SaveThatFailsStays", Work::untitled, Ending::closeWindow, "quit-save", Panel::unwritable, false},
        EndingCase{"SaveThroughThePanelCloses", Work::untitled, Ending::closeWindow, "quit-save", Panel::chosen, true},
        EndingCase{"SaveToTheProjectFileQuits", Work::saved, Ending::quitKey, "quit-save", Panel::notShown, true}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

struct MenuTest : EditorShellTest {
    RecordingServices recorded;
    QMenuBar bar;

    // The menus are built on the fixture's own bar, with the recording pasteboard and link opener.
    MenuTest() { buildApplicationMenus(bar, store, recorded.services); }

    QMenu* menu(const QString& name) {
        // Menus are found by object name. A missing menu adds a failure and returns null.
        QMenu* found = bar.findChild<QMenu*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    QAction* item(const QString& menuName, const QString& title) {
        // Finds an item by its exact title, adding a failure and returning null when none matches.
        for (QAction* action : menu(menuName)->actions()) {
            if (action->text() == title) return action;
        }
        ADD_FAILURE() << "no item " << title.toStdString();
        return nullptr;
    }
};

TEST_F(MenuTest, TheMenusTitlesKeysAndOrder) {
    std::vector<QString> titles;
    for (QAction* action : bar.actions()) titles.push_back(action->text());
    EXPECT_EQ(titles, (std::vector<QString>{"Project", "Transport", "Support"}));

    struct Row {
        QString menu;
        QString title;
        QKeySequence keys;
    };
    // A default-constructed `QKeySequence` means the item has no shortcut.
    const Row rows[] = {
        {"menu-project", "Open Project...", QKeySequence("Ctrl+O")},
        {"menu-project", "Open Demo Project", {}},
        {"menu-project", "Save Project", QKeySequence("Ctrl+S")},
        {"menu-project", "Save Project As...", QKeySequence("Shift+Ctrl+S")},
        {"menu-project", "Export Vertical Video...", QKeySequence("Shift+Ctrl+E")},
        {"menu-project", "Quit", QKeySequence("Ctrl+Q")},
        {"menu-transport", "Play/Pause", {}},
        {"menu-transport", "Stop", QKeySequence(".")},
        {"menu-support", "Send Feedback...", {}},
        {"menu-support", "Copy First Export Checklist", {}},
        {"menu-support", "Send Export Report...", {}},
        {"menu-support", "Copy Post Caption", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title.toStdString());
        QAction* action = item(row.menu, row.title);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->shortcut(), row.keys);
        EXPECT_TRUE(action->isEnabled());
    }
    // The maker's five pages follow a divider.
    const QList<QAction*> support = menu("menu-support")->actions();
    // Four copy and send items, the divider at index 4, then the five pages: 4 + 1 + 5 = 10.
    ASSERT_EQ(support.size(), 10);
    EXPECT_TRUE(support[4]->isSeparator());
}

TEST_F(MenuTest, StopNeedsTakesAndThenRewindsThePausedPreview) {
    QAction* stop = item("menu-transport", "Stop");
    stop->trigger();
    // With no takes, Stop refuses with this message instead of acting.
    EXPECT_EQ(store.statusMessage(), "Import videos before stopping playback.");

    store.setProject(testing::projectWith({testing::takeAt("Guide", 20), testing::takeAt("Alto", 20)}));
    settle();
    // Moves to 5 s, given with a timescale of 600, so that Stop has somewhere to rewind from.
    store.timelinePlayer().seek(media::MediaTime::fromSeconds(5, 600));
    settle();
    stop->trigger();
    settle();
    EXPECT_EQ(store.statusMessage(), "Preview stopped.");
    EXPECT_EQ(store.timelinePlayer().currentTime().seconds(), 0.0);
    EXPECT_FALSE(store.timelinePlayer().isPlaying());

    item("menu-transport", "Play/Pause")->trigger();
    store.setProject(testing::projectWith({}));
    // After the takes are removed, Play/Pause refuses.
    item("menu-transport", "Play/Pause")->trigger();
    EXPECT_EQ(store.statusMessage(), "Import videos before playing.");
}

TEST_F(MenuTest, CopiesReplaceTheClipboardAndMailAndPagesOpenOnTheDesktop) {
    // Seeded, so the test shows the copy replacing earlier text rather than appending to it.
    recorded.board.text = "something else";
    item("menu-support", "Copy Post Caption")->trigger();
    EXPECT_EQ(recorded.board.text, "Headphones recommended.\n\nMade with Dozazediz.");
    EXPECT_EQ(store.statusMessage(), "Post caption copied.");
    item("menu-support", "Copy First Export Checklist")->trigger();
    EXPECT_EQ(recorded.board.text, kFirstExportChecklist);
    EXPECT_EQ(store.statusMessage(),
              "First export checklist copied. Use it with the demo project or your own takes.");

    // Kept to show that opening the mail drafts leaves the status line as it was.
    const std::string before = store.statusMessage();
    item("menu-support", "Send Feedback...")->trigger();
    item("menu-support", "Send Export Report...")->trigger();
    EXPECT_EQ(recorded.opened, (std::vector<std::string>{presentation::FeedbackRequestPresentation::mailtoURL(),
                                                         presentation::ExportReportPresentation::mailtoURL()}));
    EXPECT_EQ(store.statusMessage(), before) << "mail drafts say nothing";

    const auto& page = presentation::LaunchOfferPresentation::programPage();
    // The page title is converted from UTF-8 with its explicit length.
    item("menu-support", QString::fromUtf8(page.title.data(), static_cast<int>(page.title.size())))->trigger();
    EXPECT_EQ(recorded.opened.back(), page.url);
    EXPECT_EQ(store.statusMessage(), page.statusLine);
}

TEST_F(EditorShellTest, TheWindowsKeysReachTheProjectMenuAndADotInAFieldIsTyped) {
    shell->finishLaunching({});
    QMainWindow* window = shell->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    // Ctrl+O asks for the open-project panel, and Shift+Ctrl+S for one save panel.
    QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(harness.panels.openRequests.size(), 1u);
    EXPECT_EQ(harness.panels.openRequests.back(), services::PanelConfigurations::openProject());
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(harness.panels.saveRequests.size(), 1u);

    // A dot typed at the window triggers Stop, which refuses because there are no takes.
    QTest::keyClick(window, Qt::Key_Period);
    EXPECT_EQ(store.statusMessage(), "Import videos before stopping playback.");

    auto* field = window->findChild<QLineEdit*>("test-field");
    ASSERT_NE(field, nullptr);
    field->setFocus();
    // A known status, so the check can show that the dot typed into the field never reached Stop.
    store.setStatusMessage("untouched");
    QTest::keyClick(field, Qt::Key_Period);
    EXPECT_EQ(field->text(), ".");
    EXPECT_EQ(store.statusMessage(), "untouched");
}

}  // namespace
}  // namespace dz::app
