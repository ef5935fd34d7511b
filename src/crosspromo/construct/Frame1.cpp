/*
 * Makes a clickable banner thumb that carries its own ids and store link. The picture loads into
 * an inner layer, while a mouse release on the thumb runs click(), which opens the link and then
 * reports it to the server.
 */
#include "crosspromo/construct/Frame1.h"

#include "crosspromo/GameInfo.h"
#include "crosspromo/KelVantor.h"
#include "crosspromo/PromoEnv.h"
#include "crosspromo/utils/LoadThumb.h"
#include "crosspromo/utils/Path.h"
#include "runtime/Log.h"

namespace crosspromo {

std::shared_ptr<Frame1> Frame1::create(std::string gameId, const std::string& icon, std::string udid,
                                       std::string campaignId, std::string market, int64_t masterId, double size) {
    auto f = std::make_shared<Frame1>();
    f->_game_id = std::move(gameId);
    f->_udid = std::move(udid);
    f->_campaign_id = std::move(campaignId);
    f->_market = std::move(market);
    f->_master_id = masterId;
    f->_size = size;
    f->_layer = std::make_shared<rt::Sprite>();
    f->addChild(f->_layer);
    // With the children out of mouse handling, a release over the loaded bitmap targets the thumb
    // itself.
    f->mouseChildren = false;
    f->buttonMode = true;
    // The file name comes from the server: it stays inside the picture folder.
    if (auto address = Path::picture(icon))
        LoadThumb::load(*address, f->_layer, false, false, size, f);
    else
        rt::log("Error: refused picture name " + Path::value(icon));
    // The thumb holds the listener's handle, so a strong pointer in the listener could keep the
    // thumb alive through itself.
    std::weak_ptr<Frame1> w = f;
    f->_up = f->addEventListener(rt::MouseEvent::MOUSE_UP, [w](rt::Event&) {
        if (auto t = w.lock()) t->click();
    });
    return f;
}

// Resizes what the layer holds now. Before the picture arrives the loop has nothing to do, and
// _size keeps the value given to create().
void Frame1::setSize(double s) {
    for (int i = 0; i < _layer->numChildren(); ++i) {
        auto c = _layer->getChildAt(i);
        c->setWidth(s);
        c->setHeight(s);
    }
}

void Frame1::click() {
    // The event and the click report only once the link has gone out (after the grown-ups' gate).
    auto& links = promoEnv().links;
    if (!links || _market.empty()) return;
    // A campaign id that does not parse as a decimal integer is reported as creative 0.
    int64_t creative = decimalInteger(_campaign_id).value_or(0);
    std::vector<std::pair<std::string, std::string>> form = {{"id_game", _game_id},
                                                             {"device_id", _udid},
                                                             {"creative_id", std::to_string(creative)},
                                                             {"master_id", std::to_string(_master_id)}};
    // The callback owns the form and never touches the thumb, so the thumb may be gone by the time
    // the link goes out.
    links->open(_market, [form = std::move(form)] {
        rt::Event e(KelVantor::BANNER_CLICKED);
        KelVantor::DISPACHER().dispatchEvent(e);
        promoPost(Path::url() + "sendData/click", form, [](const rt::HttpResponse& r) {
            if (!r.ok) rt::log(r.error);
        });
    });
}

}  // namespace crosspromo
