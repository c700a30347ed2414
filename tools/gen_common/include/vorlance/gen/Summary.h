#pragma once
// Every generator prints a short summary of what it made (and the colour
// generator what it inferred). Given a log file as the last argument, the
// summary goes there instead of cluttering the build output.

#include <cstdio>
#include <stdexcept>
#include <string>

namespace vorlance::gen {

inline void send_summary_to(const std::string& path) {
    if (!std::freopen(path.c_str(), "w", stdout)) throw std::runtime_error("cannot write " + path);
}

}  // namespace vorlance::gen
