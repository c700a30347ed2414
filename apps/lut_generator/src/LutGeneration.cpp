#include "vorlance/lut_generator/LutGeneration.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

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

namespace fs = std::filesystem;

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

// A failure on the way of the LUT's text to its file, with the cause the
// user is shown.
class write_failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string system_text(int error) {
    return std::strerror(error);
}

// The file a chosen path names. A symbolic link is followed to the file it
// points at, which is replaced while the link stays a link, as a save through
// a link does in any editor; a link to a file not there yet creates it.
fs::path resolved_target(const fs::path& chosen) {
    fs::path current = chosen;
    // The system's own bound on links in a row.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec)) || ec) return current;
        const fs::path points_to = fs::read_symlink(current, ec);
        if (ec) throw write_failure("the link " + current.string() + " cannot be read: " + ec.message());
        current = points_to.is_absolute() ? points_to : current.parent_path() / points_to;
    }
    throw write_failure("the link " + chosen.string() + " leads through too many links");
}

// mkstemp's six characters.
bool is_temporary_suffix(std::string_view text) {
    if (text.size() != 6) return false;
    for (const char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// The new text of a LUT file goes to a temporary file beside it, which is
// renamed over the file only once every byte is on the disk: a failure never
// truncates or half-writes the file that was there. The temporary is named
// after its target (".<name>.pellara-XXXXXX") and locked while its writer
// works, so that the next write of the same target removes what a writer
// killed on its way left, and nothing else.
class SideFile {
public:
    explicit SideFile(const std::string& chosen) : target_(resolved_target(chosen)) {
        const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
        prefix_ = temporary_prefix(target_.filename().string());
        remove_leftovers(folder);
        for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
            std::string name = (folder / (prefix_ + "XXXXXX")).string();
            const int fd = ::mkostemp(name.data(), O_CLOEXEC);
            if (fd < 0) {
                const int error = errno;
                std::error_code ec;
                if ((error == ENOENT || error == ENOTDIR) && !fs::is_directory(folder, ec))
                    throw write_failure("the folder " + folder.string() + " does not exist");
                throw write_failure("the folder " + folder.string() + " takes no new file: " + system_text(error));
            }
            // Another writer of the same target may have taken it for a
            // leftover in the moment before the lock: then it is gone.
            struct stat info {};
            if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &info) == 0 && info.st_nlink > 0) {
                fd_ = fd;
                path_ = name;
            } else {
                ::close(fd);
            }
        }
        if (fd_ < 0) throw write_failure("no temporary file could be kept in " + folder.string());
    }
    ~SideFile() {
        if (fd_ < 0) return;
        if (!committed_) ::unlink(path_.c_str());
        ::close(fd_);
    }
    SideFile(const SideFile&) = delete;
    SideFile& operator=(const SideFile&) = delete;

    void write(const std::string& text) {
        const char* bytes = text.data();
        size_t left = text.size();
        while (left > 0) {
            const ssize_t n = ::write(fd_, bytes, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw write_failure("writing it failed: " + system_text(n < 0 ? errno : ENOSPC));
            bytes += n;
            left -= size_t(n);
        }
        // A disk that fills up or a network folder may report late; the old
        // file is kept until the new one is known to be whole.
        if (::fsync(fd_) != 0) throw write_failure("writing it failed: " + system_text(errno));
    }

    void commit() {
        if (::fchmod(fd_, mode_of_new_file()) != 0)
            throw write_failure("its permissions could not be set: " + system_text(errno));
        if (std::rename(path_.c_str(), target_.c_str()) != 0) {
            const int error = errno;
            throw write_failure("it could not replace " + target_.string() + ": " + system_text(error));
        }
        committed_ = true;
    }

private:
    // ".<target name>.pellara-", the name cut (at a character's start) so
    // that a temporary name stays within the system's limit.
    static std::string temporary_prefix(std::string name) {
        constexpr size_t name_max = 255;
        constexpr size_t added = std::char_traits<char>::length("..pellara-XXXXXX");
        if (name.size() + added > name_max) {
            size_t cut = name_max - added;
            while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
            name.resize(cut);
        }
        return "." + name + ".pellara-";
    }

    // The temporaries of this target that a writer killed on its way left:
    // regular files of this user with exactly this writer's pattern, which
    // no writer at work holds locked.
    void remove_leftovers(const fs::path& folder) const {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.size() != prefix_.size() + 6 || name.compare(0, prefix_.size(), prefix_) != 0 ||
                !is_temporary_suffix(std::string_view(name).substr(prefix_.size())))
                continue;
            const std::string path = it->path().string();
            const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat opened {
            }, named{};
            if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
                ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 &&
                named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
                ::unlink(path.c_str());
            ::close(fd);
        }
    }

    // A file replaced keeps its permissions; a new LUT is an ordinary
    // document, made with the permissions any new file of the user gets.
    mode_t mode_of_new_file() const {
        struct stat existing {};
        if (::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) return existing.st_mode & 0777;
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return 0666 & ~mask;
    }

    fs::path target_;
    std::string prefix_;
    std::string path_;
    int fd_ = -1;
    bool committed_ = false;
};

void write_lut(const std::string& path, const State& given, const std::string& input_caption,
               const std::string& film_caption, const std::string& print_caption, platform::User& user) {
    const size_t size = vorlance::lut_size_of_resolution(given.export_options.options.resolution);
    if (size == 0) throw std::out_of_range("export resolution outside 0..2");
    // A target that cannot take the file is known before the GPU works.
    SideFile side(path);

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
    const std::string title = lut_title(input_caption, film_caption, size);

    std::ostringstream text;
    {
        const CLutCubeOutput cube(queue.get(), destination, given.export_options, title, comment);
        text << cube;
    }
    side.write(text.str());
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
    // The box says what went wrong with this file: the look was loaded and
    // its profiles found, so the hint on choosing them would be beside the
    // point.
    std::string shown;
    std::string failure;
    try {
        write_lut(path, state, input_caption, film_caption, print_caption, user);
        return true;
    } catch (const write_failure& error) {
        failure = error.what();
        shown = "The LUT " + path + " could not be written: " + failure;
    } catch (const std::exception& error) {
        failure = error.what();
        shown = "The LUT " + path + " could not be generated: " + failure;
    } catch (...) {
        failure = "unknown error";
        shown = "The LUT " + path + " could not be generated: " + failure;
    }
    dialogs.alert(alert_heading, shown);
    log_message(true, "Lut generator error: %s", failure.c_str());
    return false;
}

}  // namespace vorlance::lut_generator
