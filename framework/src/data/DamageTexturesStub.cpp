// Placeholder until the generated pictures are embedded: empty tables.
#include "vorlance/data/DamageTextures.h"

namespace vorlance::data {

const ImageTable& dust_images() { static const ImageTable t; return t; }
const ImageTable& hair_images() { static const ImageTable t; return t; }
const ImageTable& scratch_images() { static const ImageTable t; return t; }

}  // namespace vorlance::data
