/*
 * Gives an element its scripts and hands them to the controller. Press text is kept until the
 * pointer goes down, start text runs at once, and tick text is kept for the controller to fetch.
 * Without a controller, press and start scripts do nothing.
 */
#include "privacy/elements/KelEf.h"

#include "privacy/CtrlEU.h"
#include "privacy/PopupError.h"

namespace privacy {

std::shared_ptr<KelEf> KelEf::create() { return make<KelEf>(); }

void KelEf::build() {
    std::weak_ptr<KelEf> weak = std::static_pointer_cast<KelEf>(shared_from_this());
    _handles.push_back(addEventListener(rt::MouseEvent::MOUSE_DOWN, [weak](rt::Event&) {
        if (auto self = weak.lock()) self->onPointerDown();
    }));
}

void KelEf::onPointerDown() {
    // Keeps the element alive through the run, even if the script drops the last other reference
    // to it.
    auto keep = shared_from_this();
    clicked = true;
    if (_pressFun.empty()) return;
    if (auto ctrl = CtrlEU::INS()) {
        try {
            ctrl->parseCmdList(_pressFun);
        } catch (const PopupError&) {
            // A failed press script abandons its run and nothing else.
        }
    }
}

void KelEf::setOnEf(const std::string& s) {
    // Equal text must not count as a change, or the controller would look for scripts again for
    // nothing.
    if (s == _onEf) return;
    _onEf = s;
    noteScriptChange();
    noteChange(rt::Touches::State);
}

void KelEf::setOnPress(const std::string& s) {
    if (s == _pressFun) return;
    _pressFun = s;
    noteChange(rt::Touches::State);
}

void KelEf::setOnStart(const std::string& s) {
    // Unlike in onPointerDown(), a PopupError is not caught here and reaches whoever set the
    // property.
    if (auto ctrl = CtrlEU::INS()) ctrl->parseCmdList(s);
}

void KelEf::dispose() {
    for (auto& h : _handles) h.remove();
    _handles.clear();
    // The signal goes out on the first call only, so dispose() may be repeated.
    if (!_disposed) noteChange(rt::Touches::State);
    _disposed = true;
}

const rt::PropTable& KelEf::properties() const {
    using T = KelEf;
    using rt::ValueType;
    static const rt::PropTable table(
        &rt::MovieClip::properties(),
        {
            rt::PropTable::readWrite<T>("clicked", ValueType::Bool, [](const T& o) { return o.clicked; },
                                        [](T& o, const rt::Value& v) { o.clicked = v.toBool(); }),
            rt::Prop{"onStart", ValueType::Text, nullptr,
                     [](rt::PropertyHost& h, const rt::Value& v) { static_cast<T&>(h).setOnStart(v.toText()); },
                     nullptr},
            rt::Prop{"onPress", ValueType::Text, nullptr,
                     [](rt::PropertyHost& h, const rt::Value& v) { static_cast<T&>(h).setOnPress(v.toText()); },
                     nullptr},
            rt::PropTable::readWrite<T>("onEf", ValueType::Text, [](const T& o) { return o._onEf; },
                                        [](T& o, const rt::Value& v) { o.setOnEf(v.toText()); }),
        });
    return table;
}

}  // namespace privacy
