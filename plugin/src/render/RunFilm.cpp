// The film processor as every render runs it.

#include "vorlance/plugin/Render.h"
#include "vorlance/processor/Film.h"

namespace vorlance::plugin {

void run_film(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
              const std::shared_ptr<TextureHolder>& destination) {
    processor::Film film(command_queue, state, nullptr, nullptr, nullptr, false, std::string());
    film.set_source(source);
    film.set_destination(destination);
    film.update(state);
    film.process(false);
}

}  // namespace vorlance::plugin
