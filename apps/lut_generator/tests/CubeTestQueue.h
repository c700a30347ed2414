#pragma once
// The command queue the writer tests run on, from the backend the test
// program is linked with.

namespace vorlance::cube_testing {
const void* test_queue();
}
