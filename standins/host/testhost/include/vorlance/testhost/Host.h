#pragma once
// The test host: loads an effect plug-in and drives it command by command as
// the two video hosts do, through the interface of video_host/host_interface.h.
//
// It hands the effect recording fakes of every suite and callback, each suite
// present, absent or failing as a test asks; real worlds in every layout
// (World.h) fed through the checkouts and the parameter array; either host's
// application id; and GPU device data from PoCL or the CUDA stand-in
// (GpuDevice.h). Every call the effect makes into the host is recorded as one
// line of text, in order, so a test can compare the whole conversation.
//
// Suite functions and some callbacks carry no context (the ANSI suite, the
// basic suite), so one Host is active per process at a time: constructing a
// second while one lives throws std::logic_error. Commands may be sent from
// several threads at once; each call gets its own effect reference, in and
// out records, and the recording is guarded by a mutex. Configure the host
// (application id, paths, time, devices, failures) before sending commands.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "video_host/host_interface.h"
#include "vorlance/testhost/GpuDevice.h"
#include "vorlance/testhost/ParamArray.h"
#include "vorlance/testhost/PluginLibrary.h"
#include "vorlance/testhost/World.h"

namespace vorlance::testhost {

enum class SuiteMode {
    present,  // acquired and answering
    absent,   // the basic suite does not find it
    failing,  // acquired, but every function returns the failure code and writes nothing
};

// What the effect reported through the registration callback.
struct Registration {
    int calls = 0;
    std::string display_name;
    std::string match_name;
    std::string category;
    std::string entry_point_name;
    int32_t kind = 0;
    int32_t api_version_major = 0;
    int32_t api_version_minor = 0;
    int32_t reserved_info = 0;
};

struct CommandResult {
    PF_Err error = PF_Err_NONE;
    // The out record as the effect left it.
    PF_OutData out{};
    std::string return_message() const;
};

// The smart pre-render as the host sets it up, and what it got back.
struct PreRenderCall {
    PF_RenderRequest request{PF_Rect{0, 0, 0, 0}, 0, 0xF, 1};
    int32_t bit_depth = 8;
    int32_t what_gpu = PF_GPU_Framework_NONE;
    uint32_t device_index = 0;
    // The output record the host hands in (the effect folds into it).
    PF_PreRenderOutput output{};
    // What the host's layer checkout answers: its rectangles, or an error.
    PF_CheckoutResult checkout{};
    PF_Err checkout_error = PF_Err_NONE;
    // Filled by the host: the request the effect checked out with.
    std::vector<PF_RenderRequest> checkout_requests;
};

// One smart render as the host sets it up.
struct SmartRenderCall {
    World* input = nullptr;
    World* output = nullptr;
    bool gpu = false;
    int32_t bit_depth = 8;
    int32_t what_gpu = PF_GPU_Framework_NONE;
    uint32_t device_index = 0;
    // Errors the host's checkouts answer instead of the worlds.
    PF_Err layer_checkout_error = PF_Err_NONE;
    PF_Err output_checkout_error = PF_Err_NONE;
};

// A GPU filter instance as the second host keeps it.
struct GpuFilterInstance {
    PrGPUFilterInstance record{};
    bool created = false;
};

class Host {
public:
    explicit Host(std::shared_ptr<PluginLibrary> plugin);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const std::shared_ptr<PluginLibrary>& plugin() const { return plugin_; }

    // --- Configuration -----------------------------------------------------

    // PF_APPL_ID_FIRST_HOST by default; PF_APPL_ID_SECOND_HOST makes it the
    // second host on the effect path.
    void set_application_id(uint32_t id);
    // The path the platform-data selectors report (UTF-8; sent as UTF-16 for
    // the wide selector). The library's own path by default.
    void set_reported_plugin_path(const std::string& path);
    void set_time(int32_t current_time, int32_t time_step, uint32_t time_scale);
    // Any suite of either interface, by name; every suite is present by
    // default.
    void set_suite_mode(const std::string& name, SuiteMode mode);
    // Without it in_data carries no basic suite (and the GPU filter's suite
    // table gives none).
    void set_basic_suite_present(bool present);
    // What functions of failing suites return (512 by default).
    void set_failure_code(PF_Err code);
    // add_param answers `code` from the n-th call of a parameter set-up on
    // (counted from 1); 0 turns it off.
    void refuse_add_param_from(size_t n, PF_Err code);
    // A GPU device the host offers; its index is its position (0 first).
    size_t add_gpu_device(std::shared_ptr<GpuDevice> device);
    // Puts another device (or none: null) at an index, as a host does that
    // released a device and made it again; the host lets go of the old one.
    void set_gpu_device(size_t index, std::shared_ptr<GpuDevice> device);

    // --- What the effect did -----------------------------------------------

    // Every call into the host since the last take_calls, in order.
    std::vector<std::string> calls() const;
    std::vector<std::string> take_calls();
    const Registration& registration() const { return registration_; }
    // The definitions of the last parameter set-up, as copied at each add.
    std::vector<ParamRecord> added_params() const;
    // update_param_ui calls: (index, the record handed in), in order.
    std::vector<std::pair<int32_t, PF_ParamDef>> ui_updates() const;
    // The second host's list of supported pixel formats, as the effect left it.
    std::vector<uint32_t> supported_pixel_formats() const;
    // Suites acquired and not yet released, by "name version", with counts.
    std::map<std::string, int> unreleased_suites() const;
    // Parameter and layer checkouts not checked in again.
    int open_param_checkouts() const;
    int open_layer_checkouts() const;
    // The version and flags of the last global set-up (and device set-up).
    const PF_OutData& effect_out_data() const { return effect_out_; }

