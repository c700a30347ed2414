/*
 * Plays the host application for one loaded plug-in: it sends effect commands to EffectMain, calls
 * the GPU filter entry, and keeps a log of what came back. Effect commands pass through run, which
 * builds the PF_InData, makes the call's context known to context_of while the effect runs, and
 * carries selected answers over to later commands. GPU filter calls use a callback table that
 * gpu_filter_startup fills, so startup has to precede creating, rendering or disposing an
 * instance. The call log, counters and maps are shared with callbacks and guarded by mutex_, which
 * is not held while plug-in code runs.
 */
#include "vorlance/testhost/Host.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "Fakes.h"

namespace vorlance::testhost {

namespace {

// The one live host, handed out by Host::active. It is atomic so that claiming it in the
// constructor is a single step.
std::atomic<Host*> active_host{nullptr};

}  // namespace

// The length is bounded by strnlen, so a message that fills its buffer without a terminator yields
// at most PF_MAX_RETURN_MESSAGE characters.
std::string CommandResult::return_message() const {
    return std::string(out.return_msg, strnlen(out.return_msg, PF_MAX_RETURN_MESSAGE));
}

Host::Host(std::shared_ptr<PluginLibrary> plugin) : plugin_(std::move(plugin)) {
    // This check comes before the claim below: a constructor that throws runs no destructor, so a
    // claim made first would stay in place and block later hosts.
    if (!plugin_) throw std::invalid_argument("a host needs a plug-in");
    Host* expected = nullptr;
    // Compare and exchange lets exactly one of two competing constructors win. The loser throws,
    // and since its destructor does not run, the winner's claim is left alone.
    if (!active_host.compare_exchange_strong(expected, this))
        throw std::logic_error("only one test host may be active in a process");
    reported_path_ = plugin_->path();
}

Host::~Host() {
    active_host.store(nullptr);
}

Host* Host::active() {
    return active_host.load();
}

// --- Configuration ---------------------------------------------------------------------

void Host::set_application_id(uint32_t id) {
    application_id_ = id;
}

void Host::set_reported_plugin_path(const std::string& path) {
    reported_path_ = path;
}

void Host::set_time(int32_t current_time, int32_t time_step, uint32_t time_scale) {
    current_time_ = current_time;
    time_step_ = time_step;
    time_scale_ = time_scale;
}

void Host::set_suite_mode(const std::string& name, SuiteMode mode) {
    std::lock_guard lock(mutex_);
    modes_[name] = mode;
}

void Host::set_basic_suite_present(bool present) {
    basic_suite_present_ = present;
}

void Host::set_failure_code(PF_Err code) {
    failure_code_ = code;
}

// n counts from 1, and 0 turns refusal off. With n = 3, two definitions are kept and the third and
// later ones get code.
void Host::refuse_add_param_from(size_t n, PF_Err code) {
    refuse_add_from_ = n;
    refuse_add_code_ = code;
}

// The returned index is the one gpu_device accepts. Devices are only appended or replaced in
// place, so earlier indexes keep their meaning.
size_t Host::add_gpu_device(std::shared_ptr<GpuDevice> device) {
    devices_.push_back(std::move(device));
    return devices_.size() - 1;
}

// An index that add_gpu_device did not hand out makes at() throw std::out_of_range.
void Host::set_gpu_device(size_t index, std::shared_ptr<GpuDevice> device) {
    devices_.at(index) = std::move(device);
}

// --- Recording -------------------------------------------------------------------------

void Host::record(std::string line) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(line));
}

std::vector<std::string> Host::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> Host::take_calls() {
    std::lock_guard lock(mutex_);
    // Reading and emptying happen under one lock, so a line recorded by another thread cannot be
    // lost between the two.
    return std::exchange(calls_, {});
}

std::vector<ParamRecord> Host::added_params() const {
    std::lock_guard lock(mutex_);
    return added_;
}

