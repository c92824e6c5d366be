/*
 * Tests for how the editor starts and how two starts meet. `planLaunch` turns the command line and
 * working folder into a mode and absolute paths for the import. `pathsToImport` does the same for
 * paths handed over by a second start. `DozazedizInstanceLock` lets one holder at a time keep a
 * private, empty lock file that programs the editor starts do not inherit. The hand-over tests run
 * a real `InstanceHandOverServer` on Qt's event loop while a client thread delivers NUL-separated
 * paths through its socket.
 */
#include "Dozazediz/App/InstanceHandOver.h"
#include "Dozazediz/App/InstanceLock.h"
#include "Dozazediz/App/Launch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/TemporaryFolder.h"

namespace dz::app {
namespace {

namespace fs = std::filesystem;
using dz::testing::TemporaryFolder;

// Each case gives the arguments, the mode expected and the paths expected; relative paths are
// joined onto "/work/here" without being normalised, so "../up.mov" stays "/work/here/../up.mov".
TEST(Launch, RoutesTheArgumentsBeforeAnythingElse) {
    struct Case {
        std::vector<std::string> arguments;
        LaunchMode mode;
        std::vector<fs::path> files;
    };
    const Case cases[] = {
        {{"dozazediz", "--export", "out.mp4", "a.mov", "notes.txt", "b.MP4"}, LaunchMode::exportRequest, {}},
        // Not an export (no video to put in it): the editor, whose import tells that these
        // were not added.
        {{"dozazediz", "--export", "out.mp4", "notes.txt"},
         LaunchMode::editor,
         {"/work/here/out.mp4", "/work/here/notes.txt"}},
        {{"dozazediz", "--create-demo-media", "a", "b"}, LaunchMode::editor, {"/work/here/a", "/work/here/b"}},
        {{"dozazediz", "--create-demo-media", "folder"}, LaunchMode::demoMediaRequest, {}},
        // Files of every kind go to the import, which adds the videos and tells the others.
        {{"dozazediz", "a.mov", "notes.txt", "C.MP4", "/abs/d.m4v", "../up.mov", "clip.avi"},
         LaunchMode::editor,
         {"/work/here/a.mov", "/work/here/notes.txt", "/work/here/C.MP4", "/abs/d.m4v", "/work/here/../up.mov",
          "/work/here/clip.avi"}},
        {{"dozazediz"}, LaunchMode::editor, {}},
        {{"dozazediz", "Mine.dozazediz.json", "notes.txt", "/abs/a.mov"},
         LaunchMode::editor,
         {"/work/here/Mine.dozazediz.json", "/work/here/notes.txt", "/abs/a.mov"}},
        // The window system's options, and the values of those that take one, name no file.
        {{"dozazediz", "-platform", "xcb", "clip.avi", "-style", "fusion", "-display", ":1", "a.mov"},
         LaunchMode::editor,
         {"/work/here/clip.avi", "/work/here/a.mov"}},
        {{"dozazediz", "--platform", "offscreen", "-reverse", "notes.txt", "-style=fusion", "b.mov", "-sync"},
         LaunchMode::editor,
         {"/work/here/notes.txt", "/work/here/b.mov"}},
        {{"dozazediz", "-qwindowtitle", "My Takes", "-stylesheet", "look.qss", "-geometry", "800x600", "-name",
          "dz", "-platformtheme", "gtk3", "-session", "s1", "x.avi"},
         LaunchMode::editor,
         {"/work/here/x.avi"}},
    };
    for (const Case& c : cases) {
        const LaunchPlan plan = planLaunch(c.arguments, "/work/here");
        // `1 % size()` names the first real argument, index 1, and falls back to index 0 for the
        // lone {"dozazediz"} case, whose size of 1 gives 1 % 1 = 0, never an index out of range.
        EXPECT_EQ(plan.mode, c.mode) << c.arguments[1 % c.arguments.size()];
        EXPECT_EQ(plan.videos, c.files) << c.arguments[1 % c.arguments.size()];
    }
    // A working folder deleted under the process resolves no relative path; none is guessed.
    EXPECT_EQ(planLaunch({"dozazediz", "a.mov", "/abs/d.m4v", "../up.mov"}, std::nullopt).videos,
              std::vector<fs::path>{"/abs/d.m4v"});
}

// Five inputs give four paths: the empty string is dropped, and the relative ones are joined to
// "/work/here".
TEST(Launch, FilesHandedOverReachTheImportWhateverTheirKind) {
    // Made absolute as the second start's arguments are; a file that is no video is the
    // import's to tell.
    EXPECT_EQ(pathsToImport({"/takes/x.avi", "", "notes.txt", "/takes/a.mov", "Mine.dozazediz.json"}, "/work/here"),
              (std::vector<fs::path>{"/takes/x.avi", "/work/here/notes.txt", "/takes/a.mov",
                                     "/work/here/Mine.dozazediz.json"}));
}

TEST(InstanceLock, OneHolderAtATimeAndAPrivateEmptyFile) {
    TemporaryFolder tmp;
    const fs::path folder = tmp.path() / "Dozazediz";
    // With umask 022 a file created as 0666 would end up 0644, so the 0600 checked below shows the
    // lock sets its own mode; the old umask is put back at once.
    const mode_t old = ::umask(022);
    std::optional<DozazedizInstanceLock> first = DozazedizInstanceLock::acquire(folder);
    ::umask(old);
    ASSERT_TRUE(first.has_value());
    // "unset" shows whether acquire writes the reason at all: it must clear it to empty when
    // another holder has the lock.
    std::string why = "unset";
    EXPECT_FALSE(DozazedizInstanceLock::acquire(folder, &why).has_value());
    EXPECT_EQ(why, "") << "a holder is no failure to report";
    first.reset();
    EXPECT_TRUE(DozazedizInstanceLock::acquire(folder).has_value()) << "taken again once released";

    // The file stays after release and is checked here: owner read and write only, and no content.
    struct stat info {};
    ASSERT_EQ(::stat((folder / "studio-instance.lock").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 0);
}

TEST(InstanceLock, AProgramTheEditorStartedDoesNotKeepTheLock) {
    TemporaryFolder tmp;
    std::optional<DozazedizInstanceLock> lock = DozazedizInstanceLock::acquire(tmp.path());
    ASSERT_TRUE(lock.has_value());
    // A child inheriting the descriptor would hold the lock on after the editor ended. The
    // child says "ready" once it runs, that is after its exec has closed what it was not
    // to keep (the spawner may go on a moment before that).
    int ready[2];
    // The child's stdout becomes the pipe's write end, so its "ready" reaches the parent only once
    // the shell itself runs.
    ASSERT_EQ(::pipe(ready), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 1);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    pid_t child = 0;
    char shell[] = "sh";
    char dashC[] = "-c";
    // `exec sleep` keeps the same pid running for 30 seconds, long enough for the checks below.
    char script[] = "echo ready; exec sleep 30";
    char* argv[] = {shell, dashC, script, nullptr};
    ASSERT_EQ(::posix_spawnp(&child, "sh", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    char word[6] = {};
    // Blocks until the five bytes of "ready" arrive, that is until the child has run past its
    // exec.
    EXPECT_EQ(::read(ready[0], word, 5), 5);
    ::close(ready[0]);

    // Taking the lock again after the release only works if the child did not inherit the lock's
    // descriptor; WNOHANG returning 0 proves the child was alive while it was taken.
    lock.reset();
    EXPECT_TRUE(DozazedizInstanceLock::acquire(tmp.path()).has_value()) << "taken while the child runs";
    EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), 0) << "the child still runs";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST(InstanceLock, AFolderThatCannotBeMadeIsAFailureWithItsReason) {
    TemporaryFolder tmp;
    const fs::path file = tmp.path() / "not-a-folder";
    { std::ofstream(file) << "x"; }
    std::string why;
    EXPECT_FALSE(DozazedizInstanceLock::acquire(file / "Dozazediz", &why).has_value());
    EXPECT_NE(why.find("Could not create"), std::string::npos) << why;
}

TEST(InstanceHandOver, MessagesSplitIntoWholePaths) {
    using namespace std::string_literals;
    // The `s` literals keep the embedded NULs; each path ends with a NUL, and a last piece without
    // one, here "/cut", is dropped.
    EXPECT_EQ(decodeHandOver(""), std::vector<std::string>{});
    EXPECT_EQ(decodeHandOver("/a.mov\0/b c.mov\0"s), (std::vector<std::string>{"/a.mov", "/b c.mov"}));
    EXPECT_EQ(decodeHandOver("/a.mov\0/cut"s), std::vector<std::string>{"/a.mov"});
}

// The hand-over needs Qt's event loop for the listening side.
class HandOverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance()) {
            // Static because QCoreApplication keeps referring to argc and argv for as long as it
            // lives; it is made only if none exists yet.
            static int argc = 1;
            static char name[] = "AppTests";
            static char* argv[] = {name, nullptr};
            app_ = new QCoreApplication(argc, argv);
        }
    }
    // Polls `done`, running Qt events for up to 5 ms per turn, and gives up with false after 10
    // seconds.
    static bool processUntil(const std::function<bool()>& done) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > 10000) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }
    static QCoreApplication* app_;
};
QCoreApplication* HandOverTest::app_ = nullptr;

