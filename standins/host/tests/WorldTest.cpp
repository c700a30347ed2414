/*
 * Checks the test host's pixel buffers and parameter arrays through what an effect gets to see of
 * them. The World tests make a buffer from a layout and a shape, write through the wrapper's
 * methods and then look at the raw record, or the other way round, so that both views have to
 * agree. The parameter test follows texts from a caller's buffers into ParamRecord and on into
 * ParamArray, and changes the source after each copy to show that the copy has its own. Every test
 * makes its own objects, so the tests may run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "vorlance/testhost/ParamArray.h"
#include "vorlance/testhost/World.h"

namespace vorlance::testhost {
namespace {

// One pixel layout with the format number its worlds must report and the bytes one pixel takes.
struct LayoutCase {
    PixelLayout layout;
    uint32_t format;
    size_t pixel_bytes;
};

class WorldLayouts : public ::testing::TestWithParam<LayoutCase> {};

// Row geometry in every layout: tight rows, padded rows and bottom-up rows
// whose data pointer is the top row at the highest address.
TEST_P(WorldLayouts, RowsAndRowBytes) {
    const LayoutCase c = GetParam();
    for (bool bottom_up : {false, true}) {
        for (int32_t padding : {0, 12}) {
            auto world = World::Make(c.layout, WorldShape{5, 3, padding, bottom_up});
            // With 4 bytes a pixel and 12 of padding a row is 5 * 4 + 12 = 32 bytes, so rowbytes
            // is 32 or, bottom-up, -32. The length is 96, as the last row has its padding too.
            const int32_t row = int32_t(5 * c.pixel_bytes) + padding;
            const PF_EffectWorld& w = world->world();
            EXPECT_EQ(world->pixel_format(), c.format);
            EXPECT_EQ(w.rowbytes, bottom_up ? -row : row);
            EXPECT_EQ(world->length(), size_t(3 * row));
            // The way back from the bare record, which is all an effect holds, to the world that
            // owns it.
            EXPECT_EQ(World::from(&w), world.get());

            // Pixel (x, y) is at data + y * rowbytes + x * pixel bytes, whichever way the rows run.
            world->set_channels(4, 2, {1, 2, 3, 4});
            // The row offset is signed because bottom-up rows run towards lower addresses: with
            // rowbytes -32 the pixel (4, 2) lies at -64 + 16 = -48 from data.
            const auto* pixel = static_cast<const uint8_t*>(w.data) + ptrdiff_t(2) * w.rowbytes + 4 * c.pixel_bytes;
            // A world of one pixel in the same layout decodes the raw bytes, so the test needs no
            // knowledge of the channel order.
            auto probe = World::Make(c.layout, WorldShape{1, 1});
            std::memcpy(probe->world().data, pixel, c.pixel_bytes);
            // Small whole numbers are exact in the integer and the float layouts, so no tolerance
            // is needed.
            EXPECT_EQ(probe->channels(0, 0), (std::array<double, 4>{1, 2, 3, 4}));
            // The pixel written is the last of its row, right beside the padding.
            EXPECT_TRUE(world->padding_intact());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    HostLayouts, WorldLayouts,
    ::testing::Values(LayoutCase{PixelLayout::argb8, 0x62677261, 4}, LayoutCase{PixelLayout::argb16, 0x36316561, 8},
                      LayoutCase{PixelLayout::argb32f, 0x32336561, 16}, LayoutCase{PixelLayout::bgra8, 0x61726762, 4},
                      LayoutCase{PixelLayout::bgra32f, 0x61724742, 16}, LayoutCase{PixelLayout::vuya8, 0x61797576, 4},
                      LayoutCase{PixelLayout::vuya32f, 0x61795556, 16}),
    [](const auto& info) { return layout_name(info.param.layout); });

// A new world is a whole frame at the layer's origin; a test may ask for a
// part of it and place it elsewhere, and the record the effect gets says so.
TEST(World, ExtentAndOriginReachTheRecord) {
    auto world = World::Make(PixelLayout::argb8, WorldShape{7, 5});
    const PF_EffectWorld& w = world->world();
    EXPECT_EQ((std::array<int32_t, 6>{w.extent_hint.left, w.extent_hint.top, w.extent_hint.right, w.extent_hint.bottom,
                                      w.origin_x, w.origin_y}),
              (std::array<int32_t, 6>{0, 0, 7, 5, 0, 0}));
    // The reference w taken above must show the new values, since it is the world's own record and
    // not a copy.
    world->set_extent_hint(PF_Rect{1, 2, 6, 4});
    world->set_origin(-3, 11);
    EXPECT_EQ((std::array<int32_t, 6>{w.extent_hint.left, w.extent_hint.top, w.extent_hint.right, w.extent_hint.bottom,
                                      w.origin_x, w.origin_y}),
              (std::array<int32_t, 6>{1, 2, 6, 4, -3, 11}));
    EXPECT_EQ(World::from(&w), world.get());
}

TEST(World, ChannelValuesKeepTheirTypesRange) {
    auto eight = World::Make(PixelLayout::argb8, WorldShape{1, 1});
    // Out-of-range values are clamped, fractions rounded and NaN stored as 0: 127.6 becomes 128
    // and 300 becomes 255.
    eight->set_channels(0, 0, {-3, 127.6, 300, NAN});
    EXPECT_EQ(eight->channels(0, 0), (std::array<double, 4>{0, 128, 255, 0}));

    auto sixteen = World::Make(PixelLayout::argb16, WorldShape{1, 1});
    // The 16-bit layout uses the type's full range: 65535 is kept, and only 70000 is cut down to
    // it.
    sixteen->set_channels(0, 0, {32768, 65535, 70000, 1});
    EXPECT_EQ(sixteen->channels(0, 0), (std::array<double, 4>{32768, 65535, 65535, 1}));
    EXPECT_EQ(sixteen->world().world_flags & PF_WorldFlag_DEEP, PF_WorldFlag_DEEP);
    EXPECT_EQ(eight->world().world_flags & PF_WorldFlag_DEEP, 0);

    auto floats = World::Make(PixelLayout::vuya32f, WorldShape{1, 1});
    // Floats are not clamped. The last channel comes back as the float nearest to 0.1, which is
    // why it is compared with 0.1f.
    floats->set_channels(0, 0, {-0.5, 2.25, INFINITY, 0.1});
    const auto c = floats->channels(0, 0);
    EXPECT_EQ(c[0], -0.5);
    EXPECT_EQ(c[1], 2.25);
    EXPECT_TRUE(std::isinf(c[2]));
    EXPECT_EQ(c[3], double(0.1f));
}

TEST(World, PaddingWrittenByAnyoneShows) {
    auto world = World::Make(PixelLayout::bgra8, WorldShape{2, 2, 3, true});
    world->set_pixels({{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}});
    EXPECT_TRUE(world->padding_intact());
    EXPECT_EQ(world->pixels()[3], (std::array<double, 4>{4, 4, 4, 4}));
    // Two pixels of 4 bytes fill bytes 0 to 7 of the row.
    static_cast<uint8_t*>(world->world().data)[8] = 0;  // first padding byte of the top row
    EXPECT_FALSE(world->padding_intact());
}

TEST(World, RefusesWhatNoHostHandsOut) {
    EXPECT_THROW(World::Make(PixelLayout::argb8, WorldShape{0, 4}), std::invalid_argument);
    EXPECT_THROW(World::Make(PixelLayout::argb8, WorldShape{4, 4, -1}), std::invalid_argument);
    EXPECT_THROW(World::Make(PixelLayout::gpu_bgra32f, WorldShape{4, 4}), std::invalid_argument);
    auto world = World::Make(PixelLayout::argb8, WorldShape{2, 2});
    // Columns run from 0 to 1 here, so 2 is the first one outside.
    EXPECT_THROW(world->channels(2, 0), std::out_of_range);
    EXPECT_THROW(world->set_pixels({}), std::invalid_argument);
    // A record that no World made gives null instead of an exception, and so does a null pointer.
    PF_EffectWorld stranger{};
    EXPECT_EQ(World::from(&stranger), nullptr);
    EXPECT_EQ(World::from(nullptr), nullptr);
}

TEST(ParamArrays, RecordsOwnTheirTexts) {
    std::string items = "A | B";
    PF_ParamDef popup{};
    popup.param_type = PF_Param_POPUP;
    std::strcpy(popup.name, "Choice");
    popup.u.pd = PF_PopupDef{1, 2, 1, items.c_str()};
    char label[16] = "Box";
    PF_ParamDef box{};
    box.param_type = PF_Param_CHECKBOX;
    // The name stays empty, so the searches for "Box" below must go by the label.
    box.u.bd = PF_CheckBoxDef{1, 1, label};
    PF_ParamDef group{};
    group.param_type = PF_Param_GROUP_START;
    std::strcpy(group.name, "Outer");
    PF_ParamDef end{};
    end.param_type = PF_Param_GROUP_END;

    std::vector<ParamRecord> records{{-1, group}, {-1, popup}, {-1, box}, {-1, end}, {-1, box}};
    // Same length, so the characters are overwritten in place and a record that had kept the
    // pointer would now read X's.
    items.assign(items.size(), 'X');
    std::strcpy(label, "Gone");

    EXPECT_EQ(records[1].text(), "A | B");
    EXPECT_STREQ(records[1].def().u.pd.names, "A | B");
    EXPECT_EQ(records[2].label(), "Box");
    const ParamRecord copy = records[1];
    // The copy taken just before must keep its popup text although its source is now a checkbox.
    records[1] = records[2];
    EXPECT_STREQ(copy.def().u.pd.names, "A | B");

    ParamArray array = ParamArray::from_definitions(records);
    // Five records and the input layer that the array puts at index 0, so record 1 is parameter 2.
    ASSERT_EQ(array.size(), 6u);
    EXPECT_EQ(array[0].param_type, PF_Param_LAYER);
    EXPECT_EQ(array.find("Box"), 2u);
    EXPECT_EQ(array.find("Box", 4), 5u);
    EXPECT_EQ(array.find_in_group("Outer", "Box"), 2u);
    EXPECT_EQ(array.find_in_group("Outer", "Choice"), std::nullopt) << "record 2 became a checkbox";
    EXPECT_EQ(array.find("Missing"), std::nullopt);

    // The copy's pointers must lead to its own records, and a change to it must leave the first
    // array alone.
    ParamArray other = array;
    other.set_checkbox(2, false);
    EXPECT_EQ(array[2].u.bd.value, 1);
    EXPECT_EQ(other.pointers()[2], &other[2]);
    EXPECT_STREQ(other.pointers()[2]->u.bd.label, "Box");
    // Parameter 2 is a checkbox, so a float is refused for its type, while index 9 lies outside
    // the six parameters.
    EXPECT_THROW(other.set_float(2, 1.0), std::invalid_argument);
    EXPECT_THROW(other.set_popup(9, 1), std::out_of_range);
}

}  // namespace
}  // namespace vorlance::testhost
