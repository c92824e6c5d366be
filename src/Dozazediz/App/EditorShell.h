#pragma once
// The editor's one window and the files it is asked to open. Nothing of the editor stays
// on the desktop without its window, so closing the window ends the editor, as Project >
// Quit does: once the window's content agrees (it asks to save unsaved work), the window
// closes and the shell says `ended`. Videos asked for while the editor is still starting
// wait and are imported in one call together with the videos named on the command line,
// ahead of them; later requests each start an import of their own.

#include <QMainWindow>
#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Dozazediz/App/InstanceHandOver.h"
#include "Dozazediz/Stores/ProjectStore.h"

namespace dz::app {

inline constexpr int kEditorWindowWidth = 1180;
inline constexpr int kEditorWindowHeight = 812;
inline constexpr int kEditorWindowMinimumHeight = 760;

class EditorShell final : public QObject {
    Q_OBJECT
public:
    // Makes the window's content for the store, parented by the window.
    using RootView = std::function<QWidget*(stores::ProjectStore& store, QWidget* window)>;

    EditorShell(stores::ProjectStore& store, RootView rootView, QObject* parent = nullptr);
    ~EditorShell() override;

    // The editor is up: the window shows, later open requests import at once, and what
    // waited is imported with `argumentVideos` in one call.
    void finishLaunching(const std::vector<std::filesystem::path>& argumentVideos);

    // Files the desktop or a second editor asks this editor to open (absolute paths, or
    // relative to the working folder): the supported videos are imported, and a project
    // file goes to the import to be named as no video; anything else is ignored.
    void openFiles(const std::vector<std::string>& paths);

    // Shows the window, or makes it, and brings it forward (also out of its minimised state).
    void reopen();

    // Listens for second editors at `socketPath`; each one's files are opened here and
    // the window comes forward. Nothing a second editor sends ends this one.
    bool listenForHandOver(const std::filesystem::path& socketPath, std::string* whyNot = nullptr);

    QMainWindow* window() const { return window_.get(); }

signals:
    // The window was closed for good: the editor is to end.
    void ended();

private:
    void createMainWindowIfNeeded();
    void bringForward();
    void startImport(std::vector<std::filesystem::path> videos);

    stores::ProjectStore& store_;
    RootView rootView_;
    std::unique_ptr<QMainWindow> window_;
    // Before finishLaunching: requested videos wait here.
    std::vector<std::filesystem::path> pendingOpenURLs_;
    bool launched_ = false;
    InstanceHandOverServer handOver_;
};

}  // namespace dz::app
