#pragma once
// Another program run as a reader of our files (ffmpeg, the colour
// management tools): started without a shell, its output and errors
// collected, and stopped when it runs past its time.

#include <chrono>
#include <string>
#include <vector>

namespace vorlance::lut_testing {

struct program_run_t {
    bool started = false;    // false: the program could not be started
    bool timed_out = false;  // stopped after the time given
    int exit_code = -1;      // when it ended by itself
    std::string output;      // what it wrote to its output and error streams

    bool succeeded() const { return started && !timed_out && exit_code == 0; }
};

// True when `name` is an executable found on PATH.
bool program_on_path(const std::string& name);

// Runs args[0] (found on PATH) with the rest as its arguments.
program_run_t run_program(const std::vector<std::string>& args,
                          std::chrono::seconds timeout = std::chrono::seconds(60));

}  // namespace vorlance::lut_testing