TEST_F(HandOverTest, ASecondEditorsVideosReachTheFirstAlsoOverAStaleSocket) {
    TemporaryFolder tmp;
    const fs::path socket = tmp.path() / "studio-instance.socket";
    { std::ofstream(socket) << "left by a killed editor"; }
    InstanceHandOverServer server;
    std::string why;
    ASSERT_TRUE(server.listen(socket, &why)) << why;
    std::vector<std::vector<std::string>> received;
    QObject::connect(&server, &InstanceHandOverServer::handedOver,
                     [&](const std::vector<std::string>& paths) { received.push_back(paths); });

    bool delivered = false;
    // The client runs on its own thread because the server only accepts and reads while this
    // thread runs Qt events; the paths contain a space and a non-ASCII letter.
    std::thread second([&] { delivered = handOverToRunningEditor(socket, {"/videos/02 Harmony.mov", "/x/é.mp4"}); });
    ASSERT_TRUE(processUntil([&] { return !received.empty(); }));
    second.join();
    EXPECT_TRUE(delivered);
    EXPECT_EQ(received[0], (std::vector<std::string>{"/videos/02 Harmony.mov", "/x/é.mp4"}));

    // Without videos it only asks for the window.
    std::thread third([&] { EXPECT_TRUE(handOverToRunningEditor(socket, {})); });
    ASSERT_TRUE(processUntil([&] { return received.size() == 2; }));
    third.join();
    EXPECT_TRUE(received[1].empty());
}

TEST_F(HandOverTest, NobodyListeningIsNotDelivered) {
    TemporaryFolder tmp;
    // Nothing listens at this path; the 200 ms limit keeps the failed attempt short.
    EXPECT_FALSE(handOverToRunningEditor(tmp.path() / "none.socket", {"/a.mov"}, std::chrono::milliseconds(200)));
}

}  // namespace
}  // namespace dz::app
