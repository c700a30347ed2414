#pragma once
// A database's schema as data, and the synchronisation that brings an
// existing file in line with it without losing rows.
//
// sync_schema compares each declared table with the file's own description of
// it (PRAGMA table_info) column by column: name, declared type, NOT NULL,
// primary key and whether a default exists (never the default's value, so a
// default that is the time of day does not count as a change). Then, all in
// one transaction:
// - a missing table is created;
// - a table that lacks only columns which SQLite can add (no primary key, no
//   UNIQUE, nullable or with a default) gets them with ALTER TABLE ADD COLUMN,
//   the default filling the existing rows;
// - any other difference (a column of another type or constraint, a column
//   the declaration does not have, a missing column that cannot be added)
//   rebuilds the table: create the declared table under a new name, copy the
//   columns both share, drop the old table, rename the new one. Where a
//   declared NOT NULL column gets nothing from an old row (the old table lacks
//   the column, or its column allowed NULL and holds one), it takes its
//   default, else the zero of its type (0, '' or an empty blob), so that every
//   row survives; the rebuild is logged.
// - finally every declared index is created IF NOT EXISTS.
// Any failure rolls the whole synchronisation back and is thrown.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vorlance/user/db/Sqlite.h"

namespace vorlance::db {

enum class ColumnType { integer, real, text, blob };

struct column_t {
    std::string name;
    ColumnType type = ColumnType::integer;
    bool not_null = true;
    bool primary_key = false;
    bool unique = false;
    // SQL of the default value, written as "DEFAULT (<sql>)"; none when empty.
    std::optional<std::string> default_sql;
};

// The NOT NULL columns the profile databases are made of.
column_t integer_column(std::string name, std::optional<std::string> default_sql = std::nullopt);
column_t text_column(std::string name);
column_t blob_column(std::string name);
// A text primary key.
column_t text_key_column(std::string name);
// An INTEGER PRIMARY KEY, which SQLite fills with the row id, declared UNIQUE
// as well.
column_t row_key_column(std::string name);

struct table_t {
    std::string name;
    std::vector<column_t> columns;
};

struct index_t {
    std::string name;
    std::string table;
    std::vector<std::string> columns;
    bool unique = false;
};

struct schema_t {
    std::vector<table_t> tables;
    std::vector<index_t> indexes;
};

enum class TableSync { unchanged, created, columns_added, rebuilt };

// What the synchronisation did to each declared table.
using sync_report_t = std::map<std::string, TableSync>;

// "name" with inner quotes doubled: the form every identifier is written in.
std::string quoted(const std::string& name);

std::string create_table_sql(const table_t& table);
std::string create_index_sql(const index_t& index);

sync_report_t sync_schema(Connection& connection, const schema_t& schema);

// Runs `action` at most once per path in this process; a caller that comes
// while another runs it for the same path waits until it is done. The action
// must not throw (a failure is the action's own to report).
void once_per_path(const std::string& path, const std::function<void()>& action);

}  // namespace vorlance::db
