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

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Dozazediz/App/InstanceHandOver.h"
#include "Dozazediz/Presentation/AppCommandPresentation.h"
#include "fixtures/StoreHarness.h"

namespace dz::app {
namespace {

namespace fs = std::filesystem;
using stores::ProjectStore;

// The pasteboard and the desktop's address handler, recorded.
struct RecordingServices {
    struct Board final : presentation::Pasteboard {
        std::optional<std::string> text;
        std::optional<std::string> plainText() const override { return text; }
        bool replaceContents(const std::string& t) override {
            text = t;
            return true;
        }
    } board;
    struct Links final : presentation::LinkOpener {
        std::vector<std::string> opened;
        void open(const std::string& url) override { opened.push_back(url); }
    } links;
    std::vector<std::string>& opened = links.opened;
    MenuServices services{board, links};
};

// A window's content with a text field, so that keys typed into a field can be told from
// the window's shortcuts.
QWidget* contentWithField(ProjectStore&, QWidget* window) {
    auto* content = new QWidget(window);
    auto* field = new QLineEdit(content);
    field->setObjectName("test-field");
    (new QVBoxLayout(content))->addWidget(field);
    return content;
}

struct EditorShellTest : testing::StoreTest {
    std::vector<std::string> statuses;
    std::unique_ptr<EditorShell> shell;

    EditorShellTest() {
        store.addObserver([this](ProjectStore::Property p) {
            if (p == ProjectStore::Property::statusMessage) statuses.push_back(store.statusMessage());
        });
        shell = std::make_unique<EditorShell>(store, contentWithField);
    }
    void TearDown() override {
        shell.reset();
        StoreTest::TearDown();
    }
    // Runs the imports to their ends.
    void settle() { loop.advance(std::chrono::seconds(1)); }
    std::vector<std::string> importsStarted() const {
        std::vector<std::string> started;
        for (const auto& s : statuses) {
            if (s.rfind("Importing ", 0) == 0) started.push_back(s);
        }
        return started;
    }
};

TEST_F(EditorShellTest, TheWindowIsMadeOnceAndOnlyHiddenWhenClosed) {
    shell->finishLaunching({});
    QMainWindow* window = shell->window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Dozazediz");
    EXPECT_EQ(window->size(), QSize(1180, 812));
    EXPECT_EQ(window->minimumSize(), QSize(1180, 760));
    window->resize(900, 500);
    EXPECT_EQ(window->size(), QSize(1180, 760)) << "never smaller than its minimum";

    window->resize(1300, 900);
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    shell->reopen();
    EXPECT_EQ(shell->window(), window) << "the same window again";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(1300, 900)) << "at its last size";
    EXPECT_EQ(importsStarted().size(), 0u);
}

TEST_F(EditorShellTest, VideosAskedForWhileStartingComeInOneImportAheadOfTheArguments) {
    const fs::path here = fs::current_path();
    shell->openFiles({"/takes/early.mov", "/takes/notes.txt"});
    shell->openFiles({"relative.MP4"});
    EXPECT_EQ(shell->window(), nullptr) << "nothing shown before launching finished";
    shell->finishLaunching({"/takes/argument.mov"});
    settle();
    EXPECT_EQ(importsStarted(), std::vector<std::string>{"Importing 3 videos\u2026"});

    // Once running, each request is an import of its own; other files are ignored.
    shell->openFiles({"/takes/later.mov"});
    shell->openFiles({"/takes/notes.txt"});
    settle();
    EXPECT_EQ(importsStarted(),
              (std::vector<std::string>{"Importing 3 videos\u2026", "Importing 1 video\u2026"}));
}

TEST_F(EditorShellTest, ASecondEditorsVideosBringTheWindowBackAndAreImported) {
    shell->finishLaunching({});
    shell->window()->close();
    const fs::path socket = tmp.path() / "studio-instance.socket";
    ASSERT_TRUE(shell->listenForHandOver(socket));

    bool delivered = false;
    std::thread second([&] { delivered = handOverToRunningEditor(socket, {"/takes/handed.mov", "/takes/b.mov"}); });
    QElapsedTimer timer;
    timer.start();
    while (importsStarted().empty() && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        loop.runUntilIdle();
    }
    second.join();
    EXPECT_TRUE(delivered);
    EXPECT_TRUE(shell->window()->isVisible());
    EXPECT_EQ(importsStarted(), std::vector<std::string>{"Importing 2 videos\u2026"});
}

struct MenuTest : EditorShellTest {
    RecordingServices recorded;
    QMenuBar bar;

