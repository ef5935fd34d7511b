/*
 * Decodes picture bytes held in memory to straight RGBA through SDL_image. The bytes pass through
 * a read stream, a surface in the file's own format and a converted surface, whose rows are then
 * copied into the Picture.
 */
#include "platform/desktop/SdlPictureCodec.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>

namespace rt::sdl {

namespace {
class SdlPictureCodec : public PictureCodec {
public:
    std::optional<Picture> decode(const std::vector<uint8_t>& bytes) override {
        // SDL takes the length as an int, so a larger size would not survive the cast.
        if (bytes.empty() || bytes.size() > size_t(INT32_MAX)) return std::nullopt;
        SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
        if (!rw) return std::nullopt;
        // The 1 makes SDL_image close the stream, on failure too.
        SDL_Surface* s = IMG_Load_RW(rw, 1);
        if (!s) return std::nullopt;
        SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ABGR8888, 0);  // bytes R,G,B,A
        // Freed before the null check, so a failed conversion does not leak it.
        SDL_FreeSurface(s);
        if (!rgba) return std::nullopt;
        Picture p;
        p.width = rgba->w, p.height = rgba->h;
        // Downloaded pictures are outside input: refuse absurd sizes instead of allocating them.
        if (p.width <= 0 || p.height <= 0 || p.width > 8192 || p.height > 8192) {
            SDL_FreeSurface(rgba);
            return std::nullopt;
        }
        p.rgba.resize(size_t(p.width) * p.height * 4);
        SDL_LockSurface(rgba);
        // Copied row by row because a surface's pitch may exceed width * 4.
        for (int y = 0; y < p.height; ++y)
            std::memcpy(&p.rgba[size_t(y) * p.width * 4], static_cast<uint8_t*>(rgba->pixels) + size_t(y) * rgba->pitch,
                        size_t(p.width) * 4);
        SDL_UnlockSurface(rgba);
        SDL_FreeSurface(rgba);
        return p;
    }
};
}  // namespace

std::shared_ptr<PictureCodec> makePictureCodec() { return std::make_shared<SdlPictureCodec>(); }

}  // namespace rt::sdl
