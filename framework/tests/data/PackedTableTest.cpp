// The packed table layout between the generators (writer) and the embedded
// data (reader): a round trip keeps every entry, and layouts that do not add
// up are refused instead of being read past their end.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "PackedTable.h"
#include "vorlance/gen/PackFile.h"

namespace vorlance::data {
namespace {

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PackedTable, RoundTripKeepsEveryEntryInOrder) {
    const char* tmp = std::getenv("VORLANCE_TEST_TMP");
    ASSERT_NE(tmp, nullptr);
    ASSERT_EQ(std::system(("mkdir -p '" + std::string(tmp) + "'").c_str()), 0);
    const std::string path = std::string(tmp) + "/round_trip.pack";
    const ImageTable entries = {{1, 2, 3}, {}, {255}, std::vector<std::uint8_t>(70000, 7)};
    gen::write_pack_file(path, entries);
    const auto bytes = read_file(path);
    EXPECT_EQ(bytes.size(), 4 + 4 * entries.size() + 3 + 0 + 1 + 70000);
    EXPECT_EQ(detail::unpack_table(bytes.data(), bytes.data() + bytes.size(), "t"), entries);

    gen::write_pack_file(path, {});
    const auto empty = read_file(path);
    EXPECT_TRUE(detail::unpack_table(empty.data(), empty.data() + empty.size(), "t").empty());
}

TEST(PackedTable, DamagedLayoutsAreRefused) {
    // count 2, lengths 3 and 2, then five bytes of data.
    const std::vector<std::uint8_t> good = {2, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 'c', 'd', 'e'};
    ASSERT_EQ(detail::unpack_table(good.data(), good.data() + good.size(), "t").size(), 2u);
    auto variant = [&](auto change) {
        auto v = good;
        change(v);
        return v;
    };
    const std::vector<std::vector<std::uint8_t>> bad = {
        {},                                        // no count
        {1, 0, 0},                                 // short count
        variant([](auto& v) { v.pop_back(); }),    // data cut short
        variant([](auto& v) { v.push_back(0); }),  // trailing bytes
        variant([](auto& v) {
            v[0] = 0xff;
            v[3] = 0xff;
        }),  // count beyond the file
        variant([](auto& v) {
            v[4] = 0xff;
            v[7] = 0xff;
        }),  // length beyond the file
    };
    for (std::size_t i = 0; i < bad.size(); ++i)
        EXPECT_THROW(detail::unpack_table(bad[i].data(), bad[i].data() + bad[i].size(), "t"), std::runtime_error)
            << "case " << i;
}

}  // namespace
}  // namespace vorlance::data
