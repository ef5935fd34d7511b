#pragma once
#include <memory>

#include "platform/Picture.h"

namespace rt::sdl {

// Decodes PNG, JPEG and GIF (the formats a server sends) within the limits, checked on the
// header first; encodes PNG with our own writer.
std::shared_ptr<PictureCodec> makePictureCodec(PictureLimits limits = {});

}  // namespace rt::sdl
