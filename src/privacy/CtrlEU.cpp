/*
 * Interprets the popup description from the consent service, a text of key:'value' parameters and
 * name:{...} objects. parse() applies the head's parameters to the controller, unpacks the popup
 * group and opens its first popup; makePopup() and makeElement() build the elements, whose scripts
 * can switch popups or go back to the game. Entry objects bracket each run, give it one work
 * budget and settle failures when the outermost one ends. Values live in dicVal and are saved by
 * returnToGame(); stopFlow() replaces them with recorded or child values when a flow breaks.
 */
#include "privacy/CtrlEU.h"

#include "runtime/ClipLibrary.h"
#include "runtime/Log.h"
#include "platform/Url.h"
#include "privacy/ConsentServices.h"
#include "privacy/KelPopup.h"
#include "privacy/KeyTracker.h"
#include "privacy/Limits.h"
#include "privacy/PopupError.h"
#include "privacy/PrivacyPolicy.h"
#include "privacy/elements/ElementFactory.h"
#include "privacy/elements/KelEf.h"

#include <climits>
#include <cmath>

namespace privacy {

// Written in the description's own format but without a popup_group, so parse() applies the head
// and opens no popup. The scaleX of 0 keeps the consent button hidden.
const std::string CtrlEU::BUILTIN_DEFAULT =
    "btnMainConsent.scaleX:'0', onStart:' int_callback=0; int_iba=1; int_age=null; str_country=null; "
    "int_agree=null; int_coppa=0; int_parental_check=0; goto=game;'";

const std::vector<std::pair<std::string, rt::Value>>& CtrlEU::childValues() {
    // The most restrictive values. stopFlow() forces them on a child of known age and otherwise
    // uses them to fill gaps.
    static const std::vector<std::pair<std::string, rt::Value>> v = {
        {"int_iba", rt::Value(int32_t(0))},
        {"int_coppa", rt::Value(int32_t(1))},
        {"int_coppa_eu", rt::Value(int32_t(1))},
        {"str_content_rating", rt::Value("G")},
    };
    return v;
}

namespace {

std::weak_ptr<CtrlEU>& insSlot() {
    // Weak, so the singleton does not keep the controller alive: INS() gives null once its owners
    // let go.
    static std::weak_ptr<CtrlEU> w;
    return w;
}

rt::MovieClipPtr makeArt(const std::string& symbol) {
    auto& lib = rt::ClipLibrary::instance();
    // Missing artwork gives an empty clip, so the buttons and the shadow can be wired and
    // addressed by paths all the same.
    auto clip = lib.hasSymbol(symbol) ? lib.create(symbol) : std::make_shared<rt::MovieClip>();
    clip->name = symbol;
    return clip;
}

// Frame numbers from scripts: digits name a frame, anything else a label. Out-of-range numbers go
// to the nearest frame; a number that is no number (NaN, infinity) names no frame.
int frameFor(const rt::MovieClip& clip, const rt::Value& v) {
    // The number 2.9 names frame 2 and -3 names frame 1; the text "007" names frame 7, while "-3"
    // as text is looked up as a label.
    if (v.isNumeric()) {
        double d = v.toNumber();
        if (!std::isfinite(d)) throw PopupError("no frame " + v.toText());
        if (d < 1) return 1;
        // Tested before the cast, because converting a double outside the int range is undefined.
        if (d >= double(INT_MAX)) return INT_MAX;
        return int(d);
    }
    std::string s = v.toText();
    bool digits = !s.empty();
    for (char c : s) digits = digits && c >= '0' && c <= '9';
    if (digits) {
        int64_t n = 0;
        for (char c : s) {
            n = n * 10 + (c - '0');
            // Leaving here keeps n below INT_MAX before each multiplication by ten, so a digit
            // string of any length cannot overflow the 64-bit number.
            if (n >= INT_MAX) return INT_MAX;
        }
        return std::max<int64_t>(n, 1);
    }
    int f = clip.frameOfLabel(s);
    if (f == 0) throw PopupError("Frame label " + s + " not found in " + clip.className());
    return f;
}

// Sizes from the service are clamped before they reach the display: a huge size would have the
// renderer allocate without bound.
rt::Value clampServerValue(const std::string& name, const rt::Value& v) {
    // None passes through unclamped, because it carries no number to limit.
    if (v.isNone()) return v;
    using namespace limits;
    double lo, hi;
    if (name == "width" || name == "height" || name == "adt") lo = 0, hi = MAX_SIZE;
    else if (name == "scaleX" || name == "scaleY" || name == "scale") lo = -MAX_SCALE, hi = MAX_SCALE;
    else if (name == "x" || name == "y") lo = -MAX_POSITION, hi = MAX_POSITION;
    else if (name == "textSize") lo = MIN_TEXT_SIZE, hi = MAX_TEXT_SIZE;
    else return v;
    double d = v.toNumber();
    double c = clampNumber(d, lo, hi);
    // A value within its limits is returned as it came, so its type does not change; only a
    // clamped one turns into a number.
    if (c == d) return v;
    return rt::Value(c);
}

bool isDisposedElement(const rt::PropertyHost* h) {
    auto* ef = dynamic_cast<const KelEf*>(h);
    return ef && ef->disposed();
}

std::vector<std::string> splitDots(const std::string& path) {
    std::vector<std::string> out;
    size_t b = 0;
    while (true) {
        size_t d = path.find('.', b);
        // Empty segments are kept: "a..b" gives "a", "" and "b", and objectAt() then rejects the
        // empty one instead of skipping a level.
        out.push_back(path.substr(b, d == std::string::npos ? std::string::npos : d - b));
        if (d == std::string::npos) break;
        b = d + 1;
    }
    return out;
}

// Paths lead down into the popup only: "parent" would hand the service the game's display tree.
std::shared_ptr<rt::DisplayObject> objectAt(rt::PropertyHost& host, const std::string& seg, const std::string& path) {
    if (seg.empty()) throw PopupError("empty segment in " + path);
    if (seg == "parent") throw PopupError("no way up from " + path);
    auto obj = host.getObjectProperty(seg);
    if (!obj) throw PopupError("nothing at " + seg + " in " + path);
    return obj;
}

void setProp(rt::PropertyHost& host, const std::string& name, const rt::Value& v) {
    if (name.empty()) throw PopupError("empty property name");
    // setProperty() reports by status; it becomes a PopupError here so that one catch at the
    // parameter or script level handles each kind of failure.
    auto s = host.setProperty(name, v);
    if (s == rt::PropStatus::NotWritable) throw PopupError("property " + name + " is read-only on " + host.className());
    if (s != rt::PropStatus::Ok) throw PopupError("no property " + name + " on " + host.className());
}

}  // namespace

std::optional<std::string> valuePrefix(std::string_view name) {
    // The name "int_coppa_eu" gives "int", since the first underscore counts. A name that starts
    // with an underscore gives an empty prefix, which differs from none. Value types and element
    // classes are both chosen this way.
    size_t u = name.find('_');
    if (u == std::string_view::npos) return std::nullopt;
    return std::string(name.substr(0, u));
}

// ---------------------------------------------------------------- creation

std::shared_ptr<CtrlEU> CtrlEU::create(bool loadStore) {
    // build() uses shared_from_this(), so the controller must already belong to a shared_ptr; a
    // constructor could not do this work. INS() finds the new controller only after build() has
    // succeeded.
    std::shared_ptr<CtrlEU> c(new CtrlEU());
    c->build(loadStore);
    insSlot() = c;
    return c;
}

std::shared_ptr<CtrlEU> CtrlEU::INS() { return insSlot().lock(); }
void CtrlEU::resetINS() { insSlot().reset(); }

CtrlEU::~CtrlEU() { _tickHandle.remove(); }

void CtrlEU::build(bool loadStore) {
    name = "ctrlEU_mc";
    if (loadStore) load();
    // The controller owns both buttons, so a strong capture in their listeners would be a cycle
    // that never frees it.
    std::weak_ptr<CtrlEU> weak = std::static_pointer_cast<CtrlEU>(shared_from_this());
    btnMainPrivacy = makeArt("BtnMainPrivacy");
    btnMainPrivacy->addEventListener(rt::MouseEvent::MOUSE_DOWN, [weak](rt::Event&) {
        if (auto c = weak.lock()) c->showPolicy();
    });
    btnMainConsent = makeArt("BtnMainConsent");
    btnMainConsent->addEventListener(rt::MouseEvent::MOUSE_DOWN, [weak](rt::Event&) {
        if (auto c = weak.lock()) c->pressConsentButton();
    });
    // Hidden until a description sets btnMainConsent.scaleX to something else.
    btnMainConsent->scaleX = 0;
    btnMainPrivacy->name = "btnMainPrivacy";
    btnMainConsent->name = "btnMainConsent";
    _bgShadow = makeArt("McBgCover");
    _bgShadow->name = "bgShadow";
    // Seen on the way down, before the element's handler may switch the popup away.
    addEventListener(
        rt::MouseEvent::MOUSE_DOWN,
        [weak](rt::Event&) {
            if (auto c = weak.lock()) c->_touched = true;
        },
        true);
    curPopUp = std::make_shared<KelPopup>();
    curPopUp->name = "curPopUp";
    addChild(curPopUp);
    // The container is registered under "this" beside the elements; removeCurrentPopup() skips
    // that entry, as the same container serves each popup.
    _dicElements["this"] = curPopUp;
    ++_registryVersion;
}

const rt::PropTable& CtrlEU::properties() const {
    using T = CtrlEU;
    using rt::ValueType;
    // The three clips are object properties without a value getter or setter: a path such as
    // btnMainConsent.scaleX can pass through them, but a script cannot replace them.
    static const rt::PropTable table(
        &rt::MovieClip::properties(),
        {
            rt::PropTable::readWrite<T>("aspectStageWH", ValueType::Number, [](const T& o) { return o.aspectStageWH; },
                                        [](T& o, const rt::Value& v) { o.aspectStageWH = v.toNumber(); }),
            rt::PropTable::readWrite<T>("defaultSettingsData", ValueType::Text,
                                        [](const T& o) { return o.defaultSettingsData; },
                                        [](T& o, const rt::Value& v) { o.defaultSettingsData = v.toText(); }),
            rt::Prop{"btnMainPrivacy", ValueType::None, nullptr, nullptr,
                     [](rt::PropertyHost& h) -> std::shared_ptr<rt::DisplayObject> {
                         return static_cast<T&>(h).btnMainPrivacy;
                     }},
            rt::Prop{"btnMainConsent", ValueType::None, nullptr, nullptr,
                     [](rt::PropertyHost& h) -> std::shared_ptr<rt::DisplayObject> {
                         return static_cast<T&>(h).btnMainConsent;
                     }},
            rt::Prop{"curPopUp", ValueType::None, nullptr, nullptr,
                     [](rt::PropertyHost& h) -> std::shared_ptr<rt::DisplayObject> { return static_cast<T&>(h).curPopUp; }},
        });
    return table;
}

// ---------------------------------------------------------------- scanners

std::vector<std::string> CtrlEU::parsePrm(std::string_view text) {
    // The result is a flat list of key, value, key, value, so callers step by two. The text a:'1',
    // b:'2' gives a, 1, b, 2; a quote left open at the end adds nothing.
    std::vector<std::string> out;
    KeyTracker keys;
    bool open = false;
    size_t start = 0;
    std::string key;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\'') {
            if (!open) {
                open = true;
                start = i;
                // The key is taken at the opening quote, before the tracker has seen that quote.
                key = keys.key(text);
            } else {
                open = false;
                out.push_back(std::move(key));
                out.emplace_back(text.substr(start + 1, i - start - 1));
            }
        }
        keys.see(i, c);
    }
    return out;
}

