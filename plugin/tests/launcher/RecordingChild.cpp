// A child program that records what it received, for the tests of the
// program launcher and of the buttons that start the companion programs.
//
// Everything is written at the end, after an optional sleep, to the file
// named by VORLANCE_RECORD_FILE (nothing is written without it):
//   pid <process id>
//   cwd <length>:<bytes>
//   marker <length>:<bytes of VORLANCE_RECORD_MARKER>
//   fds <the open descriptors, in order>
//   sigblk <the blocked-signal mask, as the system shows it>
//   argc <number of arguments after the program name>
//   arg <length>:<bytes>            one line per argument
//   copy <mode in octal>            when VORLANCE_RECORD_COPY_AFTER names an
//                                   option: the file after that option is
//                                   copied to <record file>.copy; the mode is
//                                   the entry's own, so a symbolic link
//                                   shows as 777
//   done
// VORLANCE_RECORD_SLEEP_MS makes it sleep first; VORLANCE_RECORD_EXIT is its
// exit code (0 without it).

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string field(const std::string& bytes) {
    return std::to_string(bytes.size()) + ":" + bytes;
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string open_descriptors() {
    std::vector<int> fds;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return "unknown";
    const int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != own) fds.push_back(fd);
    }
    closedir(dir);
    std::sort(fds.begin(), fds.end());
    std::string text;
    for (int fd : fds) text += (text.empty() ? "" : " ") + std::to_string(fd);
    return text;
}

std::string blocked_signals() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigBlk:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 7));
    return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
    // Listed before anything here opens a file of its own.
    const std::string fds = open_descriptors();
    const std::string sleep_ms = env("VORLANCE_RECORD_SLEEP_MS");
    if (!sleep_ms.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(sleep_ms.c_str())));

    std::ostringstream record;
    char cwd[4096] = {};
    record << "pid " << getpid() << "\n";
    record << "cwd " << field(getcwd(cwd, sizeof cwd) ? cwd : "") << "\n";
    record << "marker " << field(env("VORLANCE_RECORD_MARKER")) << "\n";
    record << "fds " << fds << "\n";
    record << "sigblk " << blocked_signals() << "\n";
    record << "argc " << argc - 1 << "\n";
    for (int i = 1; i < argc; ++i) record << "arg " << field(argv[i]) << "\n";

    const std::string file = env("VORLANCE_RECORD_FILE");
    const std::string copy_after = env("VORLANCE_RECORD_COPY_AFTER");
    for (int i = 1; !copy_after.empty() && i + 1 < argc; ++i) {
        if (copy_after != argv[i]) continue;
        struct stat info {};
        if (lstat(argv[i + 1], &info) != 0) break;
        std::ifstream source(argv[i + 1], std::ios::binary);
        std::ofstream target(file + ".copy", std::ios::binary);
        target << source.rdbuf();
        record << "copy " << std::oct << (info.st_mode & 07777) << std::dec << "\n";
        break;
    }
    record << "done\n";
    if (!file.empty()) std::ofstream(file, std::ios::binary) << record.str();
    return std::atoi(env("VORLANCE_RECORD_EXIT").c_str());
}
