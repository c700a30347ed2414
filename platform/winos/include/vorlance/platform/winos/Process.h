#pragma once
// Starting a child program and waiting for it, in the POSIX form of the
// system's process creation: the program path and an argument vector, no
// shell and no quoting, so every argument reaches the child byte for byte,
// whatever blanks, quotes or shell syntax it holds.

#include <sys/types.h>
#include <string>
#include <vector>

#include "vorlance/foundation/Error.h"

namespace vorlance::platform::winos {

// Starts `program` (a path; no search along PATH) with `arguments` as its
// arguments after the program name, and waits without time-out until it has
// exited; the wait is resumed when a signal interrupts it. The child inherits
// the environment and the working directory; of the descriptors it receives
// only 0, 1 and 2, with an empty signal mask and every signal at its default
// action. Its exit status is not read.
//
// Gives the child's process id once it has exited. Error 500 with the
// system's reason when nothing was started: the program is missing or not
// executable, or an argument holds a zero byte (which no argument vector can
// carry).
Result<pid_t> run_to_exit(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace vorlance::platform::winos
