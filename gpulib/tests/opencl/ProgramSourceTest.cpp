/*
 * Checks how embedded OpenCL program text is copied, hashed and found by name. The sources defined
 * at the top are exported from the test program itself, so the lookup has symbols to find in the
 * running process. A path becomes one symbol name for the text and one for its length, and the
 * length decides how many bytes reach the caller's string. Failed lookups arrive as
 * std::runtime_error, which a helper turns into text to compare.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "vorlance/foundation/Hash.h"
#include "vorlance/gpu/opencl/ProgramSource.h"

// Named sources this test program exposes to its own global symbol scope.
extern "C" {
// A const at namespace scope has internal linkage unless declared extern, and C linkage keeps the
// name unmangled, so both are needed for a lookup by plain name.
__attribute__((used, visibility("default"))) extern const char shaders_extra_txt[] = "__kernel void k() {}\n";
// Leaves out the closing zero: 20 characters and the newline.
__attribute__((used, visibility("default"))) extern const uint32_t shaders_extra_txt_len = 21;
__attribute__((used, visibility("default"))) extern const char text_without_length[] = "x";
__attribute__((used, visibility("default"))) extern const char zero_length_txt[] = "ignored";
__attribute__((used, visibility("default"))) extern const uint32_t zero_length_txt_len = 0;
}

namespace vorlance::opencl {
namespace {

std::string lookup_error(const std::string& path) {
    std::string text;
    try {
        find_named_opencl_source(text, path);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

TEST(OpenClProgramSource, CopyMeasuresByTheLengthWordAndHashes) {
    std::string text = "old content";
    // Length 0 must empty the old text and give the FNV-1a starting value, the hash of no bytes.
    EXPECT_EQ(copy_opencl_source(text, "abc\n\n", 0), 0xcbf29ce484222325ULL);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(copy_opencl_source(text, "abc\n\nrest", 5), fnv1a64("abc\n\n"));
    EXPECT_EQ(text, "abc\n\n");
    // The comma discards the hash; a negative length counts as empty.
    EXPECT_TRUE((copy_opencl_source(text, "abc", -3), text.empty()));
}

TEST(OpenClProgramSource, SymbolNamesReplaceDotsAndSlashesOnly) {
    struct Case {
        const char* path;
        const char* text;
        const char* length;
    };
    for (const Case& c :
         {Case{"shaders/extra.txt", "shaders_extra_txt", "shaders_extra_txt_len"},
          Case{"a\\b.txt", "a\\b_txt", "a\\b_txt_len"}, Case{"", "", "_len"}, Case{"./x.y/", "__x_y_", "__x_y__len"}}) {
        const auto names = named_source_symbols(c.path);
        EXPECT_EQ(names.text, c.text) << c.path;
        EXPECT_EQ(names.length, c.length) << c.path;
    }
}

TEST(OpenClProgramSource, NamedSourcesAreFoundInTheProcess) {
    std::string text;
    find_named_opencl_source(text, "shaders/extra.txt");
    EXPECT_EQ(text, "__kernel void k() {}\n");
    // The string still holds the previous source here, so an empty result shows that it was
    // cleared.
    find_named_opencl_source(text, "zero_length.txt");
    EXPECT_TRUE(text.empty());
}

TEST(OpenClProgramSource, MissingSourcesNameThePathAndTheReason) {
    EXPECT_EQ(lookup_error("text_without_length"),
              "could not find embedded opencl code for 'text_without_length' error: kernel source size is wrong");
    EXPECT_EQ(lookup_error(""), "could not find embedded opencl code for '' error: kernel source is not found");
    EXPECT_EQ(lookup_error("no/such.cl"),
              "could not find embedded opencl code for 'no/such.cl' error: kernel source is not found");
    const std::string too_long(9996, 'x');
    EXPECT_EQ(lookup_error(too_long),
              "could not find embedded opencl code for '" + too_long + "' error: kernel source is not found");
}

}  // namespace
}  // namespace vorlance::opencl
