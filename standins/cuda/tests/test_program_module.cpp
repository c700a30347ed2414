// The stand-in module of a kernel program, however many parts it is compiled
// in, holds every entry point of the program exactly once: the same kernels
// the OpenCL program text declares, each found by the driver.
#include <cuda.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vorlance_standin/module_abi.h"

namespace {

// A file that cannot be opened gives an empty string, not an error; the test's check on the number
// of declared names catches that.
std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splits at plain commas, with no regard to nested parentheses. An empty item between commas is
// kept, so that an argument's position still matches its parameter: "a, ,b" gives "a", "" and "b",
// while an empty list gives no items.
std::vector<std::string> split_arguments(const std::string& list) {
    std::vector<std::string> out;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        const auto first = item.find_first_not_of(" \t");
        const auto last = item.find_last_not_of(" \t");
        out.push_back(first == std::string::npos ? std::string() : item.substr(first, last - first + 1));
    }
    return out;
}

// The entry points of the joined program text: each VRLN_KERNEL function, and
// each one a macro makes (a #define whose body declares VRLN_KERNEL void
// <name>(...), the name spelled from its parameters and ## as in
// kernel_flip##SUFFIX), for every use of the macro.
std::set<std::string> declared_entry_points(const std::string& text) {
    std::vector<std::string> lines;  // logical lines, continuations joined
    {
        std::istringstream in(text);
        std::string line, joined;
        while (std::getline(in, line)) {
            // The backslash is dropped and the text held until a line without one completes it, so
            // that the patterns below see a macro's whole body in one string.
            if (!line.empty() && line.back() == '\\') {
                joined += line.substr(0, line.size() - 1);
                continue;
            }
            lines.push_back(joined + line);
            joined.clear();
        }
    }
    const std::regex entry(R"(VRLN_KERNEL\s+void\s+(\w+(?:\s*##\s*\w+)*)\s*\()");
    // The parenthesis must follow the name directly, as C requires of a macro with parameters. The
    // groups are name, parameters and body.
    const std::regex definition(R"(^\s*#\s*define\s+(\w+)\(([^)]*)\)(.*)$)");
    struct Maker {
        std::vector<std::string> parameters;
        std::vector<std::string> names;  // as spelled in the body
    };
    // Filled while the lines are read, so a use counts only after the macro's definition, as in
    // the preprocessor.
    std::map<std::string, Maker> makers;
    std::set<std::string> names;
    for (const std::string& line : lines) {
        std::smatch m;
        if (std::regex_search(line, m, definition)) {
            Maker maker{split_arguments(m[2]), {}};
            const std::string body = m[3];
            for (auto it = std::sregex_iterator(body.begin(), body.end(), entry); it != std::sregex_iterator(); ++it) {
                maker.names.push_back((*it)[1]);
            }
            if (!maker.names.empty()) makers[m[1]] = maker;
            // Names in a macro body are still unpasted; read as ordinary text, the line would
            // enter the bare spelling with its ## as a kernel.
            continue;
        }
        for (auto it = std::sregex_iterator(line.begin(), line.end(), entry); it != std::sregex_iterator(); ++it) {
            names.insert((*it)[1]);
        }
        for (const auto& [macro, maker] : makers) {
            // The first use on the line is read, and its arguments end at the first closing
            // parenthesis.
            const std::regex use("\\b" + macro + R"(\(([^)]*)\))");
            if (!std::regex_search(line, m, use)) continue;
            const std::vector<std::string> arguments = split_arguments(m[1]);
            for (const std::string& spelled : maker.names) {
                std::string name;
                std::stringstream pieces(std::regex_replace(spelled, std::regex(R"(\s*##\s*)"), "#"));
                std::string piece;
                while (std::getline(pieces, piece, '#')) {
                    const auto p = std::find(maker.parameters.begin(), maker.parameters.end(), piece);
                    const auto i = static_cast<size_t>(p - maker.parameters.begin());
                    // With parameters (SUFFIX, T) and a use (_a, int), kernel_flip##SUFFIX splits
                    // into kernel_flip, which is no parameter and stays, and SUFFIX, which becomes
                    // _a: kernel_flip_a. A parameter that got no argument keeps its own name.
                    name += p != maker.parameters.end() && i < arguments.size() ? arguments[i] : piece;
                }
                names.insert(name);
            }
        }
    }
    return names;
}

TEST(StandinProgramModule, HoldsEveryEntryPointOfItsProgramOnce) {
    const std::set<std::string> declared = declared_entry_points(read_file(VRLN_PROGRAM_TEXT));
    // Stops on unreadable or wrongly parsed text, with which the loops over the declared names
    // would have little or nothing to check.
    ASSERT_GT(declared.size(), 10u) << VRLN_PROGRAM_TEXT;
    ASSERT_TRUE(declared.count("kernel_vorlance_pass"));

    // RTLD_NOW resolves the module's undefined functions here, so a part left out of the link
    // fails at the load and not at a later call.
    void* library = dlopen(VRLN_PROGRAM_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, library) << dlerror();
    auto kernels = reinterpret_cast<vrln_standin_module_kernels_fn>(dlsym(library, VRLN_STANDIN_MODULE_SYMBOL));
    ASSERT_NE(nullptr, kernels);
    unsigned int abi = 0;
    std::map<std::string, int> registered;
    // Walks the module's linked list of entries. The map counts by name, so a kernel registered by
    // two parts shows up as 2 instead of being merged.
    for (const vrln_standin_kernel_entry* e = kernels(&abi); e != nullptr; e = e->next) ++registered[e->name];
    EXPECT_EQ(VRLN_STANDIN_MODULE_ABI, abi);
    for (const auto& [name, count] : registered) {
        EXPECT_EQ(1, count) << name << " is registered " << count << " times";
        EXPECT_TRUE(declared.count(name)) << name << " is in the module but not in the program text";
    }
    // Together with the check for undeclared names above, this makes the two sets of names equal.
    for (const std::string& name : declared) EXPECT_TRUE(registered.count(name)) << name << " is missing";
    dlclose(library);

    // Through the driver, as the backend finds them.
    ASSERT_EQ(CUDA_SUCCESS, cuInit(0));
    CUcontext context = nullptr;
    ASSERT_EQ(CUDA_SUCCESS, cuCtxCreate(&context, nullptr, 0, 0));
    CUmodule module = nullptr;
    ASSERT_EQ(CUDA_SUCCESS, cuModuleLoad(&module, VRLN_PROGRAM_MODULE));
    for (const std::string& name : declared) {
        CUfunction f = nullptr;
        EXPECT_EQ(CUDA_SUCCESS, cuModuleGetFunction(&f, module, name.c_str())) << name;
    }
    // The module belongs to the context, so it is unloaded while that context still exists.
    EXPECT_EQ(CUDA_SUCCESS, cuModuleUnload(module));
    EXPECT_EQ(CUDA_SUCCESS, cuCtxDestroy(context));
}

}  // namespace
