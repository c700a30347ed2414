// The records host and device share have one layout in every compiler that
// reads them: the host C++ compiler (this file), PoCL's OpenCL C compiler, the
// stand-in build of the kernel source and, where it exists, nvcc. The list of
// sizes and offsets is an area's own (VRLN_RECORD_LAYOUT_LIST, given by
// vorlance_add_record_layout_test), written as the two X-macros
// VRLN_RECORD_LAYOUT_SHARED (what every dialect declares) and
// VRLN_RECORD_LAYOUT_CUDA (what only the CUDA dialect declares).
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ProbeBackends.h"
#include VRLN_RECORD_LAYOUT_LIST
#include "record_layout_value"

namespace vorlance::probe {
namespace {

#define VRLN_RECORD_LAYOUT_NAME(expression) #expression,

const std::vector<unsigned int> host_table = {VRLN_RECORD_LAYOUT_SHARED(VRLN_RECORD_LAYOUT_VALUE)
                                                  VRLN_RECORD_LAYOUT_CUDA(VRLN_RECORD_LAYOUT_VALUE)};
const std::vector<std::string> names = {VRLN_RECORD_LAYOUT_SHARED(VRLN_RECORD_LAYOUT_NAME)
                                            VRLN_RECORD_LAYOUT_CUDA(VRLN_RECORD_LAYOUT_NAME)};
const size_t shared_count = std::vector<unsigned int>{VRLN_RECORD_LAYOUT_SHARED(VRLN_RECORD_LAYOUT_VALUE)}.size();

// What one compiler reported against the host's table, entry by entry.
void expect_same_as_host(const std::string& compiler, const std::vector<unsigned int>& table, size_t count) {
    SCOPED_TRACE(compiler);
    ASSERT_GE(table.size(), count);
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(table[i], host_table[i]) << names[i];
}

std::vector<unsigned int> device_table(Backend& backend, size_t count) {
    const auto out =
        backend.run("probe_record_layout", {output(count * 4), integer(static_cast<int>(count))}, count, 1);
    return as<unsigned int>(out[0]);
}

#if defined(VRLN_RECORD_LAYOUT_PTX)
// The initialiser of vrln_record_layout in PTX: `= {236, 0, 0, 0, 4, ...}`,
// one byte per number, trailing zero bytes left out.
std::vector<unsigned int> ptx_table(const std::string& path, size_t count) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    const std::string ptx = text.str();
    std::smatch match;
    if (!std::regex_search(ptx, match, std::regex(R"(vrln_record_layout\[\d+\]\s*=\s*\{([^}]*)\})"))) return {};
    std::vector<unsigned char> bytes;
    std::stringstream numbers(match[1].str());
    for (std::string item; std::getline(numbers, item, ',');)
        bytes.push_back(static_cast<unsigned char>(std::stoul(item)));
    bytes.resize(count * 4, 0);
    std::vector<unsigned int> table(count);
    for (size_t i = 0; i < count; ++i) {
        table[i] = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 | unsigned(bytes[4 * i + 3]) << 24;
    }
    return table;
}
#endif

TEST(RecordLayout, EveryCompilerSeesTheHostsLayout) {
    // The static asserts beside the declarations pin the values the system
    // relies on; this test shows that each compiler evaluated them alike.
    ASSERT_FALSE(host_table.empty());
    EXPECT_EQ(host_table.size(), names.size());

    auto pocl = make_opencl_backend();
    expect_same_as_host("PoCL", device_table(*pocl, shared_count), shared_count);

    auto standin = make_standin_backend();
    expect_same_as_host("CUDA stand-in", device_table(*standin, host_table.size()), host_table.size());

#if defined(VRLN_RECORD_LAYOUT_PTX)
    expect_same_as_host("nvcc", ptx_table(VRLN_RECORD_LAYOUT_PTX, host_table.size()), host_table.size());
#else
    std::cout << "nvcc was not found at configure time: its layout is not checked\n";
#endif
}

}  // namespace
}  // namespace vorlance::probe
