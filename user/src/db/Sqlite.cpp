#include "vorlance/user/db/Sqlite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "vorlance/foundation/Files.h"

namespace vorlance::db {
namespace {

class SqliteCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "sqlite"; }
    std::string message(int code) const override { return sqlite3_errstr(code); }
};

const char* storage_class_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "an integer";
        case SQLITE_FLOAT:
            return "a real";
        case SQLITE_TEXT:
            return "text";
        case SQLITE_BLOB:
            return "a blob";
        default:
            return "null";
    }
}

// A database opened for writing is its owner's alone: a missing file is made
// with mode 0600 before SQLite opens it (an empty file is an empty database,
// and SQLite gives its journals the database's mode), and an existing one made
// under an older version or another umask is closed to others. What cannot
// be done here is left to SQLite's own open to report.
void make_owner_only(const std::string& path) {
    if (path.empty() || path == ":memory:" || path.rfind("file:", 0) == 0) return;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ::close(fd);
    close_to_others(path);
}

// The settings every connection of ours gets.
void configure(sqlite3* db, const connection_options_t& options) {
    // A double-quoted name that names no column would otherwise be read as a
    // string: a filter on a misspelt or missing column would compare with
    // its own name and quietly match nothing (or everything).
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, options.busy_timeout_ms);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, options.max_value_bytes);
}

// Any read of the database: it takes the shared lock, and with it SQLite
// looks for a journal that a writer left behind.
int read_schema(sqlite3* db) {
    return sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
}

[[noreturn]] void throw_unreadable(const std::string& path, const std::string& why) {
    throw std::system_error(SQLITE_READONLY_ROLLBACK, sqlite_category(),
                            "the database " + path +
                                " was left in the middle of a write by a program that stopped, and no copy to read "
                                "its last committed state from could be made: " +
                                why);
}

// Copies a regular file (a link is not followed) to a new file of the
// owner's alone; the system's text when it cannot.
std::optional<std::string> copy_file(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (in < 0) return from + ": " + std::strerror(errno);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        const int saved = errno;
        ::close(in);
        return to + ": " + std::strerror(saved);
    }
    std::optional<std::string> failure;
    struct stat info {};
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) failure = from + ": not a regular file";
    char buffer[1 << 16];
    while (!failure) {
        const ssize_t got = ::read(in, buffer, sizeof(buffer));
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            failure = from + ": " + std::strerror(errno);
            break;
        }
        for (ssize_t done = 0; done < got && !failure;) {
            const ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) failure = to + ": " + std::strerror(errno);
            if (put > 0) done += put;
        }
    }
    ::close(in);
    if (::close(out) != 0 && !failure) failure = to + ": " + std::strerror(errno);
    return failure;
}

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

constexpr const char* scratch_role = "database";

// The last committed state of a database whose writer stopped in the middle
// of a write, read without writing a byte of it: the hot journal can only be
// rolled back by writing, so the database and its journal are copied to a
// scratch folder of our own, SQLite rolls the copy back there, and the result
// is kept in memory, read-only; the scratch folder is gone before this
// returns. Empty when the files changed while they were copied (a writer has
// come back, and rolled the journal back itself or written anew): the caller
// reads the database again.
std::optional<SqliteHandle> rolled_back_copy(const std::string& path, const connection_options_t& options) {
    const std::string journal = path + "-journal";
    // The stamps tell whether either file changed while it was copied.
    const auto database_before = file_stamp(path);
    const auto journal_before = file_stamp(journal);
    if (!database_before || !journal_before) return std::nullopt;

    // The copy lies in a scratch folder of the user's own temporary folder,
    // locked while it is read, so that what a reader killed at this point
    // leaves is removed by the next one.
    const auto temporary = private_temp_folder();
    if (!temporary) throw_unreadable(path, temporary.error().message());
    remove_abandoned_scratch(*temporary, scratch_role, ScratchEntry::Kind::folder);
    const auto scratch = ScratchEntry::make_folder(*temporary, scratch_role);
    if (!scratch) throw_unreadable(path, scratch.error().message());
    const std::string copy = scratch->path() + path_separator + "profiles.db";
    std::optional<std::string> failed = copy_file(path, copy);
    if (!failed) failed = copy_file(journal, copy + "-journal");
    // A journal that is gone by now (its writer came back and finished) is
    // a change like any other.
    if (file_stamp(path) != database_before || file_stamp(journal) != journal_before) return std::nullopt;
    if (failed) throw_unreadable(path, *failed);

    sqlite3_int64 size = 0;
    unsigned char* image = nullptr;
    {
        sqlite3* raw = nullptr;
        const int opened = sqlite3_open_v2(copy.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        SqliteHandle rolling(raw);
        if (opened != SQLITE_OK) throw_unreadable(path, raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened));
        sqlite3_extended_result_codes(raw, 1);
        if (read_schema(raw) != SQLITE_OK) throw_unreadable(path, sqlite3_errmsg(raw));
        image = sqlite3_serialize(raw, "main", &size, 0);
        if (!image) throw_unreadable(path, "out of memory");
    }

    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    SqliteHandle held(raw);
    if (opened != SQLITE_OK) {
        sqlite3_free(image);
        throw_unreadable(path, raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened));
    }
    // The connection owns the image from here, also when this fails.
    const int loaded = sqlite3_deserialize(raw, "main", image, size, size,
                                           SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY);
    if (loaded != SQLITE_OK) throw_unreadable(path, sqlite3_errmsg(raw));
    configure(raw, options);
    return held;
}

}  // namespace