std::vector<std::string> CtrlEU::parseObj(std::string_view text) {
    std::vector<std::string> out;
    KeyTracker keys;
    // Only outermost objects are split off; nested braces stay in the body for a later pass. The
    // text g:{p:{x}} gives "g" and "p:{x}", and parsing that body gives "p" and "x".
    int depth = 0;
    size_t start = 0;
    std::string name;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '{') {
            if (depth == 0) {
                start = i;
                name = keys.key(text);
            }
            ++depth;
        } else if (c == '}' && depth > 0) {
            // A closing brace at depth 0 never gets here, so the depth cannot go negative.
            if (--depth == 0) {
                out.push_back(std::move(name));
                out.emplace_back(text.substr(start + 1, i - start - 1));
            }
        }
        keys.see(i, c);
    }
    return out;
}

// ---------------------------------------------------------------- parse

void CtrlEU::parseWithoutAnswer(const std::string& text) {
    // A return to the game inside parse() would normally clear _noAnswer. The pin stops that, so
    // values from a fallback text are not taken for the family's answer.
    _noAnswer = true;
    _pinNoAnswer = true;
    try {
        parse(text);
    } catch (...) {
        // The pin must not outlast this call, or a later real answer would be treated as none.
        _pinNoAnswer = false;
        throw;
    }
    _pinNoAnswer = false;
}

