#pragma once
// A small typed layer over the SQLite C interface, for the profile databases
// and for whoever writes them.
//
// - Statements are prepared, and every value reaches SQLite as a bound
//   parameter; SQL text is only ever composed from this program's own names.
// - Every failure is thrown as a std::system_error of sqlite_category() whose
//   code is SQLite's result code and whose text says what failed ("no such
//   table: profiles", "column 2 of 'SELECT ...' holds text where an integer
//   belongs"). The callers turn it into their Error values.
// - Reading is typed: a column read as an integer must hold an integer, as
//   text must hold text, as bytes must hold a blob; a crafted database that
//   stores something else is refused rather than coerced. No string or blob
//   larger than the connection's limit is read.
// - A connection waits up to its busy timeout for another process's lock, so
//   the three programs that share a user's databases queue instead of failing.
// - Double quotes always name a column or table: SQLite's fallback that reads
//   an unknown "name" as a string is off on every connection, so a statement
//   that names a column the table lacks fails instead of comparing with text.
// - A database opened for writing is its owner's alone: created with mode
//   0600, an existing one closed to the group and others.
// - A reader sees the last committed state also of a database whose writer
//   was killed in the middle of a write. The journal that writer left (a hot
//   journal) can only be rolled back by writing the database, which a reader
//   never does: the reader rolls back a private copy instead (made below
//   TMPDIR, else /tmp, and removed before open returns) and reads that copy
//   from memory. The database, its journal and the folder they are in are
//   left as they are for the next writer to roll back. A journal that a live
//   writer holds is not a hot one: the reader then reads, or waits, as usual.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace vorlance::db {

const std::error_category& sqlite_category();

enum class OpenMode {
    read_only,   // never creates or changes the file, its journal or its folder
    read_write,  // creates a missing file (mode 0600)
};

struct connection_options_t {
    int busy_timeout_ms = 5000;
    // The largest string or blob this connection reads or writes.
    int max_value_bytes = 16 << 20;
};

class Statement;

class Connection {
public:
    static Connection open(const std::string& path, OpenMode mode, const connection_options_t& options = {});

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Runs SQL without parameters (schema statements, transaction control).
    void execute(const std::string& sql);
    Statement prepare(const std::string& sql);

    bool in_transaction() const;
    const std::string& path() const { return path_; }
    sqlite3* handle() const { return db_; }

    // Throws the system_error for a result code of this connection.
    [[noreturn]] void throw_error(int code, const std::string& context) const;

private:
    Connection(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
    sqlite3* db_ = nullptr;
    std::string path_;
};

class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1, as in SQL text "?1" or in order of "?".
    Statement& bind(int index, int64_t value);
    Statement& bind(int index, int32_t value) { return bind(index, static_cast<int64_t>(value)); }
    Statement& bind(int index, uint32_t value) { return bind(index, static_cast<int64_t>(value)); }
    // The bits of an unsigned 64-bit value as a signed one (SQLite has no
    // unsigned integers); read it back with column_uint64.
    Statement& bind(int index, uint64_t value) { return bind(index, static_cast<int64_t>(value)); }
    Statement& bind(int index, bool value) { return bind(index, static_cast<int64_t>(value ? 1 : 0)); }
    Statement& bind(int index, const std::string& value);
    Statement& bind(int index, const char* value) { return bind(index, std::string(value)); }
    Statement& bind(int index, const std::vector<uint8_t>& value);

    // Binds the arguments to parameters 1, 2, ... in order.
    template <class... Args>
    Statement& bind_all(const Args&... args) {
        int index = 0;
        (bind(++index, args), ...);
        return *this;
    }

    // Advances to the next row: true when there is one, false when done.
    bool step();
    // Runs a statement that yields no rows to its end.
    void run();
    // Makes the statement ready to run again with new bindings.
    void reset();

    int column_count() const;
    bool column_is_null(int column) const;
    int64_t column_int64(int column) const;
    uint64_t column_uint64(int column) const { return static_cast<uint64_t>(column_int64(column)); }
    int32_t column_int32(int column) const;
    bool column_bool(int column) const { return column_int64(column) != 0; }
    std::string column_text(int column) const;
    std::vector<uint8_t> column_blob(int column) const;

private:
    friend class Connection;
    Statement(const Connection* connection, sqlite3_stmt* statement) : connection_(connection), statement_(statement) {}
    [[noreturn]] void mismatch(int column, const char* expected) const;

    const Connection* connection_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
};

// A transaction that rolls back unless committed. On a connection that is in
// a transaction already it is a savepoint inside it, so operations that keep
// their own work together can also run inside a caller's larger one.
class Transaction {
public:
    explicit Transaction(Connection& connection);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    void commit();

private:
    Connection& connection_;
    bool nested_;
    bool done_ = false;
};

}  // namespace vorlance::db
