// Tool profile catalogues: the index file form as one table over tiny
// fixtures, the pop-up list rules, profile lookup and application through the
// process-wide registry of a fixture installation, and the film damage layer
// setters.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "TestDir.h"
#include "vorlance/plugin/PluginPaths.h"
#include "vorlance/plugin/ToolProfiles.h"

#include <nlohmann/json.hpp>

namespace vorlance::plugin {
namespace {

// Directory of the fixture files, set by the build as a macro. Its `install` folder is laid out
// like an installed plugin and serves the tests that look catalogues up by path.
const std::string fixtures = VORLANCE_TOOL_PROFILE_FIXTURES;

// Opens one fixture and hands the stream to the index reader. The check is an EXPECT because
// ASSERT needs a function that returns void; a file that does not open is reported by name and
// reading still goes on with the failed stream.
template <class Tool>
ToolProfileRepository<Tool> read_fixture(const std::string& name) {
    std::ifstream in(fixtures + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.is_open()) << name;
    return read_tool_index<Tool>(in);
}

// The rows stand in the order of `tool_profile_categories()`, since both are read with the same
// index. Category -1 adds nothing to the file name, 0 adds `cinematic_` and 1 adds `photo_`, so
// grain in category 1 gives `grain/index_photo_film.json`.
TEST(ToolIndexFiles, PathsFollowNameCategoryAndGroup) {
    struct Case {
        int32_t category;
        std::string grain, damage, breath;
    };
    const Case cases[] = {
        {-1, "grain/index_film.json", "damage/index_dirt.json", "film_breath/index_film.json"},
        {0, "grain/index_cinematic_film.json", "damage/index_cinematic_dirt.json",
         "film_breath/index_cinematic_film.json"},
        {1, "grain/index_photo_film.json", "damage/index_photo_dirt.json", "film_breath/index_photo_film.json"},
    };
    // The root holds a space and a two-byte UTF-8 letter, which must come through unchanged. A hex
    // escape takes in every hex digit after it, so the character following `\xA9` must not be a
    // digit or a letter from a to f.
    const std::string root = "/opt/Tavrel \xC3\xA9/Contents/Resources/profiles/";
    const auto& categories = tool_profile_categories();
    // Stops the test here on a wrong count, because the loop indexes three categories.
    ASSERT_EQ(categories.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(categories[i].id, c.category);
        EXPECT_EQ(tool_index_path<GrainTool>("/opt/Tavrel \xC3\xA9", categories[i]), root + c.grain);
        EXPECT_EQ(tool_index_path<DamageTool>("/opt/Tavrel \xC3\xA9", categories[i]), root + c.damage);
        EXPECT_EQ(tool_index_path<BreathTool>("/opt/Tavrel \xC3\xA9", categories[i]), root + c.breath);
    }
    // The other three tools are checked with one category each, and between them they use all
    // three.
    EXPECT_EQ(tool_index_path<HalationTool>("p", categories[0]),
              "p/Contents/Resources/profiles/halation/index_film.json");
    EXPECT_EQ(tool_index_path<BloomTool>("p", categories[1]),
              "p/Contents/Resources/profiles/bloom/index_cinematic_film.json");
    EXPECT_EQ(tool_index_path<WeaveTool>("p", categories[2]),
              "p/Contents/Resources/profiles/gate_weave/index_photo_film.json");
}

// Each row names a fixture and what the reader must return for it. Where reading stops early, the
// members read before that point keep the file's values and the later ones their defaults: a
// revision that is not an integer leaves the names in place, but gives revision 1, an empty
// default id and no profiles.
TEST(ToolIndexFiles, GrainFilesAsTheFormReadsThem) {
    using Repository = ToolProfileRepository<GrainTool>;
    // A default part, compared with the members a file does not set. Two of the row checks capture
    // it by reference, so it must outlive the table.
    const states::Grain defaults;
    struct Case {
        const char* file;
        const char* name;
        const char* group_name;
        int32_t revision;
        const char* default_id;
        std::vector<std::string> profile_names;
        // Null for the rows that expect no profiles, as there is nothing further to look at.
        std::function<void(const Repository&)> check;
    };
    const Case cases[] = {
        {"grain_current.json",
         "Grain",
         "film stocks",
         2,
         "coarse",
         {"Fine", "Coarse"},
         [](const Repository& r) {
             const states::Grain& fine = r.profiles[0].profile;
             EXPECT_EQ(fine.amount.value, 30.f);
             EXPECT_FALSE(fine.is_colored);
             EXPECT_EQ(fine.resolution_factor.value, 40.f);
             EXPECT_EQ(fine.resolution_type, 1);
             EXPECT_EQ(fine.type, 1);
             // The file's scale bounds (5 to 10) never reach the part.
             EXPECT_EQ(fine.scale.value, 2.f);
             EXPECT_EQ(fine.scale.min, 1.f);
             EXPECT_EQ(fine.scale.max, 48.f);
             EXPECT_EQ(r.profiles[1].profile.amount.value, 80.f);
         }},
        // Version 1 of the first "profile" holds for every profile of the file.
        {"grain_version_1.json",
         "Grain",
         "film stocks",
         2,
         "",
         {"Old", "Older"},
         [&](const Repository& r) {
             // Only the amount is taken from such a file, here 30; the resolution members and the
             // type keep the part's defaults.
             for (const auto& item : r.profiles) {
                 EXPECT_EQ(item.profile.amount.value, 30.f);
                 EXPECT_EQ(item.profile.resolution_factor.value, defaults.resolution_factor.value);
                 EXPECT_EQ(item.profile.resolution_type, defaults.resolution_type);
                 EXPECT_EQ(item.profile.type, defaults.type);
             }
         }},
        {"grain_second_element_version_7.json",
         "Grain",
         "film stocks",
         2,
         "coarse",
         {"Fine", "Coarse"},
         [](const Repository& r) { EXPECT_EQ(r.profiles[1].profile.type, 1); }},
        // Reading ends at the first element; the list keeps the array's length.
        {"grain_first_element_without_version.json",
         "Grain",
         "film stocks",
         2,
         "fine",
         {"", "", ""},
         [&](const Repository& r) {
             // The array's three elements exist but none was filled, so ids are empty and amounts
             // are the default.
             for (const auto& item : r.profiles) {
                 EXPECT_TRUE(item.id.empty());
                 EXPECT_EQ(item.profile.amount.value, defaults.amount.value);
             }
         }},
        {"grain_revision_not_integer.json", "Grain", "film stocks", 1, "", {}, nullptr},
        {"grain_root_named_grain.json", "grain", "film", 1, "", {}, nullptr},
        {"grain_members_in_any_order.json",
         "Grain",
         "film stocks",
         2,
         "coarse",
         {"Fine", "Coarse"},
         [](const Repository& r) {
             EXPECT_EQ(r.profiles[0].profile.amount.value, 30.f);
             EXPECT_EQ(r.profiles[0].profile.type, 1);
             EXPECT_EQ(r.profiles[1].profile.amount.value, 80.f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Repository r = read_fixture<GrainTool>(c.file);
        EXPECT_EQ(r.name, c.name);
        EXPECT_EQ(r.group_name, c.group_name);
        EXPECT_EQ(r.revision, c.revision);
        EXPECT_EQ(r.default_id, c.default_id);
        std::vector<std::string> names;
        for (const auto& item : r.profiles) names.push_back(item.name);
        // Comparing the whole list checks the count, the names and their order at once.
        EXPECT_EQ(names, c.profile_names);
        // The row checks index `profiles` directly, so they run only when the count is right. A
        // wrong count has already failed in the comparison above.
        if (c.check && r.profiles.size() == c.profile_names.size()) c.check(r);
    }
}

// A missing `period_jitter` reads as false and does not end the read: the members and both layers
// checked below still hold the file's values.
TEST(ToolIndexFiles, DamageProfileWithoutPeriodJitter) {
    const auto r = read_fixture<DamageTool>("damage_without_period_jitter.json");
    ASSERT_EQ(r.profiles.size(), 1u);
    const states::FilmDamage& damage = r.profiles[0].profile;
    EXPECT_FALSE(damage.period_jitter);
    // The rest of the profile is complete.
    EXPECT_TRUE(damage.enabled);
    EXPECT_TRUE(damage.freeze);
    EXPECT_FALSE(damage.amount_jitter);
    EXPECT_EQ(damage.period, 5);
    EXPECT_EQ(damage.length, 60);
    EXPECT_EQ(damage.total_amount.value, 10.f);
    const auto layers = damage.damage_types();
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].id, "dust");
    EXPECT_EQ(layers[0].amount.value, 16.f);
    EXPECT_EQ(layers[1].id, "scratches");
    EXPECT_EQ(layers[1].amount.value, 3.f);
}

// Each text must give a usable catalogue without profiles. What was read before the trouble stays:
// the oversized file keeps its name `N` and revision 3, while the others fall back to `grain` and
// 1.
TEST(ToolIndexFiles, HostileFilesReadAsFarAsTheyGo) {
    // The brackets balance, so the text is well-formed JSON and its depth of 100000 is the only
    // unusual thing about it. A reader that recursed once per bracket could exhaust the stack.
    const std::string nested = "{\"film\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
    std::string many = R"({"film": {"cereal_class_version": 1, "name": "N", "group_name": "G", "revision": 3,
        "default_id": "d", "profiles": [)";
    // The `<=` writes one element more than the limit. With a limit of 2 it would give `{},{},{}`,
    // the comma coming before each element but the first.
    for (size_t i = 0; i <= max_tool_profiles; ++i) many += i ? ",{}" : "{}";
    many += "]}}";
    const struct {
        const char* what;
        std::string text;
        const char* name;
        int32_t revision;
    } cases[] = {
        {"empty", "", "grain", 1},
        {"not JSON", "{\"film\": {\"name\": \"x\"", "grain", 1},
        {"deeply nested", nested, "grain", 1},
        {"too many profiles", many, "N", 3},
        {"a catalogue that is a number", "{\"film\": 5}", "grain", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.text);
        const auto r = read_tool_index<GrainTool>(in);
        EXPECT_EQ(r.name, c.name);
        EXPECT_EQ(r.revision, c.revision);
        // This holds for the oversized list too: it is dropped whole, not cut down to the limit.
        EXPECT_TRUE(r.profiles.empty());
    }
}

// Our shipped catalogues are read to the last member of every profile: each
// reader's last member holds the file's value.
TEST(ToolIndexFiles, TheShippedCataloguesReadToTheirLastMembers) {
    const std::string shipped = VORLANCE_SHIPPED_PROFILES;
    // Parses the same file with the JSON library alone, to get expected values that do not depend
    // on the reader under test. The array is returned by value, so it outlives the parsed
    // document; `at` throws if a key is missing.
    auto profiles_of = [&](const char* file, const char* group) {
        std::ifstream in(shipped + "/" + file);
        return nlohmann::json::parse(in).at(group).at("profiles");
    };
    // No argument mentions `Tool`, so it cannot be deduced and the calls below have to spell out
    // `check.operator()<Tool>`.
    auto check = [&]<class Tool>(const char* file, auto last_member) {
        SCOPED_TRACE(file);
        std::ifstream in(shipped + "/" + file, std::ios::binary);
        const auto repository = read_tool_index<Tool>(in);
        const auto expected = profiles_of(file, Tool::group);
        // A failed ASSERT leaves only this lambda, so the remaining catalogues are still checked.
        ASSERT_EQ(repository.profiles.size(), expected.size());
        EXPECT_GE(repository.profiles.size(), 2u);
        EXPECT_FALSE(repository.default_id.empty());
        // Profiles are paired by position, so the reader has to keep the file's order.
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(repository.profiles[i].id, expected[i].at("id").template get<std::string>());
            last_member(repository.profiles[i].profile, expected[i].at("profile"));
        }
    };
    using json = nlohmann::json;
    check.operator()<GrainTool>("grain/index_film.json", [](const states::Grain& p, const json& j) {
        EXPECT_EQ(p.type, j.at("type").get<int>());
    });
    check.operator()<HalationTool>("halation/index_film.json", [](const states::Halation& p, const json& j) {
        EXPECT_EQ(p.smoothness.value, j.at("smoothness").at("value").get<float>());
    });
    check.operator()<BloomTool>("bloom/index_film.json", [](const states::Bloom& p, const json& j) {
        EXPECT_EQ(p.impact.value, j.at("impact").at("value").get<float>());
    });
    // The layers are compared by their number only; their values are not looked at here.
    check.operator()<DamageTool>("damage/index_dirt.json", [](const states::FilmDamage& p, const json& j) {
        EXPECT_EQ(p.freeze, j.at("freeze").get<bool>());
        EXPECT_EQ(p.period_jitter, j.at("period_jitter").get<bool>());
        EXPECT_EQ(p.damage_types().size(), j.at("damage_types").size());
    });
    check.operator()<BreathTool>("film_breath/index_film.json", [](const states::FilmBreath& p, const json& j) {
        EXPECT_EQ(p.impact.value, j.at("impact").at("value").get<float>());
    });
    check.operator()<WeaveTool>("gate_weave/index_film.json", [](const states::GateWeave& p, const json& j) {
        EXPECT_EQ(p.impact.value, j.at("impact").at("value").get<float>());
    });
}

TEST(ToolProfileLists, ListedProfilesDefaultAndItemsText) {
    const auto r = read_fixture<GrainTool>("grain_list_rules.json");
    ASSERT_EQ(r.profiles.size(), 6u);
    ToolProfileList list;
    // Six profiles go in and two are skipped, which leaves four items after the fixed `Custom`,
    // five in all.
    list.fill<GrainTool>(&r);
    // The profiles without a name or an id take no item.
    EXPECT_EQ(list.size(), 5);
    EXPECT_EQ(list.popup_items(), "Custom | A | B | A | C");
    // Two listed profiles carry the default id "b": the later one wins.
    EXPECT_EQ(list.default_index(), 5);
    // Items count from 1, with `Custom` first. Index 0 and the index just past the end give an
    // empty text instead of failing.
    EXPECT_EQ(list.item_text(1), "Custom");
    EXPECT_EQ(list.item_text(5), "C");
    EXPECT_EQ(list.item_text(0), "");
    EXPECT_EQ(list.item_text(6), "");

    // Both items named A give the first A's values.
    EXPECT_EQ(find_tool_profile<GrainTool>(r, list.item_text(2))->amount.value, 11.f);
    // The lookup goes by name, not by position: item 4 is the second A, but its text finds the
    // first profile of that name, whose amount is 11.
    EXPECT_EQ(find_tool_profile<GrainTool>(r, list.item_text(4))->amount.value, 11.f);
    EXPECT_EQ(find_tool_profile<GrainTool>(r, "C")->amount.value, 16.f);
    EXPECT_FALSE(find_tool_profile<GrainTool>(r, "Custom"));

    // No catalogue, or a default id no listed profile has: "Custom" is the default.
    list.fill<GrainTool>(nullptr);
    EXPECT_EQ(list.popup_items(), "Custom");
    EXPECT_EQ(list.size(), 1);
    EXPECT_EQ(list.default_index(), 1);
    auto other = r;
    other.default_id = "no-name";
    list.fill<GrainTool>(&other);
    EXPECT_EQ(list.default_index(), 1);
    // An empty default id selects no profile, so the list falls back to item 1.
    other.default_id.clear();
    list.fill<GrainTool>(&other);
    EXPECT_EQ(list.default_index(), 1);
}

TEST(ToolProfileLists, OnlyTheUncategorisedFileIsLookedUp) {
    const std::string install = fixtures + "/install";
    // The result is keyed by category id and has entries only for files that exist. This
    // installation has damage in category 0 alone, so there is no entry for -1, the key grain is
    // found under.
    const auto damage = load_tool_repositories<DamageTool>(install);
    EXPECT_EQ(damage.size(), 1u);
    EXPECT_EQ(damage.count(0), 1u);
    EXPECT_EQ(damage.count(-1), 0u);
    EXPECT_EQ(load_tool_repositories<GrainTool>(install).count(-1), 1u);

    // No files at all: no catalogue for any category.
    const auto empty = vorlance::testing::fresh_test_dir();
    EXPECT_TRUE(load_tool_repositories<BloomTool>(empty.string()).empty());
    EXPECT_TRUE(load_tool_repositories<BloomTool>("").empty());
}

// The process-wide registry of this test program reads the fixture
// installation; the cases below all use it.
void use_fixture_installation() {
    // Every registry test calls this before it builds a list, so each can run alone or in any
    // order.
    set_plugin_paths(fixtures + "/install", false);
}

TEST(ToolProfileRegistry, ListsLookupsAndTheMissingCatalogue) {
    use_fixture_installation();
    ToolProfileList grain;
    make_grain_profile_list(grain);
    EXPECT_EQ(grain.popup_items(), "Custom | A | B | A | C");
    // Item 4 is the second A and again gives the first A's amount. Items 1, 0 and 99 below give no
    // profile: the first is `Custom`, the other two lie outside the list.
    EXPECT_EQ(grain_profile_at(grain, 4)->amount.value, 11.f);
    EXPECT_FALSE(grain_profile_at(grain, 1));
    EXPECT_FALSE(grain_profile_at(grain, 0));
    EXPECT_FALSE(grain_profile_at(grain, 99));
    ASSERT_TRUE(find_grain_repository());
    EXPECT_EQ(find_grain_repository()->profiles.size(), 6u);

    // Film damage has only its cinematic file.
    ToolProfileList damage;
    make_damage_profile_list(damage);
    // The cinematic catalogue does not stand in for the missing uncategorised one, so the list has
    // no profiles.
    EXPECT_EQ(damage.popup_items(), "Custom");
    EXPECT_EQ(damage.default_index(), 1);
    // A missing catalogue comes back as an error with a code and a message, not as an empty
    // repository. Only part of the message is compared, so the text around it may change.
    const auto missing = find_damage_repository();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), 602);
    EXPECT_NE(missing.error().message().find("Could not find profile repository: dirt"), std::string::npos);
    ToolProfileList halation;
    make_halation_profile_list(halation);
    EXPECT_EQ(halation.size(), 1);
}