void CtrlEU::parse(const std::string& text) {
    Entry entry(*this);
    // Each description earns the right to end the consent step once; returnToGame() uses it up.
    _mayReturn = true;
    try {
        charge(text.size());
        // Tested before the head runs, because the head can set int_agree itself. While there is
        // no agreement the text is stored, and load() reads it back in a later run.
        if (getVal("int_agree").isNone()) {
            defaultSettingsData = text;
            privacyEnv().store->writeText("defaultSettingsData", text);
        }
        _parsed = true;
        // The head is cut off before the group, so that parameters inside popups are not applied
        // to the controller.
        size_t g = text.find("popup_group");
        std::string head = g == std::string::npos ? text : text.substr(0, g);
        std::string group = g == std::string::npos ? std::string() : text.substr(g);
        // dispose() raises _flowEnds, so comparing it later tells whether a script closed the flow
        // meanwhile.
        uint64_t ends = _flowEnds;
        // A long group is quoted in part: a line per failed parameter must not copy it whole.
        std::string quotedGroup = group.size() <= limits::MAX_LOGGED_GROUP
                                      ? group
                                      : group.substr(0, limits::MAX_LOGGED_GROUP) + "...";
        auto pairs = parsePrm(head);
        for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
            const std::string& key = pairs[i];
            if (key == "onStart") {
                // Scripts run at their place in the head, so parameters after onStart are applied
                // after it. A PopupError from the script leaves the loop and ends the whole parse.
                parseCmdList(pairs[i + 1]);
                continue;
            }
            // An empty key names no property; it is logged without the cost of a failure.
            bool ok = !key.empty();
            if (ok) {
                try {
                    ok = trySetNestedObj(this, key, rt::Value(pairs[i + 1]));
                } catch (const PopupError&) {
                    ok = false;
                }
            }
            if (!ok) rt::log("\t!!!\t[CtrlEU]:mainParse: no parameter in element ''->" + quotedGroup + " " + key);
        }
        // Runs after the head, which may have set the aspect and the popup's scale that it starts
        // from.
        stretch();
        if (group.size() < 2) return;
        auto objs = parseObj(group);
        if (objs.size() < 2) throw PopupError("popup group without objects");
        // The first pass gave the name popup_group and its body; this one splits the body into
        // popup name, popup body, and so on.
        _dicPpGroupZip = parseObj(objs[1]);
        // With an agreement on record no popup opens by itself, but the group is already unpacked,
        // so the consent button can open one later.
        if (!getVal("int_agree").isNone()) return;
        // The head went back to the game: no popup over it.
        if (_flowEnds != ends) return;
        if (_dicPpGroupZip->empty()) {
            rt::log("\t!!!\t[CtrlEU]:findBody >> no key in arr ");
            stopFlow("the popup group is empty");
            return;
        }
        // The popup written first in the group is the one a flow starts with.
        makePopup((*_dicPpGroupZip)[0]);
    } catch (const PopupError&) {
        // The description is applied as far as it goes.
    }
}