std::vector<std::pair<int32_t, PF_ParamDef>> Host::ui_updates() const {
    std::lock_guard lock(mutex_);
    return ui_updates_;
}

std::vector<uint32_t> Host::supported_pixel_formats() const {
    std::lock_guard lock(mutex_);
    return pixel_formats_;
}

// Balanced suites stay in acquired_ with a count of 0, so they are filtered out here. Keys hold
// name and version, as in "name 1".
std::map<std::string, int> Host::unreleased_suites() const {
    std::lock_guard lock(mutex_);
    std::map<std::string, int> open;
    for (const auto& [suite, count] : acquired_)
        if (count != 0) open[suite] = count;
    return open;
}

int Host::open_param_checkouts() const {
    std::lock_guard lock(mutex_);
    return param_checkouts_;
}

int Host::open_layer_checkouts() const {
    std::lock_guard lock(mutex_);
    return layer_checkouts_;
}

// Keeps the latest registration but carries the running count over, so the count in the incoming
// record is ignored.
void Host::note_registration(const Registration& registration) {
    std::lock_guard lock(mutex_);
    const int calls = registration_.calls;
    registration_ = registration;
    registration_.calls = calls + 1;
}

void Host::note_add_param(const ParamRecord& record, PF_Err* answer) {
    std::lock_guard lock(mutex_);
    // size() + 1 is the number the new parameter would get. A refused one is not stored, so the
    // size stops growing and later ones are refused too. The answer is written only on refusal, so
    // the caller sets its success value beforehand.
    if (refuse_add_from_ != 0 && added_.size() + 1 >= refuse_add_from_) {
        *answer = refuse_add_code_;
        return;
    }
    added_.push_back(record);
}

void Host::note_ui_update(int32_t index, const PF_ParamDef& def) {
    std::lock_guard lock(mutex_);
    ui_updates_.emplace_back(index, def);
}

void Host::note_pixel_formats_cleared() {
    std::lock_guard lock(mutex_);
    pixel_formats_.clear();
}

void Host::note_pixel_format_added(uint32_t format) {
    std::lock_guard lock(mutex_);
    pixel_formats_.push_back(format);
}

// The delta is added as given, so a check-in has to pass a negative value for the count to return
// to 0.
void Host::note_param_checkout(int delta) {
    std::lock_guard lock(mutex_);
    param_checkouts_ += delta;
}

void Host::note_layer_checkout(int delta) {
    std::lock_guard lock(mutex_);
    layer_checkouts_ += delta;
}

// Returns the caller's own array, not a copy. The entry exists only while render_filter_frame is
// at work on that node, and the lock covers the lookup, not later use of the pointer.
const ParamArray* Host::node_params(int32_t node_id) const {
    std::lock_guard lock(mutex_);
    auto it = node_params_.find(node_id);
    return it == node_params_.end() ? nullptr : it->second;
}

// --- Suites ------------------------------------------------------------------------------

SuiteMode Host::mode_of(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = modes_.find(name);
    return it == modes_.end() ? SuiteMode::present : it->second;
}

PF_Err Host::failure_code() const {
    return failure_code_;
}

// Looks up the table, writes it to the caller, logs the request and counts it if it succeeded. On
// failure the caller's pointer is set to null rather than left as it was.
PF_Err Host::acquire(const char* name, int32_t version, const void** suite) {
    const std::string key = format_string("%s %d", name ? name : "", version);
    const void* table = name ? fakes::suite_table(name, version) : nullptr;
    if (table && mode_of(name) == SuiteMode::absent) table = nullptr;
    if (suite) *suite = table;
    record("acquire_suite " + key + (table ? "" : " absent"));
    if (!table) return PF_Suite_Err_NOT_FOUND;
    // Taken only now because mode_of and record lock mutex_ themselves.
    std::lock_guard lock(mutex_);
    ++acquired_[key];
    return PF_Err_NONE;
}

