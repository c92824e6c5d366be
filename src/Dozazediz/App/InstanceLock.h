#pragma once
// One editor per user: the first editor holds an exclusive advisory lock on
// "studio-instance.lock" in the application's folder for as long as it runs. The kernel
// drops the lock with the process, however it ends, so a crashed editor never blocks
// the next one. Command-line requests never take it.

#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Files/FileLock.h"

namespace dz::app {

inline constexpr const char* kInstanceLockFileName = "studio-instance.lock";

class DozazedizInstanceLock {
public:
    // Takes the lock in `directory` (none: the application's folder), creating the folder
    // and an empty lock file with mode 0600 as needed. Nothing when the lock was not
    // obtained for any reason; `whyNot`, when given, then says why in one line, or stays
    // empty when another instance holds the lock.
    static std::optional<DozazedizInstanceLock> acquire(const std::optional<std::filesystem::path>& directory = {},
                                                        std::string* whyNot = nullptr);

    const std::filesystem::path& path() const noexcept { return lock_.path(); }

private:
    explicit DozazedizInstanceLock(files::FileLock lock) : lock_(std::move(lock)) {}
    files::FileLock lock_;
};

}  // namespace dz::app