void CtrlEU::stretch() {
    auto* st = stage();
    if (!st) return;
    double w = st->fullScreenWidth, h = st->fullScreenHeight;
    // Written as a negated test so that a zero, negative or NaN screen size falls back to the
    // stage size.
    if (!(w > 0 && h > 0)) w = st->stageWidth, h = st->stageHeight;
    double screenAspect = w / h;
    curPopUp->scaleY *= PrivacyPolicy::INS().popupSize;
    // Makes up for a stage stretched to the screen. With scaleY 1, an aspect of 1280/768 and a
    // 1920 by 1080 screen, scaleX becomes 1.667 / 1.778, about 0.94.
    curPopUp->scaleX = curPopUp->scaleY * aspectStageWH / screenAspect;
    curPopUp->x *= curPopUp->scaleX;
}

void CtrlEU::popupXY(int x, double y) {
    curPopUp->x = x;
    curPopUp->y = y;
}

// The shadow's place in the tree is the open flag: makePopup() adds it and dispose() removes it,
// so no separate flag can disagree with the display.
bool CtrlEU::flowOpen() const { return _bgShadow->parentRaw() == this; }

std::shared_ptr<rt::DisplayObject> CtrlEU::element(const std::string& name) const {
    auto it = _dicElements.find(name);
    return it == _dicElements.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------- popups

void CtrlEU::makePopup(const std::string& name) {
    // Before any description was parsed there is nothing to open, and that is no failure.
    if (!_parsed) return;
    _popupName = name;
    Entry entry(*this);
    charge(1);
    const std::string* body = nullptr;
    if (_dicPpGroupZip)
        for (size_t i = 0; i + 1 < _dicPpGroupZip->size(); i += 2)
            if ((*_dicPpGroupZip)[i] == name) {
                // With two popups of one name the first wins.
                body = &(*_dicPpGroupZip)[i + 1];
                break;
            }
    if (!body) {
        rt::log("\t!!!\t[CtrlEU]:findBody >> no key in arr ");
        // Within an element's parameter the failure stops at that parameter and the popup
        // being built stays; anywhere else the flow has nowhere to go.
        if (_inElementParam == 0) popupFailed("no popup " + name);
        throw PopupError("no popup " + name);
    }
    // The old popup goes first: raising a container that still holds it would walk all of its
    // elements for every switch.
    removeCurrentPopup();
    // Raises the whole controller above its siblings, so the game cannot cover the popup.
    if (auto p = parent()) p->setChildIndex(shared_from_this(), p->numChildren() - 1);
    // The shadow goes in first and the popup after it, so the shadow lies over the game but under
    // the popup.
    addChild(_bgShadow);
    addChild(curPopUp);
    startTickPass();
    _curName = name;
    _made.insert(name);
    // A popup that opens can end the consent step again, even when an earlier one already did.
    _mayReturn = true;
    // noteShown() compares this number to tell a new popup from the one it has already counted.
    ++_popupGen;
    // Charged for each switch, so popups that redirect to one another in a single run use up the
    // budget instead of looping without end.
    charge(body->size());
    auto objs = parseObj(*body);
    uint64_t ends = _flowEnds;
    size_t made = 0;
    for (size_t i = 0; i + 1 < objs.size(); i += 2) {
        if (made == limits::MAX_ELEMENTS) {
            rt::log("\t!!!\t[CtrlEU]:popup " + name + " has more than " + std::to_string(limits::MAX_ELEMENTS) +
                    " elements; the rest are left out");
            break;
        }
        makeElement(objs[i], objs[i + 1]);
        ++made;
        // A script went back to the game: nothing more of this popup lands over it.
        if (_flowEnds != ends) return;
    }
}

void CtrlEU::removeCurrentPopup() {
    // A copy, because the loop erases from the map; it also keeps each element alive until its
    // dispose() has returned.
    auto entries = _dicElements;
    for (auto& [n, el] : entries) {
        if (n == "this") continue;
        if (auto* e = dynamic_cast<IPopupElement*>(el.get())) e->dispose();
        _dicElements.erase(n);
        ++_registryVersion;
    }
    curPopUp->dispose();
}

void CtrlEU::makeElement(const std::string& name, const std::string& body) {
    // A flat cost on top of the length, so many tiny elements are not nearly free.
    charge(limits::ELEMENT_WORK + body.size());
    auto pairs = parsePrm(body);
    auto prefix = valuePrefix(name);
    // The part of the name before its first underscore picks the element class; a name without an
    // underscore has no class and fails the popup.
    auto el = prefix ? ElementFactory::instance().make(*prefix) : nullptr;
    if (!el) {
        // Marks the flow as broken before throwing, because a catch further up may swallow the
        // exception; the mark is acted on when the outermost Entry ends.
        popupFailed("no element class for " + name);
        throw PopupError("no element class for " + name);
    }
    el->name = name;
    curPopUp->addChild(el);
    // Shown and registered before its parameters are applied, so a script among them already finds
    // the element by name.
    _dicElements[name] = el;
    ++_registryVersion;
    uint64_t ends = _flowEnds;
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
        // Switched away or back to the game by its own start script: the element is gone.
        if (el->disposed() || _flowEnds != ends) return;
        try {
            // Once the budget is spent this throws for each remaining parameter, and the charge
            // for the next element, outside this try, then ends the popup.
            charge(1 + pairs[i + 1].size());
            ++_inElementParam;
            // Lowers the count on each way out, whether by continue, at the end or by exception.
            // makePopup() reads it to judge whether a missing popup breaks the flow.
            struct Leave {
                int& n;
                ~Leave() { --n; }
            } leave{_inElementParam};
            if (trySetNestedObj(el.get(), pairs[i], rt::Value(pairs[i + 1]))) continue;
            rt::log("\t!!!\t[CtrlEU]:no parameter in element '" + name + "'->" + pairs[i]);
        } catch (const PopupError&) {
            rt::log("\t!!!\t[CtrlEU]:no parameter in element '" + name + "'->" + pairs[i]);
        }
    }
}

