/*
 * Checks how the application's data, configuration, videos and documents folders are worked out
 * from environment variables and the user-dirs file. Also checks that a FileLock on a path stays
 * exclusive until it is released or destroyed, and that moving it keeps it held. ScopedEnvironment
 * changes variables for one test, or one loop case, and puts them back when it goes out of scope.
 * Each query is made right after the variables are set, and the results follow the new values.
 * Folder and lock tests work inside a TemporaryFolder that is deleted afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <system_error>

#include "Platform/Files/ApplicationFolders.h"
#include "Platform/Files/FileLock.h"
#include "fixtures/TemporaryFolder.h"

namespace fs = std::filesystem;
using namespace dz::files;
using dz::testing::TemporaryFolder;

namespace {

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
public:
    // Only the first call for a name records the old value, so setting the same variable twice
    // still restores what it held before the object existed. A null value unsets the variable
    // rather than setting it empty.
    void set(const char* name, const char* value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Each recorded name gets its old value back, and names that had no value are unset again.
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    // Maps each touched name to its value before the first set, or nullopt when it was unset then.
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace

// An absolute $XDG_DATA_HOME is used as it is. An unset, empty or relative one falls back to
// $HOME/.local/share. The application's folder name is appended in every case.
TEST(ApplicationFolders, FollowTheXdgDataHomeRules) {
    struct Case {
        const char* xdgDataHome;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/data/home", "/home/ana", "/data/home/Dozazediz"},
        {nullptr, "/home/ana", "/home/ana/.local/share/Dozazediz"},
        {"", "/home/ana", "/home/ana/.local/share/Dozazediz"},
        {"relative/data", "/home/ana", "/home/ana/.local/share/Dozazediz"},
    };
    // A new ScopedEnvironment per case restores both variables before the next case sets them. The
    // failure message shows the case's $XDG_DATA_HOME, or (unset).
    for (const Case& c : cases) {
        ScopedEnvironment environment;
        environment.set("XDG_DATA_HOME", c.xdgDataHome);
        environment.set("HOME", c.home);
        EXPECT_EQ(applicationSupportDirectory(), fs::path(c.expected))
            << (c.xdgDataHome ? c.xdgDataHome : "(unset)");
    }
}

// The testing root overrides $XDG_DATA_HOME: userApplicationSupportDirectory returns the root
// itself, and applicationSupportDirectory returns the root plus the application's folder. Passing
// nullopt clears it, so the environment rule applies again.
TEST(ApplicationFolders, TheTestingRootWinsUntilCleared) {
    ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", "/data/home");
    setApplicationSupportRootForTesting(fs::path("/tmp/dz-root"));
    EXPECT_EQ(userApplicationSupportDirectory(), fs::path("/tmp/dz-root"));
    EXPECT_EQ(applicationSupportDirectory(), fs::path("/tmp/dz-root/Dozazediz"));
    setApplicationSupportRootForTesting(std::nullopt);
    EXPECT_EQ(applicationSupportDirectory(), fs::path("/data/home/Dozazediz"));
}

// Videos and documents come from user-dirs.dirs in the configuration folder when it names a usable
// path, else from fixed names under $HOME. $XDG_CONFIG_HOME is unset so that the file is looked
// for under $HOME/.config.
TEST(ApplicationFolders, VideosAndDocumentsFollowTheUserDirsFile) {
    TemporaryFolder folder;
    const fs::path home = folder / "home";
    fs::create_directories(home / ".config");
    ScopedEnvironment environment;
    environment.set("HOME", home.c_str());
    environment.set("XDG_CONFIG_HOME", nullptr);

    EXPECT_EQ(userConfigurationDirectory(), home / ".config");
    // No file: the folders named in the home folder.
    EXPECT_EQ(userVideosDirectory(), home / "Videos");
    EXPECT_EQ(userDocumentsDirectory(), home / "Documents");

    // The file mixes a comment line, a quoted $HOME path, an unquoted relative path, and an
    // indented repeat of the videos key that is still read.
    std::ofstream(home / ".config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                       << "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n"
                                                       << "XDG_DOCUMENTS_DIR=relative/ignored\n"
                                                       << "  XDG_VIDEOS_DIR=\"$HOME/Clips/Mine\"\n";
    EXPECT_EQ(userVideosDirectory(), home / "Clips" / "Mine");  // the later line wins
    EXPECT_EQ(userDocumentsDirectory(), home / "Documents");    // an unusable entry is ignored

    // $XDG_CONFIG_HOME holds the file when absolute; an absolute value is taken as it is.
    const fs::path config = folder / "config";
    fs::create_directories(config);
    std::ofstream(config / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"/srv/papers\"\n";
    // Switching the configuration folder switches files. The new file names only documents, so
    // videos falls back to $HOME/Videos.
    environment.set("XDG_CONFIG_HOME", config.c_str());
    EXPECT_EQ(userDocumentsDirectory(), fs::path("/srv/papers"));
    EXPECT_EQ(userVideosDirectory(), home / "Videos");
    EXPECT_EQ(userConfigurationDirectory(), config);
    // A relative $XDG_CONFIG_HOME is ignored in favour of $HOME/.config.
    environment.set("XDG_CONFIG_HOME", "relative-config");
    EXPECT_EQ(userConfigurationDirectory(), home / ".config");

    environment.set("HOME", "relative-home");
    // Without a usable $HOME the password database names the home folder, which may differ.
    EXPECT_NE(userVideosDirectory(), fs::path("relative-home/Videos"));
}

// tryAcquire returns an empty optional while the path is locked, even by another FileLock in this
// same process. The lock file exists once a lock is taken.
TEST(FileLock, IsExclusiveUntilReleased) {
    TemporaryFolder folder;
    const fs::path lockPath = folder / "studio-instance.lock";

    std::optional<FileLock> first = FileLock::tryAcquire(lockPath);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isHeld());
    EXPECT_TRUE(fs::exists(lockPath));
    EXPECT_FALSE(FileLock::tryAcquire(lockPath));

    FileLock moved = std::move(*first);
    first.reset();  // the moved-from lock must not release the moved-to one
    EXPECT_FALSE(FileLock::tryAcquire(lockPath));

    // release() frees the path at once and leaves isHeld() false. The lock taken inside the block
    // is given up when the block ends.
    moved.release();
    EXPECT_FALSE(moved.isHeld());
    {
        auto second = FileLock::tryAcquire(lockPath);
        EXPECT_TRUE(second);
    }
    // This lock is a temporary, so it is freed again at the end of the statement.
    EXPECT_TRUE(FileLock::tryAcquire(lockPath));  // the scope's end released it
}

// Failing to open the lock file raises std::system_error instead of returning an empty optional. A
// missing parent folder is not created, and a path that is a folder cannot be opened as the lock
// file.
TEST(FileLock, AnUnopenableLockFileThrows) {
    TemporaryFolder folder;
    EXPECT_THROW(FileLock::tryAcquire(folder / "missing-folder" / "x.lock"), std::system_error);
    fs::create_directory(folder / "a-folder");
    EXPECT_THROW(FileLock::tryAcquire(folder / "a-folder"), std::system_error);
}
