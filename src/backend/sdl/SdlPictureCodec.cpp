#include "backend/sdl/SdlPictureCodec.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>

namespace rt::sdl {

namespace {
class SdlPictureCodec : public PictureCodec {
public:
    explicit SdlPictureCodec(PictureLimits limits) : _limits(limits) {}

    std::optional<Picture> decode(const std::vector<uint8_t>& bytes) override {
        if (bytes.empty() || bytes.size() > size_t(INT32_MAX)) return std::nullopt;
        // Pictures are outside input: the header says how large the picture is, and nothing is
        // decoded (or allocated) past the limits, nor in any format but the three a server sends.
        auto header = readPictureHeader(bytes);
        if (!header || !_limits.allows(header->width, header->height)) return std::nullopt;
        // SDL_image's GIF decoder frees memory it never allocated on crafted image data that no
        // header check can see (found by fuzzing): GIFs are refused until a decoder we trust reads them.
        if (header->format == PictureFormat::Gif) return std::nullopt;
        const char* type = header->format == PictureFormat::Png ? "PNG" : "JPG";
        SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
        if (!rw) return std::nullopt;
        SDL_Surface* s = IMG_LoadTyped_RW(rw, 1, type);
        if (!s) return std::nullopt;
        if (!_limits.allows(s->w, s->h)) {
            SDL_FreeSurface(s);
            return std::nullopt;
        }
        SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ABGR8888, 0);  // bytes R,G,B,A
        SDL_FreeSurface(s);
        if (!rgba) return std::nullopt;
        Picture p;
        p.width = rgba->w, p.height = rgba->h;
        p.rgba.resize(size_t(p.width) * p.height * 4);
        SDL_LockSurface(rgba);
        for (int y = 0; y < p.height; ++y)
            std::memcpy(&p.rgba[size_t(y) * p.width * 4], static_cast<uint8_t*>(rgba->pixels) + size_t(y) * rgba->pitch,
                        size_t(p.width) * 4);
        SDL_UnlockSurface(rgba);
        SDL_FreeSurface(rgba);
        return p;
    }

private:
    PictureLimits _limits;
};
}  // namespace

std::shared_ptr<PictureCodec> makePictureCodec(PictureLimits limits) { return std::make_shared<SdlPictureCodec>(limits); }

}  // namespace rt::sdl