// Name and version form the key, so releasing version 2 after acquiring version 1 is logged as
// unbalanced. The count does not drop below 0.
PF_Err Host::release(const char* name, int32_t version) {
    const std::string key = format_string("%s %d", name ? name : "", version);
    std::lock_guard lock(mutex_);
    auto it = acquired_.find(key);
    const bool balanced = it != acquired_.end() && it->second > 0;
    // Appends directly instead of calling record, which would lock mutex_ a second time.
    calls_.push_back("release_suite " + key + (balanced ? "" : " unbalanced"));
    if (!balanced) return PF_Suite_Err_NOT_FOUND;
    --it->second;
    return PF_Err_NONE;
}

std::shared_ptr<GpuDevice> Host::gpu_device(uint32_t index) const {
    return index < devices_.size() ? devices_[index] : nullptr;
}

// The reference is only compared with the known contexts, not dereferenced, so a stale or foreign
// one gives null. A context is known just while run is executing it.
Host::CallContext* Host::context_of(PF_EffectRef effect_ref) {
    auto* context = reinterpret_cast<CallContext*>(effect_ref);
    std::lock_guard lock(mutex_);
    return contexts_.count(context) ? context : nullptr;
}

// --- The effect interface ------------------------------------------------------------------

PF_Err Host::register_effect() {
    return plugin_->plugin_data_entry()(this, fakes::register_callback());
}

// Both the plain commands sent by send and the smart render calls, which bring a filled context,
// end up here.
CommandResult Host::run(PF_Cmd cmd, CallContext& context, PF_ParamDef** params, PF_LayerDef* output, void* extra) {
    context.cmd = cmd;
    {
        std::lock_guard lock(mutex_);
        contexts_.insert(&context);
    }
    PF_InData in_data{};
    in_data.inter = fakes::interact_callbacks();
    in_data.utils = fakes::util_callbacks();
    in_data.effect_ref = reinterpret_cast<PF_EffectRef>(&context);
    in_data.appl_id = application_id_;
    in_data.current_time = current_time_;
    in_data.time_step = time_step_;
    in_data.time_scale = time_scale_;
    in_data.basic_suite = basic_suite_present_ ? fakes::basic_suite() : nullptr;

    CommandResult result;
    {
        std::lock_guard lock(mutex_);
        // The effect starts from the version, flags and parameter count it gave earlier, not from
        // an empty record.
        result.out = effect_out_;
    }
    // Cleared so that a message found afterwards was written during this command.
    std::memset(result.out.return_msg, 0, sizeof result.out.return_msg);
    try {
        // mutex_ is free during the call, because methods such as acquire and context_of lock it
        // when reached from a callback.
        result.error = plugin_->effect_main()(cmd, &in_data, &result.out, params, output, extra);
    } catch (const std::exception& e) {
        // An exception ends here as a log line and error -1, so the clean-up below still runs.
        record(std::string("EffectMain threw: ") + e.what());
        result.error = -1;
    } catch (...) {
        record("EffectMain threw");
        result.error = -1;
    }

    std::lock_guard lock(mutex_);
    // The context belongs to the caller's stack frame, so its address must leave the set before
    // run returns.
    contexts_.erase(&context);
    // What the host keeps of the effect's answers for later calls.
    if (cmd == PF_Cmd_GLOBAL_SETUP || cmd == PF_Cmd_GPU_DEVICE_SETUP) {
        // Only these two commands update the kept version and flags, whatever their error code.
        // Flags set during a render, for example, appear in that result but do not reach the next
        // command.
        effect_out_.my_version = result.out.my_version;
        effect_out_.out_flags = result.out.out_flags;
        effect_out_.out_flags2 = result.out.out_flags2;
    }
    if (cmd == PF_Cmd_PARAMS_SETUP) effect_out_.num_params = result.out.num_params;
    return result;
}

CommandResult Host::send(PF_Cmd cmd, PF_ParamDef** params, PF_LayerDef* output, void* extra) {
    CallContext context;
    return run(cmd, context, params, output, extra);
}

