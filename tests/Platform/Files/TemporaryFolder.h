/*
 * Gives each test its own new folder, created by mkdtemp with a unique name, and deletes it with
 * everything in it when the object is destroyed. Copying is deleted, so only one object removes a
 * given folder.
 */
#pragma once
// A fresh folder per test under $DZ_TEST_TMP (or the system's temporary folder),
// removed with everything in it afterwards.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

class TemporaryFolder {
public:
    TemporaryFolder() {
        // An empty $DZ_TEST_TMP counts as unset. The parent is created first because mkdtemp does
        // not create missing folders.
        const char* base = std::getenv("DZ_TEST_TMP");
        std::filesystem::path parent = base && *base ? std::filesystem::path(base)
                                                     : std::filesystem::temp_directory_path();
        std::filesystem::create_directories(parent);
        std::string pattern = (parent / "dz-files-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, so afterwards the writable string holds
        // the real folder name.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TemporaryFolder() {
        // Owner permissions are added back to the top folder first, in case a test removed them.
        // Errors go into an error_code instead of being thrown, so destruction cannot throw.
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};
