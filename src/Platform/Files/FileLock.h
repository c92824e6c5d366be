#pragma once
// An exclusive advisory lock on a file (flock), held for the object's lifetime. Two
// locks on the same file conflict even within one process. The lock goes away with
// the process, so a crashed holder never leaves a stale lock behind.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <utility>

namespace dz::files {

class FileLock {
public:
    // Opens `path` (creating it with `mode` when missing; its folder must exist) and
    // takes the lock without waiting. Nothing when another holder has it; throws
    // std::system_error when the file cannot be opened or locked for another reason.
    static std::optional<FileLock> tryAcquire(const std::filesystem::path& path, mode_t mode = 0644);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    bool isHeld() const noexcept { return fd_ >= 0; }
    const std::filesystem::path& path() const noexcept { return path_; }

    // Gives the lock up early; the lock file stays.
    void release() noexcept;

private:
    FileLock(std::filesystem::path path, int fd) noexcept : path_(std::move(path)), fd_(fd) {}
    std::filesystem::path path_;
    int fd_ = -1;
};

}  // namespace dz::files
