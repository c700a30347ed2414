#include "vorlance/user/User.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "ContainerFixture.h"

namespace vorlance::platform {
namespace {

namespace fs = std::filesystem;

TEST(User, FoldersBelowTheContainer) {
    vorlance::testing::ContainerFixture f;
    const auto user = f.open();
    const std::string c = f.container.string();
    EXPECT_EQ(user->container_dir(), c);
    EXPECT_EQ(user->camera_profiles_dir(false), c + "/LUTs/camera");
    EXPECT_EQ(user->camera_cache_dir(), c + "/LUTs/camera/cache");
    EXPECT_EQ(user->film_profiles_dir(false), c + "/LUTs/film");
    EXPECT_EQ(user->film_cache_dir(), c + "/LUTs/film/cache");
    EXPECT_EQ(user->print_profiles_dir(false), c + "/LUTs/print");
    EXPECT_EQ(user->print_cache_dir(), c + "/LUTs/print/cache");
    EXPECT_EQ(user->camera_profiles_dir(true), "/LUTs/camera");
    EXPECT_EQ(user->film_profiles_dir(true), "/LUTs/film");
    EXPECT_EQ(user->print_profiles_dir(true), "/LUTs/print");
    // A profile's file: the FNV-1a 64 of its id ("a" hashes to 0xaf63dc4c8601ec8c) in decimal.
    EXPECT_EQ(user->film_profile_path("a", true), "/LUTs/film/12638187200555641996.mlut");
    EXPECT_EQ(user->print_profile_path("a", false), c + "/LUTs/print/12638187200555641996.mlut");
    EXPECT_EQ(user->camera_profile_path("a", true), "/LUTs/camera/12638187200555641996.clut");
    EXPECT_EQ(user->camera_profile_path("", false), c + "/LUTs/camera/14695981039346656037.clut");
    // Composed only: none of them exists.
    EXPECT_FALSE(fs::exists(f.container / "LUTs"));

    // The three databases are opened (and made) in the container folder, and
    // the getters hand out the same objects every time.
    for (const char* db : {"camera_profile_1_4.db", "film_profiles_1_4.db", "print_profiles_1_4.db"}) {
        EXPECT_TRUE(fs::exists(f.container / db)) << db;
    }
    EXPECT_EQ(user->film_storage(), user->film_storage());
    EXPECT_EQ(user->film_storage()->db_path(), (f.container / "film_profiles_1_4.db").string());
    EXPECT_EQ(user->print_storage()->db_path(), (f.container / "print_profiles_1_4.db").string());
    EXPECT_EQ(user->camera_storage()->db_path(), (f.container / "camera_profile_1_4.db").string());
    EXPECT_EQ(user->flags(), 0u);

    const auto refused = User::Make("../elsewhere", 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), 400);
    EXPECT_FALSE(fs::exists(f.root / "elsewhere"));
}

TEST(User, FlagBits) {
    vorlance::testing::ContainerFixture f;
    {
        const auto user = f.open(UserHolder::preferences_read_only);
        const Error refused = user->set_value(1, "k");
        EXPECT_EQ(refused.code(), 604);
        EXPECT_EQ(refused.message(), "Preference db is read only");
        EXPECT_FALSE(fs::exists(f.container / "preferences.json"));
        EXPECT_TRUE(user->get_value("k")->is_null());
    }
    {
        const auto user = f.open(UserHolder::film_read_only);
        EXPECT_TRUE(user->film_storage()->read_only());
        EXPECT_TRUE(user->print_storage()->read_only());
        EXPECT_FALSE(user->camera_storage()->read_only());
        EXPECT_FALSE(user->set_value(1, "k"));
        EXPECT_EQ(user->get_value("k").value(), 1);
    }
    {
        const auto user = f.open(UserHolder::camera_read_only | 1 | 16);  // other bits are ignored
        EXPECT_FALSE(user->film_storage()->read_only());
        EXPECT_FALSE(user->print_storage()->read_only());
        EXPECT_TRUE(user->camera_storage()->read_only());
    }
}

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// What a user keeps in the container is the user's alone: a new container
// folder and its databases and preference document are made so under any
// umask, and a container that an older version left open (0755, 0644),
// its profile folders too, is closed to others when a program opens it.
TEST(User, TheContainerIsTheUsersAlone) {
    vorlance::testing::ContainerFixture f;
    const mode_t old_mask = ::umask(0);
    {
        const auto user = f.open();
        ASSERT_FALSE(user->set_value("dark", "theme"));
    }
    ::umask(old_mask);
    EXPECT_EQ(mode_of(f.container), 0700u);
    EXPECT_EQ(mode_of(f.root / "vorlance"), 0700u) << "made with the container";
    for (const char* file :
         {"preferences.json", "camera_profile_1_4.db", "film_profiles_1_4.db", "print_profiles_1_4.db"}) {
        EXPECT_EQ(mode_of(f.container / file), 0600u) << file;
    }

    fs::permissions(f.container, fs::perms(0755));
    for (const char* file :
         {"preferences.json", "camera_profile_1_4.db", "film_profiles_1_4.db", "print_profiles_1_4.db"}) {
        fs::permissions(f.container / file, fs::perms(0644));
    }
    // The profile folders as an older version left them, open to everyone.
    const char* profile_folders[] = {
        "LUTs", "LUTs/film", "LUTs/film/cache", "LUTs/print", "LUTs/print/cache", "LUTs/camera", "LUTs/camera/cache"};
    for (const char* folder : profile_folders) {
        fs::create_directories(f.container / folder);
        fs::permissions(f.container / folder, fs::perms(0755));
    }
    {
        // The plug-in's container: the folders and the document are its to
        // close, the databases are not.
        const auto reader = f.open(UserHolder::film_read_only | UserHolder::camera_read_only);
        EXPECT_EQ(mode_of(f.container), 0700u);
        EXPECT_EQ(mode_of(f.container / "preferences.json"), 0600u);
        EXPECT_EQ(mode_of(f.container / "film_profiles_1_4.db"), 0644u);
        for (const char* folder : profile_folders) EXPECT_EQ(mode_of(f.container / folder), 0700u) << folder;
    }
    {
        const auto writer = f.open();
        for (const char* db : {"camera_profile_1_4.db", "film_profiles_1_4.db", "print_profiles_1_4.db"}) {
            EXPECT_EQ(mode_of(f.container / db), 0600u) << db;
        }
        EXPECT_EQ(writer->get_value("theme").value(), "dark");
    }
}

}  // namespace
}  // namespace vorlance::platform