TEST(ToolProfileRegistry, ApplicationReplacesTheWholePart) {
    use_fixture_installation();
    ToolProfileList grain;
    make_grain_profile_list(grain);
    State state;
    // Both values differ from the profile's, which makes it visible whether a call left the part
    // alone or replaced it.
    state.grain_options.include = false;
    state.grain_options.amount.value = 99.f;
    // `Custom` stands for the user's own values, so applying it changes nothing; an index outside
    // the list does nothing either.
    apply_grain_profile(grain, state, 1);
    EXPECT_EQ(state.grain_options.amount.value, 99.f);
    apply_grain_profile(grain, state, 99);
    EXPECT_EQ(state.grain_options.amount.value, 99.f);
    // Item 3 is B, whose amount is 13.
    apply_grain_profile(grain, state, 3);
    EXPECT_EQ(state.grain_options.amount.value, 13.f);
    // `include` comes from the profile, which has the part's default.
    EXPECT_TRUE(state.grain_options.include);

    ToolProfileList weave;
    make_weave_profile_list(weave);
    EXPECT_EQ(weave.popup_items(), "Custom | Steady");
    EXPECT_EQ(weave.default_index(), 2);
    // The profile has `include` off, yet the State has it on after application. For gate weave
    // this member does not come from the profile, unlike grain above.
    EXPECT_FALSE(weave_profile_at(weave, 2)->include);
    State woven;
    apply_weave_profile(weave, woven, 2);
    EXPECT_TRUE(woven.gate_weave.include);
    EXPECT_FALSE(woven.gate_weave.auto_zoom);
    EXPECT_EQ(woven.gate_weave.period, 4);
    EXPECT_EQ(woven.gate_weave.translate_curve_y.impact.value, 25.f);

    // Without a catalogue the State keeps what it had.
    ToolProfileList damage;
    make_damage_profile_list(damage);
    State untouched;
    // Index 2 lies past the only item, `Custom`. The layers are then compared with those of a
    // fresh State.
    apply_damage_profile(damage, untouched, 2);
    EXPECT_EQ(untouched.film_damage.damage_types(), State{}.film_damage.damage_types());
    EXPECT_FALSE(untouched.film_damage.enabled);
}