void CtrlEU::dispose() {
    // Raised first, so the loops in parse(), makePopup() and makeElement() that are still on the
    // stack see that their flow has ended and add nothing more.
    ++_flowEnds;
    _shownOne = false;
    // The count of quick switches starts afresh with the next flow.
    _switches.clear();
    stopTickPass();
    removeCurrentPopup();
    _bgShadow->removeFromParent();
}

// ---------------------------------------------------------------- a flow that cannot go on

CtrlEU::Entry::Entry(CtrlEU& ctrl) : c(ctrl), keep(ctrl.shared_from_this()), _outer(ctrl._entries == 0) {
    // Only the outermost entry resets the budget, the failure and the return flag. Nested ones
    // share them, so a script cannot gain a fresh budget by switching popups. The held shared_ptr
    // keeps the controller alive until the run is over.
    if (_outer) {
        c._work = 0;
        c._broken.clear();
        c._returnedInEntry = false;
    }
    ++c._entries;
}

CtrlEU::Entry::~Entry() {
    --c._entries;
    if (!_outer) return;
    // Also runs while a failure unwinds: nothing may leave it.
    try {
        // Runs with the scripts unwound, so closing the popup pulls nothing from under a loop.
        // Broken flows are closed first; noteShown() then finds the flow shut and counts nothing.
        c.checkBroken();
        c.noteShown();
    } catch (const std::exception& e) {
        rt::log(std::string("\t!!!\t[CtrlEU]:closing the popups failed: ") + e.what());
    }
}

void CtrlEU::charge(size_t units) {
    // Added before the test and never taken back, so a run past the limit stays past it until the
    // next outermost entry.
    _work += units;
    if (_work > limits::MAX_WORK) throw PopupError("the description's scripts ran past their work limit");
}

void CtrlEU::popupFailed(const std::string& cause) {
    // The first cause is kept, since later failures in the same run tend to follow from it.
    if (_broken.empty()) _broken = cause;
}

void CtrlEU::checkBroken() {
    if (_broken.empty()) return;
    std::string cause = _broken;
    // Cleared before stopFlow(), which runs the game's callback and may come back into this
    // controller.
    _broken.clear();
    if (flowOpen()) stopFlow(cause);
}

// Counts the popups a flow shows without a touch, once per run from an entry point (a chain of
// popups that redirect at once draws only the last): a flow that switches faster than a child
// could press is in a loop, and flashes above three a second are a seizure hazard.
void CtrlEU::noteShown() {
    if (!flowOpen() || _popupGen == _shownGen) return;
    _shownGen = _popupGen;
    // The first popup of a flow and one that follows a touch are not counted; they restart the
    // window.
    if (!_shownOne || _touched) {
        _shownOne = true;
        _touched = false;
        _switches.clear();
        return;
    }
    double now = rt::nowMs();
    _switches.push_back(now);
    while (!_switches.empty() && now - _switches.front() >= FLASH_WINDOW_MS) _switches.pop_front();
    // The window holds only untouched switches younger than FLASH_WINDOW_MS, so slow switches drop
    // out and never add up to a stop.
    if (int(_switches.size()) > MAX_SWITCHES)
        stopFlow("popups switch more than " + std::to_string(MAX_SWITCHES) + " times a second without a touch");
}

void CtrlEU::stopFlow(const std::string& cause) {
    rt::log("\t!!!\t[CtrlEU]:the flow cannot go on (" + cause + "): closing the popups and ending the consent step");
    _noAnswer = true;
    // Whatever this run's scripts wrote is no answer: a head that sets adult defaults, or a
    // child's age followed by a break, must not reach the ads.
    rt::Value age = getVal("int_age");
    // Rolls back to the last real answer. The age was read just above because this line would lose
    // it.
    dicVal = _recorded;
    // An age of 9 given in the broken flow is kept and forces the child values over the recorded
    // ones; an age of 30 is dropped with the rest of the run.
    if (!age.isNone() && age.toNumber() >= 0 && age.toNumber() < 13) {
        setVal("int_age", age);
        for (const auto& [n, v] : childValues()) setVal(n, v);
    }
    for (const auto& [n, v] : childValues())
        if (getVal(n).isNone()) setVal(n, v);
    // As a recovery this saves and closes even when the run has already returned to the game once.
    returnToGame(true);
}

