#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/ClipLibrary.h"
#include "runtime/Log.h"
#include "runtime/TextField.h"
#include "support/SdlTestUtil.h"

using namespace rt;
using sdltest::Frame;
using sdltest::near;
using sdltest::Rgb;

namespace {

std::shared_ptr<Stage> smallStage(double w = 200, double h = 200) {
    auto s = std::make_shared<Stage>();
    s->stageWidth = w, s->stageHeight = h;
    return s;
}

std::shared_ptr<ArtShape> square(double x, double y) {
    auto a = std::make_shared<ArtShape>("red_square", 100, 100);
    a->x = x, a->y = y;
    return a;
}

}  // namespace

// Art, its colour transforms and alpha on the centre pixel; what lies outside stays background.
TEST(StageRenderer, ArtTintAlphaAndTransformsOnPixels) {
    struct Case {
        const char* what;
        std::function<void(Stage&, ArtShape&)> setup;
        Rgb centre;  // pixel (100, 100)
        Rgb outside;  // pixel (20, 20)
    };
    const Rgb red{255, 0, 0}, white{255, 255, 255};
    std::vector<Case> cases = {
        {"plain", [](Stage&, ArtShape&) {}, red, white},
        {"tint", [](Stage&, ArtShape& a) { a.colorTransform.setColor(0x00FF00); }, {0, 255, 0}, white},
        {"half tint",
         [](Stage&, ArtShape& a) {
             a.colorTransform.redMultiplier = 0.5, a.colorTransform.blueOffset = 200;
         },
         {128, 0, 200},
         white},
        {"alpha of the parent",
         [](Stage& s, ArtShape& a) {
             auto p = std::make_shared<Sprite>();
             p->alpha = 0.5;
             s.removeChildren();
             s.addChild(p);
             p->addChild(a.shared_from_this());
         },
         {255, 128, 128},
         white},
        {"tint on the parent",
         [](Stage& s, ArtShape& a) {
             auto p = std::make_shared<Sprite>();
             p->colorTransform.setColor(0x0000FF);
             s.removeChildren();
             s.addChild(p);
             p->addChild(a.shared_from_this());
         },
         {0, 0, 255},
         white},
        {"invisible", [](Stage&, ArtShape& a) { a.visible = false; }, white, white},
        {"alpha zero", [](Stage&, ArtShape& a) { a.alpha = 0; }, white, white},
        {"scaled up from the corner",
         [](Stage&, ArtShape& a) { a.x = 10, a.y = 10, a.scaleX = a.scaleY = 1.8; },
         red,
         red},
        {"rotated about its corner",
         [](Stage&, ArtShape& a) { a.x = 100, a.y = 30, a.rotation = 45; },
         red,
         white},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto stage = smallStage();
        auto a = square(50, 50);
        stage->addChild(a);
        c.setup(*stage, *a);
        Frame f(200, 200);
        f.draw(*stage);
        EXPECT_TRUE(near(f.at(100, 100), c.centre)) << f.at(100, 100);
        EXPECT_TRUE(near(f.at(20, 20), c.outside)) << f.at(20, 20);
    }
}

// The design area is stretched over the whole output without keeping proportions.
TEST(StageRenderer, ExactFitStretchAndArtRasterisedAtItsDrawnSize) {
    auto stage = smallStage(200, 200);
    auto disc = std::make_shared<ArtShape>("blue_disc", 60, 60);
    disc->scaleX = disc->scaleY = 100.0 / 60;
    stage->addChild(disc);
    Frame f(400, 100);
    f.draw(*stage);
    // The disc covers output x 0..200, y 0..50: an ellipse.
    EXPECT_TRUE(near(f.at(100, 25), {0, 0, 255}));
    EXPECT_TRUE(near(f.at(190, 25), {0, 0, 255}));
    EXPECT_TRUE(near(f.at(100, 60), {255, 255, 255}));
    EXPECT_TRUE(near(f.at(210, 25), {255, 255, 255}));
    // Off the disc's round edge, inside its bounding box.
    EXPECT_TRUE(near(f.at(4, 3), {255, 255, 255}));
    // The edge is smooth: a pixel on it is a mix, not a hard step (a stretched small raster would not be).
    Rgb edge{255, 255, 255};
    bool mixed = false;
    for (int x = 0; x < 30 && !mixed; ++x) {
        edge = f.at(x, 25);
        mixed = edge.r > 20 && edge.r < 235;
    }
    EXPECT_TRUE(mixed);
}

