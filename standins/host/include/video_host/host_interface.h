#pragma once
// The plug-in interfaces of the two video hosts, as far as the effect uses
// them: the effect entry of the first host (which the second host also loads
// and drives, with its own application id), and the GPU filter entry of the
// second host.
//
// The hosts' own headers are not available on this platform. Everything here
// is this project's own declaration, shared by the plug-in and the test host
// (standins/host/testhost): command selectors, records and their callbacks,
// suites, parameter definitions, worlds, smart render extras, pixel formats,
// error codes and flags. Where no value was handed to us (a flag bit, a
// platform-data selector, a record layout, a type tag), the value below is a
// choice, written once here and used on both sides; each such choice is marked
// "chosen". Record sizes are pinned by static asserts at the end of the file,
// so a change of layout is a deliberate one.
//
// Conventions of both hosts:
// - Records are plain C layouts; the effect never allocates them.
// - Callbacks and suite functions return 0 for success or a host error code.
// - Texts are zero-terminated 8-bit strings unless a field says UTF-16.
// - Suites are tables of C functions acquired by name and version through the
//   basic suite and released with the same name and version.

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Four-character codes.
//
// The hosts write codes in two ways. Application ids and the plug-in kind put
// the first character in the highest byte ('PrMr' is 0x50724D72). Pixel
// formats are the four bytes in memory order, so the first character is the
// lowest byte of the value ('argb' is 0x62677261).

constexpr uint32_t vh_code_high_first(const char (&c)[5]) {
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
           uint32_t(uint8_t(c[3]));
}

constexpr uint32_t vh_code_memory_order(const char (&c)[5]) {
    return uint32_t(uint8_t(c[0])) | (uint32_t(uint8_t(c[1])) << 8) | (uint32_t(uint8_t(c[2])) << 16) |
           (uint32_t(uint8_t(c[3])) << 24);
}

// ===========================================================================
// The effect interface (first host; the second host loads effects through it
// as well).
// ===========================================================================

typedef int32_t PF_Err;
typedef int32_t PF_Cmd;

// The effect instance a call is made for. Opaque: the effect hands it back to
// every callback and suite function that takes one.
typedef struct PF_EffectRefOpaque* PF_EffectRef;

// ---------------------------------------------------------------------------
// Host error codes.

enum : PF_Err {
    PF_Err_NONE = 0,
    // The effect could not get the memory a render needs.
    PF_Err_OUT_OF_MEMORY = 4,
    // A host suite the effect requires could not be acquired.
    PF_Err_MISSING_SUITE = 13,
    // The effect failed for a reason of its own (the host shows a failed
    // frame).
    PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
    // A render path was handed a pixel format it does not take.
    PF_Err_UNSUPPORTED_PIXEL_FORMAT = 514,
    // A callback or suite the call depends on is missing or was misused.
    PF_Err_BAD_CALLBACK_PARAM = 516,
    // The user or the host cancelled the work (a layer checkout reports it).
    PF_Interrupt_CANCEL = 517,
};

// The basic suite's own result for a suite it does not offer at the version
// asked for (chosen).
enum : PF_Err { PF_Suite_Err_NOT_FOUND = 1 };

// ---------------------------------------------------------------------------
// Command selectors of EffectMain.

enum : PF_Cmd {
    PF_Cmd_ABOUT = 0,
    PF_Cmd_GLOBAL_SETUP = 1,
    // 2 is not assigned.
    PF_Cmd_GLOBAL_SETDOWN = 3,
    PF_Cmd_PARAMS_SETUP = 4,
    PF_Cmd_SEQUENCE_SETUP = 5,
    PF_Cmd_SEQUENCE_RESETUP = 6,
    PF_Cmd_SEQUENCE_FLATTEN = 7,
    PF_Cmd_SEQUENCE_SETDOWN = 8,
    PF_Cmd_DIALOG = 9,
    PF_Cmd_FRAME_SETUP = 10,
    PF_Cmd_RENDER = 11,
    PF_Cmd_FRAME_SETDOWN = 12,
    PF_Cmd_USER_CHANGED_PARAM = 13,
    PF_Cmd_UPDATE_PARAMS_UI = 14,
    PF_Cmd_EVENT = 15,
    PF_Cmd_EXTERNAL_DEPENDENCIES = 16,
    PF_Cmd_COMPLETELY_GENERAL = 17,
    PF_Cmd_DYNAMIC_FLAGS = 18,
    // The three audio commands (which is which is chosen; the effect takes none).
    PF_Cmd_AUDIO_SETUP = 19,
    PF_Cmd_AUDIO_RENDER = 20,
    PF_Cmd_AUDIO_SETDOWN = 21,
    PF_Cmd_ARBITRARY_CALLBACK = 22,
    PF_Cmd_SMART_PRE_RENDER = 23,
    PF_Cmd_SMART_RENDER = 24,
    // 25 to 30: reserved commands, flattened sequence data and parameters to
    // preferences; the effect takes none of them.
    PF_Cmd_RESERVED_FIRST = 25,
    PF_Cmd_RESERVED_LAST = 30,
    PF_Cmd_SMART_RENDER_GPU = 31,
    PF_Cmd_GPU_DEVICE_SETUP = 32,
    PF_Cmd_GPU_DEVICE_SETDOWN = 33,
};

