// The verification sources over real containers: the checksum rule against
// Python's hashlib, the re-read of files whose checksum does not match, the
// listing with its display names, and that nothing outside a kind's profile
// folder is ever touched.

#include "vorlance/platform/services/ProfileVerification.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "BundleTestSupport.h"
#include "SqliteCli.h"
#include "TestExecutors.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/platform/services/ProfileVerifierPort.h"

namespace vorlance::platform::fetcher {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// The digest as Python's hashlib gives it.
std::string python_md5(const fs::path& file) {
    // The path is put in single quotes so that the shell keeps one with spaces together. The
    // script prints without a line end, so the output is exactly the 32 digits and can be compared
    // or written to a checksum file as it is.
    const std::string command = std::string(VORLANCE_PYTHON) +
                                " -c \"import hashlib,sys; print(hashlib.md5(open(sys.argv[1],'rb').read())"
                                ".hexdigest(), end='')\" '" +
                                file.string() + "'";
    std::string output;
    // If the command cannot be started the output stays empty, which matches no digest, so a
    // missing interpreter shows up as a failed comparison.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[128];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
        ::pclose(pipe);
    }
    return output;
}

class VerificationSourceTest : public ::testing::Test {
protected:
    // The members are initialised in the order they are declared, and each builds on earlier ones:
    // base and user need the container, key needs base, and container_dir needs user. Reordering
    // them would read members that are not yet constructed.
    testing::ContainerFixture container;
    fs::path base = container.root.parent_path();
    std::vector<uint8_t> key = testing::generated_profile_key(base);
    std::shared_ptr<User> user = container.open();
    fs::path container_dir = user->container_dir();

    // A film or print profile of ours installed with its row; the file's path.
    fs::path install_film(film::ProfileStorage& storage, const std::string& folder, const std::string& id,
                          const std::string& local_path = std::string()) {
        // A test may replace the path in the row, which lets the row point outside the film
        // folder. The file is written wherever the row points, so it may overwrite another file
        // there.
        auto info = testing::ContainerFixture::film_record(id, folder);
        if (!local_path.empty()) info.local_path = local_path;
        // The strings are joined because local_path starts with a slash. The path operator / would
        // take it as absolute and drop container_dir altogether.
        const fs::path file = container_dir.string() + info.local_path;
        write_text(file, testing::film_profile_xmp(id, 1, key));
        EXPECT_FALSE(storage.update_locked(info, false));
        return file;
    }
    fs::path install_camera(const std::string& id, const std::string& format = "format-alpha-log") {
        vorlance::camera::ProfileInfo info;
        info.id = id;
        info.caption = "Camera " + id;
        info.is_published = true;
        info.vendor_id = "vendor-alpha";
        info.model_id = "model-alpha-1";
        info.format_id = format;
        // The file is named after the decimal FNV-1a hash of the id, so different ids get files of
        // their own in the same folder. The path is stored relative to the container, with a
        // leading slash, as for film rows.
        info.local_path = user->camera_profiles_dir(true) + "/" + std::to_string(fnv1a64(id)) + ".clut";
        const fs::path file = container_dir.string() + info.local_path;
        write_text(file, testing::camera_profile_xmp(id, 1, key, format));
        EXPECT_FALSE(user->camera_storage()->update_camera_profile(info));
        return file;
    }
    std::shared_ptr<IProductionProfileVerificationSource> film_source(bool test_mode = false) {
        return make_common_profile_verification_source(profile_kind_t::film, user, key, test_mode);
    }
};

TEST_F(VerificationSourceTest, DigestsMatchPythonsHashlib) {
    const fs::path file = install_film(*user->film_storage(), "/LUTs/film", "film-a");
    const std::string content = read_text(file);
    // Hashes the whole profile in memory and compares it with what Python computes from the file
    // on disk, so the two results come from independent implementations.
    EXPECT_EQ(md5_hex(content.data(), content.size()), python_md5(file));
    // These two fixed digests check md5_hex against known answers without Python. The first covers
    // an input of length zero.
    EXPECT_EQ(md5_hex("", 0), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5_hex("abc", 3), "900150983cd24fb0d6963f7d28e17f72");
}