namespace {
bool hasArea(const rt::DisplayObject& o) {
    if (!o.visible) return false;
    // A container counts only through what it holds: one visible descendant with a size is enough,
    // and an empty one has no area.
    if (auto* c = dynamic_cast<const rt::DisplayObjectContainer*>(&o)) {
        for (const auto& ch : c->children())
            if (hasArea(*ch)) return true;
        return false;
    }
    rt::Rect b = o.getBounds(nullptr);
    return b.width > 0 && b.height > 0;
}

bool isWithin(const rt::DisplayObject* o, const rt::DisplayObject& ancestor) {
    for (; o; o = o->parentRaw())
        if (o == &ancestor) return true;
    return false;
}

// Whether a finger on the screen lands on the element somewhere: the part of its bounds inside
// the screen must be of a finger's size, and the popup's own hit test must give the press to
// it (or to something inside it) at one point of a grid over that part.
bool fingerReaches(const rt::DisplayObject& o, const rt::DisplayPtr& popup, const rt::Stage& st) {
    if (!hasArea(o)) return false;
    rt::Rect b = o.getBounds(&st);
    // Only the part inside the stage matters; an element mostly pushed off the edge may be left
    // too small to press.
    double l = std::max(b.x, 0.0), t = std::max(b.y, 0.0);
    double r = std::min(b.right(), st.stageWidth), d = std::min(b.bottom(), st.stageHeight);
    if (!(r - l >= CtrlEU::MIN_FINGER && d - t >= CtrlEU::MIN_FINGER)) return false;
    constexpr int N = 7;
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            // Samples the centres of a 7 by 7 grid: over a part from 0 to 70 the points are 5, 15
            // and so on up to 65.
            double x = l + (r - l) * (i + 0.5) / N, y = t + (d - t) * (j + 0.5) / N;
            // The hit test starts from the popup, so an element covered by another that takes the
            // press does not count as reachable.
            auto hit = rt::Stage::hitTargetIn(popup, x, y);
            if (hit && isWithin(hit.get(), o)) return true;
        }
    return false;
}

// An element with a tick script, or one with a press script that a finger can reach.
bool wayOn(const rt::DisplayObject& o, bool reachable, double alpha, const rt::DisplayPtr& popup,
           const rt::Stage* st) {
    reachable = reachable && o.visible;
    // Alpha multiplies down the tree: 0.2 inside 0.2 gives 0.04, which is under the limit below
    // and counts as not seen.
    alpha *= o.alpha;
    if (auto* ef = dynamic_cast<const KelEf*>(&o); ef && !ef->disposed()) {
        // A tick script is enough even on a hidden element, because it needs no finger to move the
        // flow on.
        if (!ef->onEf().empty()) return true;
        if (reachable && alpha > 0.05 && !ef->pressScript().empty() && ef->mouseEnabled &&
            (st ? fingerReaches(o, popup, *st) : hasArea(o)))
            return true;
    }
    auto* c = dynamic_cast<const rt::DisplayObjectContainer*>(&o);
    if (!c) return false;
    for (const auto& ch : c->children())
        if (wayOn(*ch, reachable && c->mouseChildren, alpha, popup, st)) return true;
    return false;
}
}  // namespace

bool CtrlEU::hasWayOn() const {
    // Off the stage (a test of the parser alone) only the tree can tell.
    const rt::Stage* st = curPopUp->stage();
    rt::Matrix place = curPopUp->concatenatedMatrix();
    double w = st ? st->stageWidth : 0, h = st ? st->stageHeight : 0;
    auto same = [](const rt::Matrix& a, const rt::Matrix& b) {
        return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.tx == b.tx && a.ty == b.ty;
    };
    auto& seen = _wayOnSeen;
    // The walk with its hit tests is costly and would run on each tick, so the answer is reused
    // while nothing that feeds it has changed. The matrix is compared as well, since a move of an
    // ancestor is outside the popup's own branch.
    if (seen.valid && !curPopUp->branchChangedSince(seen.mark) && seen.popup == curPopUp.get() &&
        seen.stage == st && seen.stageWidth == w && seen.stageHeight == h && same(seen.place, place))
        return seen.answer;
    // Taken first: a change while the walk runs counts as a change after it.
    uint64_t mark = rt::DisplayObject::changeMark();
    bool answer = wayOn(*curPopUp, true, 1, curPopUp, st);
    seen = {true, answer, mark, curPopUp.get(), st, place, w, h};
    return answer;
}

void CtrlEU::pressConsentButton() {
    // Looked up beforehand because makePopup() marks the flow as broken for an unknown name; a
    // missing settings popup should only be logged.
    bool found = false;
    if (_dicPpGroupZip)
        for (size_t i = 0; i + 1 < _dicPpGroupZip->size(); i += 2) found = found || (*_dicPpGroupZip)[i] == CONSENT_POPUP;
    if (!found) {
        rt::log(std::string("\t!!!\t[CtrlEU]:consent settings: the description has no popup ") + CONSENT_POPUP +
                ", nothing to open");
        return;
    }
    Entry entry(*this);
    // Tells the popup's scripts that the flow came from the button; makeCallbackToServer() leaves
    // it out of the report.
    setVal("int_from_menu", rt::Value(int32_t(1)));
    // The exception can stop here, because popupFailed() has already noted a failure that must
    // close the flow and the Entry acts on it.
    try {
        makePopup(CONSENT_POPUP);
    } catch (const PopupError&) {
    }
}

// ---------------------------------------------------------------- paths

