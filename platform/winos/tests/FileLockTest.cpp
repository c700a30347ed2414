#include "vorlance/platform/winos/FileLock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "TestDir.h"

namespace vorlance::platform::winos {
namespace {

namespace fs = std::filesystem;

TEST(WinosFileLock, MissingPathIsRefused) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    const auto lock = FileLock::Make((dir / "absent").string(), FileLock::Mode::exclusive);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().code(), 605);
    EXPECT_FALSE(fs::exists(dir / "absent"));  // never created
}

// A child process asks for the lock the parent holds; it gets it only after the
// parent has released it, on a file and on a folder alike. The child is
// forked before the lock is taken: a child forked while it is held would share
// the locked descriptor and so keep the lock alive after the parent let go.
TEST(WinosFileLock, ExcludesAnotherProcessUntilReleased) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    { std::ofstream(dir / "doc") << "x"; }
    for (const fs::path& target : {dir / "doc", dir}) {
        int go[2], done[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(done), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            char byte = 0;
            (void)!::read(go[0], &byte, 1);
            const auto mine = FileLock::Make(target.string(), FileLock::Mode::shared);
            byte = mine ? 'y' : 'n';
            (void)!::write(done[1], &byte, 1);
            ::_exit(0);
        }
        ::close(go[0]);
        ::close(done[1]);
        auto held = FileLock::Make(target.string(), FileLock::Mode::exclusive);
        ASSERT_TRUE(held) << held.error().message();
        ASSERT_TRUE(held->locked());
        (void)!::write(go[1], "g", 1);

        pollfd waiting{done[0], POLLIN, 0};
        EXPECT_EQ(::poll(&waiting, 1, 300), 0) << "the child got the lock while it was held";
        *held = FileLock();  // release
        char byte = 0;
        EXPECT_EQ(::read(done[0], &byte, 1), 1);
        EXPECT_EQ(byte, 'y');
        ::close(go[1]);
        ::close(done[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
    }
}

}  // namespace
}  // namespace vorlance::platform::winos