// Each case prepares the profile file and its checksum file, then checks it
// once through the source as the verifier port does. A checksum file spares
// the parse only when it records that the verification parsed these very
// bytes and found them sound ("<digits> parsed and sound"); the bare digits
// that older versions wrote spare nothing.
TEST_F(VerificationSourceTest, TheChecksumRule) {
    // The status is the verdict on the profile itself. The rewritten flag says whether the check
    // asks for a new checksum file, so a profile can be valid while its checksum file is out of
    // date.
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> prepare;
        file_check_status_t status;
        bool rewritten;
    };
    const std::string proof = " parsed and sound";
    // The digits come from Python and not from md5_hex, so an error in the code under test cannot
    // cancel itself out in the expected values.
    auto checksum_of = [](const fs::path& file) { return python_md5(file); };
    const std::vector<Case> cases = {
        {"the checksum file the verification wrote",
         [&](const fs::path& f) { write_text(f.string() + ".md5", checksum_of(f) + proof); },
         file_check_status_t::valid, false},
        {"the bare digits an older version wrote",
         [&](const fs::path& f) { write_text(f.string() + ".md5", checksum_of(f)); }, file_check_status_t::valid, true},
        {"upper-case digits",
         [&](const fs::path& f) {
             // The digits are right but the comparison is exact, so this file does not count as
             // proof. The profile is parsed, found valid, and its checksum file is asked to be
             // rewritten in lower case. The cast to unsigned char is needed because toupper is
             // undefined for negative values.
             std::string digits = checksum_of(f);
             for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             write_text(f.string() + ".md5", digits + proof);
         },
         file_check_status_t::valid, true},
        {"a line end", [&](const fs::path& f) { write_text(f.string() + ".md5", checksum_of(f) + proof + "\n"); },
         file_check_status_t::valid, true},
        {"no checksum file", [](const fs::path&) {}, file_check_status_t::valid, true},
        {"changed but sound",
         [&](const fs::path& f) {
             // The proof is written for the old bytes before the content is replaced, so it no
             // longer matches and the new content has to be parsed. The new profile carries the id
             // film-x, which is not the row's id, and it still counts as valid.
             write_text(f.string() + ".md5", checksum_of(f) + proof);
             write_text(f, testing::film_profile_xmp("film-x", 2, key, "Changed"));
         },
         file_check_status_t::valid, true},
        {"cut short",
         [&](const fs::path& f) {
             // The checksum is taken from the whole file before it is cut, so the mismatch leads
             // to a parse, and the parse fails.
             write_text(f.string() + ".md5", checksum_of(f) + proof);
             testing::truncate_file(f, static_cast<long>(read_text(f).size() / 2));
         },
         file_check_status_t::invalid, false},
        // What an older version left after a short body: the first half of a
        // profile, with the digits of those bytes beside it.
        {"cut short, with the digits of what is left",
         [&](const fs::path& f) {
             // The order is the reverse of the case before: cut first, then hashed, so the digits
             // agree with the damaged bytes. A check that trusted a matching digest alone would
             // accept this file.
             testing::truncate_file(f, static_cast<long>(read_text(f).size() / 2));
             write_text(f.string() + ".md5", checksum_of(f));
         },
         file_check_status_t::invalid, false},
        {"another key",
         [&](const fs::path& f) { write_text(f, testing::film_profile_xmp("film-x", 1, std::vector<uint8_t>(32, 7))); },
         file_check_status_t::invalid, false},
        {"missing", [](const fs::path& f) { fs::remove(f); }, file_check_status_t::invalid, false},
        // What a captive portal answers with status 200, in a profile's place.
        {"a sign-in page",
         [](const fs::path& f) { write_text(f, "<html><body>Please sign in to use this network</body></html>"); },
         file_check_status_t::invalid, false},
        // An older installer took the page for a profile and wrote its checksum file.
        {"a sign-in page with its checksum file",
         [&](const fs::path& f) {
             // The digest matches the page here as well. Without the proof text the content is
             // parsed, and a page is not a profile.
             write_text(f, "<html><body>Please sign in to use this network</body></html>");
             write_text(f.string() + ".md5", checksum_of(f));
         },
         file_check_status_t::invalid, false},
        {"a profile without a LUT",
         [&](const fs::path& f) {
             // The document is made with the right key but holds nothing besides an id, so being
             // readable is not enough for a film profile to be valid.
             write_text(f, fixtures::make_profile_xmp({fixtures::ProfileKind::film, {{"nsid", "film-x"}}, {}}, key));
         },
         file_check_status_t::invalid, false},
    };
    auto source = film_source();
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own id, and with it its own profile and checksum file, so what one
        // case leaves behind cannot decide the next.
        const std::string id = "film-" + std::to_string(n++);
        const fs::path file = install_film(*user->film_storage(), "/LUTs/film", id);
        c.prepare(file);
        const verification_item_t item{id, "Film " + id, file.string()};
        const file_check_result_t result = source->check_file(item);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.rewrite_checksum, c.rewritten) << c.name;
        // A damaged or missing profile is a verdict and not an error, so the error field stays
        // empty for the invalid cases too.
        EXPECT_FALSE(result.error) << c.name;
        if (c.status == file_check_status_t::valid) {
            // This also runs for the case that asked for no rewrite. Writing again has to leave
            // the same text, so the comparison below holds for all the valid cases.
            EXPECT_FALSE(source->write_checksum(item, result)) << c.name;
            EXPECT_EQ(read_text(file.string() + ".md5"), python_md5(file) + proof)
                << c.name << ": 32 digits and what was proved, no line end";
        } else {
            // Some invalid cases have a checksum file and others have none, so its presence is
            // noted before the removal and has to be the same afterwards.
            const bool had_checksum = fs::exists(file.string() + ".md5");
            EXPECT_FALSE(source->remove_file(item)) << c.name << ": a missing file counts as removed";
            EXPECT_FALSE(fs::exists(file)) << c.name;
            EXPECT_TRUE(user->film_storage()->get_locked(id, -1)) << c.name << ": the row stays";
            EXPECT_EQ(fs::exists(file.string() + ".md5"), had_checksum) << c.name << ": the checksum file stays";
        }
    }
}

