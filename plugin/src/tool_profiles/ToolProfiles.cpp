#include <cereal/archives/json.hpp>

#include "vorlance/plugin/ToolProfiles.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <type_traits>

#include "vorlance/foundation/Files.h"
#include "vorlance/foundation/Log.h"
#include "vorlance/plugin/PluginPaths.h"
#include "vorlance/state/StateSections.h"

// The catalogue and its profiles are read by cereal load functions found by
// argument-dependent lookup; their class versions are read from the file (the
// first object of each class carries "cereal_class_version") and not
// interpreted. The profile's section record is read by the look state's own
// section reader, with the version of the first "profile" object of the file.

namespace vorlance::states::detail {

template <class Part>
void load(cereal::JSONInputArchive& ar, ProfileItem<Part>& item, std::uint32_t) {
    ar(cereal::make_nvp("name", item.name));
    ar(cereal::make_nvp("id", item.id));
    ar(cereal::make_nvp("profile", item.profile));
}

template <class Tool>
void load(cereal::JSONInputArchive& ar, ProfileList<Tool>& list, std::uint32_t) {
    ar(cereal::make_nvp("name", list.name));
    ar(cereal::make_nvp("group_name", list.group_name));
    ar(cereal::make_nvp("revision", list.revision));
    ar(cereal::make_nvp("default_id", list.default_id));
    ar.setNextName("profiles");
    ar.startNode();
    cereal::size_type count = 0;
    ar.loadSize(count);
    if (count > vorlance::plugin::max_tool_profiles)
        throw std::runtime_error(format_error("%s profiles holds %llu entries, more than the %zu allowed", Tool::name,
                                              static_cast<unsigned long long>(count),
                                              vorlance::plugin::max_tool_profiles));
    // The list takes the array's length first, so a failure inside an element
    // leaves the later entries default-constructed (without name and id).
    list.profiles.resize(count);
    for (auto& item : list.profiles) ar(item);
    ar.finishNode();
}

}  // namespace vorlance::states::detail

