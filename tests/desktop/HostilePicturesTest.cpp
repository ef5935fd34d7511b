// Pictures a hostile server may send, each with what becomes of it.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <zlib.h>

#include <string>

#include "backend/sdl/SdlPictureCodec.h"

using namespace rt;

namespace {

using Bytes = std::vector<uint8_t>;

// Highest byte first, as PNG stores its numbers: 16 becomes 00 00 00 10.
void put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

void chunk(Bytes& out, const char* type, const Bytes& data) {
    put32(out, uint32_t(data.size()));
    // Marks where the type begins. The checksum covers type and data but not the length written
    // before them; a wrong one would get the chunk turned down for that instead of for what the
    // test is about.
    size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, uint32_t(crc32(0, out.data() + at, uInt(out.size() - at))));
}

Bytes deflated(size_t zeros) {
    Bytes raw(zeros, 0);
    // The bound is the most the result can take; compress2 then sets n to the real size and the
    // buffer is cut to it. Zeros shrink to about a thousandth, so megabytes fit in a small
    // picture.
    uLongf n = compressBound(uLong(raw.size()));
    Bytes out(n);
    compress2(out.data(), &n, raw.data(), uLong(raw.size()), 9);
    out.resize(n);
    return out;
}

// An RGBA PNG whose image data inflates to `inflated` bytes, with an optional extra chunk.
Bytes png(uint32_t w, uint32_t h, size_t inflated, const char* extraType = nullptr, const Bytes& extra = {}) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put32(ihdr, w);
    put32(ihdr, h);
    // 8 bits a channel, colour type 6 (RGBA), then the standard compression and filter methods and
    // no interlacing.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk(out, "IHDR", ihdr);
    if (extraType) chunk(out, extraType, extra);
    chunk(out, "IDAT", deflated(inflated));
    chunk(out, "IEND", {});
    return out;
}

Bytes realJpeg(int w, int h) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 200, 80, 40, 255));
    Bytes out(1 << 20);
    SDL_RWops* rw = SDL_RWFromMem(out.data(), int(out.size()));
    // The 0 keeps the stream open, because the position read next is the length of the JPEG.
    IMG_SaveJPG_RW(s, rw, 0, 90);
    out.resize(size_t(SDL_RWtell(rw)));
    SDL_RWclose(rw);
    SDL_FreeSurface(s);
    return out;
}

// A JPEG that carries an SVG document in an APP1 segment right after its start.
Bytes svgPolyglot() {
    Bytes j = realJpeg(16, 16);
    std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='20000' height='20000'><rect width='20000' "
                      "height='20000'/></svg>";
    // A segment's length counts its own two bytes, hence the + 2, high byte first.
    Bytes seg = {0xFF, 0xE1, uint8_t((svg.size() + 2) >> 8), uint8_t(svg.size() + 2)};
    seg.insert(seg.end(), svg.begin(), svg.end());
    // Goes in after the two-byte start marker, which has to stay first for the bytes to be a JPEG.
    j.insert(j.begin() + 2, seg.begin(), seg.end());
    return j;
}

// A progressive JPEG frame header followed by `scans` tiny scans.
Bytes progressive(int scans) {
    // The frame is 8 rows by 16 columns with one component, the same 16 x 8 that the last check of
    // the table test passes in.
    Bytes j = {0xFF, 0xD8, 0xFF, 0xC2, 0x00, 0x0B, 0x08, 0x08, 0x00, 0x10, 0x00, 0x01, 0x01, 0x11, 0x00};
    // A scan takes 11 bytes, so 257 of them make a file of just 2844: the work grows far faster
    // than the size.
    for (int i = 0; i < scans; ++i) j.insert(j.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x55});
    j.insert(j.end(), {0xFF, 0xD9});
    return j;
}

Bytes zText(size_t zeros) {
    // Keyword, its closing NUL and compression method 0, as a zTXt chunk begins; the deflated text
    // follows.
    Bytes t = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    Bytes z = deflated(zeros);
    t.insert(t.end(), z.begin(), z.end());
    return t;
}

}  // namespace

