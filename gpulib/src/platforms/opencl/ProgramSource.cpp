#include "vorlance/gpu/opencl/ProgramSource.h"

#include <dlfcn.h>

#include <stdexcept>

#include "vorlance/foundation/Hash.h"

namespace vorlance::opencl {

namespace {
// Symbol names are formed in buffers of this size; the length symbol needs
// four characters more than the path and a terminating NUL.
constexpr size_t symbol_buffer_size = 10000;
constexpr size_t longest_library_path = symbol_buffer_size - 5;
}  // namespace

uint64_t copy_opencl_source(std::string& text, const char* data, int32_t length) {
    text.clear();
    const int64_t widened = length;
    if (widened > 0 && data != nullptr) text.append(data, size_t(widened));
    return fnv1a64(text.data(), text.size());
}

NamedSourceSymbols named_source_symbols(const std::string& library_path) {
    NamedSourceSymbols names{library_path, library_path + "_len"};
    for (std::string* name : {&names.text, &names.length}) {
        for (char& c : *name) {
            if (c == '.' || c == '/') c = '_';
        }
    }
    return names;
}

std::string named_source_error(const std::string& library_path, int reason) {
    static const char* const reasons[] = {"embedding source is corrupted", "kernel source is not found",
                                          "kernel source size is wrong"};
    const char* text = reason >= 0 && reason <= 2 ? reasons[reason] : reasons[0];
    return "could not find embedded opencl code for '" + library_path + "' error: " + text;
}

void find_named_opencl_source(std::string& text, const std::string& library_path) {
    // A path that does not fit the symbol-name buffers cannot name a symbol.
    if (library_path.size() > longest_library_path) throw std::runtime_error(named_source_error(library_path, 1));
    const NamedSourceSymbols names = named_source_symbols(library_path);

    // The global scope: the running program first, then the modules loaded into it.
    void* scope = dlopen(nullptr, RTLD_NOW);
    if (scope == nullptr) throw std::runtime_error(named_source_error(library_path, 0));
    const void* data = dlsym(scope, names.text.c_str());
    if (data == nullptr) {
        dlclose(scope);
        throw std::runtime_error(named_source_error(library_path, 1));
    }
    const auto* length = static_cast<const uint32_t*>(dlsym(scope, names.length.c_str()));
    if (length == nullptr) {
        dlclose(scope);
        throw std::runtime_error(named_source_error(library_path, 2));
    }
    text.assign(static_cast<const char*>(data), *length);
    dlclose(scope);
}

}  // namespace vorlance::opencl
