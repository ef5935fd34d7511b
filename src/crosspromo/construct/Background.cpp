/*
 * Builds the banner's background sprite from the server's answer. A hidden frame goes in first,
 * then an empty layer that LoadThumb fills when the download ends, so the caller gets the sprite
 * before its picture.
 */
#include "crosspromo/construct/Background.h"

#include "crosspromo/utils/LoadThumb.h"
#include "crosspromo/utils/Path.h"
#include "runtime/Log.h"

namespace crosspromo {

std::shared_ptr<Background> Background::create(const std::string& type, const nlohmann::json& answer) {
    auto b = std::make_shared<Background>();
    bool h = type == "horizontal";
    double w = h ? 780 : 300, ht = h ? 300 : 780;
    auto frame = std::make_shared<rt::Shape>();
    frame->graphics.lineStyle(1, 0x000000);
    frame->graphics.drawRect(0, 0, w, ht);
    frame->visible = false;
    b->addChild(frame);
    auto layer = std::make_shared<rt::Sprite>();
    b->addChild(layer);
    const char* field = h ? "image_h" : "image_v";
    // An answer that is no object, or whose field is missing or not a string, leaves the sprite
    // with just its frame.
    if (answer.is_object() && answer.contains(field) && answer[field].is_string()) {
        const std::string name = answer[field].get<std::string>();
        if (auto address = Path::picture(name)) LoadThumb::load(*address, layer, true, h);
        else rt::log("Error: refused picture name " + Path::value(name));
    }
    return b;
}

}  // namespace crosspromo
