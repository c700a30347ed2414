// The look state document: the default state byte for byte against a golden
// file, where class versions stand, how numbers and strings are written, the
// profile resolution step, failing streams, and the state reader reading the
// documents back. Every document a test writes is also handed to Python's
// json module and to a script that checks member names, order and types
// against its tables of the records' members.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestDir.h"
#include "vorlance/colorspace/StreamInput.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/plugin/StateWriter.h"
#include "vorlance/state/StateReader.h"
#include "vorlance/user/User.h"

// POSIX leaves the declaration of this variable to the program. It stands outside the namespaces
// so that it names the C library's own variable, and python_accepts passes it on to give the child
// process this test's environment.
extern char** environ;

namespace vorlance::plugin {
namespace {

using json = nlohmann::ordered_json;

// The shared way from a state to its text. A write error is recorded with EXPECT, since a function
// returning a value can't use ASSERT, so the calling test goes on with whatever text reached the
// stream.
std::string write_text(const State& state, const StateProfileResolver& resolver = {}) {
    std::ostringstream out;
    const Error error = write_state_json(state, out, resolver);
    EXPECT_FALSE(error) << error.message();
    return out.str();
}

// Binary mode keeps line ends as stored, which the byte-for-byte comparison needs. A file that
// can't be opened gives an empty string, so a missing golden file shows up as a difference and not
// as an error of its own.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the document check script on the text; true when Python loaded it and
// found no fault (the script prints what it found).
::testing::AssertionResult python_accepts(const std::string& text) {
    // Counts across all calls in this process, so a test that checks several documents gives each
    // a file name of its own.
    static int counter = 0;
    const auto dir = vorlance::testing::fresh_test_dir() / "documents";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / ("document" + std::to_string(counter++) + ".json")).string();
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // script is started on the path. A named stream still open at the spawn could leave the child
    // reading a short file.
    std::ofstream(path, std::ios::binary) << text;
    std::vector<std::string> arguments{"/usr/bin/python3", VORLANCE_STATE_DOCUMENT_CHECK, path};
    std::vector<char*> argv;
    // These pointers lead into the strings of `arguments`, which therefore must stay alive and
    // unchanged until the process is started. The null entry added below ends the list, as the
    // spawn call requires.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, 0 meaning started. It doesn't search PATH,
    // hence the absolute path of the interpreter in the arguments.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return ::testing::AssertionFailure() << "python3 could not be started";
    int status = 0;
    // A signal can interrupt the wait, which then returns -1 with the child still running, so the
    // wait is repeated until the child's status is collected.
    while (waitpid(pid, &status, 0) < 0) {
    }
    // The exit code has a meaning only if the child exited by itself, so that is tested first. A
    // script killed by a signal counts as a refusal, like a nonzero exit code.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the check script refused " << path;
}

std::shared_ptr<const processor::StreamInput> catalogue() {
    // Built on the first call and shared afterwards. The look built by look_of_every_tool takes
    // its input space from the same catalogue that the reader is later given, so the id written in
    // the document can be found again.
    static const auto spaces = std::make_shared<const processor::video::StreamInputPlugin>(
        processor::video::StreamInputSettings{0, true, true});
    return spaces;
}

// Every object path that carries "cereal_class_version", with its value.
void collect_versions(const json& value, const std::string& path, std::map<std::string, int>& found) {
    // Walks the document depth first and only adds to `found`. The version key belongs to the
    // object holding it, so it is stored under that object's path, while other members extend the
    // path with a dot, except at the root, where the path is still empty. Plain values end the
    // walk.
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (key == "cereal_class_version")
                found[path] = member.get<int>();
            else
                collect_versions(member, path.empty() ? key : path + "." + key, found);
        }
    } else if (value.is_array()) {
        // Array elements extend the path by their index without a dot: the first layer under
        // "state.film_damage.damage_types" becomes "state.film_damage.damage_types[0]".
        for (size_t i = 0; i < value.size(); ++i)
            collect_versions(value[i], path + "[" + std::to_string(i) + "]", found);
    }
}

