#pragma once
// The sqlite3 command as an independent reader and writer of the databases:
// old-schema files are made with it, and schemas are compared through its
// PRAGMA output.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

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

}  // namespace vorlance::testing