// ---------------------------------------------------------------------------
// Registration.

// The plug-in kind of an effect, 'eFKT'.
inline constexpr int32_t PF_Kind_EFFECT = int32_t(vh_code_high_first("eFKT"));

// The host's registration callback, called by PluginDataEntryFunction with the
// in_ptr the host passed, the display name, the match name, the category, the
// name of the effect's entry point, the kind, the effect API version (major,
// minor) and the reserved information word. Its result is the host's.
typedef PF_Err (*PF_RegisterCallback)(void* in_ptr, const char* display_name, const char* match_name,
                                      const char* category, const char* entry_point_name, int32_t kind,
                                      int32_t api_version_major, int32_t api_version_minor, int32_t reserved_info);

// The effect version word: version, sub-version, fix level, stage and build
// packed from the high bits down (chosen layout: 13 bits version, 4 bits
// sub-version, 4 bits fix level, 2 bits stage, 9 bits build).
enum : uint32_t {
    PF_Stage_DEVELOP = 0,
    PF_Stage_ALPHA = 1,
    PF_Stage_BETA = 2,
    PF_Stage_RELEASE = 3,
};

constexpr uint32_t PF_version(uint32_t version, uint32_t sub_version, uint32_t fix_level, uint32_t stage,
                              uint32_t build) {
    return ((version & 0x1FFF) << 19) | ((sub_version & 0xF) << 15) | ((fix_level & 0xF) << 11) | ((stage & 0x3) << 9) |
           (build & 0x1FF);
}

// ---------------------------------------------------------------------------
// Host application ids (PF_InData::appl_id).

// The second host, which loads effects through this interface too.
inline constexpr uint32_t PF_APPL_ID_SECOND_HOST = vh_code_high_first("PrMr");
// The first host (chosen; the effect only ever compares with the second).
inline constexpr uint32_t PF_APPL_ID_FIRST_HOST = vh_code_high_first("VhFx");

// ---------------------------------------------------------------------------
// Output flags (PF_OutData::out_flags and out_flags2). Bit positions chosen.

enum : int32_t {
    // The effect's output depends on more than its parameters (time-varying
    // tools), so the host must not cache frames across time.
    PF_OutFlag_NON_PARAM_VARY = 0x4,
    // The host shows PF_OutData::return_msg as an error after the call.
    PF_OutFlag_DISPLAY_ERROR_MESSAGE = 0x100,
    // The effect renders 16-bit worlds.
    PF_OutFlag_DEEP_COLOR_AWARE = 0x2000000,
};

enum : int32_t {
    PF_OutFlag2_SUPPORTS_SMART_RENDER = 0x400,
    PF_OutFlag2_FLOAT_COLOR_AWARE = 0x1000,
    PF_OutFlag2_SUPPORTS_GPU_RENDER_F32 = 0x2000000,
};

// ---------------------------------------------------------------------------
// Platform data (PF_UtilCallbacks::get_platform_data). Selectors chosen.

enum : int32_t {
    // The plug-in file's path as UTF-16 (char16_t units), zero-terminated,
    // written into a buffer of PF_MAX_PLATFORM_PATH units.
    PF_PlatData_EXE_FILE_PATH_W = 1,
    // The same path as 8-bit text, zero-terminated, written into a buffer of
    // PF_MAX_PLATFORM_PATH bytes.
    PF_PlatData_EXE_FILE_PATH_DEPRECATED = 2,
};

// Capacity, terminator included, of the buffers the two path selectors fill
// (chosen). A longer path is cut to fit.
inline constexpr size_t PF_MAX_PLATFORM_PATH = 1024;

// Capacity of PF_OutData::return_msg, terminator included (chosen).
inline constexpr size_t PF_MAX_RETURN_MESSAGE = 256;

// Capacity of PF_ParamDef::name, terminator included.
inline constexpr size_t PF_MAX_PARAM_NAME = 32;

// ---------------------------------------------------------------------------
// Geometry and worlds.

struct PF_Rect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// World flags (chosen bit).
enum : int32_t {
    // The world holds 16-bit channels (set by the host on deep worlds).
    PF_WorldFlag_DEEP = 0x1,
};

