#pragma once
// A thin layer over SQLite: one connection, its prepared statements and their results.
// It reports outcomes instead of throwing, so that each caller turns SQLite's own error
// text into its own error type; the statement text is passed to SQLite exactly as given.
//
// A connection opened with `serialized` may be used from any thread; one without it
// belongs to the thread that uses it. A statement belongs to its connection and must not
// outlive it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dz::sqlite {

struct OpenFlags {
    bool readWrite = true;   // otherwise read-only
    bool create = true;      // create the file when it is missing
    bool serialized = true;  // SQLite's full-mutex threading mode
};

enum class StepResult { row, done, error };

class Statement;

class Connection {
public:
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();  // closes the connection

    // Opens or creates the database file. Nothing when SQLite does not report success;
    // whatever handle it returned is closed again.
    static std::optional<Connection> open(const std::filesystem::path& path, OpenFlags flags);

    // Runs one or more statements without results. Nothing on success; otherwise SQLite's
    // error text, which may be empty when it gave none.
    std::optional<std::string> exec(const std::string& sql);

    // Prepares one statement (the whole text). Nothing when preparation fails or the text
    // holds no statement; errorMessage() then tells why.
    std::optional<Statement> prepare(const std::string& sql);

    // The connection's most recent error text; empty when SQLite has none.
    std::string errorMessage() const;

private:
    friend class Statement;
    struct Handle;
    explicit Connection(std::unique_ptr<Handle> handle) noexcept;
    std::unique_ptr<Handle> handle_;
};

class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();  // finalizes the statement

    // Parameters are numbered from 1. Text (up to its first NUL) and blobs are copied by
    // SQLite; each returns false when SQLite refuses the binding.
    bool bindText(int index, const std::string& text);
    bool bindBlob(int index, std::span<const std::uint8_t> bytes);
    bool bindInt64(int index, std::int64_t value);
    bool bindDouble(int index, double value);
    bool bindNull(int index);

    StepResult step();

    // Columns of the current row, numbered from 0.
    bool columnIsNull(int index) const;
    std::vector<std::uint8_t> columnBlob(int index) const;
    std::string columnText(int index) const;
    std::int64_t columnInt64(int index) const;
    double columnDouble(int index) const;

private:
    friend class Connection;
    struct Handle;
    explicit Statement(std::unique_ptr<Handle> handle) noexcept;
    std::unique_ptr<Handle> handle_;
};

}  // namespace dz::sqlite