TEST(StateWriter, DefaultStateMatchesTheGoldenFile) {
    const std::string text = write_text(State{});
    const std::string golden = read_file(std::string(VORLANCE_STATE_WRITER_FIXTURES) + "/default_state.json");
    // Compared by hand so that a mismatch leaves the whole document in a file to diff, instead of
    // printing both texts. FAIL leaves the test, so the Python check runs only on a text equal to
    // the golden one.
    if (text != golden) {
        const auto actual = vorlance::testing::fresh_test_dir() / "default_state.actual.json";
        std::ofstream(actual, std::ios::binary) << text;
        FAIL() << "the default document differs from the golden file; it was written to " << actual;
    }
    EXPECT_TRUE(python_accepts(text));
}

TEST(StateWriter, ClassVersionsStandOnTheFirstObjectOfTheirClassOnly) {
    // The whole map is compared, so an extra version fails as much as a missing one. The damage
    // layers show the rule: the first carries version 2 and the later ones, being of the same
    // class, have no entry. Reordering members can therefore move a version to another path, even
    // when no class version changes.
    const std::map<std::string, int> expected{
        {"state", 7},
        {"state.input", 8},
        {"state.input.camera", 2},
        {"state.input.camera.exposure", 0},
        {"state.input.ca_reduction", 1},
        {"state.input.wb", 1},
        {"state.input.developer", 2},
        {"state.film", 3},
        {"state.expand", 2},
        {"state.expand.blacks", 1},
        {"state.print_options", 5},
        {"state.print_options.color_head", 2},
        {"state.print_options.color_head.blending", 0},
        {"state.print_options.toning", 2},
        {"state.grain_options", 5},
        {"state.bloom_options", 2},
        {"state.halation_options", 3},
        {"state.vignette_options", 2},
        {"state.film_breath", 2},
        {"state.film_breath.exposure", 0},
        {"state.gate_weave", 2},
        {"state.output", 4},
        {"state.output.false_colors", 3},
        {"state.output.clipping_colors", 1},
        {"state.export_options", 4},
        {"state.film_compression", 1},
        {"state.film_damage", 3},
        {"state.film_damage.damage_types[0]", 2},
        {"state.overscan", 2},
    };
    std::map<std::string, int> found;
    collect_versions(json::parse(write_text(State{})), "", found);
    EXPECT_EQ(found, expected);

    // Without damage layers the array is empty and no object of the layer
    // class is written, so its version appears nowhere.
    State empty;
    empty.film_damage.set_damage_types({});
    const std::string text = write_text(empty);
    EXPECT_NE(text.find("\"damage_types\": []"), std::string::npos);
    // collect_versions never removes entries, so without this the layer's version from the first
    // document would still be in the map and the comparison would fail.
    found.clear();
    collect_versions(json::parse(text), "", found);
    auto without_layers = expected;
    without_layers.erase("state.film_damage.damage_types[0]");
    EXPECT_EQ(found, without_layers);
    EXPECT_TRUE(python_accepts(text));
}

