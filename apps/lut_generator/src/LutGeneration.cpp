#include "vorlance/lut_generator/LutGeneration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "vorlance/foundation/Files.h"
#include "vorlance/foundation/Log.h"
#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/DeviceCache.h"
#include "vorlance/gpu/Settings.h"
#include "vorlance/gpu/clut/CLut.h"
#include "vorlance/lut_generator/CLutCubeOutput.h"
#include "vorlance/lut_generator/CubeFormat.h"
#include "vorlance/lut_generator/Pellara.h"
#include "vorlance/user/User.h"

namespace vorlance::lut_generator {

namespace {

// The lattice that every LUT starts from: 256 steps per channel.
constexpr uint32_t lattice_size = 256;

// A command queue of the process-wide device cache, given back however the
// generation ends.
class BorrowedQueue {
public:
    BorrowedQueue() : queue_(gpu_device_cache::instance().get_default_command_queue()) {
        if (!queue_) throw std::runtime_error("no GPU device to generate the LUT on");
    }
    ~BorrowedQueue() { gpu_device_cache::instance().return_command_queue(queue_); }
    BorrowedQueue(const BorrowedQueue&) = delete;
    BorrowedQueue& operator=(const BorrowedQueue&) = delete;
    const void* get() const { return queue_; }

private:
    const void* queue_;
};

// A file created exclusively next to the target, removed unless committed.
class SideFile {
public:
    explicit SideFile(const std::string& target) : target_(target) {
        const std::filesystem::path folder = std::filesystem::path(target).parent_path();
        std::string name = (folder.empty() ? std::filesystem::path(".") : folder) / ".pellara-XXXXXX";
        name.push_back('\0');
        const int fd = ::mkstemp(name.data());
        if (fd < 0) throw std::runtime_error("could not create a file next to " + target);
        ::close(fd);
        name.pop_back();
        path_ = name;
    }
    ~SideFile() {
        if (!committed_) ::unlink(path_.c_str());
    }
    SideFile(const SideFile&) = delete;
    SideFile& operator=(const SideFile&) = delete;
    const std::string& path() const { return path_; }
    void commit() {
        // mkstemp makes the file private; a LUT is an ordinary document, made
        // with the permissions any new file of the user gets.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(path_.c_str(), 0666 & ~mask);
        if (std::rename(path_.c_str(), target_.c_str()) != 0) throw std::runtime_error("could not replace " + target_);
        committed_ = true;
    }

private:
    std::string target_;
    std::string path_;
    bool committed_ = false;
};

void write_lut(const std::string& path, const State& given, const std::string& input_caption,
               const std::string& film_caption, const std::string& print_caption, platform::User& user) {
    BorrowedQueue queue;
    const bool wait = default_wait_until_completed.load();
    CLutHaldIdentity source(queue.get(), lattice_size, wait);
    CLutHaldIdentity destination(queue.get(), lattice_size, wait);

    if (given.enabled) {
        const State state = lut_state(given);
        std::shared_ptr<processor::Film> film = make_lut_film_processor(queue.get(), state);
        film->set_source(source.get_texture());
        film->set_destination(destination.get_texture());
        film->update(state);
        film->process();
        // Rewrites every texel with its own value and returns once the queue
        // has completed: the lattice is final before it is read back.
        PassKernel(queue.get(), destination.get_texture(), destination.get_texture(), true, "").process();
    } else {
        PassKernel(queue.get(), source.get_texture(), destination.get_texture(), true, "").process();
    }

    const std::string comment =
        lut_comment(std::time(nullptr), user.container_id(), input_caption, film_caption, print_caption, given);
    const size_t size = vorlance::lut_size_of_resolution(given.export_options.options.resolution);
    if (size == 0) throw std::out_of_range("export resolution outside 0..2");
    const std::string title = lut_title(input_caption, film_caption, size);

    SideFile side(path);
    {
        std::ofstream out(side.path(), std::ios::out | std::ios::trunc);
        if (!out) throw std::runtime_error("could not open " + side.path() + " for writing");
        const CLutCubeOutput cube(queue.get(), destination, given.export_options, title, comment);
        out << cube;
        out.close();
        if (out.fail()) throw std::runtime_error("could not write " + path);
    }
    side.commit();
}

}  // namespace

void use_lut_gpu_settings() {
    texture_pixel_format_defaults[TextureDesc::i3d] = TextureDesc::rgba32float;
    working_pixel_format = TextureDesc::rgba32float;
    default_wait_until_completed = true;
}

std::shared_ptr<processor::Film> make_lut_film_processor(const void* command_queue, const State& state) {
    return std::make_shared<processor::Film>(command_queue, state, nullptr, nullptr, nullptr,
                                             default_wait_until_completed.load(), "");
}

State lut_state(State state) {
    if (!state.enabled) return state;
    const auto& flags = state.export_options.enabled;
    state.input.camera.enabled = flags.camera_profile;
    state.grain_options.enabled = flags.grain;
    state.bloom_options.enabled = flags.bloom;
    state.halation_options.enabled = flags.halation;
    state.vignette_options.enabled = flags.vignette;
    state.expand.auto_enabled = flags.auto_expand;
    state.film_breath.enabled = flags.film_breath;
    state.gate_weave.enabled = flags.gate_weave;
    state.film_damage.enabled = flags.film_damage;
    state.overscan.enabled = flags.overscan;
    // The film compression and developer switches are left to the look's own
    // settings: a LUT keeps the tone of the look it was made from.
    state.input.enabled = true;
    state.output.false_colors.enabled = false;
    return state;
}

std::string lut_comment(std::time_t now, const std::string& container_id, const std::string& input_caption,
                        const std::string& film_caption, const std::string& print_caption, const State& state) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer,
                  "#\n# Lut generated: %s\n# Bundle ID: %s\n# Input: %s\n# Film Profile: %s\n"
                  "# Print Media Profile: %s\n# Rec.709 input transform: %s\n#\n",
                  format_date_utc(now).c_str(), container_id.c_str(), input_caption.c_str(), film_caption.c_str(),
                  print_caption.c_str(), state.export_options.enabled.camera_profile ? "enabled" : "disabled");
    return buffer;
}

std::string lut_title(const std::string& input_caption, const std::string& film_caption, size_t lut_size) {
    return input_caption + ", " + film_caption + ": x" + std::to_string(lut_size);
}

bool generate_lut(const std::string& path, State state, const std::string& input_caption,
                  const std::string& film_caption, const std::string& print_caption, platform::User& user,
                  PellaraDialogs& dialogs) {
    std::string failure;
    try {
        write_lut(path, state, input_caption, film_caption, print_caption, user);
        return true;
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "unknown error";
    }
    dialogs.alert(alert_heading, lut_generation_hint);
    log_message(true, "Lut generator error: %s", failure.c_str());
    return false;
}

}  // namespace vorlance::lut_generator
