#pragma once
#include <memory>

#include "platform/Picture.h"

namespace rt::sdl {

// Decodes PNG and JPEG within the limits, checked on the header first (GIFs are read for their
// size only and refused: the library's GIF decoder is not safe on crafted data), each with the
// decoder of the format its header names and within the work bounds; encodes PNG with our own writer.
std::shared_ptr<PictureCodec> makePictureCodec(PictureLimits limits = {}, PictureWork work = {});

}  // namespace rt::sdl
