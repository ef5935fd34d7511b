// Crafted pictures of a few dozen bytes once asked the decoder for gigabytes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "backend/sdl/SdlPictureCodec.h"

using namespace rt;

namespace {
std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
// A literal with its NULs, without the terminating one.
template <size_t N>
std::string lit(const char (&s)[N]) {
    return std::string(s, N - 1);
}

std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string pngHeader(uint32_t w, uint32_t h) {
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(w) + be32(h) + std::string("\x08\x06\0\0\0", 5) +
           be32(0);
}

// A real 1 x 1 GIF with one transparent pixel.
const std::string GIF_1X1 = lit("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00"
                                ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02" "D\x01\x00;");
// a 1 x 1 screen whose one frame is 65535 x 65535
const std::string HUGE_GIF = lit("GIF89a\x01\x00\x01\x00\x00\x00\x00,\x00\x00\x00\x00\xff\xff\xff\xff\x00\x02\x02" "D\x01\x00;");
}  // namespace

TEST(PictureLimits, TheHeaderGivesTheSizeBeforeAnythingIsDecoded) {
    auto png = readPictureHeader(bytes(pngHeader(100000, 70000)));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->format, PictureFormat::Png);
    EXPECT_EQ(png->width, 100000);
    EXPECT_EQ(png->height, 70000);

    auto g = readPictureHeader(bytes(HUGE_GIF));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->format, PictureFormat::Gif);
    EXPECT_EQ(g->width, 65535);
    EXPECT_EQ(g->height, 65535);
    auto small = readPictureHeader(bytes(GIF_1X1));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, 1);

    // an APP0 segment first, then the frame header: 0xFFFF x 0xFFFF
    std::string jpeg = lit("\xff\xd8\xff\xe0\x00\x04JF\xff\xc0\x00\x11\x08\xff\xff\xff\xff\x03"
                           "\x01\x22\x00\x02\x11\x01\x03\x11\x01");
    auto j = readPictureHeader(bytes(jpeg));
    ASSERT_TRUE(j);
    EXPECT_EQ(j->format, PictureFormat::Jpeg);
    EXPECT_EQ(j->width, 65535);

    for (const std::string& other : {lit("BM\x36\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00"),
                                     std::string("/* XPM */\nstatic char *x[] = {\"90000 90000 1 1\"};"),
                                     std::string("<svg xmlns='http://www.w3.org/2000/svg' width='90000' height='90000'/>"),
                                     lit("\xff\xd8\xff\xda"), pngHeader(0, 5), lit("GIF89a")})
        EXPECT_FALSE(readPictureHeader(bytes(other))) << other;
}

TEST(PictureLimits, TheCodecRefusesPastTheLimitsAndOtherFormats) {
    auto codec = sdl::makePictureCodec();
    EXPECT_FALSE(codec->decode(bytes(HUGE_GIF)));
    EXPECT_FALSE(codec->decode(bytes(pngHeader(100000, 100000))));
    EXPECT_FALSE(codec->decode(bytes(lit("\xff\xd8\xff\xc0\x00\x11\x08\xff\xff\xff\xff\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01"))));
    EXPECT_FALSE(codec->decode(bytes("<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>")));
    // Found by the fuzzer: a broken extension hid a 65535 x 32767 frame that the decoder reads on
    // to; blocks that do not parse now refuse the picture.
    // Also found by it: a GIF frame with an LZW code size of 0 made the decoder free what it never
    // allocated, and a JPEG frame header of nonsense leaked; neither reaches the decoder now.
    for (const char* name : {"bad_extension_huge_frame.gif", "lzw_code_size_0.gif", "bad_frame_header.jpg", "lzw_data_bad_free.gif"}) {
        std::ifstream in(std::string(CUPCAKE_SOURCE_DIR) + "/fuzz/corpus/pictures/" + name, std::ios::binary);
        std::vector<uint8_t> hidden((std::istreambuf_iterator<char>(in)), {});
        ASSERT_FALSE(hidden.empty()) << name;
        if (std::string(name) != "lzw_data_bad_free.gif") {
            EXPECT_FALSE(readPictureHeader(hidden)) << name;
        }
        EXPECT_FALSE(codec->decode(hidden)) << name;
    }
    std::ifstream jpg(std::string(CUPCAKE_SOURCE_DIR) + "/fuzz/corpus/pictures/small.jpg", std::ios::binary);
    auto real = codec->decode(std::vector<uint8_t>((std::istreambuf_iterator<char>(jpg)), {}));
    ASSERT_TRUE(real);
    EXPECT_EQ(real->width, 8);
    EXPECT_EQ(real->height, 6);
    // and a GIF whose blocks all parse still made the library's decoder free what it never
    // allocated: no GIF reaches it, however small
    EXPECT_FALSE(codec->decode(bytes(GIF_1X1)));

    // the limits are the codec's: a picture just past them is refused, one within decodes
    Picture p;
    p.width = 9, p.height = 2;
    p.rgba.assign(size_t(9 * 2 * 4), 200);
    auto png = encodePng(p);
    ASSERT_TRUE(png);
    EXPECT_FALSE(sdl::makePictureCodec(PictureLimits{8, 64})->decode(*png));
    EXPECT_FALSE(sdl::makePictureCodec(PictureLimits{16, 17})->decode(*png));
    EXPECT_TRUE(sdl::makePictureCodec(PictureLimits{9, 18})->decode(*png));
}