void CtrlEU::setNestedObj(rt::PropertyHost* target, const std::string& path, const rt::Value& value) {
    // No target means a consent value: int_age goes to dicVal rather than to a property.
    if (!target) {
        setVal(path, value);
        return;
    }
    // An element that a popup switch or the end of the flow released takes nothing any more.
    if (isDisposedElement(target)) return;
    if (path.find('.') == std::string::npos) {
        if (path == "parent") throw PopupError("no way up");
        setProp(*target, path, clampServerValue(path, value));
        return;
    }
    auto segs = splitDots(path);
    rt::PropertyHost* cur = target;
    std::shared_ptr<rt::DisplayObject> hold;
    for (size_t i = 0; i + 1 < segs.size(); ++i) {
        auto obj = objectAt(*cur, segs[i], path);
        // Unlike getNestedObj(), a write may pass only through clips, which also makes the cast
        // for the frame names below valid.
        if (!dynamic_cast<rt::MovieClip*>(obj.get())) throw PopupError(segs[i] + " is not a clip in " + path);
        // Keeps the object alive while the next segment is looked up on it; cur is only a raw
        // pointer.
        hold = obj;
        cur = hold.get();
        if (isDisposedElement(cur)) return;
    }
    const std::string& last = segs.back();
    // Not real properties but commands on the clip before them: frameS goes to a frame and stops,
    // frameP goes there and plays. They work only after a dot, where hold is set.
    if (last == "frameS" || last == "frameP") {
        auto* clip = static_cast<rt::MovieClip*>(static_cast<rt::DisplayObject*>(hold.get()));
        int frame = frameFor(*clip, value);
        if (last == "frameS") clip->gotoAndStop(frame);
        else clip->gotoAndPlay(frame);
        return;
    }
    setProp(*cur, last, clampServerValue(last, value));
}

bool CtrlEU::trySetNestedObj(rt::PropertyHost* target, const std::string& path, const rt::Value& value) {
    // Unknown keys are common in a description; an exception each made a long one slow.
    if (target && !path.empty() && path != "parent" && path.find('.') == std::string::npos) {
        // Reported as done, so a late write to a released element is dropped without being logged
        // as an unknown parameter.
        if (isDisposedElement(target)) return true;
        auto s = target->setProperty(path, clampServerValue(path, value));
        if (s == rt::PropStatus::NotWritable)
            throw PopupError("property " + path + " is read-only on " + target->className());
        // False means only that the property is unknown; other failures throw, here or in
        // setNestedObj().
        return s == rt::PropStatus::Ok;
    }
    setNestedObj(target, path, value);
    return true;
}

rt::Value CtrlEU::getNestedObj(rt::PropertyHost* target, const std::string& path) {
    if (!target) return getVal(path);
    auto segs = splitDots(path);
    rt::PropertyHost* cur = target;
    std::shared_ptr<rt::DisplayObject> hold;
    for (size_t i = 0; i + 1 < segs.size(); ++i) {
        hold = objectAt(*cur, segs[i], path);
        cur = hold.get();
    }
    const std::string& last = segs.back();
    if (last.empty() || last == "parent") throw PopupError("no property " + last + " in " + path);
    // Scripts receive an object only as text with its class name, never as a reference.
    if (auto obj = cur->getObjectProperty(last)) return rt::Value("[object " + obj->className() + "]");
    rt::Value out;
    auto s = cur->getProperty(last, out);
    if (s == rt::PropStatus::NotReadable) throw PopupError("property " + last + " is write-only on " + cur->className());
    if (s != rt::PropStatus::Ok) throw PopupError("no property " + last + " on " + cur->className());
    return out;
}

// ---------------------------------------------------------------- tick pass

void CtrlEU::startTickPass() {
    // makePopup() calls this for each popup; a second listener would run the tick scripts twice
    // per frame.
    if (_efInited) return;
    _efInited = true;
    std::weak_ptr<CtrlEU> weak = std::static_pointer_cast<CtrlEU>(shared_from_this());
    _tickHandle = addEventListener(rt::Event::ENTER_FRAME, [weak](rt::Event&) {
        if (auto c = weak.lock()) c->tickPass();
    });
}

void CtrlEU::stopTickPass() {
    // Also read inside tickPass(), so a pass that is already running stops before its next
    // element.
    _efInited = false;
    _tickHandle.remove();
}

bool CtrlEU::anyTickScript() {
    auto& seen = _scriptsSeen;
    uint64_t scripts = IPopupEnterFramable::scriptsVersion();
    // Two counters guard the cached answer: one for elements added or removed, one for changes of
    // tick scripts. Whoever changes _dicElements must raise _registryVersion, or a new script may
    // never run.
    if (seen.valid && seen.registry == _registryVersion && seen.scripts == scripts) return seen.any;
    bool any = false;
    for (auto& [n, el] : _dicElements)
        if (auto* ef = dynamic_cast<IPopupEnterFramable*>(el.get()); ef && !ef->onEf().empty()) {
            any = true;
            break;
        }
    seen = {true, any, _registryVersion, scripts};
    return any;
}

