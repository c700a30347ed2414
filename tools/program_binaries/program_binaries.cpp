// Compiles the program text linked into this tool on the default OpenCL
// device and writes its binary, in the format of the program cache, into the
// folder given: the programs an installation ships.
//
//   program_binaries <folder>
//
// The folder is emptied of earlier files first (a binary of an older text
// would never be loaded again). Without a device, or when the device cannot
// compile the text, nothing is written and the tool still succeeds: the
// installed programs then compile on their first run, as without this folder.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "vorlance/gpu/DeviceCache.h"
#include "vorlance/gpu/opencl/Context.h"
#include "vorlance/gpu/opencl/Program.h"
#include "vorlance/gpu/opencl/ProgramSource.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: program_binaries <folder>\n");
        return 2;
    }
    const fs::path folder = argv[1];
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder)) {
        std::fprintf(stderr, "program_binaries: %s cannot be made: %s\n", folder.c_str(), ec.message().c_str());
        return 1;
    }
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file() || entry.is_symlink()) fs::remove(entry.path(), ec);
    // Read by everyone, changed by its owner alone: the trust the loader asks of it.
    fs::permissions(folder,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    ec);

    std::string source;
    vorlance::opencl::get_embedded_opencl_source(source);
    const void* queue = vorlance::gpu_device_cache::instance().get_default_command_queue();
    if (queue == nullptr) {
        std::printf("program_binaries: no OpenCL device; the programs compile on their first run\n");
        return 0;
    }
    try {
        const vorlance::opencl::Context context(queue);
        const vorlance::opencl::ProgramBuilder builder(context, "program_binaries");
        vorlance::opencl::set_opencl_cache_folder(folder.string());
        builder.build_and_store_binary(source);
        const fs::path written = folder / builder.get_cache_file_name(source);
        if (!fs::is_regular_file(written)) {
            std::printf("program_binaries: the device gave no binary; the programs compile on their first run\n");
        } else {
            fs::permissions(
                written,
                fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read, ec);
            std::printf("program_binaries: %s for %s\n", written.c_str(), builder.get_device_name().c_str());
        }
    } catch (const std::exception& error) {
        std::printf("program_binaries: no binary (%s); the programs compile on their first run\n", error.what());
    }
    vorlance::gpu_device_cache::instance().return_command_queue(queue);
    return 0;
}
