// Any bytes as a downloaded picture: the header check, the work bounds, the decoder that the
// header names (never a sniffing one) within small limits, and the shrink to a drawn size.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_image.h>

#include "backend/sdl/SdlPictureCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto codec = [] {
        // the decoders' libraries and SDL's error buffer are made once, not by an input
        IMG_Init(IMG_INIT_JPG | IMG_INIT_PNG);
        SDL_SetError("%s", "ready");
        return rt::sdl::makePictureCodec(rt::PictureLimits{512, 512 * 256});
    }();
    auto header = rt::readPictureHeader(data, size);
    std::vector<uint8_t> bytes(data, data + size);
    auto pic = codec->decode(bytes);
    if (pic) {
        // what decodes had a header within the limits, and is the size it declared
        if (!header || !pic->valid() || pic->width > 512 || pic->height > 512) std::abort();
        if (header->format == rt::PictureFormat::Gif || pic->width != header->width || pic->height != header->height)
            std::abort();
        // the same bytes kept at a drawn size: never larger than the box, nor than the picture
        std::string why;
        auto fitted = codec->decodeFitted(bytes, rt::PictureFit{int(size % 37) + 1, int(size % 23) + 1}, &why);
        if (!fitted || !fitted->valid() || fitted->width > std::min(pic->width, int(size % 37) + 1) ||
            fitted->height > std::min(pic->height, int(size % 23) + 1))
            std::abort();
    } else if (header && header->format != rt::PictureFormat::Gif) {
        (void)rt::pictureWorkRefusal(data, size, *header);
    }
    return 0;
}
