#include "vorlance/user/db/Schema.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "vorlance/foundation/Log.h"

namespace vorlance::db {
namespace {

// SQLite reports a column's type as it was declared, so these words are both written into the SQL
// and compared again by matches on a later sync.
const char* type_name(ColumnType type) {
    switch (type) {
        case ColumnType::integer:
            return "INTEGER";
        case ColumnType::real:
            return "REAL";
        case ColumnType::text:
            return "TEXT";
        case ColumnType::blob:
            return "BLOB";
    }
    return "BLOB";
}

// The value a NOT NULL column without a default gets in rows copied from a
// table that did not have it.
const char* zero_value(ColumnType type) {
    // These are SQL literals, spliced as they stand into the SELECT that rebuild composes.
    switch (type) {
        case ColumnType::integer:
            return "0";
        case ColumnType::real:
            return "0.0";
        case ColumnType::text:
            return "''";
        case ColumnType::blob:
            return "X''";
    }
    return "X''";
}

bool same_type_name(const std::string& a, const std::string& b) {
    // The four-iterator form makes names of different length unequal: "integer" equals "INTEGER",
    // but "INT" does not. The casts are needed because toupper is undefined for negative char
    // values.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
    });
}

// One row of PRAGMA table_info.
struct existing_column_t {
    std::string name;
    std::string type;
    bool not_null = false;
    bool primary_key = false;
    bool has_default = false;
};

// A table that does not exist yields no rows rather than an error, and sync_table takes the empty
// result as absence.
std::vector<existing_column_t> table_info(Connection& connection, const std::string& table) {
    // PRAGMA table_info takes no bound parameter; the table-valued form does.
    Statement statement =
        connection.prepare("SELECT name, type, \"notnull\", dflt_value IS NOT NULL, pk FROM pragma_table_info(?1)");
    statement.bind(1, table);
    std::vector<existing_column_t> columns;
    while (statement.step()) {
        existing_column_t column;
        column.name = statement.column_text(0);
        column.type = statement.column_text(1);
        column.not_null = statement.column_int64(2) != 0;
        column.has_default = statement.column_int64(3) != 0;
        // pk is the column's position within the primary key, counted from 1, and 0 outside it, so
        // every member of a composite key is marked.
        column.primary_key = statement.column_int64(4) != 0;
        columns.push_back(std::move(column));
    }
    return columns;
}

// For a default only its presence is compared, not its text.
bool matches(const column_t& declared, const existing_column_t& existing) {
    return same_type_name(type_name(declared.type), existing.type) && declared.not_null == existing.not_null &&
           declared.primary_key == existing.primary_key && declared.default_sql.has_value() == existing.has_default;
}

// SQLite's ADD COLUMN refuses a primary key or unique column, and a NOT NULL one without a
// default, since existing rows would have no value for it. Such a column sends sync_table to
// rebuild.
bool can_be_added(const column_t& column) {
    return !column.primary_key && !column.unique && (!column.not_null || column.default_sql.has_value());
}

std::string column_sql(const column_t& column) {
    std::string sql = quoted(column.name) + " " + type_name(column.type);
    if (column.primary_key) sql += " PRIMARY KEY";
    if (column.unique) sql += " UNIQUE";
    // The parentheses let the default be any expression, not just a literal: an integer n with
    // default 0 becomes "n" INTEGER DEFAULT (0) NOT NULL.
    if (column.default_sql) sql += " DEFAULT (" + *column.default_sql + ")";
    if (column.not_null) sql += " NOT NULL";
    return sql;
}

std::string table_sql(const table_t& table, const std::string& name) {
    std::string sql = "CREATE TABLE " + quoted(name) + " (";
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        if (i) sql += ", ";
        sql += column_sql(table.columns[i]);
    }
    return sql + ")";
}

// Builds the declared table under a temporary name, copies the rows over, then swaps it in.
// Columns that are no longer declared are not copied and vanish with the old table.
void rebuild(Connection& connection, const table_t& table, const std::vector<existing_column_t>& existing) {
    const std::string temporary = table.name + "_vorlance_rebuild";
    // A table already standing under this name would make the CREATE fail.
    connection.execute("DROP TABLE IF EXISTS " + quoted(temporary));
    connection.execute(table_sql(table, temporary));
    // The two lists grow in step, one source per target. If a was nullable and is now NOT NULL
    // with default 5, b is a new NOT NULL text without default and c a new nullable column,
    // targets is "a", "b" and sources is COALESCE("a", (5)), '', while c is left out.
    std::string targets, sources;
    for (const column_t& column : table.columns) {
        const bool shared = std::any_of(existing.begin(), existing.end(),
                                        [&](const existing_column_t& e) { return e.name == column.name; });
        // What fills a NOT NULL column where the old row has nothing: its
        // default, else the zero of its type. An old column that allowed NULL
        // may hold one; copied as it is, it would fail the whole rebuild.
        const std::string fill = column.default_sql ? "(" + *column.default_sql + ")" : zero_value(column.type);
        std::string source;
        if (shared) {
            source = column.not_null ? "COALESCE(" + quoted(column.name) + ", " + fill + ")" : quoted(column.name);
        } else if (column.not_null && !column.default_sql) {
            source = fill;
        } else {
            continue;  // filled by its default, or null
        }
        if (!targets.empty()) {
            targets += ", ";
            sources += ", ";
        }
        targets += quoted(column.name);
        sources += source;
    }
    // An empty column list is not valid SQL, so then no rows are copied.
    if (!targets.empty()) {
        connection.execute("INSERT INTO " + quoted(temporary) + " (" + targets + ") SELECT " + sources + " FROM " +
                           quoted(table.name));
    }
    // The old table has to go first, as the rename needs its name free.
    connection.execute("DROP TABLE " + quoted(table.name));
    connection.execute("ALTER TABLE " + quoted(temporary) + " RENAME TO " + quoted(table.name));
    log_message(" **** db schema: table %s of %s rebuilt", table.name.c_str(), connection.path().c_str());
}

