#pragma once
// The log lines written while a LogCapture lives, for tests that check what a
// module reports (Log.h: set_log_observer). One capture at a time.

#include <mutex>
#include <string>
#include <vector>

#include "vorlance/foundation/Log.h"

namespace vorlance::testing {

class LogCapture {
public:
    struct line_t {
        bool is_error;
        std::string text;
    };

    LogCapture() {
        clear();
        set_log_observer(&LogCapture::record);
    }
    ~LogCapture() { set_log_observer(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<line_t> lines() const {
        std::lock_guard<std::mutex> guard(mutex());
        return store();
    }
    // The lines that contain `part`.
    std::vector<line_t> containing(const std::string& part) const {
        std::vector<line_t> found;
        for (const auto& line : lines()) {
            if (line.text.find(part) != std::string::npos) found.push_back(line);
        }
        return found;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(mutex());
        store().clear();
    }

private:
    static void record(bool is_error, const char* text) {
        // The OpenCL backend says once per process that it compiles the
        // kernels from source. Whether a case meets that notice depends on
        // which case of a process compiles first and on the state of the
        // program cache, so no case counts it among the lines of the module
        // it checks (the program cache's own test observes the log directly).
        static const std::string compile_notice = "Compiling the GPU kernels for ";
        if (std::string(text).rfind(compile_notice, 0) == 0) return;
        std::lock_guard<std::mutex> guard(mutex());
        store().push_back({is_error, text});
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<line_t>& store() {
        static std::vector<line_t> lines;
        return lines;
    }
};

}  // namespace vorlance::testing