TEST(StageRenderer, GlowOuterInnerAndKnockout) {
    struct Case {
        const char* what;
        bool inner, knockout;
        bool blueOutside, redCentre, blueInsideEdge;
    };
    const Case cases[] = {
        {"outer", false, false, true, true, false},
        {"outer knockout", false, true, true, false, false},
        {"inner", true, false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto stage = smallStage();
        auto a = square(50, 50);
        GlowFilter g;
        g.color = 0x0000FF, g.blurX = g.blurY = 16, g.strength = 3, g.inner = c.inner, g.knockout = c.knockout;
        a->filters.push_back(g);
        stage->addChild(a);
        Frame f(200, 200);
        f.draw(*stage);
        Rgb out = f.at(46, 100), centre = f.at(100, 100), inEdge = f.at(51, 100);
        EXPECT_EQ(c.blueOutside, out.b > 200 && out.r < 200) << out;
        EXPECT_EQ(c.redCentre, near(centre, {255, 0, 0})) << centre;
        if (c.knockout) {
            EXPECT_TRUE(near(centre, {255, 255, 255})) << centre;
        }
        EXPECT_EQ(c.blueInsideEdge, inEdge.b > 80 && inEdge.r < 200) << inEdge;
        EXPECT_TRUE(near(f.at(5, 5), {255, 255, 255}));
        // Drawn again unchanged, the cached glow gives the same frame.
        Rgb before = f.at(46, 100);
        f.draw(*stage);
        EXPECT_TRUE(near(f.at(46, 100), before, 0));
    }
}

TEST(StageRenderer, GraphicsBitmapsAndTextOnPixels) {
    TextEngine::setCurrent(sdl::makeTextEngine(sdltest::fontDir()));
    auto stage = smallStage();
    auto shape = std::make_shared<Shape>();
    shape->graphics.beginFill(0x00FF00);
    shape->graphics.drawEllipse(0, 0, 80, 40);
    shape->graphics.lineStyle(6, 0x000000);
    shape->graphics.drawRect(100, 0, 60, 40);
    shape->rotation = 0;
    stage->addChild(shape);

    auto data = std::make_shared<BitmapData>(4, 4, 0xFF0000FF);
    auto bmp = std::make_shared<Bitmap>(data);
    bmp->x = 0, bmp->y = 60, bmp->scaleX = bmp->scaleY = 10;
    stage->addChild(bmp);

    auto text = std::make_shared<TextField>();
    text->defaultTextFormat = TextFormat("_sans", 24, 0x000000);
    text->setText("Hello");
    text->x = 60, text->y = 120;
    text->setBoxSize(120, 40);
    stage->addChild(text);

    Frame f(200, 200);
    f.draw(*stage);
    EXPECT_TRUE(near(f.at(40, 20), {0, 255, 0}));       // ellipse centre
    EXPECT_TRUE(near(f.at(2, 2), {255, 255, 255}));     // its bounding box corner stays clear
    EXPECT_TRUE(near(f.at(130, 20), {0, 255, 0}));      // rect fill
    EXPECT_TRUE(near(f.at(100, 20), {0, 0, 0}));        // 6-unit outline on its left edge
    EXPECT_TRUE(near(f.at(20, 80), {0, 0, 255}));       // bitmap, 40 x 40 from 4 x 4
    EXPECT_TRUE(near(f.at(45, 80), {255, 255, 255}));

    int darkInside = 0, darkOutside = 0;
    for (int y = 100; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            Rgb p = f.at(x, y);
            bool dark = p.r < 100 && p.g < 100 && p.b < 100;
            bool inBox = x >= 60 && x < 180 && y >= 120 && y < 160;
            (inBox ? darkInside : darkOutside) += dark;
        }
    EXPECT_GT(darkInside, 40);
    EXPECT_EQ(darkOutside, 0);

    // Changed pixels and a tint reach the frame.
    data->setPixel32(0, 0, 0xFFFF0000);
    text->setTextColor(0xFF0000);
    f.draw(*stage);
    EXPECT_TRUE(near(f.at(2, 62), {255, 0, 0})) << f.at(2, 62);
    int redText = 0;
    for (int y = 120; y < 160; ++y)
        for (int x = 60; x < 180; ++x) redText += f.at(x, y).r > 200 && f.at(x, y).g < 60;
    EXPECT_GT(redText, 40);
    TextEngine::setCurrent(nullptr);
}

// A page of two thousand lines keeps textures for what is near the frame only, wherever it is scrolled.
TEST(StageRenderer, ALongTextHoldsTexturesForTheLinesOnScreenOnly) {
    TextEngine::setCurrent(sdl::makeTextEngine(sdltest::fontDir()));
    auto stage = smallStage();
    auto text = std::make_shared<TextField>();
    text->defaultTextFormat = TextFormat("_sans", 20, 0x000000);
    text->multiline = text->wordWrap = true;
    std::string page;
    for (int i = 0; i < 2000; ++i) page += "Line " + std::to_string(i) + "\n";
    text->setText(page);
    text->setBoxSize(200, text->textHeight() + 10);
    stage->addChild(text);
    auto darkPixels = [](const Frame& f) {
        int n = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x) n += f.at(x, y).r < 100;
        return n;
    };
    Frame f(200, 200);
    for (double y : {0.0, -20000.0, -text->textHeight() + 150}) {
        text->y = y;
        f.draw(*stage);
        EXPECT_GT(darkPixels(f), 100) << y;
        EXPECT_GT(f.renderer().textTextures(), 5u) << y;
        EXPECT_LT(f.renderer().textTextures(), 60u) << y;
    }
    // One paragraph longer than the length laid out by paragraph is drawn all the same.
    std::string words;
    while (words.size() < 3 * BOXED_TEXT_CHARS) words += "sprinkles ";
    text->setText(words);
    text->setBoxSize(200, text->textHeight() + 10);
    text->y = -text->textHeight() / 2;
    f.draw(*stage);
    EXPECT_GT(darkPixels(f), 100);
    EXPECT_LT(f.renderer().textTextures(), 60u);
    TextEngine::setCurrent(nullptr);
}

