#include "backend/sdl/SdlPictureCodec.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>

namespace rt::sdl {

namespace {

void say(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

class SdlPictureCodec : public PictureCodec {
public:
    SdlPictureCodec(PictureLimits limits, PictureWork work) : _limits(limits), _work(work) {
        // the decoders' libraries are set up here, on the loop, never by a decode on the worker
        IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
    }

    std::optional<Picture> decode(const std::vector<uint8_t>& bytes) override { return decodeFitted(bytes, {}, nullptr); }

    std::optional<Picture> decodeFitted(const std::vector<uint8_t>& bytes, PictureFit fit, std::string* why) override {
        if (bytes.empty() || bytes.size() > size_t(INT32_MAX)) return std::nullopt;
        // Pictures are outside input: the header says how large the picture is, and nothing is
        // decoded (or allocated) past the limits, nor in any format but the three a server sends.
        auto header = readPictureHeader(bytes);
        if (!header) return std::nullopt;
        if (!_limits.allows(header->width, header->height)) {
            say(why, "refused: a picture of " + std::to_string(header->width) + " x " + std::to_string(header->height));
            return std::nullopt;
        }
        // SDL_image's GIF decoder frees memory it never allocated on crafted image data that no
        // header check can see (found by fuzzing): GIFs are refused until a decoder we trust reads them.
        if (header->format == PictureFormat::Gif) {
            say(why, "refused: a GIF");
            return std::nullopt;
        }
        if (std::string w = pictureWorkRefusal(bytes.data(), bytes.size(), *header, _work); !w.empty()) {
            say(why, "refused: " + w);
            return std::nullopt;
        }
        SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
        if (!rw) return std::nullopt;
        // The decoder of the format the header names, never one that sniffs the data: a JPEG that
        // carries an SVG in a segment stays a JPEG.
        SDL_Surface* s = header->format == PictureFormat::Png ? IMG_LoadPNG_RW(rw) : IMG_LoadJPG_RW(rw);
        SDL_RWclose(rw);
        if (!s) return std::nullopt;
        std::optional<Picture> p;
        if (s->w == header->width && s->h == header->height) p = shrink(s, fit);
        SDL_FreeSurface(s);
        return p;
    }

private:
    // Straight RGBA at the fitted size, one source row at a time: no full-size copy besides the
    // decoder's own surface.
    static std::optional<Picture> shrink(SDL_Surface* s, PictureFit fit) {
        SDL_Surface* src = s;
        SDL_Surface* owned = nullptr;
        if (SDL_ISPIXELFORMAT_INDEXED(s->format->format)) {
            owned = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ABGR8888, 0);
            if (!owned) return std::nullopt;
            src = owned;
        }
        PictureShrinker shrinker(src->w, src->h, fit);
        std::vector<uint8_t> row(size_t(src->w) * 4);
        const bool locked = SDL_LockSurface(src) == 0;
        bool ok = locked;
        for (int y = 0; ok && y < src->h; ++y) {
            const uint8_t* line = static_cast<const uint8_t*>(src->pixels) + size_t(y) * size_t(src->pitch);
            ok = SDL_ConvertPixels(src->w, 1, src->format->format, line, src->pitch, SDL_PIXELFORMAT_ABGR8888,
                                   row.data(), int(row.size())) == 0;  // bytes R, G, B, A
            if (ok) shrinker.addRow(row.data());
        }
        if (locked) SDL_UnlockSurface(src);
        if (owned) SDL_FreeSurface(owned);
        if (!ok) return std::nullopt;
        return shrinker.finish();
    }

    PictureLimits _limits;
    PictureWork _work;
};
}  // namespace

std::shared_ptr<PictureCodec> makePictureCodec(PictureLimits limits, PictureWork work) {
    return std::make_shared<SdlPictureCodec>(limits, work);
}

}  // namespace rt::sdl