CommandResult Host::about() {
    return send(PF_Cmd_ABOUT);
}

CommandResult Host::global_setup() {
    return send(PF_Cmd_GLOBAL_SETUP);
}

CommandResult Host::global_setdown() {
    return send(PF_Cmd_GLOBAL_SETDOWN);
}

CommandResult Host::params_setup() {
    {
        std::lock_guard lock(mutex_);
        // A repeated setup starts from an empty list, which also restarts the numbering that
        // refuse_add_param_from relies on.
        added_.clear();
    }
    return send(PF_Cmd_PARAMS_SETUP);
}

// Built from what params_setup collected. Before that the list is empty and the array holds only
// the input layer at index 0.
ParamArray Host::default_params() const {
    return ParamArray::from_definitions(added_params());
}

CommandResult Host::update_params_ui(ParamArray& params) {
    return send(PF_Cmd_UPDATE_PARAMS_UI, params.pointers());
}

CommandResult Host::user_changed_param(ParamArray& params, int32_t index) {
    PF_UserChangedParamExtra extra{index};
    return send(PF_Cmd_USER_CHANGED_PARAM, params.pointers(), nullptr, &extra);
}

// Guards the output record, not the pixels it points to. A changed record is logged and put back,
// since World computes its pixel addresses from the width, height and row bytes stored there.
CommandResult Host::render(ParamArray& params, World& output) {
    const PF_EffectWorld before = output.world();
    CommandResult result = send(PF_Cmd_RENDER, params.pointers(), &output.world());
    if (std::memcmp(&before, &output.world(), sizeof before) != 0) {
        record("the effect changed the output world's record");
        output.world() = before;
    }
    return result;
}

CommandResult Host::smart_pre_render(PreRenderCall& call) {
    PF_PreRenderInput input{call.request, call.bit_depth, call.what_gpu, call.device_index};
    // The effect fills a local copy seeded from call.output. It is copied back after the call
    // whatever the error code, so partial answers can be inspected.
    PF_PreRenderOutput output = call.output;
    PF_PreRenderExtra extra{&input, &output, fakes::pre_render_callbacks()};
    CallContext context;
    context.pre_render = &call;
    CommandResult result = run(PF_Cmd_SMART_PRE_RENDER, context, nullptr, nullptr, &extra);
    call.output = output;
    return result;
}

// No parameter pointers go to the effect. The array and the call travel in the context instead,
// where callbacks can reach them through context_of.
CommandResult Host::smart_render(ParamArray& params, SmartRenderCall& call) {
    PF_SmartRenderInput input{call.bit_depth, call.what_gpu, call.device_index, nullptr};
    PF_SmartRenderExtra extra{&input, fakes::smart_render_callbacks()};
    CallContext context;
    context.params = &params;
    context.smart_render = &call;
    return run(call.gpu ? PF_Cmd_SMART_RENDER_GPU : PF_Cmd_SMART_RENDER, context, nullptr, nullptr, &extra);
}

CommandResult Host::gpu_device_setup(int32_t what_gpu, uint32_t device_index, void** gpu_data) {
    PF_GPUDeviceSetupInput input{what_gpu, device_index};
    // Starts as null, so the caller gets null when the effect stores nothing.
    PF_GPUDeviceSetupOutput output{nullptr};
    PF_GPUDeviceSetupExtra extra{&input, &output};
    CommandResult result = send(PF_Cmd_GPU_DEVICE_SETUP, nullptr, nullptr, &extra);
    if (gpu_data) *gpu_data = output.gpu_data;
    return result;
}

CommandResult Host::gpu_device_setdown(int32_t what_gpu, uint32_t device_index) {
    PF_GPUDeviceSetupInput input{what_gpu, device_index};
    PF_GPUDeviceSetupOutput output{nullptr};
    PF_GPUDeviceSetupExtra extra{&input, &output};
    return send(PF_Cmd_GPU_DEVICE_SETDOWN, nullptr, nullptr, &extra);
}