// What is drawn larger than the target never takes more than the target's worth of pixels: a line of
// 5,000 "W" at size 256 is drawn in tiles near the target, art inside nested scales is rasterised
// at most at the target's size, and a huge copy is cut to the target before SDL stretches it.
TEST(StageRenderer, TextAndArtFarLargerThanTheTargetStayWithinItsPixels) {
    TextEngine::setCurrent(sdl::makeTextEngine(sdltest::fontDir()));
    auto stage = smallStage();
    auto text = std::make_shared<TextField>();
    text->defaultTextFormat = TextFormat("_sans", 256, 0x000000);
    text->setText(std::string(5000, 'W'));
    text->setBoxSize(text->textWidth() + 10, text->textHeight() + 10);
    stage->addChild(text);
    Frame f(200, 200);
    auto dark = [&] {
        int n = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x) n += f.at(x, y).r < 100;
        return n;
    };
    for (double x : {0.0, -0.5 * text->textWidth(), -text->textWidth() + 150}) {
        text->x = x, text->y = -60;
        f.draw(*stage);
        EXPECT_GT(dark(), 2000) << x;
        EXPECT_LT(f.renderer().textPixels(), size_t(8) << 20) << x;
    }
    // The same line inside a panel at 16.
    auto panel = std::make_shared<Sprite>();
    panel->scaleX = panel->scaleY = 16;
    stage->removeChild(text);
    panel->addChild(text);
    stage->addChild(panel);
    int inked = 0;
    for (double x : {-1000.0, -1040.0, -1080.0, -1120.0}) {
        text->x = x, text->y = -180;
        f.draw(*stage);
        inked += dark();
        EXPECT_LT(f.renderer().textPixels(), size_t(8) << 20);
    }
    EXPECT_GT(inked, 20000);
    stage->removeChild(panel);

    // Art at 2 in a panel at 16 (3200 x 3200 pixels), and art that declares a huge size.
    auto artPanel = std::make_shared<Sprite>();
    artPanel->scaleX = artPanel->scaleY = 16;
    auto sq = square(-2, -2);
    sq->scaleX = sq->scaleY = 2;
    artPanel->addChild(sq);
    stage->addChild(artPanel);
    f.draw(*stage);
    EXPECT_TRUE(near(f.at(100, 100), Rgb{255, 0, 0})) << f.at(100, 100);
    EXPECT_LT(f.renderer().artBytes(), size_t(2) << 20);
    stage->removeChild(artPanel);
    auto huge = std::make_shared<ArtShape>("huge_square", 100000, 100000);
    huge->x = -50000, huge->y = -50000;
    stage->addChild(huge);
    f.draw(*stage);
    EXPECT_TRUE(near(f.at(100, 100), Rgb{255, 0, 0})) << f.at(100, 100);
    EXPECT_LT(f.renderer().artBytes(), size_t(4) << 20);
    TextEngine::setCurrent(nullptr);
}