    MenuTest() { buildApplicationMenus(bar, store, recorded.services); }

    QMenu* menu(const QString& name) {
        QMenu* found = bar.findChild<QMenu*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    QAction* item(const QString& menuName, const QString& title) {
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
    ASSERT_EQ(support.size(), 10);
    EXPECT_TRUE(support[4]->isSeparator());
}

TEST_F(MenuTest, StopNeedsTakesAndThenRewindsThePausedPreview) {
    QAction* stop = item("menu-transport", "Stop");
    stop->trigger();
    EXPECT_EQ(store.statusMessage(), "Import videos before stopping playback.");

    store.setProject(testing::projectWith({testing::takeAt("Guide", 20), testing::takeAt("Alto", 20)}));
    settle();
    store.timelinePlayer().seek(media::MediaTime::fromSeconds(5, 600));
    settle();
    stop->trigger();
    settle();
    EXPECT_EQ(store.statusMessage(), "Preview stopped.");
    EXPECT_EQ(store.timelinePlayer().currentTime().seconds(), 0.0);
    EXPECT_FALSE(store.timelinePlayer().isPlaying());

    item("menu-transport", "Play/Pause")->trigger();
    store.setProject(testing::projectWith({}));
    item("menu-transport", "Play/Pause")->trigger();
    EXPECT_EQ(store.statusMessage(), "Import videos before playing.");
}

TEST_F(MenuTest, CopiesReplaceTheClipboardAndMailAndPagesOpenOnTheDesktop) {
    recorded.board.text = "something else";
    item("menu-support", "Copy Post Caption")->trigger();
    EXPECT_EQ(recorded.board.text, "Headphones recommended.\n\nMade with Dozazediz.");
    EXPECT_EQ(store.statusMessage(), "Post caption copied.");
    item("menu-support", "Copy First Export Checklist")->trigger();
    EXPECT_EQ(recorded.board.text, kFirstExportChecklist);
    EXPECT_EQ(store.statusMessage(),
              "First export checklist copied. Use it with the demo project or your own takes.");

    const std::string before = store.statusMessage();
    item("menu-support", "Send Feedback...")->trigger();
    item("menu-support", "Send Export Report...")->trigger();
    EXPECT_EQ(recorded.opened, (std::vector<std::string>{presentation::FeedbackRequestPresentation::mailtoURL(),
                                                         presentation::ExportReportPresentation::mailtoURL()}));
    EXPECT_EQ(store.statusMessage(), before) << "mail drafts say nothing";

    const auto& page = presentation::LaunchOfferPresentation::programPage();
    item("menu-support", QString::fromUtf8(page.title.data(), static_cast<int>(page.title.size())))->trigger();
    EXPECT_EQ(recorded.opened.back(), page.url);
    EXPECT_EQ(store.statusMessage(), page.statusLine);
}

TEST_F(EditorShellTest, TheWindowsKeysReachTheProjectMenuAndADotInAFieldIsTyped) {
    shell->finishLaunching({});
    QMainWindow* window = shell->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(harness.panels.openRequests.size(), 1u);
    EXPECT_EQ(harness.panels.openRequests.back(), services::PanelConfigurations::openProject());
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(harness.panels.saveRequests.size(), 1u);

    QTest::keyClick(window, Qt::Key_Period);
    EXPECT_EQ(store.statusMessage(), "Import videos before stopping playback.");

    auto* field = window->findChild<QLineEdit*>("test-field");
    ASSERT_NE(field, nullptr);
    field->setFocus();
    store.setStatusMessage("untouched");
    QTest::keyClick(field, Qt::Key_Period);
    EXPECT_EQ(field->text(), ".");
    EXPECT_EQ(store.statusMessage(), "untouched");
}

}  // namespace
}  // namespace dz::app
