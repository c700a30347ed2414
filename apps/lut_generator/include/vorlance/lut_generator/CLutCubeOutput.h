#pragma once
// The .cube writer: a colour lookup table in a GPU texture, resampled to the
// lattice of an export resolution and written as the text of CubeFormat.h.
//
// Made once per file and streamed once:
//
//   CLutCubeOutput cube(queue, processed_hald, state.export_options, title, comment);
//   out << cube;            // out opened in binary mode: the writer emits CR LF itself
//   out.close();
//   if (!out) ...           // the file is incomplete
//
// The constructor resamples on the GPU; streaming reads the lattice back and
// writes it. GPU failures (allocation, launch, a read-back that fails) leave
// the constructor or operator<< as the GPU library's exceptions; a read-back
// that holds less than the whole lattice throws std::length_error before the
// first byte is written. Failures of the stream itself are left in the
// stream's state, which the caller checks after closing it.

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>

#include "vorlance/gpu/clut/CLut.h"
#include "vorlance/gpu/clut/CLutTransform.h"
#include "vorlance/state/State.h"

namespace vorlance {

class CLutCubeOutput {
public:
    // The source may be any table CLutTransform turns into a 3D one (1D,
    // square 2D, 3D, Hald). Only options.resolution is read: 0, 1 or 2 give
    // 17, 33 or 65 points per axis; anything else throws std::out_of_range
    // before any GPU work. The title and the comment are kept as cube_title
    // and cube_comment make them.
    CLutCubeOutput(const void* command_queue, const CLut& source, const states::Export& export_options,
                   const std::string& title, const std::string& comment);

    size_t get_lut_size() const { return lut_size; }
    const std::string& get_title() const { return title; }
    const std::string& get_comment() const { return comment; }

    // Copies the lattice to host memory and writes the whole file text.
    friend std::ostream& operator<<(std::ostream& out, const CLutCubeOutput& cube);

private:
    const void* command_queue;  // not owned
    std::shared_ptr<CLutTransform> lut;
    std::string title;
    std::string comment;
    size_t lut_size;
};

}  // namespace vorlance
