#pragma once
// The effect's front door: the commands of the host's effect entry that set
// the plug-in up and down, and what global set-up leaves for the other
// commands. Everything that lives between two host calls is process-wide and
// made at global set-up; the effect keeps no per-instance or per-sequence
// data with the host.

#include <memory>
#include <string>

#include "video_host/host_interface.h"

namespace vorlance::platform {
class User;
}

namespace vorlance::plugin {

// The id of the per-user container the plug-in shares with its two
// companion programs (it names the container's folder).
inline constexpr const char* plugin_container_id = "com.vorlance.tavrel";

// The folder of the OpenCL build's program cache inside the user container.
inline constexpr const char* program_cache_folder_name = "opencl_cache";

// The effect's registration with the host.
inline constexpr const char* effect_display_name = "Tavrel  v7.5.0-beta2";
inline constexpr const char* effect_match_name = "Vorlance v7";
inline constexpr const char* effect_category = "Film Emulation";
inline constexpr const char* effect_entry_point_name = "EffectMain";
inline constexpr int32_t effect_api_version_major = 13;
inline constexpr int32_t effect_api_version_minor = 25;
inline constexpr int32_t effect_reserved_info = 8;

// The user container made at the last global set-up; null before it, after
// global set-down, and when it could not be made.
std::shared_ptr<platform::User> plugin_user();

// Global set-up: the plug-in's paths from the file path the host reports,
// the effect's version and flags, in the second host its pixel formats, then
// the user container (in the OpenCL build with the program cache in it, made
// open to the user alone) and the sixteen controllers. Returns 0, or throws 13
// (with the message and the display flag in the out record) when the second
// host lacks its pixel format suite. A failure while making the process-wide
// objects is logged; the objects not made stay absent and set-up still
// answers 0. `gpu_module` is set in the build that loads a GPU module file.
PF_Err GlobalSetup(PF_InData* in_data, PF_OutData* out_data, bool gpu_module);

// Deletes the controllers and lets go of the user container.
void GlobalSetdown();

// The about box: the product's name, version and description formatted into
// the return message through the host's ANSI suite. Throws 516 when the host
// has no basic suite or no ANSI suite.
PF_Err About(PF_InData* in_data, PF_OutData* out_data);

// The host offers a GPU framework: GPU rendering is announced exactly when it
// is the build's own (`framework`, PF_GPU_Framework_...). No device data is
// made. For a device of the build's framework, the release of the host's
// command queue is published (vorlance/gpu/QueueRelease.h): a runtime hands
// the address of a queue the host released before out again, and nothing the
// caches kept for that one may reach this one.
PF_Err GpuDeviceSetup(const PF_InData* in_data, PF_OutData* out_data, const PF_GPUDeviceSetupExtra* extra,
                      int32_t framework);

// The host sets a GPU device down: for a device of the build's framework the
// release of its command queue is published, while the queue still exists.
// Always 0.
PF_Err GpuDeviceSetdown(const PF_InData* in_data, const PF_GPUDeviceSetupExtra* extra, int32_t framework);

// The smart pre-render: the input layer checked out under id 1 with the
// host's request (colour channels only) and its rectangles folded into the
// output's; GPU rendering marked possible when the input's framework is the
// build's. Answers the checkout's error when it fails.
PF_Err SmartPreRender(const PF_InData* in_data, PF_PreRenderExtra* extra, int32_t framework);

// Folds a rectangle into another: an empty one (left not below right, or top
// not below bottom) takes the other whole, an empty other changes nothing,
// else the union.
void fold_rect(PF_Rect& into, const PF_Rect& from);

// The user's change of one parameter (the index in `extra`): "Export LUT" and
// "Check Profiles" start their programs (Buttons.h), every other change runs
// the change rules (apply_param_change_rules). Always 0: a failure inside is
// logged and never reaches the host.
PF_Err UserChangedParam(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                        const PF_UserChangedParamExtra* extra);

}  // namespace vorlance::plugin