TEST(HostilePictures, EachIsDecodedByItsOwnFormatOrRefusedWithAReason) {
    // A 16 x 16 RGBA picture needs 16 rows of one filter byte and 64 pixel bytes, so 16 * 65 is
    // exactly enough data, and the PNG rows with that amount differ only in the extra chunk.
    struct Case {
        const char* what;
        Bytes bytes;
        int width;           // 0: refused
        const char* reason;  // in the refusal, or null for a picture that is just not one
    } cases[] = {
        {"an SVG in a JPEG's APP1 segment decodes as the 16 x 16 JPEG", svgPolyglot(), 16, nullptr},
        {"an SVG alone is no picture", Bytes{'<', 's', 'v', 'g', ' ', '/', '>'}, 0, nullptr},
        {"a progressive JPEG of 257 scans", progressive(257), 0, "scans"},
        {"a PNG whose data inflates to 16 MB for 16 x 16", png(16, 16, 16u << 20), 0, "inflates past"},
        {"a PNG with a 4 MB compressed comment", png(16, 16, 16 * 65, "zTXt", zText(4u << 20)), 0, "zTXt"},
        {"a PNG of 100000 x 100000", png(100000, 100000, 100), 0, "100000 x 100000"},
        {"a PNG of 4096 x 4096 (past 8 Mpixels)", png(4096, 4096, 100), 0, "4096 x 4096"},
        {"a GIF", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'}, 0, "GIF"},
        {"a PNG of 16 x 16 whose data is all there", png(16, 16, 16 * 65), 16, nullptr},
    };
    auto codec = sdl::makePictureCodec();
    for (auto& c : cases) {
        std::string why;
        // The empty target asks for no shrinking, so the width found is the picture's own.
        auto p = codec->decodeFitted(c.bytes, {}, &why);
        if (c.width) {
            ASSERT_TRUE(p) << c.what << ": " << why;
            EXPECT_EQ(p->width, c.width) << c.what;
        } else {
            EXPECT_FALSE(p) << c.what;
            if (c.reason) {
                EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
                // A reason has to start with this prefix, which sets a refusal apart from bytes
                // that are just no picture.
                EXPECT_EQ(why.rfind("refused: ", 0), 0u) << c.what;
            }
        }
    }
    // a progressive JPEG within the bound is left to the decoder
    EXPECT_EQ(pictureWorkRefusal(progressive(256).data(), progressive(256).size(), {PictureFormat::Jpeg, 16, 8}), "");
}

TEST(HostilePictures, APictureIsKeptAtTheSizeItIsDrawnAt) {
    auto codec = sdl::makePictureCodec();
    Picture big;
    big.width = 400, big.height = 100;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 400; ++x) big.rgba.insert(big.rgba.end(), {uint8_t(x < 200 ? 255 : 0), 0, 0, 255});
    auto bytes = codec->encodePng(big);
    ASSERT_TRUE(bytes);
    std::string why;
    // Each side shrinks by itself: 400 goes to 40 and 100 to 40, so the proportions are not kept.
    auto p = codec->decodeFitted(*bytes, {40, 40}, &why);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 40);
    EXPECT_EQ(p->height, 40);
    EXPECT_EQ(p->rgba.size(), 40u * 40 * 4);
    EXPECT_EQ(p->rgba[0], 255);                     // left half red
    // Row 20, column 39, four bytes a pixel: the red byte of the last pixel in that row.
    EXPECT_EQ(p->rgba[(20 * 40 + 39) * 4], 0);      // right half black
    // A target of 0 leaves that side alone: the width goes from 64 to 16 and the height stays 32.
    auto jpeg = codec->decodeFitted(realJpeg(64, 32), {16, 0}, &why);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->width, 16);
    EXPECT_EQ(jpeg->height, 32);
    // JPEG loses a little, so the red of 200 is matched only within 6.
    EXPECT_NEAR(jpeg->rgba[0], 200, 6);
    // never grown
    auto small = codec->decodeFitted(*bytes, {1000, 1000}, &why);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, 400);
}
