// The look state record: defaults, copies, assignment under the parts' locks,
// the overscan equality, the profile reference operations and Range::mapped.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <thread>

#include "vorlance/damage/PatchCatalogue.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/state/State.h"

namespace vorlance {
namespace {

using states::CLutFile;
using states::Range;

// The two flags are separate: enabled is compared stage by stage, and input is the one of these
// four that starts off, while include is read through the visitor further down.
TEST(State, DefaultStagesAndIncludeFlags) {
    const State state;
    EXPECT_TRUE(state.enabled);
    EXPECT_FALSE(state.input.enabled);
    EXPECT_TRUE(state.film.enabled);
    EXPECT_TRUE(state.expand.enabled);
    EXPECT_TRUE(state.print_options.enabled);
    EXPECT_EQ(state.print_options.print_model, 200);
    EXPECT_EQ(state.export_options.options.resolution, 1);

    // Film breath and gate weave are the only stages a default processor leaves out.
    EXPECT_FALSE(state.film_breath.include);
    EXPECT_FALSE(state.gate_weave.include);
    std::set<std::string> names;
    // Addresses are collected as well as names, so a visitor that reported one part's flag under
    // two different names would be noticed.
    std::set<const bool*> flags;
    // Sets drop duplicates silently, so the calls are counted separately. A part visited twice
    // would leave listed one higher than the size of both sets.
    size_t listed = 0;
    // The callback takes the flag by reference because its address is stored; a by-value parameter
    // would give the address of a temporary instead of the member in state.
    for_each_include_flag(state, [&](const char* name, const bool& included) {
        const std::string part = name;
        EXPECT_EQ(included, part != "film_breath" && part != "gate_weave") << part;
        names.insert(part);
        flags.insert(&included);
        ++listed;
    });
    // Each part's flag once, under a name of its own.
    EXPECT_EQ(names.size(), listed);
    EXPECT_EQ(flags.size(), listed);
}

// Apart from the compression flag, the two defaults are compared with each other and not with
// literals, so a default changed in both places still passes and one changed in a single place
// fails.
TEST(State, FilmAndPrintMediaDifferOnlyInCompression) {
    const State state;
    const auto& film = state.film;
    const auto& media = state.print_options.print_media;
    EXPECT_TRUE(film.compression_enabled);
    EXPECT_FALSE(media.compression_enabled);
    EXPECT_EQ(film.include, media.include);
    EXPECT_EQ(film.enabled, media.enabled);
    EXPECT_EQ(film.compensate_paper, media.compensate_paper);
    EXPECT_EQ(film.iso_index, media.iso_index);
    EXPECT_EQ(film.opacity, media.opacity);
    EXPECT_EQ(film.compression_impact, media.compression_impact);
}

TEST(State, DefaultProfileReferencesHaveNoHashYet) {
    const State state;
    // The references are read in place through pointers. Assigning them to a local CLutFile first
    // would recompute id_hash and hide the initial value checked here.
    for (const CLutFile* ref :
         {&state.input.camera.profile, &state.film.profile, &state.print_options.print_media.profile}) {
        EXPECT_EQ(ref->id, "");
        EXPECT_FALSE(ref->is_exist);
        EXPECT_TRUE(ref->normalize);
        // All ones, not the hash of the empty string.
        EXPECT_EQ(ref->id_hash, 0xffffffffffffffffULL);
        // The full path is the storage directory followed by the local path, and both start empty.
        EXPECT_EQ(ref->full_path(), "");
    }
}

TEST(State, DefaultInputSpaceAndTools) {
    const State state;
    const auto& space = state.input.space;
    EXPECT_EQ(space.type, states::VRLN_ColorSpace);
    EXPECT_FALSE(space.expandable);
    // The identity flag and the matrix are separate fields, so both are checked: a default that
    // claims identity must also hold the identity matrix.
    EXPECT_TRUE(space.transform_func.is_identity);
    EXPECT_EQ(space.transform_func.cs_forward_matrix, states::identity_matrix4);
    EXPECT_EQ(space.transform_func.cs_params.gamma.enabled, 0u);
    EXPECT_EQ(space.transform_func.cs_params.log.enabled, 0u);
    EXPECT_TRUE(space.transform_lut.is_identity);
    EXPECT_EQ(space.transform_lut.forward.enabled, 0u);
    EXPECT_EQ(space.transform_lut.forward.size, 1u);
    EXPECT_EQ(space.transform_lut.forward.channels, 4u);
    EXPECT_EQ(space.id, "rec_709_g22");
    EXPECT_EQ(space.name, "Rec.709");
    // Both input spaces start equal, so the checks above on space hold for space2 as far as its
    // equality operator compares them.
    EXPECT_EQ(state.input.space2, space);

    // The limits are 8-bit levels scaled to 0..1: 5 / 255 is about 0.0196 and 250 / 255 about
    // 0.9804.
    EXPECT_FLOAT_EQ(state.output.clipping_colors.low, 5.f / 255.f);
    EXPECT_FLOAT_EQ(state.output.clipping_colors.high, 250.f / 255.f);
    EXPECT_FALSE(state.film_damage.enabled);
    EXPECT_EQ(state.overscan.gate_shape_id, "film_gate_neat_normal");
    EXPECT_EQ(state.overscan.id, "film_gates_academy_super_35mm_137");
}

// Here min is greater than max on purpose, so a larger value gives a smaller factor. Code that
// sorts or clamps the bounds would break this mapping.
TEST(State, ReversedGrainResolutionRange) {
    // The range is copied out because the temporary State ends with this statement, and the value
    // is changed below.
    states::Range factor = State{}.grain_options.resolution_factor;
    EXPECT_EQ(factor.value, 75.f);
    EXPECT_EQ(factor.min, 100.f);
    EXPECT_EQ(factor.max, 0.f);
    factor.value = 100.f;
    // The value equals min, so the position is (100 - 100) / (0 - 100) = 0 and the result is the
    // low output, 0.1.
    EXPECT_FLOAT_EQ(factor.mapped(), 0.1f);
    factor.value = 0.f;
    // The value equals max, so the position is (0 - 100) / (0 - 100) = 1 and the result is the
    // high output, 16. The default 75 lies a quarter of the way, at about 4.075.
    EXPECT_FLOAT_EQ(factor.mapped(), 16.f);
}

TEST(State, DamageLayersAreTheCataloguesDefaultLayers) {
    const auto layers = State{}.film_damage.damage_types();
    // ASSERT stops the test on a mismatch, because the loop below uses one index for the layers,
    // the catalogue and the names.
    ASSERT_EQ(layers.size(), patch_definitions().size());
    const char* names[] = {"Dust", "Hairs", "Scratches"};
    ASSERT_EQ(layers.size(), std::size(names));
    for (std::size_t i = 0; i < layers.size(); ++i) {
        // Order counts as well as content: layer i must equal the default state of catalogue entry
        // i.
        EXPECT_EQ(layers[i], patch_definitions()[i].state);
        EXPECT_EQ(layers[i].name, names[i]);
        EXPECT_TRUE(layers[i].enabled);
    }
}

// ---------------------------------------------------------------------------

TEST(Range, Mapped) {
    struct Case {
        // The initialisers give value, min, max, then the low and high output. For 50 in -100..100
        // the position is 150 / 200 = 0.75, which gives -0.8 + 0.75 * 1.6 = 0.4.
        Range range;
        float plain;
        // Inverting mirrors the position, not the sign: 25 in 0..100 gives 1 - 0.25 = 0.75. The
        // results look negated in the first rows because their output range is symmetric around
        // zero.
        float inverted;
    };
    const Case cases[] = {
        {{0.f, -100.f, 100.f, -0.8f, 0.8f}, 0.f, 0.f},      {{100.f, -100.f, 100.f, -0.8f, 0.8f}, 0.8f, -0.8f},
        {{150.f, -100.f, 100.f, -0.8f, 0.8f}, 1.2f, -1.2f},  // no clamping
        {{50.f, -100.f, 100.f, -0.8f, 0.8f}, 0.4f, -0.4f},  {{50.f, 0.f, 100.f, 0.f, 1.f}, 0.5f, 0.5f},
        {{25.f, 0.f, 100.f, 0.f, 1.f}, 0.25f, 0.75f},
    };
    for (const auto& c : cases) {
        // The interpolation rounds in float, so a small tolerance is used; the streamed value
        // identifies the failing row.
        EXPECT_NEAR(c.range.mapped(false), c.plain, 1e-6f) << c.range.value;
        EXPECT_NEAR(c.range.mapped(true), c.inverted, 1e-6f) << c.range.value;
    }
    // min == max == value divides zero by zero; nothing is raised.
    EXPECT_TRUE(std::isnan(Range{3.f, 3.f, 3.f, 0.f, 1.f}.mapped()));
    // With a value off the bound the division is 1 / 0, which is infinite instead of NaN, so a
    // caller testing for just one of the two would miss the other.
    EXPECT_TRUE(std::isinf(Range{4.f, 3.f, 3.f, 0.f, 1.f}.mapped()));
}

// ---------------------------------------------------------------------------

TEST(CLutFile, AssignmentRecomputesTheHash) {
    CLutFile source;
    CLutFile target;
    // The source still holds the all-ones default, so the value checked next can't have been
    // copied from it; assignment hashes the id again.
    target = source;
    EXPECT_EQ(target.id_hash, 0xcbf29ce484222325ULL);  // FNV-1a of ""

    source.id = "kodak-vision3-250d";
    source.id_hash = 42;  // stale, as a file might carry it
    source.is_exist = true;
    source.normalize = false;
    source.local_path = "film/a.xmp";
    source.cache_dir_path = "cache/";
    source.storage_dir_path = "store/";
    target = source;
    // The hash depends on the id alone. The 42 in the source is ignored, while the flags and paths
    // are taken over as they are.
    EXPECT_EQ(target.id_hash, fnv1a64("kodak-vision3-250d"));
    EXPECT_TRUE(target.is_exist);
    EXPECT_FALSE(target.normalize);
    // The storage directory and the local path are joined as plain text, "store/" + "film/a.xmp";
    // the cache directory plays no part.
    EXPECT_EQ(target.full_path(), "store/film/a.xmp");
    EXPECT_EQ(target.cache_dir(), "cache/");

    // A plain copy keeps the stale hash.
    const CLutFile copy(source);
    EXPECT_EQ(copy.id_hash, 42u);
}

TEST(CLutFile, SelfAssignmentKeepsPathsAndFixesTheHash) {
    CLutFile ref;
    ref.assign_id_and_path("camera-x", "\\camera\\x.xmp");
    ref.set_storage_dir("C:\\store");
    ref.set_cache_dir("C:\\cache");
    // A wrong hash is planted after the id is set, so the right one found below must come from the
    // self-assignment.
    ref.id_hash = 7;
    CLutFile& alias = ref;
    // An early return for self-assignment would leave the 7 in place. The alias keeps compilers
    // from warning about a variable assigned to itself.
    ref = alias;
    EXPECT_EQ(ref.id_hash, fnv1a64("camera-x"));
    EXPECT_EQ(ref.local_path, "\\camera\\x.xmp");
    EXPECT_EQ(ref.cache_dir_path, "C:\\cache");
    // No separator is inserted between the two parts.
    EXPECT_EQ(ref.full_path(), "C:\\store\\camera\\x.xmp");
}

TEST(CLutFile, AssignFromProfileTakesIdAndPathOnly) {
    // A type local to this test can be passed because the method accepts any record that has id
    // and local_path members.
    struct Record {
        std::string id;
        std::string local_path;
    };
    CLutFile ref;
    // The flag and the storage directory are set beforehand to show that taking over a profile
    // leaves them alone; the hash, in contrast, follows the new id.
    ref.is_exist = true;
    ref.set_storage_dir("/store");
    ref.assign_from_profile(Record{"print-1", "/p.xmp"});
    EXPECT_EQ(ref.get_id(), "print-1");
    EXPECT_EQ(ref.id_hash, fnv1a64("print-1"));
    EXPECT_EQ(ref.full_path(), "/store/p.xmp");
    EXPECT_TRUE(ref.is_exist);
}

// ---------------------------------------------------------------------------

TEST(StateCopy, CopyKeepsHashesAndAssignmentRecomputesThem) {
    State source;
    source.input.camera.profile.id = "cam";
    // 99 is not the hash of "cam", so it shows which path ran: construction carries it along,
    // assignment replaces it.
    source.input.camera.profile.id_hash = 99;
    source.film.profile.id_hash = 98;

    const State copy(source);
    EXPECT_EQ(copy.input.camera.profile.id_hash, 99u);
    EXPECT_EQ(copy.film.profile.id_hash, 98u);

    states::Input input;
    // This has to be a statement of its own. Written as an initialiser, it would call the copy
    // constructor and keep the 99.
    input = source.input;
    EXPECT_EQ(input.camera.profile.id_hash, fnv1a64("cam"));
    states::Input empty;
    input = empty;
    // Assigning a default Input doesn't restore the all-ones hash: the empty id is hashed, so an
    // assigned default and a freshly built one differ in this field.
    EXPECT_EQ(input.camera.profile.id_hash, 0xcbf29ce484222325ULL);
}

TEST(StateCopy, CopiesCarryTheLockedParts) {
    State source;
    auto layers = source.film_damage.damage_types();
    // One layer instead of the catalogue's three makes the list differ from what a new State
    // holds, so a copy that fell back to the defaults would fail.
    layers.resize(1);
    layers[0].amount_factor = 0.5f;
    source.film_damage.set_damage_types(layers);
    source.film_damage.freeze = true;
    source.overscan.id = "film_gates_super_8mm_133";
    source.overscan.exposure = 2.f;

    // The copy constructor copies the source's list instead of filling one
    // from the catalogue.
    State copy(source);
    EXPECT_EQ(copy.film_damage.damage_types(), layers);
    EXPECT_TRUE(copy.film_damage.freeze);
    EXPECT_EQ(copy.overscan.id, "film_gates_super_8mm_133");
    EXPECT_EQ(copy.overscan.exposure, 2.f);

    // This object is first built with the three default layers, so assignment has to replace an
    // existing list, not just fill an empty one.
    State assigned;
    assigned = source;
    EXPECT_EQ(assigned.film_damage.damage_types(), layers);
    EXPECT_EQ(assigned.overscan.id, "film_gates_super_8mm_133");
}

TEST(StateCopy, SelfAssignmentOfLockedPartsChangesNothing) {
    State state;
    state.film_damage.period = 9;
    state.overscan.gate_shape_id = "film_gate_neat_sharp";
    // References give both sides of the assignments the same object. Source and target then share
    // one lock, and taking it once for each side could block forever.
    auto& damage = state.film_damage;
    auto& overscan = state.overscan;
    damage = state.film_damage;
    overscan = state.overscan;
    EXPECT_EQ(damage.period, 9);
    EXPECT_EQ(damage.damage_types().size(), 3u);
    EXPECT_EQ(overscan.gate_shape_id, "film_gate_neat_sharp");
}

// Two threads assigning a = b and b = a: locking the target and then the source
// deadlocks here within a few iterations; both locks are taken at once.
TEST(StateCopy, CrossAssignmentOnTwoThreadsDoesNotDeadlock) {
    states::FilmDamage damage_a;
    states::FilmDamage damage_b;
    states::Overscan overscan_a;
    states::Overscan overscan_b;
    // The b objects start with their own values so that the two directions have something
    // different to copy.
    damage_b.period = 5;
    overscan_b.exposure = 1.f;
    // The threads must overlap many times for opposite lock orders to meet; a few rounds could
    // pass by luck.
    constexpr int rounds = 20000;
    std::thread forward([&] {
        for (int i = 0; i < rounds; ++i) {
            damage_a = damage_b;
            overscan_a = overscan_b;
        }
    });
    std::thread backward([&] {
        for (int i = 0; i < rounds; ++i) {
            damage_b = damage_a;
            overscan_b = overscan_a;
        }
    });
    // Both joins must come before the comparisons, which read the fields without a lock, and
    // before the captured locals go out of scope.
    forward.join();
    backward.join();
    // Whichever assignment runs first makes the pair equal, and later ones keep it so. Which value
    // wins depends on scheduling, so equality is what can be checked.
    EXPECT_EQ(damage_a.period, damage_b.period);
    EXPECT_EQ(overscan_a.exposure, overscan_b.exposure);
}

// ---------------------------------------------------------------------------

TEST(OverscanEquality, Tolerances) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*change)(states::Overscan&);
        // True marks a change that equality ignores: the two flags, the bounds of a range, and
        // differences below the tolerance. A difference of exactly the tolerance already counts as
        // a change, as the 0.00001 and 0.001 rows show.
        bool equal;
    };
    const Case cases[] = {
        {"enabled", [](states::Overscan& o) { o.enabled = !o.enabled; }, true},
        {"include", [](states::Overscan& o) { o.include = !o.include; }, true},
        {"range bounds",
         [](states::Overscan& o) {
             // Ranges are compared by their value alone, so new input or output bounds leave the
             // two records equal.
             o.scale.min = -5.f;
             o.lens_zoom.out_max = 3.f;
         },
         true},
        {"scale just below 0.00001", [](states::Overscan& o) { o.scale.value += 0.000009f; }, true},
        {"scale by 0.00001", [](states::Overscan& o) { o.scale.value = 0.00001f; }, false},
        {"gate_defocus", [](states::Overscan& o) { o.gate_defocus.value = 1.f; }, false},
        {"lens_zoom", [](states::Overscan& o) { o.lens_zoom.value = 99.f; }, false},
        {"offset_x", [](states::Overscan& o) { o.offset_x.value = 0.5f; }, false},
        {"offset_y", [](states::Overscan& o) { o.offset_y.value = 0.5f; }, false},
        {"exposure 0.0009", [](states::Overscan& o) { o.exposure = 0.0009f; }, true},
        {"exposure 0.001", [](states::Overscan& o) { o.exposure = 0.001f; }, false},
        {"id", [](states::Overscan& o) { o.id = "film_gates_super_8mm_133"; }, false},
        {"gate_shape_id", [](states::Overscan& o) { o.gate_shape_id = "film_gate_empty"; }, false},
        {"static_gate", [](states::Overscan& o) { o.static_gate = false; }, false},
        {"perforation_mode", [](states::Overscan& o) { o.perforation_mode = 2; }, false},
        {"film_orientation", [](states::Overscan& o) { o.film_orientation = 1; }, false},
        {"flip", [](states::Overscan& o) { o.flip = true; }, false},
    };
    const states::Overscan base;
    for (const auto& c : cases) {
        // A new object for each row keeps one change from adding to the next.
        states::Overscan other;
        c.change(other);
        EXPECT_EQ(base == other, c.equal) << c.what;
        // The reverse order catches a tolerance test without an absolute value: smaller minus
        // larger is negative and would pass as within the limit.
        EXPECT_EQ(other == base, c.equal) << c.what;
    }
}