// A frame buffer of the host. `data` points at the top row; row y starts at
// data + y * rowbytes. A negative rowbytes (the second host's bottom-up
// frames) puts the top row at the highest address, and the row with the
// lowest address is at data + (height - 1) * rowbytes. Worlds whose pixels
// live on the GPU have no host data (`data` null); their device buffer comes
// from the GPU device suite. `host_world` is the host's own identity of the
// world, which the pixel-format queries read; the effect leaves it alone.
// `extent_hint` is the part of the world the host asks to be rendered (the
// whole world unless it says otherwise), in the world's pixels.
// `origin_x` and `origin_y` place the world on the layer's plane: they are
// the layer coordinates of its top-left pixel. A smart render's input and
// output worlds are windows there and need not start at the same point (the
// output's is the pre-render's folded result rectangle); worlds of a whole
// frame start at 0, 0.
struct PF_EffectWorld {
    int32_t world_flags;
    int32_t width;
    int32_t height;
    int32_t rowbytes;
    void* data;
    PF_Rect extent_hint;
    const void* host_world;
    int32_t origin_x;
    int32_t origin_y;
};

// The input layer parameter is a world.
typedef PF_EffectWorld PF_LayerDef;

// ---------------------------------------------------------------------------
// Pixel formats.

enum : uint32_t {
    // First host, on the CPU: ARGB with 8-bit, 16-bit (white 32768) and 32-bit
    // float channels.
    PF_PixelFormat_ARGB32 = vh_code_memory_order("argb"),
    PF_PixelFormat_ARGB64 = vh_code_memory_order("ae16"),
    PF_PixelFormat_ARGB128 = vh_code_memory_order("ae32"),
    // Both hosts, in device memory: BGRA with 32-bit float channels.
    PF_PixelFormat_GPU_BGRA128 = vh_code_memory_order("@CDA"),
    // The value of a pixel-format variable before a host fills it in.
    PF_PixelFormat_INVALID = vh_code_memory_order("badf"),
};

enum : uint32_t {
    // Second host, on the CPU (registered by the effect at global set-up).
    PrPixelFormat_VUYA_4444_32f = vh_code_memory_order("VUya"),
    PrPixelFormat_BGRA_4444_32f = vh_code_memory_order("BGra"),
    PrPixelFormat_VUYA_4444_8u = vh_code_memory_order("vuya"),
    PrPixelFormat_BGRA_4444_8u = vh_code_memory_order("bgra"),
    // Second host, in device memory: BGRA with 32-bit float channels (the
    // same code as the first host's GPU format) and with half-float channels
    // (chosen code).
    PrPixelFormat_GPU_BGRA_4444_32f = PF_PixelFormat_GPU_BGRA128,
    PrPixelFormat_GPU_BGRA_4444_16f = vh_code_memory_order("@CDh"),
};

// ---------------------------------------------------------------------------
// Parameters.

// Parameter kinds (PF_ParamDef::param_type). The layer's value is chosen.
enum : int32_t {
    PF_Param_LAYER = 0,
    PF_Param_CHECKBOX = 4,
    PF_Param_POPUP = 7,
    PF_Param_FLOAT_SLIDER = 10,
    PF_Param_GROUP_START = 13,
    PF_Param_GROUP_END = 14,
    PF_Param_BUTTON = 15,
};

// User-interface flags (PF_ParamDef::ui_flags).
enum : int32_t {
    PF_PUI_DISABLED = 0x20,
    PF_PUI_INVISIBLE = 0x200,
};

// Parameter flags (PF_ParamDef::flags).
enum : int32_t {
    // The host reports every user change of the value (PF_Cmd_USER_CHANGED_PARAM).
    PF_ParamFlag_SUPERVISE = 0x40,
};

// Change flags (PF_ParamDef::change_flags), set by the effect on parameters
// whose value it wrote, so that the host takes the new value.
enum : int32_t {
    PF_ChangeFlag_CHANGED_VALUE = 0x1,
};

// Index of PF_InteractCallbacks::add_param that appends after the last one.
inline constexpr int32_t PF_ADD_PARAM_APPEND = -1;

struct PF_FloatSliderDef {
    double value;
    float valid_min;
    float valid_max;
    float slider_min;
    float slider_max;
    float default_value;
    int16_t precision;
    int16_t display_flags;
    uint32_t slider_flags;
    float curve_tolerance;
};

// A pop-up: `value` and `default_item` count from 1; `names` is the items
// text, the items separated by '|'. The host copies the text when the
// parameter is added.
struct PF_PopupDef {
    int32_t value;
    int16_t num_choices;
    int16_t default_item;
    const char* names;
};

// A checkbox: value and default 1 for on, 0 for off; `label` is the box text
// (copied by the host when the parameter is added).
struct PF_CheckBoxDef {
    int32_t value;
    uint8_t default_value;
    const char* label;
};

// A button: `label` is the button text (copied at the add).
struct PF_ButtonDef {
    int32_t value;
    const char* label;
};

