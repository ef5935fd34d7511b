/*
 * Ties the promotion banner to a place on a screen. Entering the stage makes the slot measure
 * itself, scale the design boxes to that size and hand the result to KelVantor::show with itself
 * as container; leaving the stage calls the client's hide. Slots are also recorded under their
 * parent's name for getInstance. The banner state lives in the client, so slots share a single
 * carousel clip.
 */
#include "crosspromo/KelvantorBannerSlot.h"

#include <cmath>

#include "crosspromo/KelVantor.h"
#include "runtime/Log.h"

namespace crosspromo {

// Weak pointers, so an entry does not keep its slot alive; getInstance gives null once the slot is
// destroyed.
std::map<std::string, std::weak_ptr<KelvantorBannerSlot>>& KelvantorBannerSlot::registry() {
    static std::map<std::string, std::weak_ptr<KelvantorBannerSlot>> r;
    return r;
}

KelvantorBannerSlot::KelvantorBannerSlot() = default;

std::shared_ptr<KelvantorBannerSlot> KelvantorBannerSlot::create(double width, double height) {
    auto s = std::make_shared<KelvantorBannerSlot>();
    auto btn = std::make_shared<rt::Sprite>();
    btn->name = "kelvantor_btn";
    btn->graphics.beginFill(0xFFFFFF, 0.01);
    btn->graphics.drawRect(0, 0, width, height);
    btn->graphics.endFill();
    s->addChild(btn);
    s->wire();
    return s;
}

void KelvantorBannerSlot::onTimelineAttached() { wire(); }

// Runs from both create and the timeline hook. Dropping the old handles first keeps a second call
// from showing the banner twice per entry.
void KelvantorBannerSlot::wire() {
    _add.remove();
    _remove.remove();
    _add = addEventListener(rt::Event::ADDED_TO_STAGE, [this](rt::Event& e) {
        if (e.target == this) added();
    });
    _remove = addEventListener(rt::Event::REMOVED_FROM_STAGE, [this](rt::Event& e) {
        if (e.target == this) hide();
    });
}

void KelvantorBannerSlot::added() {
    auto btn = getChildByName("kelvantor_btn");
    if (!btn) return;
    // Measured once, before the scale is reset, because resetting it changes the size that width
    // and height report. The button child then takes over the displayed size.
    if (!_measured) {
        // The slot keeps its displayed size at scale 1.
        _w = width(), _h = height();
        scaleX = scaleY = 1;
        btn->setWidth(_w);
        btn->setHeight(_h);
        btn->visible = false;
        _measured = true;
    }
    bool horizontal = _w > _h;
    double bw = horizontal ? h_b_w : v_b_w, bh = horizontal ? h_b_h : v_b_h;
    double cx = horizontal ? h_c_x : v_c_x, cy = horizontal ? h_c_y : v_c_y;
    double cw = horizontal ? h_c_w : v_c_w, ch = horizontal ? h_c_h : v_c_h, ts = horizontal ? h_t_s : v_t_s;
    // A slot of 390 by 150 is horizontal with factors of 0.5: the thumb area becomes 10, 10, 371
    // by 132 and the thumb 121. A square slot counts as vertical.
    double sx = _w / bw, sy = _h / bh;
    auto self = std::static_pointer_cast<KelvantorBannerSlot>(shared_from_this());
    KelVantor::show(horizontal ? "horizontal" : "vertical", 0, 0, _w, _h, self, std::floor(cx * sx),
                    std::floor(cy * sy), std::floor(cw * sx), std::floor(ch * sy), std::floor(ts * sy));
    // A later slot under a parent of the same name takes over the entry.
    if (auto p = parent()) registry()[p->name] = self;
}

// Makes added measure afresh. Off stage the measuring waits until the slot is next added.
void KelvantorBannerSlot::show() {
    _measured = false;
    scaleX = scaleY = 1;
    if (auto btn = getChildByName("kelvantor_btn")) btn->visible = true;
    if (onStage()) added();
}

void KelvantorBannerSlot::hide() {
    try {
        KelVantor::hide();
    } catch (const std::exception&) {
    }
}

std::shared_ptr<KelvantorBannerSlot> KelvantorBannerSlot::getInstance(const rt::DisplayObject& clip) {
    auto it = registry().find(clip.name);
    return it == registry().end() ? nullptr : it->second.lock();
}

const rt::PropTable& KelvantorBannerSlot::properties() const {
    static const rt::PropTable table = [this] {
        return rt::PropTable(
            &MovieClip::properties(),
            {rt::Prop{"bannerMc", rt::ValueType::None, nullptr, nullptr,
                      [](rt::PropertyHost& h) -> std::shared_ptr<rt::DisplayObject> {
                          auto* self = static_cast<rt::DisplayObject*>(&static_cast<KelvantorBannerSlot&>(h));
                          auto mc = KelVantor::bannerMc();
                          // The carousel clip is shared, so it is returned only when this slot is
                          // among its ancestors.
                          for (auto p = mc ? mc->parent() : nullptr; p; p = p->parent())
                              if (p.get() == self) return mc;
                          return nullptr;
                      }}});
    }();
    return table;
}

void KelvantorBannerSlot::setSlotVisible(bool on) {
    rt::log(std::string("[kelvantor] set visible ") + (on ? "true" : "false"));
    visible = on;
}

}  // namespace crosspromo
