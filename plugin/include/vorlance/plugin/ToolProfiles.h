#pragma once
// Tool profiles: named settings of the six film tools that a user can pick
// from a pop-up instead of setting the sliders by hand (film grain, halation,
// bloom, film damage, film breath and gate weave).
//
// The profiles of a tool come from JSON index files installed beside the
// plug-in, one per tool and category, under
//   <installation>/Contents/Resources/profiles/<tool name>/index_[<category>_]<group>.json
// (grain/index_film.json, damage/index_cinematic_dirt.json, ...). Each file's
// root member named by the tool's group ("film"; "dirt" for film damage) is a
// catalogue: a name, a group name, a revision, the id of the default profile
// and the profiles in pop-up order, each a name, an id and the tool's section
// record exactly as the look state document writes it.
//
// A tool's files are read once per process, on the first use of its registry
// (the first global set-up), and never again: a changed file takes effect
// after the host is restarted. Only the category -1 file (the one without a
// category in its name) reaches the pop-up; the cinematic and photo files are
// read when present and looked up by nothing.
//
// The pop-up of a tool shows "Custom" and then the names of its listed
// profiles (a profile with an empty name or id is kept but not listed). A
// pop-up item is resolved by its text: the first profile of the catalogue with
// that name gives the values, so two profiles of one name both give the first
// one's. Choosing "Custom" (or any item that names no profile) leaves the
// State as it is.

#include <cstdint>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vorlance/foundation/Error.h"
#include "vorlance/state/State.h"

namespace vorlance::states {

inline constexpr const char* GrainProfileName = "grain";
inline constexpr const char* GrainProfileGroup = "film";
inline constexpr const char* HalationProfileName = "halation";
inline constexpr const char* HalationProfileGroup = "film";
inline constexpr const char* BloomProfileName = "bloom";
inline constexpr const char* BloomProfileGroup = "film";
inline constexpr const char* FilmDamageProfileName = "damage";
inline constexpr const char* FilmDamageProfileGroup = "dirt";
inline constexpr const char* FilmBreathProfileName = "film_breath";
inline constexpr const char* FilmBreathProfileGroup = "film";
inline constexpr const char* GateWeaveProfileName = "gate_weave";
inline constexpr const char* GateWeaveProfileGroup = "film";

namespace detail {

// One tool profile. `profile` is a complete part of the State: members that
// the index file does not carry (the part's `include` flag among them) keep
// the defaults of a default-constructed part.
template <class Part>
struct ProfileItem {
    std::string name;
    std::string id;
    Part profile;
};

// One catalogue: the contents of one index file of tool `Tool`.
template <class Tool>
struct ProfileList {
    using Item = ProfileItem<typename Tool::Part>;

    int32_t revision = 1;
    std::string name = Tool::name;
    std::string group_name = Tool::group;
    std::string default_id;
    std::vector<Item> profiles;
};

}  // namespace detail
}  // namespace vorlance::states

namespace vorlance::plugin {

// A tool: its part of the State, its folder and its group.
template <class P, const char* const& Name, const char* const& Group, P State::*Member>
struct ToolTraits {
    using Part = P;
    static constexpr const char* name = Name;
    static constexpr const char* group = Group;
    static Part& part(State& state) { return state.*Member; }
};

using GrainTool = ToolTraits<states::Grain, states::GrainProfileName, states::GrainProfileGroup, &State::grain_options>;
using HalationTool =
    ToolTraits<states::Halation, states::HalationProfileName, states::HalationProfileGroup, &State::halation_options>;
using BloomTool = ToolTraits<states::Bloom, states::BloomProfileName, states::BloomProfileGroup, &State::bloom_options>;
using DamageTool =
    ToolTraits<states::FilmDamage, states::FilmDamageProfileName, states::FilmDamageProfileGroup, &State::film_damage>;
using BreathTool =
    ToolTraits<states::FilmBreath, states::FilmBreathProfileName, states::FilmBreathProfileGroup, &State::film_breath>;
using WeaveTool =
    ToolTraits<states::GateWeave, states::GateWeaveProfileName, states::GateWeaveProfileGroup, &State::gate_weave>;

template <class Tool>
using ToolProfileRepository = states::detail::ProfileList<Tool>;

// An index file with more profiles than this is refused at its "profiles"
// member (the catalogue keeps its name, group name, revision and default id).
inline constexpr size_t max_tool_profiles = 4096;
// Index files longer than this, or nested deeper, are refused before parsing.
inline constexpr size_t max_tool_index_bytes = 16u << 20;
inline constexpr size_t max_tool_index_nesting = 64;

struct ToolProfileCategory {
    int32_t id;
    const char* name;
};

// -1 (no name: the file that reaches the pop-up), 0 "cinematic", 1 "photo".
const std::vector<ToolProfileCategory>& tool_profile_categories();

// One tool's pop-up: "Custom", then the names of the listed profiles.
class ToolProfileList {
public:
    // "Custom" alone, default item 1.
    ToolProfileList();