union PF_ParamDefUnion {
    PF_LayerDef ld;
    PF_FloatSliderDef fs_d;
    PF_PopupDef pd;
    PF_CheckBoxDef bd;
    PF_ButtonDef button_d;
};

// One parameter. At registration the effect fills a cleared record and adds
// it; afterwards the host hands the current records back in the parameter
// array (index 0 is the input layer) and by checkout.
struct PF_ParamDef {
    int32_t disk_id;
    int32_t ui_flags;
    int16_t ui_width;
    int16_t ui_height;
    int32_t param_type;
    char name[PF_MAX_PARAM_NAME];
    int32_t flags;
    int32_t change_flags;
    PF_ParamDefUnion u;
};

// ---------------------------------------------------------------------------
// Host callbacks handed in PF_InData.

struct PF_InteractCallbacks {
    // Copies the parameter at `index` as it stands at the given time into
    // *param; every successful checkout is checked in again.
    PF_Err (*checkout_param)(PF_EffectRef effect_ref, int32_t index, int32_t what_time, int32_t time_step,
                             uint32_t time_scale, PF_ParamDef* param);
    PF_Err (*checkin_param)(PF_EffectRef effect_ref, PF_ParamDef* param);
    // Registers a parameter (PF_Cmd_PARAMS_SETUP only); index
    // PF_ADD_PARAM_APPEND appends. The host copies the record and its texts.
    PF_Err (*add_param)(PF_EffectRef effect_ref, int32_t index, PF_ParamDef* def);
};

// String utilities with the C library's semantics. The host's sprintf writes
// at most PF_MAX_RETURN_MESSAGE bytes, terminator included (the largest text
// buffer a host hands to an effect); strcpy copies the whole text, so the
// destination must hold it.
struct PF_ANSICallbacks {
    int32_t (*sprintf)(char* buffer, const char* format, ...);
    char* (*strcpy)(char* destination, const char* source);
};

struct PF_UtilCallbacks {
    // Writes the datum named by `which` (PF_PlatData_...) into `data`.
    PF_Err (*get_platform_data)(PF_EffectRef effect_ref, int32_t which, void* data);
    PF_ANSICallbacks ansi;
};

// The basic suite: acquires and releases the other suites by name and version.
struct PF_BasicSuite {
    // On success *suite points at the suite's function table, valid until the
    // matching release; else PF_Suite_Err_NOT_FOUND and *suite is null.
    PF_Err (*acquire_suite)(const char* name, int32_t version, const void** suite);
    PF_Err (*release_suite)(const char* name, int32_t version);
};

// ---------------------------------------------------------------------------
// The in and out records of EffectMain.

struct PF_InData {
    PF_InteractCallbacks inter;
    PF_UtilCallbacks* utils;
    PF_EffectRef effect_ref;
    uint32_t appl_id;
    int32_t current_time;
    int32_t time_step;
    uint32_t time_scale;
    const PF_BasicSuite* basic_suite;
};

struct PF_OutData {
    uint32_t my_version;
    int32_t out_flags;
    int32_t out_flags2;
    int32_t num_params;
    char return_msg[PF_MAX_RETURN_MESSAGE];
};

// ---------------------------------------------------------------------------
// Command extras (the `extra` argument of EffectMain).

// GPU frameworks of the effect interface.
enum : int32_t {
    PF_GPU_Framework_NONE = 0,
    PF_GPU_Framework_OPENCL = 1,
    PF_GPU_Framework_METAL = 2,  // chosen
    PF_GPU_Framework_CUDA = 3,
    PF_GPU_Framework_DIRECTX = 4,  // chosen
};

// Channel mask bits of a render request.
enum : uint32_t {
    PF_ChannelMask_ALPHA = 0x1,
    PF_ChannelMask_RED = 0x2,
    PF_ChannelMask_GREEN = 0x4,
    PF_ChannelMask_BLUE = 0x8,
};

// Render flags of the pre-render output.
enum : int32_t {
    PF_RenderOutputFlag_GPU_RENDER_POSSIBLE = 0x2,
};

struct PF_RenderRequest {
    PF_Rect rect;
    int32_t field;
    uint32_t channel_mask;
    uint8_t preserve_rgb_of_zero_alpha;
};

struct PF_CheckoutResult {
    PF_Rect result_rect;
    PF_Rect max_result_rect;
};

struct PF_PreRenderInput {
    PF_RenderRequest output_request;
    int32_t bit_depth;
    int32_t what_gpu;
    uint32_t device_index;
};

struct PF_PreRenderOutput {
    PF_Rect result_rect;
    PF_Rect max_result_rect;
    int32_t flags;
    void* pre_render_data;
};