const std::error_category& sqlite_category() {
    static const SqliteCategory category;
    return category;
}

// ---------------------------------------------------------------------------
// Connection

Connection Connection::open(const std::string& path, OpenMode mode, const connection_options_t& options) {
    if (mode == OpenMode::read_write) make_owner_only(path);
    const int flags =
        (mode == OpenMode::read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
        SQLITE_OPEN_NOMUTEX;
    // A writer may come back while a reader copies what a stopped one left;
    // the reader then reads again, a few times at most.
    for (int attempt = 0;; ++attempt) {
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
        Connection connection(db, path);
        if (rc != SQLITE_OK) {
            const std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
            throw std::system_error(rc, sqlite_category(), text + ": " + path);
        }
        configure(db, options);
        // Only a reader meets a hot journal as a failure: a writer rolls it
        // back on its first read. Any other failure of this read is left to
        // the caller's first statement to report.
        if (mode == OpenMode::read_write || read_schema(db) != SQLITE_READONLY_ROLLBACK) return connection;
        if (auto copy = rolled_back_copy(path, options)) return Connection(copy->release(), path);
        if (attempt == 4) throw_unreadable(path, "it kept changing while it was copied");
    }
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), path_(std::move(other.path_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        if (db_) sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
        path_ = std::move(other.path_);
    }
    return *this;
}

Connection::~Connection() {
    if (db_) sqlite3_close_v2(db_);
}

void Connection::throw_error(int code, const std::string& context) const {
    const std::string text = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    throw std::system_error(code, sqlite_category(), text + " (" + context + ")");
}

void Connection::execute(const std::string& sql) {
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw_error(rc, sql);
}

Statement Connection::prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw_error(rc, sql);
    }
    return Statement(this, statement);
}

bool Connection::in_transaction() const {
    return sqlite3_get_autocommit(db_) == 0;
}

// ---------------------------------------------------------------------------
// Statement

Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_), statement_(std::exchange(other.statement_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(statement_);
        connection_ = other.connection_;
        statement_ = std::exchange(other.statement_, nullptr);
    }
    return *this;
}

Statement::~Statement() {
    sqlite3_finalize(statement_);
}

Statement& Statement::bind(int index, int64_t value) {
    if (const int rc = sqlite3_bind_int64(statement_, index, value); rc != SQLITE_OK) {
        connection_->throw_error(rc, sqlite3_sql(statement_));
    }
    return *this;
}

Statement& Statement::bind(int index, const std::string& value) {
    const int rc = sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) connection_->throw_error(rc, sqlite3_sql(statement_));
    return *this;
}

Statement& Statement::bind(int index, const std::vector<uint8_t>& value) {
    // A zero-length blob, not a null: sqlite3_bind_blob64 with a null pointer
    // would bind NULL.
    static const uint8_t none = 0;
    const int rc =
        sqlite3_bind_blob64(statement_, index, value.empty() ? &none : value.data(), value.size(), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) connection_->throw_error(rc, sqlite3_sql(statement_));
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    connection_->throw_error(rc, sqlite3_sql(statement_));
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

int Statement::column_count() const {
    return sqlite3_column_count(statement_);
}

bool Statement::column_is_null(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

void Statement::mismatch(int column, const char* expected) const {
    const int type = sqlite3_column_type(statement_, column);
    const char* name = sqlite3_column_name(statement_, column);
    throw std::system_error(SQLITE_MISMATCH, sqlite_category(),
                            std::string("column ") + (name ? name : "?") + " holds " + storage_class_name(type) +
                                " where " + expected + " belongs (" + sqlite3_sql(statement_) + ")");
}

int64_t Statement::column_int64(int column) const {
    if (sqlite3_column_type(statement_, column) != SQLITE_INTEGER) mismatch(column, "an integer");
    return sqlite3_column_int64(statement_, column);
}

int32_t Statement::column_int32(int column) const {
    const int64_t value = column_int64(column);
    if (value < INT32_MIN || value > INT32_MAX) {
        throw std::system_error(SQLITE_RANGE, sqlite_category(),
                                std::string("column ") + sqlite3_column_name(statement_, column) +
                                    " holds an integer beyond 32 bits (" + sqlite3_sql(statement_) + ")");
    }
    return static_cast<int32_t>(value);
}

std::string Statement::column_text(int column) const {
    if (sqlite3_column_type(statement_, column) != SQLITE_TEXT) mismatch(column, "text");
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    return text ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

std::vector<uint8_t> Statement::column_blob(int column) const {
    if (sqlite3_column_type(statement_, column) != SQLITE_BLOB) mismatch(column, "a blob");
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    return bytes ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>();
}

// ---------------------------------------------------------------------------
// Transaction

Transaction::Transaction(Connection& connection) : connection_(connection), nested_(connection.in_transaction()) {
    // IMMEDIATE takes the write lock at once: a transaction that would only
    // find out at its first write that another process holds it could not
    // wait for it and would fail.
    connection_.execute(nested_ ? "SAVEPOINT vorlance_nested" : "BEGIN IMMEDIATE");
}

void Transaction::commit() {
    connection_.execute(nested_ ? "RELEASE vorlance_nested" : "COMMIT");
    done_ = true;
}

Transaction::~Transaction() {
    if (done_) return;
    // Errors here cannot be reported; SQLite rolls back a failed transaction
    // on its own when the connection closes.
    if (nested_) {
        sqlite3_exec(connection_.handle(), "ROLLBACK TO vorlance_nested; RELEASE vorlance_nested", nullptr, nullptr,
                     nullptr);
    } else {
        sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

}  // namespace vorlance::db
