#pragma once
// The renders: one frame of the host through the whole look. Every path makes
// a default State, fills it from the effect's parameters (which advances the
// random time curves once), brings the host's pixels into a float texture,
// runs the film processor into a second texture and writes that back in the
// host's layout:
// - the smart render on the CPU (host memory, a device of the plug-in's own
//   device cache chosen by the "Device" pop-up) and on the GPU (the host's
//   device buffers and command queue);
// - the legacy render of both hosts (host memory, one render at a time);
// - the second host's GPU filter (its device buffers and command queue).
//
// What a render makes lives for that call, except the film processors the
// plug-in holds between renders (run_film). A render that fails is logged and
// answers the host an error: out of memory when the device had not the memory
// it needed, the internal-error code for any other failure, the host's own
// code for its refusals (a cancelled checkout, a pixel format a path does not
// take, a missing suite), the bad-parameter code for worlds it cannot read.
// Where it can, a failed render first copies the input's pixels to the
// output, so the host never shows an output that was not written. No
// exception leaves a render.
//
// The legacy render renders worlds of different sizes over their common size,
// the whole frame also when the host's extent asks for a part of it. The
// smart render's worlds are windows on the layer (Placement.h): its input is
// rendered whole and the output takes the part its window covers. Each
// buffer is read or written only within its own rows; a world whose rows
// cannot hold its width is not rendered at all.

#include <cstdint>
#include <memory>

#include "video_host/host_interface.h"
#include "vorlance/state/State.h"

namespace vorlance {
class TextureHolder;
}

namespace vorlance::plugin {

// The whole look of `state` from `source` into `destination` on the queue,
// with the wait flag false and the build's own GPU module: through a film
// processor the plug-in holds for that queue and that state's chain, updated
// with the state, or a new one made for it (and then held). A processor is
// used by one render at a time. Throws what the processor throws; a
// processor whose run failed is not held again.
void run_film(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
              const std::shared_ptr<TextureHolder>& destination);

// Lets go of the film processors held for the queue (all of them for
// nullptr) before the queue, its context or its device goes away: the idle
// ones at once, the ones a render has out when that render ends. Global
// set-down and GPU device set-down release all of them, the second host's
// instance disposal those of its device's queue. Whatever notices a queue's
// release calls this with that queue.
void release_film_processors(const void* command_queue);

// One frame in host memory through a device of the plug-in's device cache:
// `width` x `height` pixels read from `input` (rows of `input_row_bytes`) in
// the layout and depth given (AdobePxFormat, bit depth), written to `output`
// (rows of `output_row_bytes`). Device `device_index` of the cache's list, the
// first device when there is no such entry; with no device at all it throws
// std::runtime_error. With `bottom_up` the rows are stored bottom row first and
// are turned around for the look (the vignette centre, the gate and the
// weave see the picture upright) and back for the write-back. When the row
// bytes agree, the input's device buffer carries the result back. The
// borrowed command queue goes back to the cache however this ends; the
// steps' exceptions propagate.
void render_host_buffers(const void* input, const State& state, int device_index, int format, int bit_depth,
                         uint64_t width, uint64_t height, uint64_t input_row_bytes, uint64_t output_row_bytes,
                         void* output, bool bottom_up = false);

// The smart render command (PF_Cmd_SMART_RENDER, or with `gpu`
// PF_Cmd_SMART_RENDER_GPU): 517 for a layer checkout that fails, the output
// checkout's or the pixel-format query's error, 516 for a CPU frame of an
// unknown format or worlds it cannot read, 514 for a GPU frame not in the GPU
// format, the failure's code (see above) for a render that failed; else 0.
// Every checkout is checked in again on every return. Throws 13 (with the
// message in `out_data`) when the world suite or the GPU device suite is
// missing.
PF_Err SmartRender(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra, bool gpu);

// The legacy render command (PF_Cmd_RENDER) from the host's parameter array,
// params[0] being the input layer, into `output`; the second host's four
// registered formats, else 514; 13 without the pixel format suite, a failed
// render's code as above. One legacy render at a time in the process.
PF_Err LegacyRender(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);

// The second host's GPU filter entry for the build's framework
// (PrGPUDeviceFramework_...): fills the callbacks, answers 0x80000001 for an
// index above 0, counts a negative index up by one, reports interface
// version 2. A shut-down call (startup false) answers 0 and writes nothing.
PrResult gpu_filter_entry(uint32_t host_interface_version, int32_t* index, bool startup, const PrSuiteTable* suites,
                          PrGPUFilterCallbacks* callbacks, PrGPUFilterInfo* info, int32_t framework);

// Logs the exception in flight with the error flag (a system error, another
// standard exception, anything else) and returns the host error code a
// render answers for it: PF_Err_OUT_OF_MEMORY for a memory exception of the
// device or of the heap, a host code thrown as such unchanged, else
// PF_Err_INTERNAL_STRUCT_DAMAGED. Call it inside a catch block only.
PF_Err log_render_exception();

}  // namespace vorlance::plugin