    // --- The effect interface ----------------------------------------------

    // Calls PluginDataEntryFunction with the host's recording callback.
    PF_Err register_effect();
    // One command with the given records; the out record starts from the
    // effect's version and flags of the last global set-up.
    CommandResult send(PF_Cmd cmd, PF_ParamDef** params = nullptr, PF_LayerDef* output = nullptr,
                       void* extra = nullptr);
    CommandResult about();
    CommandResult global_setup();
    CommandResult global_setdown();
    CommandResult params_setup();
    // A parameter array of the last set-up's definitions at their defaults.
    ParamArray default_params() const;
    CommandResult update_params_ui(ParamArray& params);
    CommandResult user_changed_param(ParamArray& params, int32_t index);
    // The legacy render: params[0] must hold the input layer.
    CommandResult render(ParamArray& params, World& output);
    CommandResult smart_pre_render(PreRenderCall& call);
    // The smart render; `params` answers the parameter checkouts.
    CommandResult smart_render(ParamArray& params, SmartRenderCall& call);
    CommandResult gpu_device_setup(int32_t what_gpu, uint32_t device_index, void** gpu_data = nullptr);
    CommandResult gpu_device_setdown(int32_t what_gpu, uint32_t device_index);

    // --- The GPU filter interface of the second host -------------------------

    struct FilterEntryResult {
        PrResult result = 0;
        int32_t index = 0;
        PrGPUFilterCallbacks callbacks{};
        PrGPUFilterInfo info{};
    };
    // xGPUFilterEntry at startup with the given index (the record out
    // arguments start zero-filled, the info record with 0xEE bytes so that
    // an unwritten record shows). Throws std::logic_error when the plug-in
    // has no such entry.
    FilterEntryResult gpu_filter_startup(int32_t index = 0, uint32_t host_interface_version = 2);
    PrResult gpu_filter_shutdown();
    // Creates an instance through the callbacks of the last startup.
    PrResult create_filter_instance(GpuFilterInstance& instance, uint32_t device_index, int32_t node_id = 1,
                                    int32_t timeline_id = 1);
    PrResult dispose_filter_instance(GpuFilterInstance& instance);
    // One frame: the video segment suite answers parameters of the
    // instance's node from `params` (the effect path's array: the filter's
    // index i reads entry i + 1; sliders as 64-bit floats, checkboxes as one
    // byte, pop-ups as their item minus 1).
    PrResult render_filter_frame(GpuFilterInstance& instance, const ParamArray& params,
                                 const std::vector<World*>& inputs, World& output, PrTime clip_time = 0);
    PrResult call_filter_optional(GpuFilterInstance& instance, bool second, int32_t argument = 0);

    // --- For the suite and callback fakes ------------------------------------

    // The host of the calls in progress, or null.
    static Host* active();
    void record(std::string line);
    // Acquire and release through the basic suite: present suites give their
    // table, others not.
    PF_Err acquire(const char* name, int32_t version, const void** suite);
    PF_Err release(const char* name, int32_t version);
    SuiteMode mode_of(const std::string& name) const;
    PF_Err failure_code() const;
    const std::string& reported_plugin_path() const { return reported_path_; }
    bool basic_suite_present() const { return basic_suite_present_; }
    void note_registration(const Registration& registration);
    std::shared_ptr<GpuDevice> gpu_device(uint32_t index) const;
    uint32_t application_id() const { return application_id_; }

    struct CallContext;
    // The context of an effect reference handed out for a call in progress.
    CallContext* context_of(PF_EffectRef effect_ref);
    void note_add_param(const ParamRecord& record, PF_Err* answer);
    void note_ui_update(int32_t index, const PF_ParamDef& def);
    void note_pixel_formats_cleared();
    void note_pixel_format_added(uint32_t format);
    void note_param_checkout(int delta);
    void note_layer_checkout(int delta);
    // The parameter array a node's renders read, for the video segment suite.
    const ParamArray* node_params(int32_t node_id) const;

private:
    CommandResult run(PF_Cmd cmd, CallContext& context, PF_ParamDef** params, PF_LayerDef* output, void* extra);

    std::shared_ptr<PluginLibrary> plugin_;
    uint32_t application_id_ = PF_APPL_ID_FIRST_HOST;
    std::string reported_path_;
    int32_t current_time_ = 0;
    int32_t time_step_ = 1;
    uint32_t time_scale_ = 24;
    bool basic_suite_present_ = true;
    PF_Err failure_code_ = 512;
    size_t refuse_add_from_ = 0;
    PF_Err refuse_add_code_ = 0;
    std::vector<std::shared_ptr<GpuDevice>> devices_;

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::map<std::string, SuiteMode> modes_;
    std::map<std::string, int> acquired_;
    Registration registration_;
    std::vector<ParamRecord> added_;
    std::vector<std::pair<int32_t, PF_ParamDef>> ui_updates_;
    std::vector<uint32_t> pixel_formats_;
    int param_checkouts_ = 0;
    int layer_checkouts_ = 0;
    std::set<CallContext*> contexts_;
    std::map<int32_t, const ParamArray*> node_params_;
    PF_OutData effect_out_{};
    PrGPUFilterCallbacks filter_callbacks_{};
};

}  // namespace vorlance::testhost
