#pragma once
// One LUT file from a look: an identity lattice of 256 steps per channel
// (a 4096 x 4096 Hald image) pushed through the film processor, resampled to
// the export's lattice size and written as a .cube file.
//
// The file is written next to its target as a temporary file and renamed
// over the target only when everything is on the disk, so a failure never
// truncates or half-writes an existing file; a symbolic link is written
// through (its target replaced, the link kept). Every failure (a folder that
// is missing or takes no file, a full disk, no GPU device, too little device
// memory, a kernel) is reported by one alert box that names the file and the
// cause, and a log line "Lut generator error: %s"; the call returns normally.

#include <ctime>
#include <memory>
#include <string>

#include "vorlance/processor/Film.h"
#include "vorlance/state/State.h"

namespace vorlance::platform {
class User;
}

namespace vorlance::lut_generator {

class PellaraDialogs;

// The GPU settings of the process every LUT is generated with: the lattice
// and every intermediate texture in full float, and every GPU step finished
// before the next.
void use_lut_gpu_settings();

// The film processor of a LUT: no textures yet, the process-wide wait flag,
// no library path.
std::shared_ptr<processor::Film> make_lut_film_processor(const void* command_queue, const State& state);

// The state's tools as a LUT carries them: the export switches set the tool
// flags they stand for, the input is on and the false colours off. A state
// that is not enabled is returned unchanged.
State lut_state(State state);

// The comment block of the file, one "#" line before and after, every line
// ending in a line feed (cut to 1023 bytes).
std::string lut_comment(std::time_t now, const std::string& container_id, const std::string& input_caption,
                        const std::string& film_caption, const std::string& print_caption, const State& state);

// "<input>, <film>: x<N>".
std::string lut_title(const std::string& input_caption, const std::string& film_caption, size_t lut_size);

// Writes `path`; see above. True when the file was written.
bool generate_lut(const std::string& path, State state, const std::string& input_caption,
                  const std::string& film_caption, const std::string& print_caption, platform::User& user,
                  PellaraDialogs& dialogs);

}  // namespace vorlance::lut_generator
