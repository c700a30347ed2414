// Pellara's run in process on the backend this test program is linked with,
// with a real user container and state files of our own, and recording
// dialogs: the order of the checks, the messages and exit codes, the default
// file name, the loop over the chosen paths, and the LUT files themselves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ModalDriver.h"
#include "PellaraTestSupport.h"
#include "TestApplication.h"
#include "TestEnv.h"
#include "vorlance/gpu/Settings.h"
#include "vorlance/lut_generator/CubeFormat.h"
#include "vorlance/lut_generator/LutGeneration.h"
#include "vorlance/lut_generator/Pellara.h"

namespace vorlance::lut_generator {
namespace {

namespace fs = std::filesystem;
using namespace lut_testing;

// The returned pointers lead into the strings of `args`, so `args` must outlive the result and
// must not be resized or edited meanwhile. The closing null pointer follows the convention of
// main's argv and makes the vector one longer than `args`.
std::vector<char*> argv_of(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Takes its arguments by value, so the strings stay alive and writable for the whole parse. The
// program name goes in before argv_of is called, because inserting at the front moves the strings
// and would leave earlier pointers stale. The count passed on leaves out the closing null: one
// argument gives a count of 2 and an argv of 3 pointers.
pellara_options_t parsed(std::vector<std::string> args) {
    args.insert(args.begin(), "Pellara");
    std::vector<char*> argv = argv_of(args);
    return parse_pellara_options(static_cast<int>(args.size()), argv.data());
}

// Two quite different command lines must come out as the same options. The first mixes a separate
// value, `--title=` with its value joined, `--gpu-lib` as an abbreviation and `-i/opt/x` in one
// piece. In the second, `-s first` is followed by `--profile-state-file` with another path, and
// the later value wins; the stray word and the unknown options change nothing.
TEST(PellaraOptions, LongShortJoinedAbbreviatedAndRepeated) {
    pellara_options_t expected;
    expected.profile_state_file = "/tmp/look state.vlpreset";
    expected.container = "com.example.c";
    expected.title = "Tavrel Ae/Pr";
    expected.gpu_lib_path = "/opt/x/VorlanceKernel_v7.fatbin";
    expected.installation_path = "/opt/x";
    EXPECT_EQ(parsed({"--profile-state-file", "/tmp/look state.vlpreset", "-c", "com.example.c", "--title=Tavrel Ae/Pr",
                      "--gpu-lib", "/opt/x/VorlanceKernel_v7.fatbin", "-i/opt/x"}),
              expected);
    // Stray arguments, unknown options, --scale-mode-off and repeats.
    EXPECT_EQ(parsed({"stray", "-x", "--scale-mode-off", "-s", "first", "--profile-state-file",
                      "/tmp/look state.vlpreset", "-c", "com.example.c", "-t", "Tavrel Ae/Pr", "-p",
                      "/opt/x/VorlanceKernel_v7.fatbin", "--installation-path", "/opt/x", "--unknown"}),
              expected);
    // An option without its argument is skipped.
    EXPECT_EQ(parsed({"--container"}), pellara_options_t{});
    EXPECT_EQ(pellara_options_t{}.title, "Vorlance Profiles Downloader");
}

// One name in the folder the user picks, whatever the captions hold.
TEST(PellaraOptions, DefaultFileName) {
    // Spaces, slashes and zero bytes turn into underscores, while dots and backslashes stay. So
    // "../../../etc/x" becomes ".._.._.._etc_x", which is a plain name and no longer a path. The
    // zero byte case passes its length, 4 + 1 + 4 = 9, because the string would otherwise end at
    // "zero".
    const struct {
        std::string input, film;
        size_t size;
        std::string name;
    } cases[] = {
        {"Rec.709", "Stock 250D", 33, "Vorlance-Rec.709-Stock_250D-33.cube"},
        {"Camera A B", "x.y", 17, "Vorlance-Camera_A_B-x.y-17.cube"},
        {" ", " ", 65, "Vorlance-_-_-65.cube"},
        {"Rec.709", "Vision3 5219/7219", 33, "Vorlance-Rec.709-Vision3_5219_7219-33.cube"},
        {"../..", "../../../etc/x", 17, "Vorlance-.._..-.._.._.._etc_x-17.cube"},
        {"/abs", "a\\b", 17, "Vorlance-_abs-a\\b-17.cube"},
        {std::string("zero\0byte", 9), "..", 65, "Vorlance-zero_byte-..-65.cube"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.film);
        const std::string name = default_lut_file_name(c.input, c.film, c.size);
        EXPECT_EQ(name, c.name);
        // A name that still held a separator would lose its front part in filename(), so equality
        // proves it is a single path component. The check on the first character keeps the file
        // from being a hidden one.
        EXPECT_EQ(fs::path(name).filename().string(), name);
        EXPECT_NE(name.front(), '.');
    }
}

// Each case breaks a set of options that is otherwise complete, so the alert shows which check
// stopped the run. The case without arguments breaks several checks at once and must still report
// just the state file. The build is passed in as a value, so the checks of both builds are tested
// whatever backend is linked.
TEST(PellaraRun, TheRequiredOptionsFirstFailureWins) {
    ExportRun run;
    struct Case {
        const char* name;
        pellara_build_t build;
        std::function<void(pellara_options_t&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no argument at all", pellara_build_t::cuda, [](pellara_options_t& o) { o = pellara_options_t{}; },
         "Profile state file is not defined"},
        {"no module path (CUDA)", pellara_build_t::cuda, [](pellara_options_t& o) { o.gpu_lib_path.clear(); },
         "GPU library path is not defined"},
        {"no module path and no installation (OpenCL)", pellara_build_t::opencl,
         [](pellara_options_t& o) {
             // With both paths empty the OpenCL build complains about the installation path,
             // whereas the CUDA build in the case above complains about the module path. This
             // shows that a missing module path is no failure of its own for OpenCL.
             o.gpu_lib_path.clear();
             o.installation_path.clear();
         },
         "Installation path is not defined"},
        {"no installation path", pellara_build_t::cuda, [](pellara_options_t& o) { o.installation_path.clear(); },
         "Installation path is not defined"},
        {"missing module (CUDA)", pellara_build_t::cuda,
         [](pellara_options_t& o) { o.gpu_lib_path = "/nonexistent/module"; }, "GPU library path could not be opened"},
        {"missing state file", pellara_build_t::opencl,
         [](pellara_options_t& o) { o.profile_state_file = "/nonexistent/look.vlpreset"; },
         "Profile state file /nonexistent/look.vlpreset has not found"},
        {"a container id that would leave its folder", pellara_build_t::opencl,
         [](pellara_options_t& o) { o.container = "../elsewhere"; },
         "Vorlance error: container id ../elsewhere is not a folder name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case: a change made to shared options would carry over and make a
        // later case fail on the wrong check.
        pellara_options_t options = run.options();
        c.change(options);
        RecordingDialogs dialogs;
        EXPECT_EQ(run_pellara(options, c.build, dialogs), -1);
        // Comparing the whole list also proves that one failure raises one alert and that no later
        // check adds a second.
        EXPECT_EQ(dialogs.alerts, std::vector<std::string>{c.message});
        EXPECT_TRUE(dialogs.asked.empty());
    }
}

TEST(PellaraRun, StatesThatCannotBeExported) {
    ExportRun run;
    // A case either edits the "state" object through `change` or replaces the file with `text`. A
    // null `change` is an empty std::function, which the loop tests before calling. Cases that
    // give no message expect the general hint, so just the missing film has a text of its own.
    struct Case {
        const char* name;
        std::function<void(nlohmann::ordered_json&)> change;  // of the state
        std::string text;                                     // the whole file instead, when not empty
        std::string message = lut_generation_hint;
    };
    const std::vector<Case> cases = {
        {"not JSON", nullptr, "{\"state\": "},
        // With the film switched off the state loads, and the lookup finds nothing.
        {"a film that is not installed", [](nlohmann::ordered_json& s) { s["film"]["profile"]["id"] = "other"; }, "",
         "Film profile is not found"},
        {"a camera whose profile is not installed",
         [](nlohmann::ordered_json& s) {
             s["input"]["space.type"] = 30;
             s["input"]["space.id"] = "camera";
             s["input"]["camera"]["profile"]["id"] = "missing-camera";
         },
         ""},
        {"an export resolution the size table lacks",
         [](nlohmann::ordered_json& s) { s["export_options"]["options.resolution"] = 7; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The edit goes into a copy, so run.document stays valid as the starting point of the next
        // case.
        nlohmann::ordered_json document = run.document;
        if (c.change) c.change(document.at("state"));
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before run_pellara reads it.
        std::ofstream(run.state_file, std::ios::trunc) << (c.text.empty() ? document.dump() : c.text);
        RecordingDialogs dialogs;
        EXPECT_EQ(run_pellara(run.options(), pellara_build_t::opencl, dialogs), -1);
        EXPECT_EQ(dialogs.alerts, std::vector<std::string>{c.message});
        EXPECT_TRUE(dialogs.asked.empty());
    }
}

// The same state is run twice. The first run gets no path back from the dialog, which counts as
// success and not as an error; the second gets two paths and must write a complete LUT to both.
TEST(PellaraRun, CancelWritesNothingAndEveryChosenPathGetsItsFile) {
    ExportRun run;
    {
        RecordingDialogs dialogs;  // answers nothing: cancelled
        EXPECT_EQ(run_pellara(run.options(), this_build(), dialogs), 0);
        EXPECT_TRUE(dialogs.alerts.empty());
        // The proposed name is built from the input caption, the film caption with its space
        // turned into an underscore, and the 17 points of the LUT.
        EXPECT_EQ(dialogs.asked, std::vector<std::string>{"Vorlance-Rec.709-Caption_stock-250d-17.cube"});
        EXPECT_EQ(dialogs.window_title, "Vorlance Profiles Downloader");
    }
    RecordingDialogs dialogs;
    const fs::path first = run.folder / "a.cube", second = run.folder / "b b.cube";
    // The second name holds a space, so a path that was split or shortened on its way to the
    // writer would show up here.
    dialogs.answer = {first.string(), second.string()};
    EXPECT_EQ(run_pellara(run.options(), this_build(), dialogs), 0);
    EXPECT_TRUE(dialogs.alerts.empty());
    for (const fs::path& p : {first, second}) {
        SCOPED_TRACE(p.string());
        const std::string text = read_file(p);
        EXPECT_NE(text.find("TITLE \"Rec.709, Caption stock-250d: x17\"\r\n"), std::string::npos);
        EXPECT_NE(text.find("# Print Media Profile: Caption paper-a\r\n"), std::string::npos);
        EXPECT_NE(text.find("# Bundle ID: com.vorlance.tests\r\n"), std::string::npos);
        // A disabled state gives the identity.
        size_t size = 0;
        const std::vector<float> values = cube_values(text, size);
        ASSERT_EQ(size, 17u);
        ASSERT_EQ(values.size(), 17u * 17 * 17 * 3);
        for (size_t i = 0; i < values.size(); ++i) {
            const size_t point = i / 3, channel = i % 3;
            // Red runs fastest, then green, then blue, and 289 is 17 * 17. For float 160 the point
            // is 53 and the channel 1, so the index is 53 / 17 % 17 = 3 and the value must be 3 /
            // 16 = 0.1875. Red of the same point has index 53 % 17 = 2, which is 0.125.
            const size_t index = channel == 0 ? point % 17 : channel == 1 ? point / 17 % 17 : point / 289;
            ASSERT_NEAR(values[i], index / 16.0, 1e-5) << "at float " << i;
        }
        struct stat info {};
        ASSERT_EQ(::stat(p.c_str(), &info), 0);
        // The finished LUT must have the permissions of an ordinarily created file: with a umask
        // of 022 that is 0644. A temporary file's narrower mode, if it were kept, would fail here.
        EXPECT_EQ(
            info.st_mode & 0777, 0666 & ~[] {
                // umask can be read just by setting it, so the mask is replaced with 0 and put
                // back at once. Without the second call, files made later in this process would be
                // open to everyone.
                const mode_t mask = ::umask(0);
                ::umask(mask);
                return mask;
            }());
    }
    // No side file is left next to them.
    for (const auto& entry : fs::directory_iterator(run.folder))
        EXPECT_EQ(entry.path().filename().string().rfind(".pellara-", 0), std::string::npos) << entry.path();
}

// Unlike a missing film or camera profile, a missing print profile does not stop the export; the
// LUT's comment block shows "-" in place of the caption. The loop also checks that the resolution,
// an index into lut_sizes, decides the number in the proposed name.
TEST(PellaraRun, AMissingPrintProfileIsNoFailureAndEachSizeNamesItsFile) {
    ExportRun run;
    run.document.at("state")["print_options"]["print_media"]["profile"]["id"] = "not-installed-paper";
    for (int resolution : {0, 1, 2}) {
        SCOPED_TRACE(resolution);
        run.document.at("state")["export_options"]["options.resolution"] = resolution;
        // The document is edited in place, so it has to be written out again before each run, or
        // the run would read the previous resolution.
        run.write_state();
        RecordingDialogs dialogs;
        const fs::path target = run.folder / ("r" + std::to_string(resolution) + ".cube");
        // Just the first resolution gets an answer. The other two runs end as cancelled, which is
        // enough to check the proposed name without computing their LUTs.
        if (resolution == 0) dialogs.answer = {target.string()};
        EXPECT_EQ(run_pellara(run.options(), this_build(), dialogs), 0);
        const size_t n = vorlance::lut_sizes[static_cast<size_t>(resolution)];
        EXPECT_EQ(dialogs.asked,
                  std::vector<std::string>{"Vorlance-Rec.709-Caption_stock-250d-" + std::to_string(n) + ".cube"});
        if (resolution == 0) {
            EXPECT_NE(read_file(target).find("# Print Media Profile: -\r\n"), std::string::npos);
        }
    }
}

// The real dialogs under the offscreen platform: the alert box's texts, then
// the save dialog answered with a typed path.
TEST(PellaraDialogs, TheAlertBoxAndTheSaveDialogAsAUserMeetsThem) {
    ExportRun run;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt chooses its platform while the application object is built, so the variable has to be set
    // before this line; the 0 passed to setenv keeps a platform that is already set. The dialogs
    // are made after the application and so are destroyed before it.
    ui::testing::TestApplication application;
    const auto dialogs = make_qt_pellara_dialogs();
    {
        ui::testing::ModalDriver driver;
        // The step has to be queued before run_pellara, which does not return until the box is
        // closed. The count of handled windows then shows that the box really appeared, since the
        // checks inside the step would otherwise be skipped unnoticed.
        driver.then([](QWidget* box) {
            const auto texts = ui::testing::texts_of(box);
            EXPECT_EQ(texts.text, "Vorlance Lut Generator error");
            EXPECT_EQ(texts.informative_text, "Profile state file is not defined");
            ui::testing::press_close(box);
        });
        EXPECT_EQ(run_pellara(pellara_options_t{}, pellara_build_t::opencl, *dialogs), -1);
        EXPECT_EQ(driver.handled(), 1);
    }
    const fs::path target = run.folder / "typed.cube";
    pellara_options_t options = run.options();
    options.title = "Tavrel Ae/Pr";
    ui::testing::ModalDriver driver(std::chrono::seconds(60));
    driver.then([&](QWidget* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Tavrel Ae/Pr");
        ui::testing::choose_file(dialog, QString::fromStdString(target.string()));
    });
    EXPECT_EQ(run_pellara(options, this_build(), *dialogs), 0);
    EXPECT_EQ(driver.handled(), 1);
    EXPECT_NE(read_file(target).find("LUT_3D_SIZE 17"), std::string::npos);
}

// A film whose caption holds a separator, as real stock names do: the name
// the dialog proposes, accepted as it is, is a file in the dialog's folder.
TEST(PellaraDialogs, TheProposedNameIsAFileOfTheChosenFolder) {
    ExportRun run;
    // Three things must agree for the run to find this film: the record in the user's film
    // storage, the profile file at the record's local_path, and the film id in the state.
    common::profile::ProfileInfo stock = ExportRun::film_record("stock-5219", "/LUTs/film");
    stock.caption = "Vision3 5219/7219";
    ASSERT_FALSE(run.user->film_storage()->update_locked(stock, false));
    run.write_profile_file(stock.local_path, fixtures::ProfileKind::film);
    run.document.at("state")["film"]["profile"]["id"] = stock.id;
    run.write_state();
    const fs::path home = run.root / "home";
    const fs::path desktop = home / "Desktop";
    fs::create_directories(desktop);
    fs::create_directories(run.root / "config");
    // Qt derives the desktop folder from HOME, unless a user-dirs file in the configuration folder
    // names another. Pointing both variables into the run's own folders makes the save dialog work
    // in `desktop` and keeps the real home untouched. They have to be set before the application
    // starts.
    vorlance::testing::ScopedEnv home_env("HOME", home.string());
    vorlance::testing::ScopedEnv config_env("XDG_CONFIG_HOME", (run.root / "config").string());

    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::testing::TestApplication application;
    const auto dialogs = make_qt_pellara_dialogs();
    ui::testing::ModalDriver driver(std::chrono::seconds(60));
    // accept() is public in QDialog but protected in QFileDialog. Calling it through the base
    // class still reaches the file dialog's override, just as pressing Save would.
    driver.then([](QWidget* dialog) { static_cast<QDialog*>(dialog)->accept(); });
    EXPECT_EQ(run_pellara(run.options(), this_build(), *dialogs), 0);
    EXPECT_EQ(driver.handled(), 1);
    const std::string name = "Vorlance-Rec.709-Vision3_5219_7219-17.cube";
    std::vector<std::string> saved;
    for (const auto& entry : fs::directory_iterator(desktop)) saved.push_back(entry.path().filename().string());
    // The complete listing is compared: a slash left in the name would have pointed into a folder
    // "Vision3_5219" or similar, and no file of this name would stand here.
    EXPECT_EQ(saved, std::vector<std::string>{name});
    EXPECT_NE(read_file(desktop / name).find("LUT_3D_SIZE 17"), std::string::npos);
}

// A name typed without ".cube" is saved with it; the dialog asks about
// replacing the file that will be written, not the name as typed.
TEST(PellaraDialogs, ATypedNameGetsTheCubeExtension) {
    ExportRun run;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::testing::TestApplication application;
    const auto dialogs = make_qt_pellara_dialogs();
    // "Rec.709-look" already has a dot, so what follows it could be taken for an extension;
    // ".cube" must be added all the same. "upper.CUBE" counts as having the extension and keeps
    // its capitals.
    const struct {
        std::string typed;
        std::string saved;
    } cases[] = {{"typed", "typed.cube"}, {"Rec.709-look", "Rec.709-look.cube"}, {"upper.CUBE", "upper.CUBE"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ui::testing::ModalDriver driver(std::chrono::seconds(60));
        driver.then([&](QWidget* dialog) {
            ui::testing::choose_file(dialog, QString::fromStdString((run.folder / c.typed).string()));
        });
        EXPECT_EQ(run_pellara(run.options(), this_build(), *dialogs), 0);
        EXPECT_EQ(driver.handled(), 1);
        EXPECT_NE(read_file(run.folder / c.saved).find("LUT_3D_SIZE 17"), std::string::npos);
        // The name as typed must not exist beside the saved one. Where both are equal, as for
        // "upper.CUBE", the file is expected and the condition lets it pass.
        EXPECT_FALSE(fs::exists(run.folder / c.typed) && c.typed != c.saved);
    }

    const fs::path kept = run.folder / "kept.cube";
    std::ofstream(kept) << "earlier file";
    ui::testing::ModalDriver driver(std::chrono::seconds(60));
    // Shared by the two steps below: the first stores the save dialog, so that the second can
    // close it after the question. A QPointer becomes null when its widget is destroyed, which a
    // plain pointer would not.
    QPointer<QWidget> file_dialog;
    driver.then([&](QWidget* dialog) {
        file_dialog = dialog;
        ui::testing::choose_file(dialog, QString::fromStdString((run.folder / "kept").string()));
    });
    driver.then([&](QWidget* question) {
        EXPECT_NE(ui::testing::texts_of(question).text.toStdString().find("kept.cube"), std::string::npos);
        ui::testing::press_button(question, QMessageBox::No);
        // Back in the save dialog, the user gives up.
        QTimer::singleShot(0, [&] {
            // Runs from a zero timer, after the current step has returned to the event loop, so
            // that the question can close before the save dialog beneath it is rejected.
            if (file_dialog) static_cast<QDialog*>(file_dialog.data())->reject();
        });
    });
    EXPECT_EQ(run_pellara(run.options(), this_build(), *dialogs), 0);
    // Two windows were handled, the save dialog and the question. Answering No and then giving up
    // is a cancelled run: exit code 0 and the earlier file unchanged.
    EXPECT_EQ(driver.handled(), 2);
    EXPECT_EQ(read_file(kept), "earlier file");
}

// The effects are switched on first, so that finding them off shows the work of lut_state and not
// a default. Turning off the camera profile for export must disable input.camera alone and leave
// the input as a whole enabled.
TEST(PellaraGeneration, TheLutStateTakesTheExportSwitches) {
    State state;
    state.grain_options.enabled = true;
    state.halation_options.enabled = true;
    state.overscan.enabled = true;
    state.output.false_colors.enabled = true;
    state.export_options.enabled = states::Export::Enabled{};
    state.export_options.enabled.camera_profile = false;
    const State lut = lut_state(state);
    EXPECT_FALSE(lut.grain_options.enabled);
    EXPECT_FALSE(lut.halation_options.enabled);
    EXPECT_FALSE(lut.overscan.enabled);
    EXPECT_FALSE(lut.output.false_colors.enabled);
    EXPECT_FALSE(lut.input.camera.enabled);
    EXPECT_TRUE(lut.input.enabled);
    // A disabled state is left as it is.
    state.enabled = false;
    EXPECT_TRUE(lut_state(state).grain_options.enabled);

    EXPECT_EQ(lut_title("Rec.709", "Stock 250D", 33), "Rec.709, Stock 250D: x33");
    State camera_on;
    camera_on.export_options.enabled.camera_profile = true;
    // Time 0 gives the fixed date 1970-01-01, so the whole block can be compared as text.
    EXPECT_EQ(lut_comment(0, "com.example", "Rec.709", "Stock 250D", "-", camera_on),
              "#\n# Lut generated: 1970-01-01\n# Bundle ID: com.example\n# Input: Rec.709\n"
              "# Film Profile: Stock 250D\n# Print Media Profile: -\n# Rec.709 input transform: enabled\n#\n");
    // The block is cut to what its buffer holds.
    EXPECT_EQ(lut_comment(0, std::string(5000, 'x'), "", "", "", camera_on).size(), 1023u);
}

}  // namespace
}  // namespace vorlance::lut_generator
