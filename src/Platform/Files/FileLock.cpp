/*
 * Takes an exclusive flock without waiting, on a file opened (or created) by path. The open
 * descriptor is the lock, so releasing it means closing that descriptor. A move hands the
 * descriptor over and leaves -1 in the source.
 */
#include "Platform/Files/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace dz::files {

// O_NOFOLLOW refuses a symbolic link at path. A flock interrupted by EINTR is tried again.
std::optional<FileLock> FileLock::tryAcquire(const std::filesystem::path& path, mode_t mode) {
    // O_CLOEXEC keeps helper processes we start from inheriting, and so holding, the lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), path.string());
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        // The descriptor is closed in every failure case; EWOULDBLOCK alone means another holder
        // and is reported as nullopt.
        if (error == EWOULDBLOCK) return std::nullopt;
        throw std::system_error(error, std::generic_category(), path.string());
    }
    return FileLock(path, fd);
}

FileLock::FileLock(FileLock&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        // The lock this object already holds is dropped before it takes over the other one's.
        release();
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() noexcept {
    if (fd_ < 0) return;
    // Closing the only descriptor of this open file drops the lock.
    ::close(std::exchange(fd_, -1));
}

}  // namespace dz::files
