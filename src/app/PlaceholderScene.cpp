/*
 * Builds a small scene from a background, a title and a ball, and animates the ball from its own
 * ENTER_FRAME listener, with sizes taken from the width and height passed in.
 */
#include "app/PlaceholderScene.h"

#include <algorithm>

#include "runtime/TextField.h"

namespace app {

rt::DisplayPtr makePlaceholderScene(double width, double height) {
    auto scene = std::make_shared<rt::Sprite>();
    scene->name = "placeholder";
    scene->mouseChildren = false;

    auto bg = std::make_shared<rt::Shape>();
    bg->name = "background";
    bg->graphics.beginFill(0xFFF3E6);
    bg->graphics.drawRect(0, 0, width, height);
    // The ground covers the bottom fifth; the ball's floor below uses the same 0.8, so the two
    // must change together.
    bg->graphics.beginFill(0xC98B5A);
    bg->graphics.drawRect(0, height * 0.8, width, height * 0.2);
    scene->addChild(bg);

    auto title = std::make_shared<rt::TextField>();
    title->name = "title";
    title->selectable = false;
    title->mouseEnabled = false;
    rt::TextFormat f("_sans", 72, 0x5B3A29, true);
    f.align = "center";
    title->setDefaultTextFormat(f);
    title->setBoxSize(width, 110);
    title->y = height * 0.18;
    title->setText("Cupcake Shop");
    scene->addChild(title);

    const double r = 48;
    auto ball = std::make_shared<rt::Shape>();
    ball->name = "ball";
    ball->graphics.lineStyle(6, 0xD9668A);
    ball->graphics.beginFill(0xFF8FB1);
    ball->graphics.drawCircle(0, 0, r);
    ball->graphics.lineStyle(-1);
    ball->graphics.beginFill(0xFFFFFF, 0.7);
    ball->graphics.drawCircle(-r * 0.35, -r * 0.35, r * 0.22);
    ball->x = width * 0.3;
    ball->y = height * 0.5;
    // Per tick, so the bounce is the same at any frame rate and in every headless run.
    auto vel = std::make_shared<rt::Point>(rt::Point{9, -14});
    // A raw pointer, because the listener is held by the ball itself: a shared one would form a
    // cycle and keep the ball alive for good.
    rt::Shape* b = ball.get();
    // The centre's height when the ball touches the ground: 614.4 - 48 = 566.4 for a height of
    // 768.
    const double floor = height * 0.8 - r;
    ball->addEventListener(rt::Event::ENTER_FRAME, [b, vel, width, floor, r](rt::Event&) {
        vel->y += 1.2;
        b->x += vel->x;
        b->y += vel->y;
        if (b->x < r || b->x > width - r) vel->x = -vel->x, b->x = std::clamp<double>(b->x, r, width - r);
        // The upward speed is set afresh instead of reversed, so the bounce doesn't die down: each
        // one rises about 269 pixels in 21 ticks.
        if (b->y > floor) vel->y = -26, b->y = floor;
        double squash = b->y >= floor - 6 ? 0.85 : 1.0;
        b->scaleY = squash;
        b->scaleX = 2 - squash;
    });
    scene->addChild(ball);
    return scene;
}

}  // namespace app