TEST(ToolSetters, DamageLayersAreReplacedByIdOrAppended) {
    // This list is never filled, so the results below depend only on the State and the arguments.
    const ToolProfileList list;
    State state;
    // The arguments are amount, scale, size balance, negative balance and enabled. The four
    // numbers differ, so a mix-up between them would show.
    set_damage_hairs(list, state, 100.f, 10.f, 20.f, 30.f, false);
    auto layers = state.film_damage.damage_types();
    // The count stays at three and the hairs layer keeps index 1, so it was changed in place and
    // not added again.
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[1].id, "hairs");
    EXPECT_EQ(layers[1].name, "Hairs");
    EXPECT_EQ(layers[1].amount.value, 100.f);
    EXPECT_EQ(layers[1].scale.value, 10.f);
    EXPECT_EQ(layers[1].size_balance.value, 20.f);
    EXPECT_EQ(layers[1].negative_balance.value, 30.f);
    EXPECT_FALSE(layers[1].enabled);
    // The members the sliders do not set stay the layer's.
    EXPECT_EQ(layers[1].opacity, State{}.film_damage.damage_types()[1].opacity);
    EXPECT_EQ(find_hairs_layer(list, state.film_damage), layers[1]);

    // A part without a scratches layer gets a default one appended.
    state.film_damage.set_damage_types({layers[0]});
    // Looking up an absent layer gives a default one and no error.
    EXPECT_EQ(find_scratches_layer(list, state.film_damage), states::PatchState{});
    set_damage_scratches(list, state, 5.f, 6.f, 7.f, 8.f, true);
    layers = state.film_damage.damage_types();
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].id, "dust");
    EXPECT_EQ(layers[1].id, "scratches");
    // Only the id and the slider values are set on an appended layer. Its name stays empty and its
    // amount keeps the default upper bound of 128.
    EXPECT_TRUE(layers[1].name.empty());
    EXPECT_EQ(layers[1].amount.value, 5.f);
    EXPECT_EQ(layers[1].amount.max, 128.f);
}

}  // namespace
}  // namespace vorlance::plugin