void CtrlEU::tickPass() {
    Entry entry(*this);
    // A popup waiting for a finger has nothing to run.
    auto entries = anyTickScript() ? _dicElements : decltype(_dicElements)();
    try {
        // Walks a copy, because a script may switch the popup and so change _dicElements during
        // the pass.
        for (auto& [n, el] : entries) {
            if (!_efInited) break;
            auto it = _dicElements.find(n);
            // Switched away during this pass: not run any more.
            if (it == _dicElements.end() || it->second != el) continue;
            auto* ef = dynamic_cast<IPopupEnterFramable*>(el.get());
            if (!ef) continue;
            // Copied, because the script may replace itself or release its element while it runs.
            std::string script = ef->onEf();
            if (!script.empty()) parseCmdList(script);
        }
    } catch (const PopupError&) {
        // The rest of this tick's pass is abandoned.
    }
    // Checked after the scripts, which may just have added a button. A failure already noted is
    // left to the Entry, so the flow is not stopped twice.
    if (_efInited && flowOpen() && _broken.empty() && !hasWayOn())
        stopFlow("popup " + _curName + " has nothing to press and no tick script");
}

// ---------------------------------------------------------------- flow

void CtrlEU::returnToGame(bool recovery) {
    // A step ends at most once per run from outside, and only if a description or popup has opened
    // the way since the last return.
    bool endsStep = _mayReturn && !_returnedInEntry;
    // A recovery goes on regardless, to save the corrected values and close the popups, but the
    // game is not called a second time.
    if (!endsStep && !recovery) return;
    _mayReturn = false;
    _returnedInEntry = true;
    if (!recovery && !_pinNoAnswer) _noAnswer = false;
    // A value of 1 means the answer still has to be reported; one that a script set is left alone.
    if (getVal("int_callback").isNone()) setVal("int_callback", rt::Value(int32_t(1)));
    // Saved before the game's callback runs, so the answer is on record whatever that code does.
    save();
    // Only a real answer becomes the state that stopFlow() later rolls back to.
    if (!_noAnswer) _recorded = dicVal;
    auto keep = shared_from_this();
    if (endsStep) {
        ++_returns;
        if (auto& fn = PrivacyPolicy::INS().allFormsClosedFun) {
            // Called through a copy, so the callback may replace or clear the hook while it runs.
            auto f = fn;
            f();
        }
    }
    dispose();
}

void CtrlEU::showPolicy() { PrivacyPolicy::INS().show(stage()); }

// ---------------------------------------------------------------- values

rt::Value CtrlEU::getVal(const std::string& name) const {
    auto it = dicVal.find(name);
    if (it == dicVal.end()) return rt::Value();
    const rt::Value& v = it->second;
    auto p = valuePrefix(name);
    // Converted on reading as well as on writing, because a map loaded from the store may hold
    // other types under these names.
    if (p && (*p == "bol" || *p == "str" || *p == "num" || *p == "int")) {
        if (v.isNone()) return v;
        if (*p == "bol") return v.as(rt::ValueType::Bool);
        if (*p == "str") return v.as(rt::ValueType::Text);
        if (*p == "num") return v.as(rt::ValueType::Number);
        return v.as(rt::ValueType::Int);
    }
    if (v.toText() == "null") {
        rt::log("\t[GET NULL]: 1111111");
        return rt::Value();
    }
    return v;
}

void CtrlEU::setVal(const std::string& name, const rt::Value& value) {
    rt::Value v = value;
    // The text "null" and none are the same here, as scripts can only write text: int_age=null
    // clears the age.
    if (v.isNone() || v.toText() == "null") {
        v = rt::Value();
        rt::log("\t[SET NULL]: 2222222");
    }
    auto p = valuePrefix(name);
    // Names without a prefix, and those with a prefix not listed below, are dropped without a
    // message. With int_age the text "12" is stored as the integer 12.
    if (!p) return;
    if (*p == "bol") dicVal[name] = v.as(rt::ValueType::Bool);
    else if (*p == "str") dicVal[name] = v.as(rt::ValueType::Text);
    else if (*p == "num") dicVal[name] = v.as(rt::ValueType::Number);
    else if (*p == "int") dicVal[name] = v.as(rt::ValueType::Int);
}

void CtrlEU::save() { privacyEnv().store->writeMap("level", dicVal); }

void CtrlEU::load() {
    auto& store = *privacyEnv().store;
    // A missing or empty text leaves the current default in place.
    if (auto t = store.readText("defaultSettingsData"); t && !t->empty()) defaultSettingsData = *t;
    if (auto m = store.readMap("level")) dicVal = *m;
    // What an earlier run saved is the state to go back to if this run's flow breaks.
    _recorded = dicVal;
}

void CtrlEU::makeCallbackToServer(bool checkCallBackVar) {
    if (checkCallBackVar) {
        rt::Value cb = getVal("int_callback");
        // Nothing to report: the value is missing, or an earlier report got through and set it to
        // 0.
        if (cb.isNone() || cb.toInt() != 1) return;
    }
    std::string url = privacyEnv().consentBaseUrl + "consent.php?";
    for (auto& [name, v] : dicVal) {
        if (name == "int_from_menu") continue;
        url += rt::percentEncode(name) + "=" + rt::percentEncode(v.toText()) + "&";
    }
    // Drops the trailing "&", or the "?" when no value was added.
    url.pop_back();
    // The answer may arrive after the controller is gone, so the request must not rely on it or
    // keep it alive.
    std::weak_ptr<CtrlEU> weak = std::static_pointer_cast<CtrlEU>(shared_from_this());
    consentGet(url, [weak](const rt::HttpResponse& r) {
        auto c = weak.lock();
        if (!c || !r.ok) return;
        // Cleared only on success, so a failed report stays pending in the store and can be sent
        // again.
        c->dicVal["int_callback"] = rt::Value(int32_t(0));
        c->save();
    });
}

}  // namespace privacy