// ---------------------------------------------------------------------------

TEST(StateOptions, ListsPairLabelsWithValues) {
    struct Case {
        const states::OptionList& list;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {states::expand_mode_options(), {"Normal", "Luma"}},
        {states::perforation_mode_options(), {"Negative", "Positive", "OFF"}},
        {states::film_orientation_options(), {"Vertical", "Horizontal"}},
        {states::lut_size_options(), {"Small (17x17x17)", "Normal (33x33x33)"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.list.labels, c.labels);
        ASSERT_EQ(c.list.values.size(), c.labels.size());
        // Each value is its own position in the list, so for perforation "OFF" is stored as 2.
        // Reordering or inserting labels would change what numbers already saved mean.
        for (std::size_t i = 0; i < c.list.values.size(); ++i) EXPECT_EQ(c.list.values[i], static_cast<int>(i));
    }
}

// The versions a writer puts into the document; a wrong number here would make
// a file that this reader (or an older one) reads with the wrong gates.
TEST(StateOptions, ClassVersions) {
    using cereal::detail::Version;
    // cereal stores this number with the data and passes it back when loading, so it has to change
    // together with the fields a type writes.
    EXPECT_EQ(Version<State>::version, 7u);
    EXPECT_EQ(Version<states::Input>::version, 8u);
    EXPECT_EQ(Version<states::Camera>::version, 2u);
    // Nested types carry a version of their own, apart from the enclosing class. Zero is also what
    // cereal reports for a type with no registered version.
    EXPECT_EQ(Version<states::Camera::Exposure>::version, 0u);
    EXPECT_EQ(Version<states::CAReduction>::version, 1u);
    EXPECT_EQ(Version<states::WhiteBalance>::version, 1u);
    EXPECT_EQ(Version<states::Developer>::version, 2u);
    EXPECT_EQ(Version<states::FilmProfile>::version, 3u);
    EXPECT_EQ(Version<states::Expand>::version, 2u);
    EXPECT_EQ(Version<states::Cut>::version, 1u);
    EXPECT_EQ(Version<states::Print>::version, 5u);
    EXPECT_EQ(Version<states::ColorHead>::version, 2u);
    EXPECT_EQ(Version<states::ColorHead::Blending>::version, 0u);
    EXPECT_EQ(Version<states::SplitToning>::version, 2u);
    EXPECT_EQ(Version<states::Grain>::version, 5u);
    EXPECT_EQ(Version<states::Bloom>::version, 2u);
    EXPECT_EQ(Version<states::Halation>::version, 3u);
    EXPECT_EQ(Version<states::Vignette>::version, 2u);
    EXPECT_EQ(Version<states::FilmDamage>::version, 3u);
    EXPECT_EQ(Version<states::Overscan>::version, 2u);
    EXPECT_EQ(Version<states::FilmBreath>::version, 2u);
    EXPECT_EQ(Version<states::TimeCurve>::version, 0u);
    EXPECT_EQ(Version<states::GateWeave>::version, 2u);
    EXPECT_EQ(Version<states::Output>::version, 4u);
    EXPECT_EQ(Version<states::FalseColors>::version, 3u);
    EXPECT_EQ(Version<states::ClippingColors>::version, 1u);
    EXPECT_EQ(Version<states::Export>::version, 4u);
    EXPECT_EQ(Version<states::FilmCompression>::version, 1u);
    EXPECT_EQ(Version<states::PatchState>::version, 2u);
    // The camera, film and print profile references share this type, so a new version here affects
    // all three places.
    EXPECT_EQ(Version<states::CLutFile>::version, 3u);
}

}  // namespace
}  // namespace vorlance
