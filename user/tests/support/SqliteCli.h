#pragma once
// The sqlite3 command as an independent reader and writer of the databases:
// old-schema files are made with it, and schemas are compared through its
// PRAGMA output.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vorlance::testing {

// Runs the SQL through `sqlite3 -batch <db>` and returns what it printed
// (rows as "a|b|c" lines, errors on the same stream).
inline std::string sqlite3_cli(const std::filesystem::path& db, const std::string& sql) {
    const std::filesystem::path script = db.string() + ".sql";
    { std::ofstream(script, std::ios::trunc) << sql << "\n"; }
    const std::string command = "sqlite3 -batch '" + db.string() + "' < '" + script.string() + "' 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
        ::pclose(pipe);
    }
    std::filesystem::remove(script);
    return output;
}

// Runs the SQL in one transaction through the sqlite3 command, which is
// killed (SIGKILL, by a shell it starts itself) before the transaction
// commits: the database is left with a hot journal, as by a writer killed in
// the middle of a commit. With a cache of two pages SQLite writes changed
// pages into the database before the commit, so that the file itself holds
// a state that was never committed and only the journal can undo.
inline void sqlite3_killed_mid_write(const std::filesystem::path& db, const std::string& sql) {
    sqlite3_cli(db, "PRAGMA cache_size = 2;\nBEGIN;\n" + sql + "\n.system kill -9 $PPID\n");
}

// The text as an SQL string literal, its quotes doubled.
inline std::string sql_text(const std::string& text) {
    std::string literal = "'";
    for (const char c : text) literal += c == '\'' ? std::string("''") : std::string(1, c);
    return literal + "'";
}

// The bytes as an SQL blob literal, X'0A1B...'.
inline std::string sql_blob(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "X'";
    for (const uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text + "'";
}

// name|type|notnull|dflt_value|pk of each column of the table, in its order.
inline std::string table_columns(const std::filesystem::path& db, const std::string& table) {
    return sqlite3_cli(db, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + table + "');");
}

// name|unique|columns of every index made by a CREATE INDEX, by name.
inline std::string created_indexes(const std::filesystem::path& db) {
    return sqlite3_cli(db,
                       "SELECT l.name, l.\"unique\", group_concat(i.name) FROM sqlite_schema s, "
                       "pragma_index_list(s.name) l, pragma_index_info(l.name) i WHERE s.type = 'table' AND "
                       "l.origin = 'c' GROUP BY l.name ORDER BY l.name;");
}

}  // namespace vorlance::testing