TEST_F(VerificationSourceTest, CameraFilesNeedTheirPayload) {
    auto source = make_camera_profile_verification_source(user, key, false);
    const fs::path sound = install_camera("camera-1");
    const fs::path empty = install_camera("camera-2", "format-alpha-raw");
    // Replaces the installed file with a camera profile made with the same key that holds just an
    // id. Row and path stay intact, so the missing payload is what makes it invalid.
    write_text(empty, fixtures::make_profile_xmp({fixtures::ProfileKind::camera, {{"nsid", "camera-2"}}, {}}, key));
    EXPECT_EQ(source->check_file({"camera-1", "Camera camera-1", sound.string()}).status, file_check_status_t::valid);
    EXPECT_EQ(source->check_file({"camera-2", "Camera camera-2", empty.string()}).status, file_check_status_t::invalid);
    // An empty optional means success. The next line then checks that the folder really exists,
    // since the return value alone would not show it.
    ASSERT_FALSE(source->ensure_cache_folder());
    EXPECT_TRUE(fs::is_directory(user->camera_cache_dir()));
}

TEST_F(VerificationSourceTest, ListingsWithTheirDisplayNames) {
    // One profile of each kind is installed, and each listing below must hold exactly one item. A
    // source that mixed up its kinds, or listed them all, would fail on the count.
    install_film(*user->film_storage(), "/LUTs/film", "film-a");
    install_film(*user->print_storage(), "/LUTs/print", "print-a");
    install_camera("camera-a");
    // A row the storage lists but whose record cannot be read is left out.
    install_film(*user->film_storage(), "/LUTs/film", "film-b");
    // The record is broken directly in the database file. Its id column is left alone, so the
    // storage still lists the row while reading its data fails. The film listing must then hold
    // film-a alone and report no error.
    testing::sqlite3_cli(container_dir / "film_profiles_1_4.db",
                         "UPDATE profiles SET data = x'c1' WHERE id = 'film-b';");

    struct Case {
        profile_kind_t kind;
        bool test_mode;
        std::string name;
        std::string path;
    };
    // In test mode the id is added in brackets to film and camera names, as in "Caption film-a
    // (film-a)", but not to print names. An empty path means that the path is not compared in that
    // case.
    const std::vector<Case> cases = {
        {profile_kind_t::film, false, "Caption film-a", "/LUTs/film/" + std::to_string(fnv1a64("film-a")) + ".mlut"},
        {profile_kind_t::film, true, "Caption film-a (film-a)", ""},
        {profile_kind_t::print, true, "Caption print-a", "/LUTs/print/" + std::to_string(fnv1a64("print-a")) + ".mlut"},
        {profile_kind_t::camera, true, "Camera camera-a (camera-a)", ""},
    };
    for (const Case& c : cases) {
        // Camera profiles have a source function of their own, and the common one refuses that
        // kind, as the last test shows.
        auto source = c.kind == profile_kind_t::camera
                          ? make_camera_profile_verification_source(user, key, c.test_mode)
                          : make_common_profile_verification_source(c.kind, user, key, c.test_mode);
        const verification_listing_t listing = source->enumerate();
        EXPECT_FALSE(listing.error);
        // ASSERT ends the test here if the listing is empty, before the first item is read.
        ASSERT_EQ(listing.items.size(), 1u) << c.name;
        EXPECT_EQ(listing.items[0].name, c.name);
        if (!c.path.empty()) {
            EXPECT_EQ(listing.items[0].path, container_dir.string() + c.path);
        }
    }
}