    // The number of items, "Custom" included.
    int64_t size() const { return int64_t(items_.size()); }
    // The item selected by default, counted from 1.
    int32_t default_index() const { return default_index_; }
    // The items joined with " | " between neighbours.
    std::string popup_items() const;
    // The text of a pop-up item counted from 1 ("Custom" is 1); empty for an
    // item outside 1..size().
    const std::string& item_text(int32_t item) const;

    // Fills the list from a catalogue (none: "Custom" alone): every profile
    // with a name and an id is appended; the last of them whose id equals the
    // catalogue's default id becomes the default item.
    template <class Tool>
    void fill(const ToolProfileRepository<Tool>* repository);

private:
    std::vector<std::string> items_;
    int32_t default_index_ = 1;
};

// <installation>/Contents/Resources/profiles/<name>/index_[<category>_]<group>.json
template <class Tool>
std::string tool_index_path(const std::string& installation, const ToolProfileCategory& category);

// Reads one index file's text into a fresh catalogue. Reading stops at the
// first member that is missing or of the wrong JSON type, and at malformed
// text; what was read before stays (a failure inside "profiles" leaves as
// many profiles as the array holds, those after the failing one default).
template <class Tool>
ToolProfileRepository<Tool> read_tool_index(std::istream& in);

// One catalogue per category whose index file under `installation` could be
// opened; a file that cannot be is logged ("Tool profile <path> has not been
// found") and gets no entry. An empty installation path finds no file.
template <class Tool>
std::map<int32_t, ToolProfileRepository<Tool>> load_tool_repositories(const std::string& installation);

// The process-wide registry of a tool: loaded from installation_path() on
// first use, unchanged afterwards. Safe to use from several threads.
template <class Tool>
const std::map<int32_t, ToolProfileRepository<Tool>>& tool_repositories();

// A copy of the category -1 catalogue, or Error 602 "Could not find profile
// repository: <group>".
template <class Tool>
Result<ToolProfileRepository<Tool>> find_tool_repository();

// The values of the first profile of `repository` named `name`, or nothing.
template <class Tool>
std::optional<typename Tool::Part> find_tool_profile(const ToolProfileRepository<Tool>& repository,
                                                     const std::string& name);

// The list made from the tool's category -1 catalogue.
template <class Tool>
void make_tool_profile_list(ToolProfileList& list);

// The profile shown at a pop-up item of the list, or nothing when the item
// names no profile of the category -1 catalogue (or there is none).
template <class Tool>
std::optional<typename Tool::Part> tool_profile_at(const ToolProfileList& list, int32_t item);

// With an item of 2 or more, replaces the tool's part of the State by the
// profile shown at that item, every member included; gate weave then has its
// `include` set. Item 1, and an item that names no profile, change nothing.
template <class Tool>
void apply_tool_profile(const ToolProfileList& list, State& state, int32_t item);

// The tools' names for the operations above.
inline Result<ToolProfileRepository<GrainTool>> find_grain_repository() {
    return find_tool_repository<GrainTool>();
}
inline Result<ToolProfileRepository<HalationTool>> find_halation_repository() {
    return find_tool_repository<HalationTool>();
}
inline Result<ToolProfileRepository<BloomTool>> find_bloom_repository() {
    return find_tool_repository<BloomTool>();
}
inline Result<ToolProfileRepository<DamageTool>> find_damage_repository() {
    return find_tool_repository<DamageTool>();
}
inline Result<ToolProfileRepository<BreathTool>> find_breath_repository() {
    return find_tool_repository<BreathTool>();
}
inline Result<ToolProfileRepository<WeaveTool>> find_weave_repository() {
    return find_tool_repository<WeaveTool>();
}

inline void make_grain_profile_list(ToolProfileList& list) {
    make_tool_profile_list<GrainTool>(list);
}
inline void make_halation_profile_list(ToolProfileList& list) {
    make_tool_profile_list<HalationTool>(list);
}
inline void make_bloom_profile_list(ToolProfileList& list) {
    make_tool_profile_list<BloomTool>(list);
}
inline void make_damage_profile_list(ToolProfileList& list) {
    make_tool_profile_list<DamageTool>(list);
}
inline void make_breath_profile_list(ToolProfileList& list) {
    make_tool_profile_list<BreathTool>(list);
}
inline void make_weave_profile_list(ToolProfileList& list) {
    make_tool_profile_list<WeaveTool>(list);
}

inline std::optional<states::Grain> grain_profile_at(const ToolProfileList& list, int32_t item) {
    return tool_profile_at<GrainTool>(list, item);
}
inline std::optional<states::Halation> halation_profile_at(const ToolProfileList& list, int32_t item) {
    return tool_profile_at<HalationTool>(list, item);
}
inline std::optional<states::Bloom> bloom_profile_at(const ToolProfileList& list, int32_t item) {
    return tool_profile_at<BloomTool>(list, item);
}
inline std::optional<states::FilmDamage> damage_profile_at(const ToolProfileList& list, int32_t item) {
    return tool_profile_at<DamageTool>(list, item);
}
inline std::optional<states::FilmBreath> breath_profile_at(const ToolProfileList& list, int32_t item) {
    return tool_profile_at<BreathTool>(list, item);
}
inline std::optional<states::GateWeave> weave_profile_at(const ToolProfileList& list, int32_t item) {
    return tool_profile_at<WeaveTool>(list, item);
}

inline void apply_grain_profile(const ToolProfileList& list, State& state, int32_t item) {
    apply_tool_profile<GrainTool>(list, state, item);
}
inline void apply_halation_profile(const ToolProfileList& list, State& state, int32_t item) {
    apply_tool_profile<HalationTool>(list, state, item);
}
inline void apply_bloom_profile(const ToolProfileList& list, State& state, int32_t item) {
    apply_tool_profile<BloomTool>(list, state, item);
}
inline void apply_damage_profile(const ToolProfileList& list, State& state, int32_t item) {
    apply_tool_profile<DamageTool>(list, state, item);
}
inline void apply_breath_profile(const ToolProfileList& list, State& state, int32_t item) {
    apply_tool_profile<BreathTool>(list, state, item);
}
inline void apply_weave_profile(const ToolProfileList& list, State& state, int32_t item) {
    apply_tool_profile<WeaveTool>(list, state, item);
}

// ---------------------------------------------------------------------------
// The tools' controls. Each control but the film damage layers' is a row of
// the parameter table that names the member it sets; a slider's value is
// stored as it comes, the period sliders are truncated toward zero
// (truncate_to_int32), and the two grain pop-ups store 0 for item 1 and 1 for
// item 2 and leave the member for any other item.

// A float truncated toward zero into a 32-bit integer, saturating at the
// integer's limits; NaN gives 0.
int32_t truncate_to_int32(float value);

// The film damage layers. An accessor gives a copy of the first layer of the
// part whose id is "dust", "hairs" or "scratches", or a default layer when
// none has it (the layers are copied under the part's lock).
states::PatchState find_dust_layer(const ToolProfileList& list, const states::FilmDamage& damage);
states::PatchState find_hairs_layer(const ToolProfileList& list, const states::FilmDamage& damage);
states::PatchState find_scratches_layer(const ToolProfileList& list, const states::FilmDamage& damage);

// Each takes its layer from the accessor, sets the values of its amount,
// scale, size balance and negative balance and its enabled flag, and stores
// it back with FilmDamage::set_damage_type (a default layer taken for a
// missing one is stored under the layer's id).
void set_damage_dust(const ToolProfileList& list, State& state, float amount, float scale, float size_balance,
                     float negative_balance, bool enabled);
void set_damage_hairs(const ToolProfileList& list, State& state, float amount, float scale, float size_balance,
                      float negative_balance, bool enabled);
void set_damage_scratches(const ToolProfileList& list, State& state, float amount, float scale, float size_balance,
                          float negative_balance, bool enabled);

}  // namespace vorlance::plugin