struct PF_PreRenderCallbacks {
    // Checks out the layer parameter `index` under `checkout_id` for the
    // request at the given time; the host writes the rectangles it will
    // deliver into *result.
    PF_Err (*checkout_layer)(PF_EffectRef effect_ref, int32_t index, int32_t checkout_id,
                             const PF_RenderRequest* request, int32_t what_time, int32_t time_step, uint32_t time_scale,
                             PF_CheckoutResult* result);
};

struct PF_PreRenderExtra {
    PF_PreRenderInput* input;
    PF_PreRenderOutput* output;
    PF_PreRenderCallbacks* cb;
};

struct PF_SmartRenderInput {
    int32_t bit_depth;
    int32_t what_gpu;
    uint32_t device_index;
    void* pre_render_data;
};

struct PF_SmartRenderCallbacks {
    // The pixels of a layer checked out in the pre-render; checked in again
    // by checkin_layer_pixels.
    PF_Err (*checkout_layer_pixels)(PF_EffectRef effect_ref, int32_t checkout_id, PF_EffectWorld** pixels);
    PF_Err (*checkin_layer_pixels)(PF_EffectRef effect_ref, int32_t checkout_id);
    PF_Err (*checkout_output)(PF_EffectRef effect_ref, PF_EffectWorld** output);
};

struct PF_SmartRenderExtra {
    PF_SmartRenderInput* input;
    PF_SmartRenderCallbacks* cb;
};

struct PF_GPUDeviceSetupInput {
    int32_t what_gpu;
    uint32_t device_index;
};

struct PF_GPUDeviceSetupOutput {
    void* gpu_data;
};

struct PF_GPUDeviceSetupExtra {
    PF_GPUDeviceSetupInput* input;
    PF_GPUDeviceSetupOutput* output;
};

struct PF_UserChangedParamExtra {
    int32_t param_index;
};

// ---------------------------------------------------------------------------
// Suites of the effect interface.

inline constexpr const char* PF_ANSI_SUITE_NAME = "PF ANSI Suite";
inline constexpr int32_t PF_ANSI_SUITE_VERSION = 1;
inline constexpr const char* PF_PIXEL_FORMAT_SUITE_NAME = "PF Pixel Format Suite";
inline constexpr int32_t PF_PIXEL_FORMAT_SUITE_VERSION = 1;
inline constexpr const char* PF_WORLD_SUITE_NAME = "PF World Suite";
inline constexpr int32_t PF_WORLD_SUITE_VERSION = 2;
inline constexpr const char* PF_GPU_DEVICE_SUITE_NAME = "PF GPU Device Suite";
inline constexpr int32_t PF_GPU_DEVICE_SUITE_VERSION = 1;
inline constexpr const char* PF_PARAM_UTILS_SUITE_NAME = "PF Param Utils Suite";
inline constexpr int32_t PF_PARAM_UTILS_SUITE_VERSION = 3;

struct PF_ANSISuite1 {
    int32_t (*sprintf)(char* buffer, const char* format, ...);
    char* (*strcpy)(char* destination, const char* source);
};

struct PF_PixelFormatSuite1 {
    // Empties the list of pixel formats the effect takes (second host).
    PF_Err (*clear_supported_pixel_formats)(PF_EffectRef effect_ref);
    // Appends a pixel format (PrPixelFormat_...) to that list.
    PF_Err (*add_supported_pixel_format)(PF_EffectRef effect_ref, uint32_t pixel_format);
    // The pixel format of a world; *pixel_format keeps its value on failure.
    PF_Err (*get_pixel_format)(const PF_EffectWorld* world, uint32_t* pixel_format);
};

struct PF_WorldSuite2 {
    // The pixel format of a world (PF_PixelFormat_...); *pixel_format keeps
    // its value on failure.
    PF_Err (*get_pixel_format)(const PF_EffectWorld* world, uint32_t* pixel_format);
};

// A GPU device of the effect interface. The handles are the framework's own:
// a cl_device_id, cl_context and cl_command_queue for OpenCL; a CUdevice
// ordinal (cast to a pointer), a CUcontext and a CUstream for CUDA.
struct PF_GPUDeviceInfo {
    int32_t device_framework;
    void* device;
    void* context;
    void* command_queue;
};

struct PF_GPUDeviceSuite1 {
    PF_Err (*get_device_info)(PF_EffectRef effect_ref, uint32_t device_index, PF_GPUDeviceInfo* info);
    // The device buffer of a world whose pixels live on the GPU: a cl_mem or
    // a CUdeviceptr (cast to a pointer).
    PF_Err (*get_gpu_world_data)(PF_EffectRef effect_ref, PF_EffectWorld* world, void** data);
};

struct PF_ParamUtilsSuite3 {
    // Replaces the user-interface state (flags, not the value) of a parameter.
    PF_Err (*update_param_ui)(PF_EffectRef effect_ref, int32_t index, const PF_ParamDef* param);
};

// ---------------------------------------------------------------------------
// Entry points of the effect.

