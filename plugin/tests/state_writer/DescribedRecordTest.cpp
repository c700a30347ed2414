// A knob added to a record is one row of the record's description: a record
// of this test only, a lens flare whose class version 2 added a "radius",
// is written, read back at either version and sanitised by the same walks
// that serve the look state, with no code of its own.

#include <gtest/gtest.h>

// The section writer's cereal header must come before anything that includes
// rapidjson.
#include "vorlance/plugin/StateSectionWriter.h"
#include "vorlance/state/StateSections.h"

#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

namespace vorlance::states {

struct Flare {
    bool enabled = false;
    Range intensity{30.f, 0.f, 100.f, 0.f, 1.f};
    float radius = 12.f;
};

template <>
struct Description<Flare> : Versioned {
    static constexpr auto fields = std::tuple{
        field<&Flare::enabled>("enabled"),
        field<&Flare::intensity>("intensity"),
        // The knob version 2 added.
        field<&Flare::radius>("radius", {.since = 2, .bounds = clamped(0.f, 256.f)}),
    };
};

}  // namespace vorlance::states

CEREAL_CLASS_VERSION(vorlance::states::Flare, 2)

namespace vorlance::states {
namespace {

std::string written(const Flare& flare) {
    std::ostringstream out;
    {
        cereal::JSONOutputArchive archive(out);
        archive(cereal::make_nvp("flare", flare));
    }
    return out.str();
}

Flare read(const std::string& text) {
    std::istringstream in(text);
    cereal::JSONInputArchive archive(in);
    Flare flare;
    archive(flare);
    return flare;
}

TEST(DescribedRecord, AKnobIsWrittenInTheOrderOfItsRow) {
    Flare flare;
    flare.radius = 40.f;
    EXPECT_EQ(written(flare),
              "{\n"
              "    \"flare\": {\n"
              "        \"cereal_class_version\": 2,\n"
              "        \"enabled\": false,\n"
              "        \"intensity\": {\n"
              "            \"value\": 30.0,\n"
              "            \"min\": 0.0,\n"
              "            \"max\": 100.0\n"
              "        },\n"
              "        \"radius\": 40.0\n"
              "    }\n"
              "}");
}

TEST(DescribedRecord, AKnobIsReadFromTheVersionThatAddedIt) {
    Flare flare;
    flare.enabled = true;
    flare.intensity.value = 55.f;
    flare.radius = 40.f;
    const Flare back = read(written(flare));
    EXPECT_TRUE(back.enabled);
    EXPECT_EQ(back.intensity, flare.intensity);
    EXPECT_EQ(back.radius, 40.f);

    // A version 1 document has no radius: the knob keeps its default.
    const Flare old = read(R"({"flare": {"cereal_class_version": 1, "enabled": true,
                                          "intensity": {"value": 5, "min": 0, "max": 100}}})");
    EXPECT_TRUE(old.enabled);
    EXPECT_EQ(old.intensity.value, 5.f);
    EXPECT_EQ(old.radius, 12.f);

    // A version 2 document must carry it.
    EXPECT_THROW(read(R"({"flare": {"cereal_class_version": 2, "enabled": true,
                                     "intensity": {"value": 5, "min": 0, "max": 100}}})"),
                 cereal::Exception);
}

TEST(DescribedRecord, AKnobIsKeptInsideItsBounds) {
    const Flare defaults;
    struct Case {
        float given;
        float kept;
    };
    const Case cases[] = {
        {40.f, 40.f},
        {1e9f, 256.f},
        {-3.f, 0.f},
        {std::numeric_limits<float>::quiet_NaN(), 12.f},
        {-std::numeric_limits<float>::infinity(), 12.f},
    };
    for (const Case& c : cases) {
        Flare flare;
        flare.radius = c.given;
        flare.intensity = Range{500.f, 5.f, 5.f, 0.f, 9.f};
        sanitise_record(flare, defaults);
        EXPECT_EQ(flare.radius, c.kept) << c.given;
        // The slider beside it gets the defaults' bounds, its value inside them.
        EXPECT_EQ(flare.intensity, (Range{100.f, 0.f, 100.f, 0.f, 1.f})) << c.given;
    }
}

}  // namespace
}  // namespace vorlance::states
