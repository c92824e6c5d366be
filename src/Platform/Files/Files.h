#pragma once
// Whole-file reads and writes, and the file-system facts the transfer code needs.
// Failures are FileError, a std::system_error with the errno and the path in what().

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "Platform/Crypto/Bytes.h"

namespace dz::files {

using Bytes = dz::crypto::Bytes;

// A file operation the system refused: the errno, and the path the caller named (for a
// write, the file being written, never the temporary file behind it).
class FileError : public std::system_error {
public:
    FileError(int error, std::filesystem::path path)
        : std::system_error(error, std::generic_category(), path.string()), path_(std::move(path)) {}
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

enum class IfExists {
    replace,  // the new file takes the place of any old one
    fail,     // EEXIST when something is already at the path; nothing changes
};

// Writes `bytes` to a temporary file beside `path`, flushes it to disk, renames it onto
// `path` and flushes the folder, so a reader sees the old file or the whole new one.
// The temporary file is created with `mode` (less the umask) from the start, so a 0600
// secret is never readable by others, and is removed again when anything fails. The
// folder must exist.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         mode_t mode = 0644, IfExists ifExists = IfExists::replace);
void writeFileAtomically(const std::filesystem::path& path, const Bytes& bytes,
                         mode_t mode = 0644, IfExists ifExists = IfExists::replace);

// The first half of writeFileAtomically, for a caller that orders the replacement with
// other work: bytes written to a temporary file beside `path` and flushed to disk.
// commit() renames it onto `path` but leaves the folder to the caller, who may put
// several files in place and flush their folder once (syncFolder). Dropped without a
// successful commit(), the temporary file is removed.
class StagedFile {
public:
    // An empty temporary file, to write() to.
    explicit StagedFile(const std::filesystem::path& path, mode_t mode = 0644);
    // A temporary file holding `bytes`, already flushed.
    StagedFile(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);
    StagedFile(const std::filesystem::path& path, const Bytes& bytes, mode_t mode = 0644);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Appends to the temporary file; only before flush().
    void write(std::span<const std::uint8_t> bytes);
    // Flushes the temporary file to disk and closes it; commit() does it when it was not
    // done, a second call does nothing.
    void flush();
    void commit(IfExists ifExists = IfExists::replace);

private:
    std::filesystem::path path_;
    std::filesystem::path temporary_;  // empty once committed
    int fd_ = -1;                      // open until flushed
};

// Flushes a folder's entries to disk: the files just renamed into it stay there after a
// crash.
void syncFolder(const std::filesystem::path& folder);

// A path for a temporary file beside `path`, in the same folder: ".dz-", 16 random hex
// digits, then `extension`. The name is short and of fixed length, so it fits the folder
// whenever the target's own name does (a name built from the target's would break targets
// near the 255-byte limit); the leading dot keeps it out of sight while it exists, and the
// prefix marks it as ours. Nothing is created.
std::filesystem::path temporaryPathBeside(const std::filesystem::path& path, std::string_view extension);

std::string readFile(const std::filesystem::path& path);
Bytes readFileBytes(const std::filesystem::path& path);

// Renames `from` to `to` on the same volume (a file or a whole folder). With
// IfExists::fail nothing already at `to` is replaced, not even an empty folder.
void moveItem(const std::filesystem::path& from, const std::filesystem::path& to, IfExists ifExists);

// Creates (or truncates) `path` and reserves `length` bytes for it, so a transfer that
// would not fit fails now with ENOSPC rather than halfway. The file reads as zeros. A
// symbolic link at `path` is refused (ELOOP), never followed.
void createPreallocatedFile(const std::filesystem::path& path, std::uint64_t length,
                            mode_t mode = 0644);

// Asks the system to start writing `length` bytes of the open file `fd` from `offset` to
// storage, without waiting for them: a file written in a stream and synced at its end
// then has little left to wait for. Only a hint; nothing is reported, since the sync
// that follows reports every failure.
void startWriteback(int fd, std::uint64_t offset, std::uint64_t length);

// Bytes available to an unprivileged user on the volume holding `path`.
std::uint64_t freeSpace(const std::filesystem::path& path);

}  // namespace dz::files