typedef PF_Err (*PF_PluginDataEntryFunc)(void* in_ptr, PF_RegisterCallback callback);
typedef PF_Err (*PF_EffectMainFunc)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                                    PF_LayerDef* output, void* extra);

// ===========================================================================
// The GPU filter interface of the second host.
// ===========================================================================

typedef int32_t PrResult;
// A time of the second host, in its own ticks.
typedef int64_t PrTime;
// A frame of the second host (opaque; queried through the PPix and GPU
// device suites).
typedef struct PrPPixOpaque* PPixHand;

// Results of the GPU filter entry and its callbacks.
enum : PrResult {
    PrGPUFilter_Err_NONE = 0,
    // The entry was asked for a filter index it does not have.
    PrGPUFilter_Err_NO_MORE_FILTERS = int32_t(0x80000001u),
    // The operation is not provided, or the instance cannot run on this device.
    PrGPUFilter_Err_NOT_PROVIDED = int32_t(0x80000004u),
    // The filter could not render the frame (chosen value).
    PrGPUFilter_Err_FAIL = int32_t(0x80000000u),
};

// GPU frameworks of the GPU filter interface (they differ from the effect
// interface's).
enum : int32_t {
    PrGPUDeviceFramework_CUDA = 0,
    PrGPUDeviceFramework_OPENCL = 1,
};

// The GPU filter interface version the effect reports.
inline constexpr uint32_t PrGPUFilter_INTERFACE_VERSION = 2;

struct PrRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct PrSuiteUtilities {
    // The host's basic suite (the same record as the effect interface's).
    const PF_BasicSuite* (*get_basic_suite)(void);
};

// The host suite table handed to the entry and to every instance.
struct PrSuiteTable {
    uint32_t interface_version;
    const PrSuiteUtilities* utilities;
};

// One filter instance, per effect instance and GPU device. `private_data` is
// the effect's slot for its own object.
struct PrGPUFilterInstance {
    const PrSuiteTable* suites;
    int32_t timeline_id;
    int32_t node_id;
    uint32_t device_index;
    void* private_data;
};

// The parameters of one frame's render; `clip_time` comes first and is the
// time at which the effect reads its parameters.
struct PrGPUFilterRenderParams {
    PrTime clip_time;
    PrTime sequence_time;
};

// What the entry reports about the filter: the interface version, then 16
// bytes the effect clears.
struct PrGPUFilterInfo {
    uint32_t interface_version;
    uint8_t reserved[16];
};

struct PrGPUFilterCallbacks {
    PrResult (*create_instance)(PrGPUFilterInstance* instance);
    PrResult (*dispose_instance)(PrGPUFilterInstance* instance);
    // Two optional operations of the filter (slots 2 and 3 of PrGPUFilterBase).
    PrResult (*optional_first)(PrGPUFilterInstance* instance, const PrGPUFilterRenderParams* render_params,
                               int32_t argument, void* data);
    PrResult (*optional_second)(PrGPUFilterInstance* instance, const PrGPUFilterRenderParams* render_params,
                                int32_t argument, void* data);
    PrResult (*render)(PrGPUFilterInstance* instance, const PrGPUFilterRenderParams* render_params,
                       const PPixHand* frames, size_t frame_count, PPixHand* out_frame);
};

// The GPU filter entry: called with startup true when the host loads the
// effect (once per filter index, from 0) and with startup false when it shuts
// down.
typedef PrResult (*PrGPUFilterEntryFunc)(uint32_t host_interface_version, int32_t* index, bool startup,
                                         const PrSuiteTable* suites, PrGPUFilterCallbacks* callbacks,
                                         PrGPUFilterInfo* info);

// ---------------------------------------------------------------------------
// Parameter values read through the video segment suite: a 32-bit type tag
// directly followed by the value, without padding. Tags chosen.

enum : int32_t {
    PrParamType_NONE = 0,
    PrParamType_INT8 = 1,
    PrParamType_INT32 = 3,
    PrParamType_INT64 = 4,
    PrParamType_FLOAT32 = 5,
    PrParamType_FLOAT64 = 6,
};

#pragma pack(push, 4)
struct PrParam {
    int32_t type;
    union {
        int8_t i8;
        int32_t i32;
        int64_t i64;
        float f32;
        double f64;
    } value;
};
#pragma pack(pop)

// ---------------------------------------------------------------------------
// Suites of the GPU filter interface.