// No window and no video subsystem: the PNG comes from a software renderer on a surface.
TEST(StageRenderer, RenderStageToPngWithoutADisplay) {
    auto stage = std::make_shared<Stage>();
    auto a = square(0, 0);
    a->scaleX = 12.8, a->scaleY = 7.68;  // the whole design area
    stage->addChild(a);
    auto dir = std::filesystem::temp_directory_path() / ("sdl_png_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "shot.png").string();
    ASSERT_TRUE(sdl::renderStageToPng(*stage, sdltest::fixtures(), file, 64, 32));
    SDL_Surface* s = IMG_Load(file.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, 64);
    EXPECT_EQ(s->h, 32);
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    uint32_t p = static_cast<uint32_t*>(c->pixels)[16 * (c->pitch / 4) + 32];
    EXPECT_EQ(p & 0xFFFFFF, 0xFF0000u);
    SDL_FreeSurface(c);
    SDL_FreeSurface(s);

    LogCapture logs;
    EXPECT_FALSE(sdl::renderStageToPng(*stage, sdltest::fixtures(), (dir / "no/such/dir/x.png").string(), 8, 8));
    EXPECT_TRUE(logs.contains("[sdl] screenshot: cannot write"));
    auto missing = std::make_shared<ArtShape>("no_such_art", 10, 10);
    stage->addChild(missing);
    EXPECT_TRUE(sdl::renderStageToPng(*stage, sdltest::fixtures(), file, 8, 8));
    EXPECT_EQ(logs.count("[sdl] art missing: "), 1u);
    std::filesystem::remove_all(dir);
}

// A hit-only press area takes the pointer but is never drawn; the library marks them so.
TEST(StageRenderer, HitOnlyAreasTakeThePointerAndAreNotDrawn) {
    ClipLibrary::instance().reset();
    ClipLibrary::instance().loadText(R"({"symbols": {"Button": {"children": [
        {"name": "hit", "shape": "rect", "w": 100, "h": 100, "fill": "#0000FF", "hitOnly": true}]}}})");
    auto stage = smallStage();
    auto button = ClipLibrary::instance().create("Button");
    button->x = 50, button->y = 50;
    stage->addChild(button);
    EXPECT_TRUE(button->getChildByName("hit")->hitOnly);
    Frame f(200, 200);
    f.draw(*stage);
    EXPECT_TRUE(near(f.at(100, 100), {255, 255, 255}, 0));
    EXPECT_EQ(stage->hitTarget(100, 100), button);
    EXPECT_NE(stage->hitTarget(20, 20), button);
    ClipLibrary::instance().reset();
}

// Upright art is copied at whole pixels while it keeps its size, and stays whole while it zooms.
TEST(StageRenderer, StillArtOnWholePixelsAndZoomingArtDrawnThroughout) {
    auto stage = smallStage();
    auto a = square(10.4, 20.6);
    a->scaleX = a->scaleY = 0.5;
    stage->addChild(a);
    Frame f(200, 200);
    for (int i = 0; i < 3; ++i) {
        f.draw(*stage);
        // Edges rounded to the nearest pixel: x 10..59, y 21..70, fully inside or fully outside.
        EXPECT_TRUE(near(f.at(10, 40), {255, 0, 0}, 0)) << f.at(10, 40);
        EXPECT_TRUE(near(f.at(59, 40), {255, 0, 0}, 0)) << f.at(59, 40);
        EXPECT_TRUE(near(f.at(9, 40), {255, 255, 255}, 0)) << f.at(9, 40);
        EXPECT_TRUE(near(f.at(60, 40), {255, 255, 255}, 0)) << f.at(60, 40);
        EXPECT_TRUE(near(f.at(30, 21), {255, 0, 0}, 0)) << f.at(30, 21);
        EXPECT_TRUE(near(f.at(30, 71), {255, 255, 255}, 0)) << f.at(30, 71);
    }
    for (int i = 0; i < 40; ++i) {
        a->scaleX = a->scaleY = 0.5 + (i < 20 ? i : 19) * 0.05;
        f.draw(*stage);
        const int right = int(10.4 + 100 * a->scaleX) - 2;
        EXPECT_TRUE(near(f.at(12, 40), {255, 0, 0})) << i;
        EXPECT_TRUE(near(f.at(right, 40), {255, 0, 0})) << i;
        EXPECT_TRUE(near(f.at(right + 4, 40), {255, 255, 255})) << i;
    }
}