TEST(StateWriter, NumbersAreWrittenInTheirShortestExactForm) {
    struct Case {
        float value;
        const char* text;
    };
    // The floats are written as the doubles they widen to, which is why 0.8f shows the digits
    // 0.800000011920929. The pairs around 1e20 and 1e21, and 2e-6 and 1e-7, pin where plain
    // decimals give way to an exponent. Negative zero keeps its sign.
    const Case cases[] = {
        {100.f, "100.0"},
        {-3.f, "-3.0"},
        {0.f, "0.0"},
        {-0.f, "-0.0"},
        {0.8f, "0.800000011920929"},
        {-0.25f, "-0.25"},
        // Grisu2's digits read back to the same double but are not always the
        // shortest such digits (the shortest here ends in ...854).
        {2e-6f, "0.0000019999999949504856"},
        {1e-7f, "1.0000000116860974e-7"},
        {1e20f, "100000002004087730000.0"},
        {1e21f, "1.0000000200408774e21"},
        {std::numeric_limits<float>::max(), "3.4028234663852887e38"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {std::numeric_limits<float>::infinity(), "Infinity"},
        {-std::numeric_limits<float>::infinity(), "-Infinity"},
    };
    for (const Case& c : cases) {
        State state;
        state.gate_weave.angle = c.value;
        const std::string text = write_text(state);
        // The comma and line end are part of the search, so the number must end there: a text that
        // went on with further digits wouldn't match.
        EXPECT_NE(text.find(std::string("\"angle\": ") + c.text + ",\n"), std::string::npos) << c.text;
        // NaN and the infinities are not standard JSON, but Python's json module reads these three
        // spellings by default.
        EXPECT_TRUE(python_accepts(text)) << c.text;
    }
}

TEST(StateWriter, StringsKeepTheirBytesAndEscapeOnlyWhatJsonRequires) {
    State state;
    state.film.profile.id = "eterna-\xC3\xA9t\xC3\xA9-\xE6\x98\xA0\xE7\x94\xBB";
    state.print_options.print_media.profile.id = "a\"b\\c\td\ne\x01\x1f/\x7f";
    const std::string text = write_text(state);
    EXPECT_NE(text.find("\"id\": \"eterna-\xC3\xA9t\xC3\xA9-\xE6\x98\xA0\xE7\x94\xBB\""), std::string::npos);
    EXPECT_NE(text.find(R"("id": "a\"b\\c\td\ne\u0001\u001F/)"
                        "\x7f\""),
              std::string::npos);
    EXPECT_TRUE(python_accepts(text));
}

TEST(StateWriter, ProfileReferencesCarryTheHashesOfTheirPaths) {
    const json document = json::parse(write_text(State{}));
    const json& film = document["state"]["film"]["profile"];
    EXPECT_EQ(film["local_path"], "");
    // Read as unsigned 64-bit because these hashes are above the largest signed value,
    // 9223372036854775807.
    EXPECT_EQ(film["path_hash"].get<uint64_t>(), 14695981039346656037ull);
    EXPECT_EQ(film["cache_dir_hash"].get<uint64_t>(), 14695981039346656037ull);
    EXPECT_EQ(film["storage_dir_hash"].get<uint64_t>(), 14695981039346656037ull);
    // A reference no resolution reached keeps the default state's values.
    EXPECT_EQ(film["is_exist"], false);
    EXPECT_EQ(film["id_hash"].get<uint64_t>(), 18446744073709551615ull);
}

TEST(StateWriter, TheResolverFillsACopyAndItsFailureIsNoFailure) {
    const State state;
    int calls = 0;
    // write_text itself expects no error, so this call also checks that the resolver's error 605
    // doesn't become the writer's. What the resolver set before returning it must still reach the
    // document.
    const std::string text = write_text(state, [&](State& copy) {
        ++calls;
        copy.film.profile.assign_id_and_path("kodak-vision3-250d", "film/250d.xmp");
        copy.film.profile.set_storage_dir("/u/LUTs/film/");
        copy.film.profile.set_cache_dir("/u/LUTs/film/cache");
        copy.film.profile.is_exist = true;
        // It stops here, as at a print medium it cannot resolve.
        return Error(605, "unresolved");
    });
    EXPECT_EQ(calls, 1);
    const json film = json::parse(text)["state"]["film"]["profile"];
    EXPECT_EQ(film["id"], "kodak-vision3-250d");
    EXPECT_EQ(film["is_exist"], true);
    EXPECT_EQ(film["id_hash"].get<uint64_t>(), fnv1a64("kodak-vision3-250d"));
    EXPECT_EQ(film["path_hash"].get<uint64_t>(), fnv1a64("film/250d.xmp"));
    // Each hash covers the exact string handed to the setter: the storage directory is hashed with
    // its trailing slash, the cache directory without one.
    EXPECT_EQ(film["storage_dir_hash"].get<uint64_t>(), fnv1a64("/u/LUTs/film/"));
    EXPECT_EQ(film["cache_dir_hash"].get<uint64_t>(), fnv1a64("/u/LUTs/film/cache"));
    // The state handed in is not changed.
    EXPECT_TRUE(state.film.profile.id.empty());
    EXPECT_TRUE(python_accepts(text));
}

// The user's own storages: a film the storage does not hold stops the
// resolution, which is still no failure of the writer.
TEST(StateWriter, ResolvedAgainstTheUserContainer) {
    const auto root = vorlance::testing::fresh_test_dir();
    // Set before the user is made, so that its storages lie in the fresh directory, where no film
    // is installed. The variable stays set for the rest of the process.
    ASSERT_EQ(setenv("VORLANCE_USER_LOCAL", root.c_str(), 1), 0);
    const auto user = platform::User::Make("writer-test", 0);
    ASSERT_TRUE(user) << user.error().message();
    State state;
    state.film.profile.id = "not-installed";
    // A stale path and found flag, as a state from elsewhere might carry. The checks below expect
    // both cleared in the document while the id stays, so the text never claims a film that the
    // storage lacks.
    state.film.profile.local_path = "/LUTs/film/planted.xmp";
    state.film.profile.is_exist = true;
    std::ostringstream out;
    EXPECT_EQ(write_state_json(state, out, **user).code(), 0);
    const json film = json::parse(out.str())["state"]["film"]["profile"];
    EXPECT_EQ(film["id"], "not-installed");
    EXPECT_EQ(film["is_exist"], false);
    EXPECT_EQ(film["local_path"], "");
    EXPECT_TRUE(python_accepts(out.str()));
}

TEST(StateWriter, TwoWritesGiveTwoIdenticalCompleteDocuments) {
    State state;
    state.grain_options.amount.value = 33.f;
    const std::string first = write_text(state);
    const std::string second = write_text(state);
    EXPECT_EQ(first, second);
    // Guards against versions being remembered from one write to the next: the second document
    // must carry the state's version again. The closing brace as last character shows that the
    // text is complete and has no line end after it.
    EXPECT_NE(second.find("\"cereal_class_version\": 7"), std::string::npos);
    EXPECT_EQ(second.back(), '}');
}

TEST(StateWriter, AStreamThatRefusesTheTextIsAFailure) {
    const State state;
    {
        // A stream with no file behind it refuses the first characters written.
        std::ofstream unopened;
        const Error error = write_state_json(state, unopened);
        EXPECT_EQ(error.code(), 400);
        EXPECT_NE(error.message().find("could not be written"), std::string::npos) << error.message();
    }
    {
        // A full disk: the file opens, the text does not reach it.
        std::ofstream full("/dev/full", std::ios::binary);
        // Makes sure the failure below comes from writing and not from opening. File streams
        // buffer their text, so a full device may be noticed only when the buffer is flushed, and
        // the writer has to report that too.
        ASSERT_TRUE(full.is_open());
        EXPECT_EQ(write_state_json(state, full).code(), 400);
    }
}

// Reading a written document back keeps every member the reader keeps: a
// second document written from the state read is the first one, apart from
// what the reader does not take from a file (paths and the found flag of
// profile references, whose hash it recomputes from the id).
json kept_members(const std::string& text) {
    json document = json::parse(text);
    auto strip_reference = [](json& reference) {
        for (const char* key : {"is_exist", "id_hash", "local_path", "cache_dir_path", "storage_dir_path", "path_hash",
                                "cache_dir_hash", "storage_dir_hash"})
            reference.erase(key);
    };
    // A reference, so the erasing below changes the document that is returned. The "space." names
    // are single keys with dots in them, not paths into nested objects.
    json& s = document["state"];
    // Only the id of the input space comes from the file: the reader takes
    // the rest from its colour-space catalogue.
    for (const char* key : {"space.type", "space.name", "space.expandable", "space.transform_func.is_identity",
                            "space.transform_lut.is_identity"})
        s["input"].erase(key);
    strip_reference(s["input"]["camera"]["profile"]);
    strip_reference(s["film"]["profile"]);
    strip_reference(s["print_options"]["print_media"]["profile"]);
    return document;
}

// Sets members all over the state, because a member left at its default would compare equal even
// if the reader had dropped it. A member added to the look is covered by the round trip only if it
// gets a value of its own here.
State look_of_every_tool() {
    State state;
    state.enabled = false;
    state.input.enabled = true;
    state.input.space = catalogue()->get_space(size_t(catalogue()->get_index_by_id("aces_cct_ap1")));
    state.input.camera.profile.id = "camera-x";
    state.input.camera.exposure.compensation = 0.5f;
    state.input.wb.temperature.value = 12.5f;
    state.input.developer.enabled = true;
    state.input.developer.contrast.value = -40.f;
    state.film.profile.id = "film-\xC3\xA9";
    state.film.iso_index = -1.25f;
    state.film.compression_enabled = false;
    state.expand.value.mode = 1;
    state.expand.blacks.value = 7.5f;
    state.print_options.exposure = 0.75f;
    state.print_options.print_media.profile.id = "print-y";
    state.print_options.color_head.enabled = true;
    state.print_options.color_head.yellow.value = 12.f;
    state.print_options.toning.enabled = true;
    state.grain_options.enabled = false;
    state.grain_options.resolution_factor.value = 20.f;
    state.grain_options.resolution_type = 1;
    state.grain_options.type = 1;
    state.halation_options.enabled = true;
    state.halation_options.smoothness.value = 33.f;
    state.bloom_options.enabled = true;
    state.bloom_options.bloom.thresholds.upper_value = 65.f;
    state.vignette_options.enabled = true;
    state.vignette_options.gradient[1].value = 40.f;
    state.vignette_options.position.coord = {0.25f, -0.5f};
    state.film_breath.enabled = true;
    state.film_breath.period = 9;
    state.film_breath.color.impact.value = 70.f;
    state.gate_weave.enabled = true;
    state.gate_weave.auto_zoom = false;
    state.gate_weave.translate_x = 0.001f;
    state.gate_weave.rotate.impact.value = 55.f;
    state.output.false_colors.enabled = true;
    state.output.clipping_colors.enabled = true;
    state.output.opacity.value = 80.f;
    state.export_options.options.resolution = 0;
    state.export_options.enabled.camera_profile = false;
    state.film_compression.enabled = true;
    state.film_compression.white_point.value = 110.f;
    state.film_damage.enabled = true;
    state.film_damage.period = 7;
    state.film_damage.period_jitter = false;
    state.film_damage.freeze = true;
    // The layers are edited in a copy and handed back through the setter; without that call the
    // changes would be lost. The checked access throws if the default state has fewer than three
    // layers.
    auto layers = state.film_damage.damage_types();
    layers.at(1).amount.value = 99.f;
    layers.at(2).enabled = false;
    state.film_damage.set_damage_types(layers);
    state.overscan.enabled = true;
    state.overscan.perforation_mode = 2;
    state.overscan.film_orientation = 1;
    state.overscan.lens_zoom.value = 60.f;
    return state;
}

TEST(StateWriter, TheStateReaderReadsTheDocumentsBack) {
    std::vector<std::pair<const char*, State>> looks;
    looks.emplace_back("default", State{});
    looks.emplace_back("every tool", look_of_every_tool());
    State layers_only;
    auto two = layers_only.film_damage.damage_types();
    // Cuts the default list short, so the reader must replace the layers a fresh state starts with
    // rather than add to them or keep the extra ones.
    two.resize(2);
    two[0].id = "scratches";
    two[0].name = "Scratches first";
    layers_only.film_damage.set_damage_types(two);
    layers_only.overscan.id = "film_gates_super_16mm_166";
    looks.emplace_back("two damage layers", layers_only);
    State extremes;
    // The ends of the number ranges must come back unchanged: the smallest and largest int, the
    // most negative float and the smallest positive one, which a reader that clamps or rounds to
    // zero would alter.
    extremes.print_options.print_model = std::numeric_limits<int>::min();
    extremes.gate_weave.length = std::numeric_limits<int>::max();
    extremes.overscan.exposure = -std::numeric_limits<float>::max();
    extremes.halation_options.basic_size = std::numeric_limits<float>::denorm_min();
    looks.emplace_back("extreme numbers", extremes);

    for (auto& [name, look] : looks) {
        SCOPED_TRACE(name);
        const std::string first = write_text(look);
        State read;
        std::istringstream in(first);
        const Error error = load_state(read, in, catalogue());
        ASSERT_FALSE(error) << error.message();
        const std::string second = write_text(read);
        // The difference is a list of edits that turn the first document into the second, empty
        // when they agree. On failure its dump names the path and new value of each member that
        // changed.
        const json difference = json::diff(kept_members(first), kept_members(second));
        EXPECT_TRUE(difference.empty()) << difference.dump();
        // The reader recomputes a reference's hash from its id.
        EXPECT_EQ(read.film.profile.id_hash, fnv1a64(look.film.profile.id));
        EXPECT_TRUE(python_accepts(first));
    }
}

}  // namespace
}  // namespace vorlance::plugin