namespace vorlance::plugin {

namespace {

const std::string& empty_text() {
    static const std::string text;
    return text;
}

}  // namespace

const std::vector<ToolProfileCategory>& tool_profile_categories() {
    static const std::vector<ToolProfileCategory> categories{{-1, ""}, {0, "cinematic"}, {1, "photo"}};
    return categories;
}

// ---------------------------------------------------------------------------
// The pop-up list.

ToolProfileList::ToolProfileList() : items_{"Custom"} {}

std::string ToolProfileList::popup_items() const {
    std::string text;
    for (size_t i = 0; i < items_.size(); ++i) {
        if (i > 0) text += " | ";
        text += items_[i];
    }
    return text;
}

const std::string& ToolProfileList::item_text(int32_t item) const {
    if (item < 1 || int64_t(item) > size()) return empty_text();
    return items_[size_t(item) - 1];
}

template <class Tool>
void ToolProfileList::fill(const ToolProfileRepository<Tool>* repository) {
    items_.assign(1, "Custom");
    default_index_ = 1;
    if (!repository) return;
    int32_t counter = 2;
    for (const auto& profile : repository->profiles) {
        if (profile.name.empty() || profile.id.empty()) continue;
        items_.push_back(profile.name);
        // A listed profile always has an id, so an empty default id matches none.
        if (profile.id == repository->default_id) default_index_ = counter;
        ++counter;
    }
}

// ---------------------------------------------------------------------------
// Index files and the registry.

template <class Tool>
std::string tool_index_path(const std::string& installation, const ToolProfileCategory& category) {
    std::string path = installation;
    for (const char* part : {"Contents", "Resources", "profiles", Tool::name}) {
        path += path_separator;
        path += part;
    }
    path += path_separator;
    path += "index_";
    if (category.id != -1) {
        path += category.name;
        path += "_";
    }
    path += Tool::group;
    path += ".json";
    return path;
}

template <class Tool>
ToolProfileRepository<Tool> read_tool_index(std::istream& in) {
    ToolProfileRepository<Tool> repository;
    try {
        const std::string text =
            read_json_document(in, "Tool profile index", max_tool_index_bytes, max_tool_index_nesting);
        std::istringstream document(text);
        cereal::JSONInputArchive archive(document);
        archive(cereal::make_nvp(Tool::group, repository));
    } catch (const std::exception&) {
        // A file that does not follow its form is read as far as it goes;
        // nothing is reported.
    }
    return repository;
}

template <class Tool>
std::map<int32_t, ToolProfileRepository<Tool>> load_tool_repositories(const std::string& installation) {
    std::map<int32_t, ToolProfileRepository<Tool>> registry;
    // Without an installation folder every file would be looked for from the
    // root of the file system.
    if (installation.empty()) return registry;
    for (const ToolProfileCategory& category : tool_profile_categories()) {
        try {
            const std::string path = tool_index_path<Tool>(installation, category);
            utf8::ifstream in(path, std::ios::in | std::ios::binary);
            if (!in.is_open()) {
                log_message("Tool profile %s has not been found", path.c_str());
                continue;
            }
            registry.emplace(category.id, read_tool_index<Tool>(in));
        } catch (const std::exception&) {
            // This category is abandoned; the next one is still read.
        }
    }
    return registry;
}

template <class Tool>
const std::map<int32_t, ToolProfileRepository<Tool>>& tool_repositories() {
    static const auto registry = load_tool_repositories<Tool>(installation_path());
    return registry;
}

namespace {

template <class Tool>
const ToolProfileRepository<Tool>* main_repository() {
    const auto& registry = tool_repositories<Tool>();
    const auto it = registry.find(-1);
    return it == registry.end() ? nullptr : &it->second;
}

}  // namespace

template <class Tool>
Result<ToolProfileRepository<Tool>> find_tool_repository() {
    if (const auto* repository = main_repository<Tool>()) return *repository;
    return fail(602, format_error("Could not find profile repository: %s", Tool::group));
}

template <class Tool>
std::optional<typename Tool::Part> find_tool_profile(const ToolProfileRepository<Tool>& repository,
                                                     const std::string& name) {
    for (const auto& profile : repository.profiles)
        if (profile.name == name) return profile.profile;
    return std::nullopt;
}

template <class Tool>
void make_tool_profile_list(ToolProfileList& list) {
    list.fill<Tool>(main_repository<Tool>());
}

template <class Tool>
std::optional<typename Tool::Part> tool_profile_at(const ToolProfileList& list, int32_t item) {
    // An item outside the list (a project saved with more profiles) names
    // nothing, not an unlisted profile without a name.
    const std::string& name = list.item_text(item);
    if (name.empty()) return std::nullopt;
    const auto* repository = main_repository<Tool>();
    if (!repository) return std::nullopt;
    return find_tool_profile<Tool>(*repository, name);
}

template <class Tool>
void apply_tool_profile(const ToolProfileList& list, State& state, int32_t item) {
    if (item < 2) return;
    auto profile = tool_profile_at<Tool>(list, item);
    if (!profile) return;
    Tool::part(state) = *profile;
    // Index files never carry the flag, and a default gate weave leaves its
    // pass out of the processor: a chosen weave profile must build it.
    if constexpr (std::is_same_v<Tool, WeaveTool>) state.gate_weave.include = true;
}

#define VORLANCE_TOOL_PROFILE_INSTANCES(Tool)                                                                 \
    template void ToolProfileList::fill<Tool>(const ToolProfileRepository<Tool>*);                            \
    template std::string tool_index_path<Tool>(const std::string&, const ToolProfileCategory&);               \
    template ToolProfileRepository<Tool> read_tool_index<Tool>(std::istream&);                                \
    template std::map<int32_t, ToolProfileRepository<Tool>> load_tool_repositories<Tool>(const std::string&); \
    template const std::map<int32_t, ToolProfileRepository<Tool>>& tool_repositories<Tool>();                 \
    template Result<ToolProfileRepository<Tool>> find_tool_repository<Tool>();                                \
    template std::optional<Tool::Part> find_tool_profile<Tool>(const ToolProfileRepository<Tool>&,            \
                                                               const std::string&);                           \
    template void make_tool_profile_list<Tool>(ToolProfileList&);                                             \
    template std::optional<Tool::Part> tool_profile_at<Tool>(const ToolProfileList&, int32_t);                \
    template void apply_tool_profile<Tool>(const ToolProfileList&, State&, int32_t);

VORLANCE_TOOL_PROFILE_INSTANCES(GrainTool)
VORLANCE_TOOL_PROFILE_INSTANCES(HalationTool)
VORLANCE_TOOL_PROFILE_INSTANCES(BloomTool)
VORLANCE_TOOL_PROFILE_INSTANCES(DamageTool)
VORLANCE_TOOL_PROFILE_INSTANCES(BreathTool)
VORLANCE_TOOL_PROFILE_INSTANCES(WeaveTool)

#undef VORLANCE_TOOL_PROFILE_INSTANCES

// ---------------------------------------------------------------------------
// Value conversions.

int32_t truncate_to_int32(float value) {
    if (std::isnan(value)) return 0;
    // 2^31 is exactly representable; every float below it truncates into range.
    if (value >= 2147483648.f) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// ---------------------------------------------------------------------------
// Film damage layers.

namespace {

states::PatchState find_layer(const states::FilmDamage& damage, const char* id) {
    for (const states::PatchState& layer : damage.damage_types())
        if (layer.id == id) return layer;
    return states::PatchState{};
}

void set_layer(State& state, const char* id, float amount, float scale, float size_balance, float negative_balance,
               bool enabled) {
    states::PatchState layer = find_layer(state.film_damage, id);
    // A part without this layer gets a default one under the layer's id, so
    // that the next write finds it again instead of adding a layer without id.
    layer.id = id;
    layer.amount.value = amount;
    layer.scale.value = scale;
    layer.size_balance.value = size_balance;
    layer.negative_balance.value = negative_balance;
    layer.enabled = enabled;
    state.film_damage.set_damage_type(layer);
}

}  // namespace

states::PatchState find_dust_layer(const ToolProfileList&, const states::FilmDamage& damage) {
    return find_layer(damage, "dust");
}
states::PatchState find_hairs_layer(const ToolProfileList&, const states::FilmDamage& damage) {
    return find_layer(damage, "hairs");
}
states::PatchState find_scratches_layer(const ToolProfileList&, const states::FilmDamage& damage) {
    return find_layer(damage, "scratches");
}

void set_damage_dust(const ToolProfileList&, State& state, float amount, float scale, float size_balance,
                     float negative_balance, bool enabled) {
    set_layer(state, "dust", amount, scale, size_balance, negative_balance, enabled);
}
void set_damage_hairs(const ToolProfileList&, State& state, float amount, float scale, float size_balance,
                      float negative_balance, bool enabled) {
    set_layer(state, "hairs", amount, scale, size_balance, negative_balance, enabled);
}
void set_damage_scratches(const ToolProfileList&, State& state, float amount, float scale, float size_balance,
                          float negative_balance, bool enabled) {
    set_layer(state, "scratches", amount, scale, size_balance, negative_balance, enabled);
}

}  // namespace vorlance::plugin
