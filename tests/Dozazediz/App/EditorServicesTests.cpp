// The editor's services taken down as the program does it once Qt's event loop has
// returned: the window's loop turns no more, so whatever the store's work left waiting on it
// has to end in the take-down itself.

#include "Dozazediz/App/EditorServices.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "Platform/Files/ApplicationFolders.h"
#include "Platform/Loop/Task.h"
#include "fixtures/ColourClips.h"
#include "fixtures/StoreHarness.h"
#include "fixtures/TemporaryFolder.h"

namespace dz::app {
namespace {

namespace fs = std::filesystem;

// The user's folders (videos above all, where exports go) in a folder of the test's while
// it runs.
class UserFoldersIn {
public:
    explicit UserFoldersIn(const fs::path& home) {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        files::setApplicationSupportRootForTesting(home / "data");
    }
    ~UserFoldersIn() {
        files::setApplicationSupportRootForTesting(std::nullopt);
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    UserFoldersIn(const UserFoldersIn&) = delete;
    UserFoldersIn& operator=(const UserFoldersIn&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    return names;
}

bool unfinishedExportIn(const fs::path& folder) {
    for (const std::string& name : filesIn(folder)) {
        if (name.starts_with(".") && fs::path(name).extension() == ".partial") return true;
    }
    return false;
}

// Qt's turns, as a running editor has them, until `done`; the deadline only keeps a broken
// test from hanging.
bool processUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 240000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

TEST(EditorServices, AnExportStoppedByTheEndIsFreedAndLeavesNoFile) {
    testing::TemporaryFolder home;
    UserFoldersIn folders(home.path());
    // Long enough to be encoding still when the editor ends.
    testing::SolidClipSpec recipe;
    recipe.frameCount = 20 * recipe.frameRate;
    recipe.audioSeconds = 20;
    testing::writeSolidClip(home / "Long.mov", recipe);
    auto project = testing::projectWith({testing::takeAt("Long", 20, 0, home.path())}, true, "Long");
    project.canvas = {64, 112, 30};
    const fs::path exports = home / "Videos" / "Dozazediz Exports";
    const std::size_t tasksBefore = loop::liveTaskCount();

    auto services = std::make_unique<EditorServices>();
    services->store().setProject(project);
    services->store().exportPanel();
    ASSERT_TRUE(services->store().exportProgress());
    ASSERT_TRUE(processUntil([&] { return unfinishedExportIn(exports); })) << "encoding";
    services.reset();

    EXPECT_EQ(loop::liveTaskCount(), tasksBefore) << "every task of the store ran to its end and was freed";
    EXPECT_TRUE(filesIn(exports).empty()) << "the unfinished video is removed: "
                                          << ::testing::PrintToString(filesIn(exports));
}

}  // namespace
}  // namespace dz::app
