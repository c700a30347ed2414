/*
 * Checks which strings is_container_relative_path accepts: dots inside a name pass, as in /a..b/c,
 * while dot segments, empty segments, backslashes and drive letters fail.
 */
#include "vorlance/user/profile/LocalPath.h"

#include <gtest/gtest.h>

namespace vorlance {
namespace {

TEST(LocalPath, OnlyPathsThatStayInsideTheContainer) {
    for (const char* good : {"/LUTs/film/15793412.mlut", "/a", "/LUTs/camera/x.y.clut", "/a..b/c"}) {
        EXPECT_TRUE(is_container_relative_path(good)) << good;
    }
    // The explicit length of 8 keeps the zero byte and the x behind it; without it the string
    // would end at "/LUTs/".
    const std::string with_zero("/LUTs/\0x", 8);
    for (const std::string& bad :
         std::initializer_list<std::string>{"", "/", "LUTs/film/x.mlut",  // would be glued onto the folder's own name
                                            "/../x", "/LUTs/../../x", "/LUTs/..", "/./x", "//server/share", "/LUTs//x",
                                            "/LUTs/x/", "C:\\x", "/C:/x", "/LUTs\\..\\x", with_zero}) {
        EXPECT_FALSE(is_container_relative_path(bad)) << bad;
    }
}

}  // namespace
}  // namespace vorlance
