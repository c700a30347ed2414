// Sondrel as a user meets it: the real program, started as the host starts
// it or by the effect's "Check Profiles" button in the test host, as a real
// window on an X server (the test runs under xvfb-run), talking to the HTTPS
// test peer with one settings file for everything. The test finds the
// program's windows by their titles and talks to them as a window manager and
// a keyboard would.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CloudTestSupport.h"
#include "PeerSettings.h"
#include "vorlance/plugin/Effect.h"
#include "vorlance/plugin/Params.h"
#include "vorlance/testhost/Host.h"

// Last: Xlib defines macros (None, Bool, Status, KeyPress, ...) that would
// clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

extern char** environ;

namespace {

// The plug-in waits for the programs it starts but does not read their exit
// codes. This program stands in for waitpid, which the plug-in loaded into it
// reaches through this executable first (the symbol is exported for that),
// and keeps every child's end as the wait reported it.
std::mutex& ends_mutex() {
    static std::mutex mutex;
    return mutex;
}
std::map<pid_t, int>& child_ends() {
    static std::map<pid_t, int> ends;
    return ends;
}

}  // namespace

extern "C" pid_t waitpid(pid_t pid, int* status, int options) {
    using Wait = pid_t (*)(pid_t, int*, int);
    static const Wait system_waitpid = reinterpret_cast<Wait>(::dlsym(RTLD_NEXT, "waitpid"));
    int end = 0;
    const pid_t waited = system_waitpid(pid, &end, options);
    if (waited > 0) {
        std::scoped_lock lock(ends_mutex());
        child_ends()[waited] = end;
    }
    if (status && waited > 0) *status = end;
    return waited;
}

