/*
 * Checks the print media list that the process shares: its built-in entries, how profiles
 * installed in a user container are merged into it, and how a single record is added. Installed
 * profiles go from the container's print storage through sync_print_media_list into the list that
 * print_media_list returns. That list outlives a test, so the first test needs it without
 * installed media, while the second refills it before syncing and leaves paper-b in it.
 */
#include "vorlance/user/PrintMediaList.h"

#include <gtest/gtest.h>

#include "ContainerFixture.h"
#include "SqliteCli.h"

namespace vorlance::print {
namespace {

std::vector<std::string> ids_of(const std::vector<PrintMediaItem>& list) {
    std::vector<std::string> ids;
    for (const auto& item : list) ids.push_back(item.id);
    return ids;
}

TEST(PrintMediaList, BuiltInMediaFirst) {
    const auto& list = print_media_list();
    // An ASSERT, because the lines below index three entries and must not run on a shorter list.
    ASSERT_EQ(ids_of(list), (std::vector<std::string>{"linear", "cineon:film-log", "kodak:endura-glossy:paper"}));
    EXPECT_EQ(list[0].id_hash, 0xac3191c5ecc66e60ULL);
    EXPECT_EQ(list[0].caption, "Linear");
    EXPECT_EQ(list[1].caption, "Cineon Film Log");
    EXPECT_EQ(list[2].caption, "Kodak Endura Glossy Paper");
    struct Switches {
        bool compensate_paper, normalize, cineon_print_space;
    };
    // One row per entry, in list order: linear, cineon:film-log, kodak:endura-glossy:paper.
    const Switches expected[] = {{false, true, false}, {true, false, true}, {false, false, false}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(list[i].is_builtin);
        EXPECT_TRUE(list[i].relative_to_container);
        EXPECT_TRUE(list[i].file_path.empty());
        EXPECT_EQ(list[i].compensate_paper, expected[i].compensate_paper) << i;
        EXPECT_EQ(list[i].normalize, expected[i].normalize) << i;
        EXPECT_EQ(list[i].cineon_print_space, expected[i].cineon_print_space) << i;
    }
}

TEST(PrintMediaList, InstalledMediaBeforeTheLastBuiltIn) {
    vorlance::testing::ContainerFixture f;
    auto user = f.open();
    auto& storage = *user->print_storage();
    // Installed in reverse, so that paper-a before paper-b in the expected list cannot come from
    // the order of installation.
    const auto b = f.install(storage, "paper-b", "/LUTs/print");
    const auto a = f.install(storage, "paper-a", "/LUTs/print");
    fill_print_media_list(print_media_list());

    sync_print_media_list(*user);
    const std::vector<std::string> expected{"linear", "cineon:film-log", "paper-a", "paper-b",
                                            "kodak:endura-glossy:paper"};
    EXPECT_EQ(ids_of(print_media_list()), expected);
    const PrintMediaItem& item = print_media_list()[2];
    EXPECT_EQ(item.file_path, a.local_path);
    EXPECT_EQ(item.caption, a.caption);
    EXPECT_EQ(item.id_hash, fnv1a64("paper-a"));
    EXPECT_FALSE(item.is_builtin);
    // Compensation on and the other two off is a combination that none of the three built-ins has,
    // so these switches cannot have been copied from one of them.
    EXPECT_TRUE(item.compensate_paper);
    EXPECT_FALSE(item.normalize);
    EXPECT_FALSE(item.cineon_print_space);
    EXPECT_TRUE(item.relative_to_container);

    sync_print_media_list(*user);  // no duplicates
    EXPECT_EQ(ids_of(print_media_list()), expected);

    // A listed profile whose record cannot be read, and one whose path leaves
    // the container, are left out; the others keep their order.
    auto outside = vorlance::testing::ContainerFixture::film_record("paper-c", "/LUTs/print");
    // The storage accepts this path; it is the sync that drops the entry. Appended to the
    // container folder, it would name a file beside that folder.
    outside.local_path = "/../paper-c.mlut";
    ASSERT_FALSE(storage.update_locked(outside, false));
    // MessagePack never uses the byte C1, so the row and its id stay while the record no longer
    // decodes. The empty output shows that sqlite3 reported no error.
    ASSERT_EQ(
        vorlance::testing::sqlite3_cli(storage.db_path(), "UPDATE profiles SET data = X'c1' WHERE id = 'paper-a';"),
        "");
    sync_print_media_list(*user);
    EXPECT_EQ(ids_of(print_media_list()),
              (std::vector<std::string>{"linear", "cineon:film-log", "paper-b", "kodak:endura-glossy:paper"}));

    // With nothing installed any more, the list stays as it was.
    ASSERT_EQ(vorlance::testing::sqlite3_cli(storage.db_path(), "DELETE FROM profiles;"), "");
    sync_print_media_list(*user);
    EXPECT_EQ(ids_of(print_media_list()),
              (std::vector<std::string>{"linear", "cineon:film-log", "paper-b", "kodak:endura-glossy:paper"}));
}

TEST(PrintMediaList, AddingToAnEmptyList) {
    std::vector<PrintMediaItem> list;
    // With no last entry to go in front of, p becomes the only one, and q then goes before it: [],
    // [p], [q, p].
    add_print_media_item(list, vorlance::testing::ContainerFixture::film_record("p", "/LUTs/print"));
    add_print_media_item(list, vorlance::testing::ContainerFixture::film_record("q", "/LUTs/print"));
    EXPECT_EQ(ids_of(list), (std::vector<std::string>{"q", "p"}));  // each in front of the last
}

}  // namespace
}  // namespace vorlance::print