TEST_F(VerificationSourceTest, NothingOutsideTheKindsFolderIsTouched) {
    // Storing a value creates preferences.json, which gives the first row below a real file
    // outside the profile folders to point at.
    ASSERT_FALSE(user->set_value("kept", "look"));
    const std::string preferences = read_text(container_dir / "preferences.json");
    const fs::path print_file = install_film(*user->print_storage(), "/LUTs/print", "print-a");
    // The path starts with the film folder, but its two parent steps lead back to preferences.json
    // in the container. Comparing the start of the text would accept it, so the path has to be
    // resolved first.
    install_film(*user->film_storage(), "/LUTs/film", "climber", "/LUTs/film/../../preferences.json");
    // Installing the row wrote a profile over the preferences. Their text is put back so that the
    // comparison at the end measures what the verification did and not this setup.
    fs::remove(container_dir / "preferences.json");
    write_text(container_dir / "preferences.json", preferences);
    // This film row points at the print profile's file, inside the container but in another kind's
    // folder. Installing it overwrote that file, so the next line restores the print profile.
    install_film(*user->film_storage(), "/LUTs/film", "neighbour", "/LUTs/print/" + print_file.filename().string());
    write_text(print_file, testing::film_profile_xmp("print-a", 1, key));
    const fs::path missing = install_film(*user->film_storage(), "/LUTs/film", "missing");
    fs::remove(missing);
    install_film(*user->film_storage(), "/LUTs/film", "sound");

    // The executor keeps its work until run_all is called, so the verification runs at a known
    // point in this thread. The callbacks capture locals by reference, which are all still in
    // scope then.
    auto executor = std::make_shared<testing::HeldExecutor>();
    auto port = make_production_profile_verifier_port(film_source(), executor);
    std::vector<std::string> progress;
    std::vector<fetcher_error_t> failures;
    production_profile_run_callbacks_t callbacks;
    callbacks.progress = [&](uint64_t, std::string name) { progress.push_back(name); };
    callbacks.failure = [&](fetcher_error_t error) { failures.push_back(error); };
    // The result callback stands for a run in which all the profiles passed. With three unsound
    // rows it must not be called, so a call counts as a failure.
    callbacks.result = [&](uint64_t) { ADD_FAILURE() << "unsound profiles passed"; };
    port->verify(callbacks);
    executor->run_all();

    // The four are climber, neighbour, missing and sound. The print profile has its row in another
    // storage and is not visited, and a failing profile does not stop the run.
    EXPECT_EQ(progress.size(), 4u) << "every profile is visited";
    ASSERT_EQ(failures.size(), 1u);
    // The failures are reported once, as a total after the run: climber, neighbour and missing
    // make 3, and sound passes.
    EXPECT_EQ(failures[0].message, "3 Film Profiles could not be verified. Reopen Fetcher and try check updates again");
    EXPECT_EQ(read_text(container_dir / "preferences.json"), preferences);
    // The print file holds a profile that can be parsed, so this row fails because of where it
    // points. Being counted as failed must not lead to the file being removed.
    EXPECT_TRUE(fs::exists(print_file));
    // A checksum file here would mean that the source had written next to a file outside its
    // folder.
    EXPECT_FALSE(fs::exists(container_dir / "preferences.json.md5"));
    // The sound profile still gets its checksum file although others in the same run failed.
    EXPECT_TRUE(
        fs::exists(container_dir.string() + user->film_storage()->get_locked("sound", -1)->local_path + ".md5"));
}

TEST_F(VerificationSourceTest, IncompleteSourcesAreRefused) {
    // Takes a function so that the exception is thrown inside the try block. If nothing is thrown,
    // the line after the call records a failure; an exception of another type escapes and fails
    // the test.
    auto refused = [](auto make, const char* text) {
        try {
            make();
            ADD_FAILURE() << "made: " << text;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), text);
        }
    };
    const char* common = "Common profile verification source is incomplete";
    // Each call spoils a single argument and leaves the others usable: first a kind the common
    // source does not serve, then a null user, then an empty key. All three give the same text.
    refused([&] { make_common_profile_verification_source(profile_kind_t::camera, user, key, false); }, common);
    refused([&] { make_common_profile_verification_source(profile_kind_t::film, nullptr, key, false); }, common);
    refused([&] { make_common_profile_verification_source(profile_kind_t::print, user, {}, false); }, common);
    // The camera source takes no kind, so a null user and an empty key are the arguments left to
    // spoil, and its text differs from the common one.
    refused([&] { make_camera_profile_verification_source(nullptr, key, false); },
            "Camera profile verification source is incomplete");
    refused([&] { make_camera_profile_verification_source(user, {}, false); },
            "Camera profile verification source is incomplete");
}

}  // namespace
}  // namespace vorlance::platform::fetcher