// --- The GPU filter interface ----------------------------------------------------------------

namespace {

Host::FilterEntryResult call_filter_entry(PrGPUFilterEntryFunc entry, int32_t index, bool startup,
                                          uint32_t host_interface_version) {
    // The entry can be null because PluginLibrary::Make loads a plug-in that lacks this symbol.
    if (!entry) throw std::logic_error("the plug-in has no GPU filter entry");
    Host::FilterEntryResult r;
    r.index = index;
    // The fill pattern makes fields the entry did not write stand out, where zeros could pass for
    // real answers.
    std::memset(&r.callbacks, 0xEE, sizeof r.callbacks);
    std::memset(&r.info, 0xEE, sizeof r.info);
    // The index goes in by address, so r.index reports whatever value the entry left there.
    r.result = entry(host_interface_version, &r.index, startup, fakes::filter_suite_table(), &r.callbacks, &r.info);
    return r;
}

}  // namespace

Host::FilterEntryResult Host::gpu_filter_startup(int32_t index, uint32_t host_interface_version) {
    FilterEntryResult r = call_filter_entry(plugin_->gpu_filter_entry(), index, true, host_interface_version);
    // Stored whatever the result. After a failed startup the pointers may still hold the fill
    // pattern, so r.result must be checked before any instance call.
    filter_callbacks_ = r.callbacks;
    return r;
}

PrResult Host::gpu_filter_shutdown() {
    return call_filter_entry(plugin_->gpu_filter_entry(), 0, false, PrGPUFilter_INTERFACE_VERSION).result;
}

PrResult Host::create_filter_instance(GpuFilterInstance& instance, uint32_t device_index, int32_t node_id,
                                      int32_t timeline_id) {
    // The record is rebuilt from scratch, so nothing from an earlier use of this instance
    // survives.
    instance.record = PrGPUFilterInstance{fakes::filter_suite_table(), timeline_id, node_id, device_index, nullptr};
    const PrResult result = filter_callbacks_.create_instance(&instance.record);
    instance.created = result == PrGPUFilter_Err_NONE;
    return result;
}

PrResult Host::dispose_filter_instance(GpuFilterInstance& instance) {
    const PrResult result = filter_callbacks_.dispose_instance(&instance.record);
    // Cleared even when the callback reports an error.
    instance.created = false;
    return result;
}

// Publishes the parameters under the instance's node id for the length of the call, so that
// node_params can find them. Renders running at the same time therefore need different node ids.
PrResult Host::render_filter_frame(GpuFilterInstance& instance, const ParamArray& params,
                                   const std::vector<World*>& inputs, World& output, PrTime clip_time) {
    {
        // The inner scope frees the mutex before the filter runs and calls back.
        std::lock_guard lock(mutex_);
        node_params_[instance.record.node_id] = &params;
    }
    std::vector<PPixHand> frames;
    // Frame handles are World addresses in disguise, in the order of inputs.
    for (World* input : inputs) frames.push_back(reinterpret_cast<PPixHand>(input));
    PPixHand out = reinterpret_cast<PPixHand>(&output);
    const PrGPUFilterRenderParams render_params{clip_time, clip_time};
    const PrResult result =
        filter_callbacks_.render(&instance.record, &render_params, frames.data(), frames.size(), &out);
    std::lock_guard lock(mutex_);
    node_params_.erase(instance.record.node_id);
    return result;
}

PrResult Host::call_filter_optional(GpuFilterInstance& instance, bool second, int32_t argument) {
    const PrGPUFilterRenderParams render_params{0, 0};
    // Picks one of the two optional callbacks from the table. It is called without a null check,
    // so the plug-in must have supplied it.
    auto forward = second ? filter_callbacks_.optional_second : filter_callbacks_.optional_first;
    return forward(&instance.record, &render_params, argument, nullptr);
}

}  // namespace vorlance::testhost