inline constexpr const char* PrSuite_GPU_DEVICE_SUITE_NAME = "MediaCore GPU Device Suite";
inline constexpr int32_t PrSuite_GPU_DEVICE_SUITE_VERSION = 2;
inline constexpr const char* PrSuite_GPU_IMAGE_PROCESSING_SUITE_NAME = "MediaCore GPU Image Processing Suite";
inline constexpr int32_t PrSuite_GPU_IMAGE_PROCESSING_SUITE_VERSION = 1;
inline constexpr const char* PrSuite_MEMORY_MANAGER_SUITE_NAME = "Premiere Memory Manager Suite";
inline constexpr int32_t PrSuite_MEMORY_MANAGER_SUITE_VERSION = 4;
inline constexpr const char* PrSuite_PPIX_SUITE_NAME = "Premiere PPix Suite";
inline constexpr int32_t PrSuite_PPIX_SUITE_VERSION = 1;
inline constexpr const char* PrSuite_PPIX2_SUITE_NAME = "Premiere PPix 2 Suite";
inline constexpr int32_t PrSuite_PPIX2_SUITE_VERSION = 3;
inline constexpr const char* PrSuite_TRANSITION_SUITE_NAME = "PF Transition Suite";
inline constexpr int32_t PrSuite_TRANSITION_SUITE_VERSION = 2;
inline constexpr const char* PrSuite_VIDEO_SEGMENT_SUITE_NAME = "MediaCore Video Segment Suite";
inline constexpr int32_t PrSuite_VIDEO_SEGMENT_SUITE_VERSION = 9;

// A GPU device of the GPU filter interface. The first field is the framework
// (PrGPUDeviceFramework_...); the handles are those of PF_GPUDeviceInfo.
struct PrGPUDeviceInfo {
    int32_t device_framework;
    void* device;
    void* context;
    void* command_queue;
};

struct PrGPUDeviceSuite2 {
    PrResult (*get_device_info)(uint32_t suite_version, uint32_t device_index, PrGPUDeviceInfo* info);
    // The device buffer of a frame (a cl_mem or a CUdeviceptr cast to a
    // pointer); *data keeps its value on failure.
    PrResult (*get_gpu_ppix_data)(PPixHand frame, void** data);
};

struct PrPPixSuite1 {
    // Each query leaves its out value unchanged when it fails.
    PrResult (*get_pixel_format)(PPixHand frame, uint32_t* pixel_format);
    PrResult (*get_row_bytes)(PPixHand frame, int32_t* row_bytes);
    PrResult (*get_bounds)(PPixHand frame, PrRect* bounds);
};

struct PrVideoSegmentSuite9 {
    // The value of parameter `param_index` (the host's count, without the
    // input layer) of node `node_id` at `time`.
    PrResult (*get_param)(int32_t node_id, int32_t param_index, PrTime time, PrParam* value);
};

// Suites the effect acquires and keeps without calling them. Each is a table
// with one entry, so that a host can tell a call apart from none.
struct PrGPUImageProcessingSuite1 {
    PrResult (*unused)(void);
};
struct PrMemoryManagerSuite4 {
    PrResult (*unused)(void);
};
struct PrPPix2Suite3 {
    PrResult (*unused)(void);
};
struct PrTransitionSuite2 {
    PrResult (*unused)(void);
};

// The base of a GPU filter object: the host's interface for one instance.
// The entry's callbacks forward to these operations in this order; the
// effect's `initialize` fills the members below.
class PrGPUFilterBase {
public:
    virtual ~PrGPUFilterBase() = default;
    virtual PrResult initialize(PrGPUFilterInstance* instance) = 0;
    virtual PrResult optional_first(const PrGPUFilterRenderParams* /*render_params*/, int32_t /*argument*/,
                                    void* /*data*/) {
        return PrGPUFilter_Err_NOT_PROVIDED;
    }
    virtual PrResult optional_second(const PrGPUFilterRenderParams* /*render_params*/, int32_t /*argument*/,
                                     void* /*data*/) {
        return PrGPUFilter_Err_NOT_PROVIDED;
    }
    virtual PrResult render(const PrGPUFilterRenderParams* render_params, const PPixHand* frames, size_t frame_count,
                            PPixHand* out_frame) = 0;

protected:
    const PrGPUDeviceSuite2* gpu_device_suite = nullptr;
    const PrGPUImageProcessingSuite1* gpu_image_processing_suite = nullptr;
    const PrMemoryManagerSuite4* memory_manager_suite = nullptr;
    const PrPPixSuite1* ppix_suite = nullptr;
    const PrPPix2Suite3* ppix2_suite = nullptr;
    const PrTransitionSuite2* transition_suite = nullptr;
    const PrVideoSegmentSuite9* video_segment_suite = nullptr;
    const PrSuiteTable* suites = nullptr;
    int32_t timeline_id = 0;
    int32_t node_id = 0;
    uint32_t device_index = 0;
    PrGPUDeviceInfo device_info{};
};

// ---------------------------------------------------------------------------
// Layouts, pinned (x86-64).

