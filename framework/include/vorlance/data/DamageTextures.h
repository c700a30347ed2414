#pragma once
// The compiled-in dust, hair and scratch pictures that the film damage pass
// stamps onto frames: grey-level shapes on black, 8-bit RGB PNG files with the
// image data in a single IDAT chunk.
//
// Each accessor builds its table from the constant data the first time it is
// called (a function-local static, so a reader that runs during another file's
// static initialisation still finds a complete table) and returns the same
// table on every later call. The tables are never modified afterwards.
//
//   table            entries  index range  size (width x height)
//   dust_images()      800      0-199      128 x 128
//                               200-399     16 x 16
//                               400-599     32 x 32
//                               600-799     64 x 64
//   hair_images()      600      0-199      128 x 128
//                               200-399    256 x 256
//                               400-599     64 x 64
//   scratch_images()   200      0-49       256 x 1024
//                                50-99      64 x 128
//                               100-149    128 x 256
//                               150-199    128 x 512

#include "vorlance/data/ImageTable.h"

namespace vorlance::data {

const ImageTable& dust_images();
const ImageTable& hair_images();
const ImageTable& scratch_images();

}  // namespace vorlance::data
