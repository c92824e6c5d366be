#pragma once
// One open file for positioned reads and writes: chunks of a transfer are written at their
// offsets in any order, read back for sending, and appended to a download. Failures are
// std::system_error with the errno and the path in what(). The file is closed when the
// handle goes; a close error there is ignored.

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace dz::files {

class FileHandle {
public:
    enum class Mode {
        read,    // an existing file, read only
        update,  // an existing regular file, read and write; never created, never through a symbolic link
        append,  // an existing regular file, writes go to its end; never through a symbolic link
    };

    FileHandle(const std::filesystem::path& path, Mode mode);
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    // Reads up to `size` bytes at the current position (read) or at `offset` (readAt);
    // fewer only at the end of the file. Returns the count read.
    std::size_t read(void* data, std::size_t size);
    std::size_t readAt(std::uint64_t offset, void* data, std::size_t size);

    // Writes all of `size` bytes at `offset` (writeAt) or at the end (append mode).
    void writeAt(std::uint64_t offset, const void* data, std::size_t size);
    void write(const void* data, std::size_t size);

    // Forces the written bytes to stable storage.
    void sync();

    std::uint64_t size() const;

    // Closes now and reports a close error, for callers that must know the data is out.
    void close();

private:
    // Repeats `step(bytesDoneSoFar)` (a read or write call) until `size` bytes have moved
    // or it reports the end of the file; returns the count moved.
    template <class Step>
    std::size_t transferAll(std::size_t size, Step step);

    int fd_ = -1;
    std::filesystem::path path_;
};

}  // namespace dz::files
