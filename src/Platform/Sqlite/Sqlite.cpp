/*
 * Wraps SQLite's C handles in move-only owners: each Connection and Statement holds a private
 * Handle whose destructor closes the database or finalizes the statement. Connection::open makes a
 * Connection, and prepare() hands out Statements. Those Statements bind parameters, step through
 * rows and read the current row's columns. Failures come back as nullopt, false or
 * StepResult::error, and the text is available from exec() or errorMessage().
 */
#include "Platform/Sqlite/Sqlite.h"

#include <sqlite3.h>

#include <utility>

namespace dz::sqlite {

struct Connection::Handle {
    sqlite3* db = nullptr;
    ~Handle() {
        if (db != nullptr) sqlite3_close_v2(db);
    }
};

struct Statement::Handle {
    sqlite3_stmt* stmt = nullptr;
    ~Handle() {
        if (stmt != nullptr) sqlite3_finalize(stmt);
    }
};

// The move operations and destructors are defined here, not in the header, because
// std::unique_ptr<Handle> needs Handle complete where it is moved or destroyed.
Connection::Connection(std::unique_ptr<Handle> handle) noexcept : handle_(std::move(handle)) {}
Connection::Connection(Connection&& other) noexcept = default;
Connection& Connection::operator=(Connection&& other) noexcept = default;
Connection::~Connection() = default;

std::optional<Connection> Connection::open(const std::filesystem::path& path, OpenFlags flags) {
    // The default flags give SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX.
    int mode = flags.readWrite ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
    if (flags.create) mode |= SQLITE_OPEN_CREATE;
    if (flags.serialized) mode |= SQLITE_OPEN_FULLMUTEX;
    auto handle = std::make_unique<Handle>();
    // The handle closes whatever SQLite returned, also after a failed open.
    if (sqlite3_open_v2(path.c_str(), &handle->db, mode, nullptr) != SQLITE_OK) return std::nullopt;
    return Connection(std::move(handle));
}

std::optional<std::string> Connection::exec(const std::string& sql) {
    char* error = nullptr;
    const int result = sqlite3_exec(handle_->db, sql.c_str(), nullptr, nullptr, &error);
    // The text is copied before sqlite3_free releases SQLite's buffer; sqlite3_free accepts a null
    // pointer, so the success path needs no check.
    std::string text = error != nullptr ? std::string(error) : std::string();
    sqlite3_free(error);
    if (result == SQLITE_OK) return std::nullopt;
    return text;
}

std::optional<Statement> Connection::prepare(const std::string& sql) {
    auto handle = std::make_unique<Statement::Handle>();
    // With -1 SQLite reads the SQL up to its terminating NUL; a text of only blanks or comments
    // succeeds with a null statement, which is why both conditions are tested.
    if (sqlite3_prepare_v2(handle_->db, sql.c_str(), -1, &handle->stmt, nullptr) != SQLITE_OK ||
        handle->stmt == nullptr) {
        return std::nullopt;
    }
    return Statement(std::move(handle));
}

std::string Connection::errorMessage() const {
    const char* message = sqlite3_errmsg(handle_->db);
    return message != nullptr ? std::string(message) : std::string();
}

Statement::Statement(std::unique_ptr<Handle> handle) noexcept : handle_(std::move(handle)) {}
Statement::Statement(Statement&& other) noexcept = default;
Statement& Statement::operator=(Statement&& other) noexcept = default;
Statement::~Statement() = default;

bool Statement::bindText(int index, const std::string& text) {
    // A length of -1 stops at the first NUL, and SQLITE_TRANSIENT makes SQLite copy the bytes, so
    // the string may go away right after the call.
    return sqlite3_bind_text(handle_->stmt, index, text.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK;
}

bool Statement::bindBlob(int index, std::span<const std::uint8_t> bytes) {
    return sqlite3_bind_blob64(handle_->stmt, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT) == SQLITE_OK;
}

bool Statement::bindInt64(int index, std::int64_t value) {
    return sqlite3_bind_int64(handle_->stmt, index, value) == SQLITE_OK;
}

bool Statement::bindDouble(int index, double value) {
    return sqlite3_bind_double(handle_->stmt, index, value) == SQLITE_OK;
}

bool Statement::bindNull(int index) { return sqlite3_bind_null(handle_->stmt, index) == SQLITE_OK; }

StepResult Statement::step() {
    switch (sqlite3_step(handle_->stmt)) {
    case SQLITE_ROW: return StepResult::row;
    case SQLITE_DONE: return StepResult::done;
    // Every other code, such as SQLITE_BUSY or a constraint failure, becomes error; the
    // connection's errorMessage() holds the detail.
    default: return StepResult::error;
    }
}

bool Statement::columnIsNull(int index) const { return sqlite3_column_type(handle_->stmt, index) == SQLITE_NULL; }

std::vector<std::uint8_t> Statement::columnBlob(int index) const {
    // The pointer is fetched before the byte count, the order SQLite asks for, so the count
    // describes the value as converted; a zero-length blob comes back as a null pointer and gives
    // an empty vector.
    const void* data = sqlite3_column_blob(handle_->stmt, index);
    const int size = sqlite3_column_bytes(handle_->stmt, index);
    if (data == nullptr || size <= 0) return {};
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

std::string Statement::columnText(int index) const {
    const unsigned char* text = sqlite3_column_text(handle_->stmt, index);
    const int size = sqlite3_column_bytes(handle_->stmt, index);
    if (text == nullptr || size <= 0) return {};
    // The length comes from the byte count, not from a NUL, so a NUL inside the value is kept.
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::int64_t Statement::columnInt64(int index) const { return sqlite3_column_int64(handle_->stmt, index); }

double Statement::columnDouble(int index) const { return sqlite3_column_double(handle_->stmt, index); }

}  // namespace dz::sqlite
