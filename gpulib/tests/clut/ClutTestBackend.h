#pragma once
// The command queue the LUT tests run on, from the backend the test program
// is linked with (one source file per backend defines it).

namespace vorlance::clut_testing {
const void* test_queue();
}
