/*
 * Sends a 3 x 2 picture, its pixels differing in red and alpha, through the PNG encoder and back,
 * expecting identical bytes, and expects no picture from plain text or empty input.
 */
#include <gtest/gtest.h>

#include "backend/sdl/SdlPictureCodec.h"

TEST(SdlPictureCodec, DecodesWhatOurEncoderWritesAndRefusesGarbage) {
    auto codec = rt::sdl::makePictureCodec();
    rt::Picture p;
    p.width = 3, p.height = 2;
    for (int i = 0; i < 6; ++i) p.rgba.insert(p.rgba.end(), {uint8_t(40 * i), 200, 10, uint8_t(255 - i)});
    auto png = codec->encodePng(p);
    ASSERT_TRUE(png);
    auto back = codec->decode(*png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 3);
    EXPECT_EQ(back->height, 2);
    EXPECT_EQ(back->rgba, p.rgba);
    EXPECT_FALSE(codec->decode({'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'}));
    EXPECT_FALSE(codec->decode({}));
}