namespace vorlance::profile_fetcher {
namespace {

namespace fs = std::filesystem;
namespace vt = vorlance::testing;
using vt::cloud_kind_t;
using namespace std::chrono_literals;

template <class Predicate>
bool wait_until(Predicate predicate, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// The program as a child process, with this process's environment and the
// given changes; killed if the test leaves it running.
class Program {
public:
    Program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!env.count(entry.substr(0, entry.find('=')))) environment.push_back(entry);
        }
        for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
        std::vector<char*> argv = {const_cast<char*>(VORLANCE_SONDREL_PROGRAM)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (::posix_spawn(&pid_, VORLANCE_SONDREL_PROGRAM, nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    }
    ~Program() {
        if (pid_ > 0 && !exit_code_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool started() const { return pid_ > 0; }

    // The exit code, or nothing while it runs (or when it ended by a signal).
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit) {
        wait_until(
            [&] {
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            },
            limit);
        return exit_code_;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> exit_code_;
};

// The X server the test runs on, as a window manager and a keyboard see it.
class XServer {
public:
    XServer() : display_(XOpenDisplay(nullptr)) {}
    ~XServer() {
        if (display_) XCloseDisplay(display_);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool open() const { return display_ != nullptr; }

    // The titles of the mapped top-level windows, by window.
    std::map<Window, std::string> shown_windows() {
        std::map<Window, std::string> shown;
        Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return shown;
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable)
                shown[children[i]] = title_of(children[i]);
        }
        if (children) XFree(children);
        return shown;
    }

    // A shown window whose title the predicate accepts, once there is one.
    std::optional<Window> wait_for_window(const std::function<bool(const std::string&)>& accept,
                                          std::chrono::milliseconds limit) {
        std::optional<Window> window;
        wait_until(
            [&] {
                for (const auto& [id, title] : shown_windows()) {
                    if (accept(title)) window = id;
                }
                return window.has_value();
            },
            limit);
        return window;
    }

    // For failure messages.
    std::string describe() {
        std::string text = "windows shown:";
        for (const auto& [id, title] : shown_windows()) text += " \"" + title + "\"";
        return text;
    }

    // What a window manager sends when the user closes the window.
    void close(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

    // The Return key pressed and released over the window.
    void press_return(Window window) {
        for (int type : {KeyPress, KeyRelease}) {
            XEvent event{};
            event.xkey.type = type;
            event.xkey.display = display_;
            event.xkey.window = window;
            event.xkey.root = DefaultRootWindow(display_);
            event.xkey.time = CurrentTime;
            event.xkey.same_screen = True;
            event.xkey.keycode = XKeysymToKeycode(display_, XK_Return);
            XSendEvent(display_, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
        }
        XFlush(display_);
    }

private:
    std::string title_of(Window window) {
        const Atom net_wm_name = XInternAtom(display_, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string title;
        if (XGetWindowProperty(display_, window, net_wm_name, 0, 1024, False, utf8, &type, &format, &items, &after,
                               &data) == Success &&
            data) {
            title.assign(reinterpret_cast<const char*>(data), items);
            XFree(data);
        }
        return title;
    }

    Display* display_;
};

// The whole screen as the test's output; how many colours it shows.
int keep_screenshot(const fs::path& file) {
    int argc = 1;
    char name[] = "sondrel_window_tests";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    EXPECT_TRUE(image.save(QString::fromStdString(file.string()), "PNG")) << file;
    std::cout << "screenshot: " << file.string() << std::endl;
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
    }
    return int(colours.size());
}

class SondrelWindow : public ::testing::Test {
protected:
    vt::cloud_fixture_t cloud;
    XServer x;
    // The case's own folder, beside its containers: the settings file and the
    // screenshot.
    const fs::path output = vt::next_container_root().parent_path();

    // One settings file for the program, its service client and its
    // downloads.
    std::string settings_file(const vt::Scenario& scenario) const {
        const fs::path file = output / "settings.json";
        vt::write_text(file, testing::peer_settings_json(scenario, cloud.lut_key, "Sondrel window tests").dump());
        ::chmod(file.c_str(), 0600);
        return file.string();
    }

    std::map<std::string, std::string> environment(const std::string& settings) const {
        return {{"VORLANCE_SETTINGS", settings}, {"QT_QPA_PLATFORM", "xcb"}};
    }

    // The run of every kind as its user follows it: the window the host's
    // start opens, every profile downloaded with its checksum file, a
    // screenshot kept as `screenshot`, and the window closed.
    void follow_the_run_and_close(const std::string& screenshot) {
        const std::string title = "Vorlance Profiles: Tavrel Ae/Pr";
        const auto window = x.wait_for_window([&](const std::string& shown) { return shown == title; }, 60s);
        ASSERT_TRUE(window) << x.describe();

        const bool installed = wait_until(
            [&] {
                for (const auto& [kind, ids] : vt::every_kind_profiles()) {
                    for (const auto& id : ids) {
                        const fs::path file = cloud.file_of(kind, id);
                        if (!fs::exists(file) || !fs::exists(file.string() + ".md5")) return false;
                    }
                }
                return true;
            },
            120s);
        EXPECT_TRUE(installed) << "the profiles and their checksum files";
        // Let the last rows paint.
        std::this_thread::sleep_for(500ms);
        EXPECT_GT(keep_screenshot(output / screenshot), 8) << "the screen shows the window";

        ASSERT_EQ(x.shown_windows()[*window], title) << "the window is still open";
        x.close(*window);
    }
};

TEST_F(SondrelWindow, TheHostsStartRunsToTheEndAndClosesWithItsWindow) {
    ASSERT_TRUE(x.open()) << "no X server: run under xvfb-run";
    const auto scenario = vt::serve_every_kind(cloud);

    Program sondrel({"--container", vt::test_container_id, "--title", "Tavrel Ae/Pr"},
                    environment(settings_file(scenario)));
    ASSERT_TRUE(sondrel.started());
    follow_the_run_and_close("sondrel-window.png");
    if (HasFatalFailure()) return;
    EXPECT_EQ(sondrel.wait_for_exit(30s), 0);
    vt::expect_installed(cloud, vt::every_kind_profiles());
}

// The same run started as a new user starts it: the staged OpenCL plug-in in
// the test host, its "Check Profiles" pressed, which starts the Sondrel
// staged beside it for the plug-in's container and waits until it has ended.
TEST_F(SondrelWindow, CheckProfilesInTheHostRunsTheStagedSondrelToTheEnd) {
    ASSERT_TRUE(x.open()) << "no X server: run under xvfb-run";
    // The run fills the plug-in's own container.
    cloud.container.container = cloud.container.root / "vorlance" / plugin::plugin_container_id;
    const auto scenario = vt::serve_every_kind(cloud);
    // The plug-in starts its programs with the host's environment.
    const vt::ScopedEnv settings("VORLANCE_SETTINGS", settings_file(scenario));
    const vt::ScopedEnv platform("QT_QPA_PLATFORM", "xcb");

    auto plugin = testhost::PluginLibrary::Make(VORLANCE_TAVREL_OPENCL);
    ASSERT_TRUE(plugin) << plugin.error().message();
    testhost::Host host(*plugin);
    ASSERT_EQ(host.global_setup().error, PF_Err_NONE);
    ASSERT_EQ(host.params_setup().error, PF_Err_NONE);
    testhost::ParamArray params = host.default_params();
    {
        std::scoped_lock lock(ends_mutex());
        child_ends().clear();
    }
    // The host's thread stays in the button's command until Sondrel ends.
    auto pressed = std::async(std::launch::async,
                              [&] { return host.user_changed_param(params, plugin::param::check_profiles).error; });
    follow_the_run_and_close("check-profiles-window.png");
    if (pressed.wait_for(30s) != std::future_status::ready) {
        // Sondrel still runs: ended here, so that the button returns.
        ADD_FAILURE() << "Sondrel did not end after its window was closed";
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::ifstream stat(entry.path() / "stat");
            std::string pid, name, state;
            pid_t parent = 0;
            if (stat >> pid >> name >> state >> parent && parent == ::getpid() && name == "(Sondrel)")
                ::kill(pid_t(std::stol(pid)), SIGKILL);
        }
    }
    EXPECT_EQ(pressed.get(), PF_Err_NONE);
    if (HasFatalFailure()) return;
    {
        std::scoped_lock lock(ends_mutex());
        ASSERT_EQ(child_ends().size(), 1u) << "one program started";
        const int end = child_ends().begin()->second;
        EXPECT_TRUE(WIFEXITED(end) && WEXITSTATUS(end) == 0) << "wait status " << end;
    }
    vt::expect_installed(cloud, vt::every_kind_profiles());
    EXPECT_EQ(host.global_setdown().error, PF_Err_NONE);
}

TEST_F(SondrelWindow, WithoutAnArgumentTheWarningIsAnsweredWithReturn) {
    ASSERT_TRUE(x.open()) << "no X server: run under xvfb-run";
    const auto scenario = vt::make_scenario();
    Program sondrel({}, environment(settings_file(scenario)));
    ASSERT_TRUE(sondrel.started());
    // The toolkit adds the application's name to the box's own title "Sondrel".
    const auto box = x.wait_for_window([](const std::string& shown) { return shown.rfind("Sondrel", 0) == 0; }, 60s);
    ASSERT_TRUE(box) << x.describe();
    // Once the box has taken its keyboard focus.
    std::this_thread::sleep_for(300ms);
    x.press_return(*box);
    EXPECT_EQ(sondrel.wait_for_exit(30s), 0);
    EXPECT_FALSE(fs::exists(cloud.container.container)) << "no service and no container were made";
    EXPECT_TRUE(vt::scenario_requests(scenario.id).empty());
}

}  // namespace
}  // namespace vorlance::profile_fetcher
