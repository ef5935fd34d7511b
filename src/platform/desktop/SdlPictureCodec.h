#pragma once
#include <memory>

#include "platform/Picture.h"

namespace rt::sdl {

// Decodes PNG, JPEG and the other formats SDL2_image reads; encodes PNG with our own writer.
std::shared_ptr<PictureCodec> makePictureCodec();

}  // namespace rt::sdl