TableSync sync_table(Connection& connection, const table_t& table) {
    const std::vector<existing_column_t> existing = table_info(connection, table.name);
    if (existing.empty()) {
        connection.execute(table_sql(table, table.name));
        return TableSync::created;
    }
    bool needs_rebuild = false;
    // Points into table.columns, which stays unchanged until the ALTER statements below have run.
    std::vector<const column_t*> to_add;
    for (const column_t& column : table.columns) {
        const auto found = std::find_if(existing.begin(), existing.end(),
                                        [&](const existing_column_t& e) { return e.name == column.name; });
        if (found == existing.end()) {
            if (can_be_added(column)) {
                to_add.push_back(&column);
            } else {
                needs_rebuild = true;
            }
        } else if (!matches(column, *found)) {
            needs_rebuild = true;
        }
    }
    for (const existing_column_t& column : existing) {
        const bool declared = std::any_of(table.columns.begin(), table.columns.end(),
                                          [&](const column_t& c) { return c.name == column.name; });
        if (!declared) needs_rebuild = true;
    }
    // A rebuild creates the table from the full declaration, so it also covers the columns
    // collected in to_add.
    if (needs_rebuild) {
        rebuild(connection, table, existing);
        return TableSync::rebuilt;
    }
    for (const column_t* column : to_add) {
        connection.execute("ALTER TABLE " + quoted(table.name) + " ADD COLUMN " + column_sql(*column));
    }
    return to_add.empty() ? TableSync::unchanged : TableSync::columns_added;
}

}  // namespace

column_t integer_column(std::string name, std::optional<std::string> default_sql) {
    return column_t{std::move(name), ColumnType::integer, true, false, false, std::move(default_sql)};
}
column_t text_column(std::string name) {
    return column_t{std::move(name), ColumnType::text, true, false, false, std::nullopt};
}
column_t blob_column(std::string name) {
    return column_t{std::move(name), ColumnType::blob, true, false, false, std::nullopt};
}
column_t text_key_column(std::string name) {
    return column_t{std::move(name), ColumnType::text, true, true, false, std::nullopt};
}
column_t row_key_column(std::string name) {
    return column_t{std::move(name), ColumnType::integer, true, true, true, std::nullopt};
}

std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        // A quote inside the name is doubled, as SQL requires: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string create_table_sql(const table_t& table) {
    return table_sql(table, table.name);
}

// IF NOT EXISTS lets every sync issue the statement again without an error for an index that is
// already there.
std::string create_index_sql(const index_t& index) {
    std::string sql = std::string("CREATE ") + (index.unique ? "UNIQUE " : "") + "INDEX IF NOT EXISTS " +
                      quoted(index.name) + " ON " + quoted(index.table) + " (";
    for (std::size_t i = 0; i < index.columns.size(); ++i) {
        if (i) sql += ", ";
        sql += quoted(index.columns[i]);
    }
    return sql + ")";
}

sync_report_t sync_schema(Connection& connection, const schema_t& schema) {
    sync_report_t report;
    // If any step throws, the destructor rolls everything back, so no table is left half
    // converted. Inside a caller's transaction this is a savepoint, and the outer commit still
    // decides.
    Transaction transaction(connection);
    for (const table_t& table : schema.tables) report[table.name] = sync_table(connection, table);
    for (const index_t& index : schema.indexes) connection.execute(create_index_sql(index));
    transaction.commit();
    return report;
}

// Paths are compared as plain strings, so two spellings of one file count as two. Concurrent
// callers with the same path wait until the running action ends.
void once_per_path(const std::string& path, const std::function<void()>& action) {
    // Never destroyed: a download or a bundle installation on a detached
    // thread may still open a storage while the process ends, and must not
    // find the registry torn down under it.
    static auto* registry_mutex = new std::mutex;
    static auto* registry = new std::map<std::string, std::unique_ptr<std::once_flag>>;
    std::once_flag* flag = nullptr;
    {
        std::lock_guard<std::mutex> lock(*registry_mutex);
        auto& entry = (*registry)[path];
        if (!entry) entry = std::make_unique<std::once_flag>();
        // The pointer stays valid after the lock is released, because entries are never removed.
        flag = entry.get();
    }
    // Runs outside the registry lock, so a slow action holds up only its own path and may call
    // once_per_path for another. If it throws, the flag stays unset and the next call tries again.
    std::call_once(*flag, action);
}

}  // namespace vorlance::db