static_assert(PF_version(7, 5, 0, PF_Stage_RELEASE, 0) == 0x3A8600);
static_assert(PF_Kind_EFFECT == 0x65464B54);
static_assert(PF_APPL_ID_SECOND_HOST == 0x50724D72);
static_assert(PF_PixelFormat_ARGB32 == 0x62677261 && PF_PixelFormat_ARGB64 == 0x36316561 &&
              PF_PixelFormat_ARGB128 == 0x32336561 && PF_PixelFormat_GPU_BGRA128 == 0x41444340 &&
              PF_PixelFormat_INVALID == 0x66646162);
static_assert(PrPixelFormat_VUYA_4444_32f == 0x61795556 && PrPixelFormat_BGRA_4444_32f == 0x61724742 &&
              PrPixelFormat_VUYA_4444_8u == 0x61797576 && PrPixelFormat_BGRA_4444_8u == 0x61726762);
static_assert((PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_NON_PARAM_VARY) == 0x2000004);
static_assert((PF_OutFlag2_SUPPORTS_GPU_RENDER_F32 | PF_OutFlag2_FLOAT_COLOR_AWARE |
               PF_OutFlag2_SUPPORTS_SMART_RENDER) == 0x2001400);
static_assert((PF_ChannelMask_RED | PF_ChannelMask_GREEN | PF_ChannelMask_BLUE) == 0xE);
static_assert((PF_PUI_DISABLED | PF_PUI_INVISIBLE) == 0x220);

static_assert(sizeof(PF_Rect) == 16);
static_assert(sizeof(PF_EffectWorld) == 56 && offsetof(PF_EffectWorld, data) == 16 &&
              offsetof(PF_EffectWorld, extent_hint) == 24 && offsetof(PF_EffectWorld, host_world) == 40 &&
              offsetof(PF_EffectWorld, origin_x) == 48 && offsetof(PF_EffectWorld, origin_y) == 52);
static_assert(sizeof(PF_FloatSliderDef) == 40 && offsetof(PF_FloatSliderDef, default_value) == 24 &&
              offsetof(PF_FloatSliderDef, precision) == 28 && offsetof(PF_FloatSliderDef, curve_tolerance) == 36);
static_assert(sizeof(PF_PopupDef) == 16 && offsetof(PF_PopupDef, names) == 8);
static_assert(sizeof(PF_CheckBoxDef) == 16 && offsetof(PF_CheckBoxDef, default_value) == 4 &&
              offsetof(PF_CheckBoxDef, label) == 8);
static_assert(sizeof(PF_ButtonDef) == 16);
static_assert(sizeof(PF_ParamDefUnion) == 56);
static_assert(offsetof(PF_ParamDef, ui_width) == 8 && offsetof(PF_ParamDef, param_type) == 12 &&
              offsetof(PF_ParamDef, name) == 16 && offsetof(PF_ParamDef, flags) == 48 &&
              offsetof(PF_ParamDef, change_flags) == 52 && offsetof(PF_ParamDef, u) == 56 &&
              sizeof(PF_ParamDef) == 112);
static_assert(sizeof(PF_InteractCallbacks) == 24 && sizeof(PF_UtilCallbacks) == 24 && sizeof(PF_BasicSuite) == 16);
static_assert(sizeof(PF_InData) == 64 && offsetof(PF_InData, appl_id) == 40 && offsetof(PF_InData, basic_suite) == 56);
static_assert(sizeof(PF_OutData) == 16 + PF_MAX_RETURN_MESSAGE && offsetof(PF_OutData, return_msg) == 16);
static_assert(sizeof(PF_RenderRequest) == 28 && sizeof(PF_CheckoutResult) == 32);
static_assert(sizeof(PF_PreRenderInput) == 40 && sizeof(PF_PreRenderOutput) == 48 && sizeof(PF_PreRenderExtra) == 24);
static_assert(sizeof(PF_SmartRenderInput) == 24 && sizeof(PF_SmartRenderCallbacks) == 24 &&
              sizeof(PF_SmartRenderExtra) == 16);
static_assert(sizeof(PF_GPUDeviceSetupInput) == 8 && sizeof(PF_GPUDeviceSetupExtra) == 16);
static_assert(sizeof(PF_UserChangedParamExtra) == 4);
static_assert(sizeof(PF_GPUDeviceInfo) == 32 && offsetof(PF_GPUDeviceInfo, command_queue) == 24);
static_assert(sizeof(PrRect) == 16 && sizeof(PrSuiteTable) == 16);
static_assert(sizeof(PrGPUFilterInstance) == 32 && offsetof(PrGPUFilterInstance, device_index) == 16 &&
              offsetof(PrGPUFilterInstance, private_data) == 24);
static_assert(sizeof(PrGPUFilterRenderParams) == 16 && sizeof(PrGPUFilterInfo) == 20);
static_assert(sizeof(PrGPUFilterCallbacks) == 40);
static_assert(sizeof(PrParam) == 12 && offsetof(PrParam, value) == 4);
static_assert(sizeof(PrGPUDeviceInfo) == 32);
