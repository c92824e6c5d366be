#include "Dozazediz/App/EditorShell.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include <cstdio>
#include <exception>
#include <string>

#include "Dozazediz/App/ApplicationMenus.h"
#include "Dozazediz/App/Launch.h"
#include "Dozazediz/Stores/TaskSlot.h"
#include "Dozazediz/Views/QuitQuestion.h"

namespace dz::app {

namespace fs = std::filesystem;

namespace {

// Closes only when its content lets the editor end; then tells the shell.
class EditorWindow final : public QMainWindow {
public:
    explicit EditorWindow(std::function<void()> closed) : closed_(std::move(closed)) {}
    void setEndGuard(views::EditorEndGuard* guard) { guard_ = guard; }

protected:
    void closeEvent(QCloseEvent* event) override {
        if (guard_ && !guard_->mayEndEditor()) {
            event->ignore();
            return;
        }
        event->accept();
        closed_();
    }

private:
    std::function<void()> closed_;
    views::EditorEndGuard* guard_ = nullptr;
};

}  // namespace

EditorShell::EditorShell(stores::ProjectStore& store, RootView rootView, QObject* parent)
    : QObject(parent), store_(store), rootView_(std::move(rootView)) {
    connect(&handOver_, &InstanceHandOverServer::handedOver, this, [this](const std::vector<std::string>& paths) {
        // Whatever another process sends, the work open here must not be lost over it.
        try {
            reopen();
            openFiles(paths);
            // The window has come forward and the videos are on their way in, or wait for
            // the answer to a question on screen: said for whoever follows the editor's log.
            std::string names;
            for (const auto& path : paths) names += (names.empty() ? "" : ", ") + fs::path(path).filename().string();
            std::fprintf(stderr, "[Dozazediz] took the files another editor handed over: %s\n", names.c_str());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "[Dozazediz] could not open the files another editor handed over: %s\n",
                         error.what());
        }
    });
}

EditorShell::~EditorShell() = default;

void EditorShell::finishLaunching(const std::vector<fs::path>& argumentVideos) {
    createMainWindowIfNeeded();
    launched_ = true;
    std::vector<fs::path> videos = std::move(pendingOpenURLs_);
    pendingOpenURLs_.clear();
    videos.insert(videos.end(), argumentVideos.begin(), argumentVideos.end());
    if (!videos.empty()) startImport(std::move(videos));
}

void EditorShell::openFiles(const std::vector<std::string>& paths) {
    std::vector<fs::path> videos = pathsToImport(paths, currentWorkingDirectory());
    if (videos.empty()) return;
    if (launched_) {
        startImport(std::move(videos));
    } else {
        pendingOpenURLs_.insert(pendingOpenURLs_.end(), videos.begin(), videos.end());
    }
}

void EditorShell::reopen() { createMainWindowIfNeeded(); }

bool EditorShell::listenForHandOver(const fs::path& socketPath, std::string* whyNot) {
    return handOver_.listen(socketPath, whyNot);
}

void EditorShell::createMainWindowIfNeeded() {
    if (window_) {
        bringForward();
        return;
    }
    auto window = std::make_unique<EditorWindow>([this] { emit ended(); });
    window->setObjectName("editor-window");
    window->setWindowTitle("Dozazediz");
    window->setMinimumSize(kEditorWindowWidth, kEditorWindowMinimumHeight);
    window->resize(kEditorWindowWidth, kEditorWindowHeight);
    // The menu bar sits in the window on Linux; the content keeps the window's size below it.
    QMenuBar* menuBar = window->menuBar();
    QWidget* content = rootView_(store_, window.get());
    auto* guard = dynamic_cast<views::EditorEndGuard*>(content);
    buildApplicationMenus(*menuBar, store_, desktopMenuServices(), guard);
    window->setCentralWidget(content);
    window->setEndGuard(guard);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        window->move(available.x() + (available.width() - kEditorWindowWidth) / 2,
                     available.y() + (available.height() - kEditorWindowHeight) / 2);
    }
    window_ = std::move(window);
    bringForward();
}

void EditorShell::bringForward() {
    // A minimised window comes back at its last size and place.
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    // A question or panel the window waits on stays in front of it and keeps the keys:
    // raised over its own dialog, the window would look frozen wherever no window manager
    // keeps the dialog above it.
    QWidget* waitedOn = QApplication::activeModalWidget();
    if (waitedOn && waitedOn->window() != window_.get()) {
        waitedOn->raise();
        waitedOn->activateWindow();
    } else {
        window_->activateWindow();
    }
}

void EditorShell::startImport(std::vector<fs::path> videos) {
    stores::startDetachedTask(store_.importVideos(std::move(videos)));
}

}  // namespace dz::app
