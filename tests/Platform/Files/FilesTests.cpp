/*
 * Checks the file helpers: atomic writes that replace a target whole or fail leaving it and no
 * temporary file behind, with the requested mode, and IfExists::fail refusing an existing target.
 * It also covers staged files that replace the target only on commit, reads whose errors carry
 * errno and the path, preallocation to an exact zero-filled length, and free-space queries.
 * Failures are compared by the errno value carried in std::system_error.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "Platform/Files/Files.h"
#include "fixtures/FileSizeLimit.h"
#include "fixtures/TemporaryFolder.h"

namespace fs = std::filesystem;
using namespace dz::files;
using dz::testing::TemporaryFolder;

namespace {

// File names in a folder, sorted, so any leftover such as a temporary file shows up in a
// comparison.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t permissionsOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    // Masks st_mode to the permission, setuid, setgid and sticky bits, dropping the file type.
    return info.st_mode & 07777;
}

// Runs action and returns the errno value of the std::system_error it throws, or 0 if it throws
// none; other exceptions pass through.
int errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::system_error& error) {
        return error.code().value();
    }
    return 0;
}

}  // namespace

TEST(AtomicWrite, WritesAndReplacesLeavingOnlyTheTarget) {
    TemporaryFolder folder;
    const fs::path target = folder / "project.json";
    writeFileAtomically(target, std::string_view("{\"a\":1}"));
    EXPECT_EQ(readFile(target), "{\"a\":1}");

    const Bytes binary{0x00, 0xff, 0x10, 0x00};
    writeFileAtomically(target, binary);
    EXPECT_EQ(readFileBytes(target), binary);

    writeFileAtomically(target, std::string_view());
    EXPECT_EQ(readFile(target), "");
    // Only the target is left after three replacements, one of them empty.
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"project.json"});
}

TEST(AtomicWrite, TheLongestNameTheFolderAllowsIsWritten) {
    TemporaryFolder folder;
    // 250 characters plus ".json" make 255, the usual per-name limit; both creating and replacing
    // must work at that length.
    const std::string name = std::string(250, 'n') + ".json";
    ASSERT_EQ(name.size(), 255u);
    const fs::path target = folder / name;
    writeFileAtomically(target, std::string_view("first"));
    writeFileAtomically(target, std::string_view("second"));
    EXPECT_EQ(readFile(target), "second");
    EXPECT_EQ(errorOf([&] { writeFileAtomically(target, std::string_view("third"), 0644, IfExists::fail); }),
              EEXIST);
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{name});
}

TEST(AtomicWrite, SecretsAreNeverReadableByOthers) {
    TemporaryFolder folder;
    const fs::path key = folder / "hub.key";
    writeFileAtomically(key, std::string_view("secret"), 0600);
    // No group or other bits may be set, and the owner keeps read and write.
    EXPECT_EQ(permissionsOf(key) & 0077, 0u);
    EXPECT_EQ(permissionsOf(key) & 0600, 0600u);
    // Replacing a public file with a secret one gives the secret's mode, not the old one.
    const fs::path other = folder / "other";
    writeFileAtomically(other, std::string_view("public"), 0644);
    writeFileAtomically(other, std::string_view("secret"), 0600);
    EXPECT_EQ(permissionsOf(other) & 0077, 0u);
}

TEST(AtomicWrite, FailuresLeaveTheOldStateAndNoTemporaryFile) {
    TemporaryFolder folder;
    // A missing parent folder fails with ENOENT.
    EXPECT_EQ(errorOf([&] { writeFileAtomically(folder / "missing" / "file", std::string_view("x")); }), ENOENT);

    // A folder in the way: the rename fails after the temporary file was written.
    fs::create_directory(folder / "taken");
    EXPECT_NE(errorOf([&] { writeFileAtomically(folder / "taken", std::string_view("x")); }), 0);
    // The folder in the way is left as it was.
    EXPECT_TRUE(fs::is_directory(folder / "taken"));

    const fs::path existing = folder / "transfer-manifest.json";
    writeFileAtomically(existing, std::string_view("first"));
    EXPECT_EQ(errorOf([&] {
                  writeFileAtomically(existing, std::string_view("second"), 0644, IfExists::fail);
              }),
              EEXIST);
    EXPECT_EQ(readFile(existing), "first");
    writeFileAtomically(folder / "new.json", std::string_view("new"), 0644, IfExists::fail);
    EXPECT_EQ(readFile(folder / "new.json"), "new");

    // No temporary file from any failed write remains.
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"new.json", "taken", "transfer-manifest.json"}));
    EXPECT_TRUE(fs::is_empty(folder / "taken"));
}

TEST(AtomicWrite, AWriteThatFailsNamesTheFileBeingWrittenNotItsTemporaryFile) {
    TemporaryFolder folder;
    const fs::path target = folder / "Duet.dozazediz.json";
    try {
        const dz::testing::FileSizeLimit full(8);  // fails as a full disk does, partway
        writeFileAtomically(target, std::string(4096, 'x'));
        ADD_FAILURE() << "written";
    } catch (const FileError& error) {
        // The limit surfaces as EFBIG, and the error names the target, with what() starting "path:
        // ".
        EXPECT_EQ(error.code().value(), EFBIG);
        EXPECT_EQ(error.path(), target);
        EXPECT_EQ(std::string(error.what()).rfind(target.string() + ": ", 0), 0u) << error.what();
    }
    EXPECT_TRUE(entries(folder.path()).empty()) << "nor is the temporary file left";
}

TEST(AtomicWrite, AStagedFileTakesItsPlaceOnlyWhenCommitted) {
    TemporaryFolder folder;
    const fs::path target = folder / "envelope.plist";
    writeFileAtomically(target, std::string_view("old"));
    {
        StagedFile staged(target, std::string_view("dropped"));
        EXPECT_EQ(readFile(target), "old");
        EXPECT_EQ(entries(folder.path()).size(), 2u);  // the target and the staged file
    }
    // Leaving scope without commit removes the staged file and keeps the old contents.
    EXPECT_EQ(readFile(target), "old");
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"envelope.plist"});

    StagedFile staged(target, Bytes{'n', 'e', 'w'}, 0600);
    staged.commit();
    EXPECT_EQ(readFile(target), "new");
    // The committed file has the staged 0600 mode, not the mode of the file it replaced.
    EXPECT_EQ(permissionsOf(target) & 0077, 0u);
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"envelope.plist"});

    // Written in pieces, flushed ahead of the commit.
    StagedFile pieces(target);
    for (const char* piece : {"one ", "two ", "three"})
        pieces.write(std::span(reinterpret_cast<const std::uint8_t*>(piece), std::strlen(piece)));
    pieces.flush();
    // A second flush with nothing new is harmless, and neither flush makes the pieces visible at
    // the target.
    pieces.flush();
    EXPECT_EQ(readFile(target), "new");
    pieces.commit();
    EXPECT_EQ(readFile(target), "one two three");
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"envelope.plist"});

    // A commit that fails leaves the target alone, and the staged file goes with its owner.
    fs::create_directory(folder / "taken");
    {
        StagedFile blocked(folder / "taken", std::string_view("x"));
        // Committing onto a folder fails; the destructor at scope end then removes the staged
        // file, as the listing shows.
        EXPECT_NE(errorOf([&] { blocked.commit(); }), 0);
    }
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"envelope.plist", "taken"}));
}

TEST(AtomicWrite, AFolderThatCannotBeWrittenFailsCleanly) {
    // Root ignores mode bits, so the write would succeed and prove nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    TemporaryFolder folder;
    fs::create_directory(folder / "locked");
    // The owner may list and enter the folder but not create files in it.
    fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(errorOf([&] { writeFileAtomically(folder / "locked" / "a", std::string_view("x")); }), EACCES);
    // Write access is restored before checking that the folder is still empty.
    fs::permissions(folder / "locked", fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(folder / "locked"));
}

TEST(ReadFile, ErrorsNameTheCause) {
    TemporaryFolder folder;
    EXPECT_EQ(errorOf([&] { readFile(folder / "absent"); }), ENOENT);
    EXPECT_EQ(errorOf([&] { readFile(folder.path()); }), EISDIR);
    try {
        readFile(folder / "absent");
    } catch (const std::system_error& error) {
        // The message names the path that failed.
        EXPECT_NE(std::string(error.what()).find("absent"), std::string::npos);
    }
}

TEST(Preallocate, CreatesOrTruncatesToTheExactLength) {
    TemporaryFolder folder;
    const fs::path part = folder / "file.part";
    createPreallocatedFile(part, 1 << 20);
    // 1 << 20 is 1048576 bytes, all read back as zeros.
    EXPECT_EQ(fs::file_size(part), 1u << 20);
    const Bytes zeros = readFileBytes(part);
    EXPECT_TRUE(std::all_of(zeros.begin(), zeros.end(), [](std::uint8_t b) { return b == 0; }));

    writeFileAtomically(part, std::string_view("old bytes that must go"));
    createPreallocatedFile(part, 5);
    // An existing file is truncated and zero-filled: its 22 old bytes give way to five zero bytes.
    EXPECT_EQ(readFile(part), std::string(5, '\0'));
    createPreallocatedFile(part, 0);
    EXPECT_EQ(fs::file_size(part), 0u);

    EXPECT_EQ(errorOf([&] { createPreallocatedFile(folder / "no" / "such", 1); }), ENOENT);
}

TEST(FreeSpace, ReportsTheVolumeOrFails) {
    TemporaryFolder folder;
    EXPECT_GT(freeSpace(folder.path()), 0u);
    // A path that does not exist fails with ENOENT rather than reporting the space of its parent.
    EXPECT_EQ(errorOf([&] { freeSpace(folder / "absent"); }), ENOENT);
}
