#pragma once
// What the fuzz targets share: a check that ends the run with a message (the
// fuzzer keeps the input that broke it), a reader that splits one input into
// the values a target needs, and a scratch folder for targets whose reader
// takes a file.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vorlance::fuzz {

// Ends the process with the message when the condition fails: a property of
// the reader that does not hold is as much a finding as a crash.
#define VORLANCE_FUZZ_CHECK(condition, ...)                                                           \
    do {                                                                                              \
        if (!(condition)) {                                                                           \
            std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
            std::fprintf(stderr, "  " __VA_ARGS__);                                                   \
            std::fprintf(stderr, "\n");                                                               \
            std::abort();                                                                             \
        }                                                                                             \
    } while (false)

// Takes values from the front of an input; past its end every value is zero
// or empty, so any input gives a whole set of values.
class InputReader {
public:
    InputReader(const uint8_t* data, std::size_t size) : data_(data), size_(data ? size : 0) {}

    std::size_t remaining() const { return size_ - at_; }

    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

    template <class T>
    T value() {
        T out{};
        const std::size_t n = remaining() < sizeof(T) ? remaining() : sizeof(T);
        if (n) std::memcpy(&out, data_ + at_, n);
        at_ += n;
        return out;
    }

    // A text of at most `max` bytes, ended by a 0 byte or by the input.
    std::string text(std::size_t max) {
        std::string out;
        while (at_ < size_ && out.size() < max) {
            const char c = static_cast<char>(data_[at_++]);
            if (c == '\0') break;
            out.push_back(c);
        }
        return out;
    }

    // Everything that is left.
    std::vector<uint8_t> rest() {
        std::vector<uint8_t> out(data_ + at_, data_ + size_);
        at_ = size_;
        return out;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A folder of this process for the files a target writes: made once below
// VORLANCE_FUZZ_TMP (else TMPDIR, else /tmp) and removed at exit.
inline const std::filesystem::path& scratch_folder() {
    static const std::filesystem::path folder = [] {
        const char* base = std::getenv("VORLANCE_FUZZ_TMP");
        if (!base || !*base) base = std::getenv("TMPDIR");
        if (!base || !*base) base = "/tmp";
        std::filesystem::create_directories(base);
        std::string pattern = std::string(base) + "/fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratch_folder(), ec);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

// Removes what `folder` holds (making it when missing) and keeps the folder
// itself. A target that starts every input from an empty folder calls this
// rather than removing and making the folder again: a folder costs a disk
// block as soon as it is made, and freeing that block again for every input
// (a discard on a disk mounted with one) took as long as the profile readers
// themselves.
inline void empty_folder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(entry.path());
}

// Targets whose seeds are made from the system's own fixtures write them when
// VORLANCE_FUZZ_WRITE_SEEDS names a folder, and then end the process: that is
// how their seed corpus in the tree was made (before it was minimised).
template <class Write>
void write_seeds_if_asked(Write write) {
    const char* folder = std::getenv("VORLANCE_FUZZ_WRITE_SEEDS");
    if (!folder || !*folder) return;
    std::filesystem::create_directories(folder);
    write(std::filesystem::path(folder));
    std::exit(0);
}

inline void write_seed(const std::filesystem::path& file, const void* data, std::size_t size) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out || std::fwrite(data, 1, size, out) != size || std::fclose(out) != 0) {
        std::perror(file.c_str());
        std::abort();
    }
}

inline void write_seed(const std::filesystem::path& file, const std::string& bytes) {
    write_seed(file, bytes.data(), bytes.size());
}

// Writes `bytes` as a new file under `file`, removing what stood there first.
// A file that is truncated and written again is flushed to the disk when it
// is closed (the file system's guard for programs that rewrite in place); a
// new file that is removed within seconds never reaches the disk.
inline void write_new_file(const std::filesystem::path& file, const std::string& bytes) {
    ::unlink(file.c_str());
    write_seed(file, bytes);
}

// Where two texts first differ, as "line N: <a> | <b>", for the message of a
// failed comparison.
inline std::string first_difference(const std::string& a, const std::string& b) {
    std::size_t line = 1, begin = 0, i = 0;
    for (; i < a.size() && i < b.size() && a[i] == b[i]; ++i) {
        if (a[i] == '\n') {
            ++line;
            begin = i + 1;
        }
    }
    auto rest = [&](const std::string& text) {
        const std::size_t end = text.find('\n', begin);
        return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    };
    return "line " + std::to_string(line) + ": " + rest(a) + " | " + rest(b);
}

inline std::string bytes_text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace vorlance::fuzz
