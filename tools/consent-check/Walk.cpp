/*
 * Explores a consent description by running the app's own popup framework and pressing what a
 * finger could press. walk() searches breadth first: a state is kept as the list of actions that
 * leads to it, replay() rebuilds it through launch() and perform(), and two worlds with the same
 * signature() text count as one state. When the queue is empty, the recorded edges, outcomes and
 * reached popups are turned into findings. buildEveryPopup() is a separate check that builds
 * popups one by one and reads the framework's log. The runtime, PrivacyPolicy and BootUp are
 * process-wide, so one World is live at a time. prepareLibrary() has to run before both, because
 * launch() creates the root clip from the symbol it adds.
 */
#include "Walk.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>

#include "backend/sdl/Backend.h"
#include "privacy/BootUp.h"
#include "privacy/ConsentServices.h"
#include "privacy/CtrlEU.h"
#include "privacy/PopupError.h"
#include "privacy/PrivacyPolicy.h"
#include "privacy/PrivacyRegistry.h"
#include "privacy/elements/AgeElements.h"
#include "privacy/elements/KelButton.h"
#include "privacy/elements/KelEf.h"
#include "privacy/elements/KelParentsTask.h"
#include "privacy/elements/KelScroll.h"
#include "privacy/elements/KelText.h"
#include "runtime/ClipLibrary.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"
#include "runtime/TextField.h"

namespace check {

using privacy::CtrlEU;
using privacy::PrivacyPolicy;

namespace {

// The consent service as the checker sees it: the description is answered from the text under
// check, callbacks are only written down and never leave the process.
class RecordingHttp : public rt::Http {
public:
    // One request as it was asked for. Entries stay in the list after they are answered or closed,
    // because callbacks() reads the whole history; the closed set tells which ids are finished.
    struct Req {
        rt::HttpRequestId id;
        std::string url;
        rt::HttpCallback done;
    };
    rt::HttpRequestId get(const std::string& url, rt::HttpCallback done) override {
        // The counter is raised before use, so ids start at 1 and 0 is never handed out.
        reqs.push_back({++_next, url, std::move(done)});
        return _next;
    }
    rt::HttpRequestId postForm(const std::string& url, const std::vector<std::pair<std::string, std::string>>&,
                               rt::HttpCallback done) override {
        // The form fields are dropped: a posted report is recorded by its URL alone and handled
        // like a get.
        return get(url, std::move(done));
    }
    void close(rt::HttpRequestId id) override { closed.insert(id); }
    // Answers the description request, as the service would.
    bool answerDescription(const std::string& text) {
        for (auto& r : reqs)
            if (r.url.find("application_id=") != std::string::npos && !closed.count(r.id) && r.done) {
                closed.insert(r.id);
                rt::HttpResponse resp;
                resp.ok = true;
                resp.status = 200;
                resp.body = text;
                // The id is closed and the handler moved out before the call, because the handler
                // may send new requests and so make reqs reallocate. The entry is not touched
                // after the call and the loop is left at once.
                auto done = std::move(r.done);
                done(resp);
                return true;
            }
        // No open description request was found. launch() does not look at this result and simply
        // runs on.
        return false;
    }
    // The service takes the reports that came in; the framework then clears int_callback.
    void answerCallbacks() {
        for (auto& r : reqs)
            if (isCallback(r.url) && !closed.count(r.id) && r.done) {
                closed.insert(r.id);
                rt::HttpResponse resp;
                resp.ok = true;
                resp.status = 200;
                auto done = std::move(r.done);
                done(resp);
            }
    }
    // Callback URLs in the order they were asked for, answered ones included. The list therefore
    // only grows, which lets perform() note its size and walk() see whether an action added one;
    // back() is the latest.
    std::vector<std::string> callbacks() const {
        std::vector<std::string> out;
        for (auto& r : reqs)
            if (isCallback(r.url)) out.push_back(r.url);
        return out;
    }
    std::vector<Req> reqs;
    std::set<rt::HttpRequestId> closed;

private:
    static bool isCallback(const std::string& url) {
        // The description request carries application_id= and a report does not, so the second
        // test keeps the two apart even if both go to the same script.
        return url.find("consent.php") != std::string::npos && url.find("application_id=") == std::string::npos;
    }
    rt::HttpRequestId _next = 0;
};

// prepareLibrary() defines a symbol under this name and launch() creates it; both have to use the
// same one.
const char* ROOT_SYMBOL = "ConsentCheckPreloader";

// The cause the app's recovery logs when it ends a flow that cannot go on; empty when it did not.
std::string recoveryCause(const std::vector<std::string>& lines) {
    // Cuts out what stands between the mark and "): closing", so a line ending in "(X): closing"
    // gives X. The search for the end runs from the back, so a cause may hold brackets itself.
    // Without that ending the rest of the line is returned, and the first matching line wins.
    const std::string mark = "[CtrlEU]:the flow cannot go on (";
    for (auto& l : lines)
        if (size_t m = l.find(mark); m != std::string::npos) {
            size_t b = m + mark.size(), e = l.rfind("): closing");
            return l.substr(b, e == std::string::npos || e < b ? std::string::npos : e - b);
        }
    return "";
}

// The answers as one line for messages, in a fixed order. A value that is missing and one that is
// set to none both read "none".
std::string valuesText(const std::map<std::string, rt::Value>& values) {
    std::string out;
    for (const char* n : {"int_age", "int_agree", "int_coppa", "int_coppa_eu", "int_iba", "str_content_rating"}) {
        auto it = values.find(n);
        out += std::string(out.empty() ? "" : " ") + n + "=" +
               (it == values.end() || it->second.isNone() ? "none" : it->second.toText());
    }
    return out;
}

// The type letter in front keeps values apart that print alike: the int 1 gives "i:1" and the text
// 1 gives "t:1". Comparisons of stored, saved and current values go through this, so a change of
// type alone counts as a change.
std::string typed(const rt::Value& v) {
    switch (v.type()) {
        case rt::ValueType::None: return "none";
        case rt::ValueType::Bool: return "b:" + v.toText();
        case rt::ValueType::Int: return "i:" + v.toText();
        case rt::ValueType::Number: return "n:" + v.toText();
        case rt::ValueType::Text: return "t:" + v.toText();
        default: return "?:" + v.toText();
    }
}

// The class of a number among the numbers the conditions compare with.
std::string numberClass(double x, const std::set<double>& cuts) {
    // NaN has to be caught first: it is neither less nor greater than a key, so the lookup in the
    // set would take it as equal to a cut.
    if (std::isnan(x)) return "nan";
    if (cuts.count(x)) return "=" + rt::Value(x).toText();
    // Between two cuts no comparison can tell numbers apart, so they share a class. With the cuts
    // 13 and 16, 14 and 15 fall together, 13 and 16 are classes of their own, and 12 and 17 lie in
    // the open ends.
    auto it = cuts.upper_bound(x);
    std::string lo = it == cuts.begin() ? "-inf" : rt::Value(*std::prev(it)).toText();
    std::string hi = it == cuts.end() ? "inf" : rt::Value(*it).toText();
    return "(" + lo + "," + hi + ")";
}

// Numbers are folded into their class, with int and number still kept apart; texts, bools and none
// keep their exact value.
std::string abstractValue(const rt::Value& v, const std::set<double>& cuts) {
    if (v.isInt() || v.isNumber()) return std::string(v.isInt() ? "i" : "n") + numberClass(v.toNumber(), cuts);
    return typed(v);
}

// Handles to one running app. A copy shares that app through its pointers, while plain members
// such as callbacksBefore, policyShown and valuesAtMenu belong to the copy. ctrl(), inGame() and
// stage() ask the process-wide objects, so after another launch() they speak of the new app even
// on an old World.
struct World {
    std::shared_ptr<RecordingHttp> http;
    std::shared_ptr<privacy::MemoryConsentStore> store;
    std::shared_ptr<rt::MovieClip> root;
    std::shared_ptr<privacy::BootUp> boot;
    std::vector<std::string> log;
    int acquires = 0;
    bool policyShown = false;
    size_t callbacksBefore = 0;  // callbacks asked for before the last action
    rt::ValueMap valuesAtMenu;   // when the consent settings button was last pressed

    std::shared_ptr<CtrlEU> ctrl() const { return PrivacyPolicy::exists() ? PrivacyPolicy::INS().ctrlEU() : nullptr; }
    // A missing controller counts as being in the game too. When this is false ctrl() is therefore
    // not null, and callers use it without a further test.
    bool inGame() const {
        auto c = ctrl();
        return !c || !c->flowOpen();
    }
    rt::Stage& stage() const { return *rt::Runtime::instance().stage(); }
};

// Drops the process-wide objects, the runtime last, so the two privacy objects are reset while the
// runtime still exists. launch() begins with this, so starting one world ends the one before it.
void tearDown() {
    privacy::BootUp::reset();
    PrivacyPolicy::reset();
    rt::Runtime::reset();
}

// Popups that tick scripts switch on their own are followed for up to a second, as the app's
// clock would: the app's flashing guard, or a redirect by a tick script, then shows.
void followTicks(World& w) {
    // Stops at the first tick that leaves the popup name as it was. If ticks lead from A to B to C
    // and C stays, three ticks run. A flow that keeps switching is left wherever it stands after
    // 30.
    for (int i = 0; i < 30; ++i) {
        auto c = w.ctrl();
        if (!c || !c->flowOpen()) return;
        std::string before = c->popupName();
        rt::Runtime::instance().runTicks(1);
        if (c->popupName() == before) return;
    }
}

// A fresh launch: the bootstrap over the preloader on a phone without an advertising identifier
// (ad tracking not limited), the description answered on the first tick that asks for it.
void launch(World& w, const Description& d, const Options& o) {
    tearDown();
    auto& rtm = rt::Runtime::instance();
    // A fixed seed and year make launches repeatable. Without them a path replayed later could
    // land in another state than the one it was recorded for.
    rtm.setRandom(std::make_unique<rt::SeededRandom>(o.seed));
    rtm.setCalendarYear(o.year);
    w.http = std::make_shared<RecordingHttp>();
    w.store = std::make_shared<privacy::MemoryConsentStore>();
    // Stored answers go under "level", the same map that walk() later reads back to find values
    // that were never saved.
    if (!o.stored.empty()) w.store->maps["level"] = o.stored;
    auto agree = o.stored.find("int_agree");
    // With consent on record the app re-applies the description it stored then.
    if (agree != o.stored.end() && !agree->second.isNone()) w.store->texts["defaultSettingsData"] = d.text;
    privacy::PrivacyEnv env;
    env.consentBaseUrl = "https://consent.invalid/";
    env.store = w.store;
    env.http = w.http;
    env.platformVersion = "AND 14";
    env.applicationId = "com.frostlane.cupcakes";
    // The environment is set before BootUp::init() runs, so the bootstrap finds the recording
    // service and the in-memory store.
    privacy::setPrivacyEnv(env);
    w.root = rt::ClipLibrary::instance().create(ROOT_SYMBOL);
    w.root->name = "root";
    rtm.stage()->addChild(w.root);
    w.boot = privacy::BootUp::init();
    w.root->addChild(w.boot);
    // The listener holds a reference to this very World, so it has to stay alive and at the same
    // address while its bootstrap can still send events.
    w.boot->addEventListener(privacy::BootUp::CONSENT_ACQUIRE, [&w](rt::Event&) { ++w.acquires; });
    rtm.runTicks(1);
    // The tick before lets the request go out, the tick after lets the framework act on the
    // answer. If nothing was asked for, this line does nothing.
    w.http->answerDescription(d.text);
    rtm.runTicks(1);
    followTicks(w);
}

// Resolves the names that actionsOf() hands out: "a" is the element itself, "a#link" is the link
// button inside the text element a. Null when the element is not on the popup, is no text or has
// no link button. The pointer is borrowed from the popup and is good only as long as the popup
// keeps the element.
rt::DisplayObject* clickable(World& w, const std::string& name) {
    auto c = w.ctrl();
    if (!c) return nullptr;
    size_t hash = name.find('#');
    auto el = c->element(hash == std::string::npos ? name : name.substr(0, hash));
    if (!el) return nullptr;
    if (hash == std::string::npos) return el.get();
    auto* t = dynamic_cast<privacy::KelText*>(el.get());
    return t && t->linkButton() ? t->linkButton().get() : nullptr;
}

// A finger on the centre of the object: down and up.
void tap(World& w, const rt::DisplayObject& o) {
    // The press goes through the stage at a point, not straight to the object, so whatever lies on
    // top there gets it. perform() depends on this to find out that an element is covered.
    rt::Rect b = o.getBounds(nullptr);
    double x = b.x + b.width / 2, y = b.y + b.height / 2;
    w.stage().pointerDown(x, y);
    w.stage().pointerUp(x, y);
}

rt::DisplayPtr keyOf(const rt::MovieClipPtr& mc, const std::string& key) {
    return mc ? mc->getChildByName(key) : nullptr;
}

// Empty for a null key, a key that is no container and a key without a text field named "txt"; the
// casts pass null on.
std::string keyLabel(const rt::DisplayPtr& key) {
    auto c = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(key);
    auto t = c ? std::dynamic_pointer_cast<rt::TextField>(c->getChildByName("txt")) : nullptr;
    return t ? t->text() : "";
}

bool clearKeypad(World& w, privacy::KelAgeKeypad& k) {
    // At most four taps on the delete key. An entry that is already empty takes none and succeeds;
    // one that is still not empty afterwards, for instance because the key is covered, is a
    // failure.
    for (int i = 0; i < 4 && !k.entry().empty(); ++i) {
        auto bb = keyOf(k.mc(), "bb");
        if (!bb) return false;
        tap(w, *bb);
    }
    return k.entry().empty();
}

bool enterAge(World& w, privacy::KelAgeKeypad& k, int age) {
    // Digits are added to what is already entered, so the old entry has to go first.
    if (!clearKeypad(w, k)) return false;
    // A key named "b19" marks the layout with one key per age. Without it the age is typed digit
    // by digit: 12 taps "b1" and then "b2".
    bool twenty = k.mc() && k.mc()->getChildByName("b19");
    if (!twenty) {
        for (char ch : std::to_string(age)) {
            auto key = keyOf(k.mc(), std::string("b") + ch);
            if (!key) return false;
            tap(w, *key);
        }
    } else {
        rt::DisplayPtr found;
        // The key is found by its label and not by its index. Only the first two characters count,
        // so a label such as "18+" is read as 18.
        for (int i = 0; i < 20 && !found; ++i) {
            auto key = keyOf(k.mc(), "b" + std::to_string(i));
            std::string l = keyLabel(key);
            if (key && !l.empty() && rt::Value(l.substr(0, 2)).toInt() == age) found = key;
        }
        if (!found) return false;
        tap(w, *found);
    }
    // Looks at what the keypad ended up with and not at the taps sent. A key that did not take its
    // tap leaves another age or an empty entry, and the action then counts as impossible.
    return k.userAge() == age && !k.entry().empty();
}

bool setScroll(World& w, privacy::KelScroll& s, int age) {
    auto up = keyOf(s.mc(), "btnUp"), down = keyOf(s.mc(), "btnDown");
    if (!up || !down) return false;
    // An untouched scroll gets one tap even when it already shows the wanted age, so that it
    // counts as moved; the loop below then goes back if that tap went past the age.
    if (!s.yearMoved) tap(w, *up);
    // The limit ends the loop when a button is covered or the scroll cannot reach the age; the
    // last line then reports failure.
    for (int i = 0; i < 200 && s.userAge() != age; ++i) tap(w, s.userAge() < age ? *up : *down);
    return s.userAge() == age;
}

bool answerTask(World& w, privacy::KelParentsTask& t, bool right) {
    for (int i = 0; i < privacy::KelParentsTask::ANSWERS; ++i) {
        std::string l = t.answerLabel(i);
        if (l.empty()) continue;
        // Taps the first answer whose being right or wrong matches what was asked for. True says
        // only that a key was tapped, false that no labelled key of that sort exists.
        if ((rt::Value(l).toInt() == t.result) == right) {
            auto key = keyOf(t.mc(), "b" + std::to_string(i));
            if (!key) continue;
            tap(w, *key);
            return true;
        }
    }
    return false;
}

// Runs one action; false when a finger could not do it (the element is covered, hidden, gone).
bool perform(World& w, const Action& a, int settleTicks) {
    auto c = w.ctrl();
    // Reports of the previous action are answered only now. The state after an action is thus seen
    // while its own report is still open, and the framework's clearing of int_callback belongs to
    // the next step.
    w.http->answerCallbacks();
    w.policyShown = false;
    // Taken after the old reports are answered and before the action, so walk() can tell the
    // callbacks of this action from earlier ones by comparing counts.
    w.callbacksBefore = w.http->callbacks().size();
    size_t stageKids = w.stage().numChildren();
    bool ok = false;
    if (a.kind == Action::Menu) {
        // The button's event is sent directly, without a tap on the stage, so its scale stands in
        // for being visible. The negated comparison refuses a NaN scale as well.
        if (!c || !c->btnMainConsent || !(c->btnMainConsent->scaleX > 0)) return false;
        // Copied before the press, because walk() compares the final values with it to decide
        // whether an answer changed in the settings.
        w.valuesAtMenu = c->dicVal;
        rt::MouseEvent e(rt::MouseEvent::MOUSE_DOWN, 0, 0);
        c->btnMainConsent->dispatchEvent(e);
        ok = true;
    } else if (a.kind == Action::Press) {
        auto* o = clickable(w, a.element);
        auto* ef = dynamic_cast<privacy::KelEf*>(o);
        if (!ef) return false;
        // The press script may switch the popup and drop the element. This reference keeps it
        // alive so that its flag can still be read after the tap.
        auto keep = ef->shared_from_this();
        bool before = ef->clicked;
        // The flag is cleared so that finding it set after the tap proves this element took the
        // press. If it did not, the old flag is put back, since scripts may read it.
        ef->clicked = false;
        tap(w, *o);
        ok = ef->clicked;
        if (!ok) ef->clicked = before;
    } else {
        // With no controller or no such element the casts below all give null and the action
        // fails. A kind that does not fit the element, such as clearing a scroll, fails too.
        auto el = c ? c->element(a.element) : nullptr;
        if (auto* k = dynamic_cast<privacy::KelAgeKeypad*>(el.get()))
            ok = a.kind == Action::Clear ? clearKeypad(w, *k) : enterAge(w, *k, a.arg);
        else if (auto* s = dynamic_cast<privacy::KelScroll*>(el.get()))
            ok = a.kind == Action::Age && setScroll(w, *s, a.arg);
        else if (auto* t = dynamic_cast<privacy::KelParentsTask*>(el.get()))
            ok = a.kind == Action::Task && answerTask(w, *t, a.arg == 1);
    }
    // A failed action can leave taps behind, for example half an age on the keypad. The caller
    // must not go on from this world as if nothing had happened; walk() replays the state or
    // breaks off its chain.
    if (!ok) return false;
    rt::Runtime::instance().runTicks(settleTicks);
    followTicks(w);
    // The policy text view opened over the popup: the grown-up reads it and closes it.
    if (size_t(w.stage().numChildren()) > stageKids) {
        w.policyShown = true;
        PrivacyPolicy::INS().hide();
    }
    return true;
}

// The text that decides whether two worlds are the same state: game or popup name, the class of
// each value, the scale of the settings button and the element properties that scripts read. With
// 13 as the only cut, ages 5 and 9 give the same text and are explored once. Leaving out something
// that steers the flow would merge states and lose branches; adding something that does not would
// multiply them up to the bound.
std::string signature(const World& w, const Description& d) {
    std::ostringstream s;
    auto c = w.ctrl();
    if (!c) return "none";
    if (w.inGame()) s << "G";
    else s << "P:" << c->popupName();
    s << "|";
    for (auto& [n, v] : c->dicVal) s << n << "=" << abstractValue(c->getVal(n), d.cuts) << ";";
    // Part of the state because actionsOf() offers the settings button in the game only when this
    // scale is above zero.
    s << "|btn=" << c->btnMainConsent->scaleX << "|";
    if (!w.inGame())
        for (auto& [name, el] : c->registry()) {
            auto it = d.readPaths.find(name);
            if (it == d.readPaths.end()) continue;
            for (auto& path : it->second) {
                std::string v;
                // A path the interpreter refuses on this popup is written as "!", so it still
                // gives a stable text instead of ending the walk.
                try {
                    v = abstractValue(c->getNestedObj(el.get(), path), d.cuts);
                } catch (const privacy::PopupError&) {
                    v = "!";
                }
                s << name << "." << path << "=" << v << ";";
            }
        }
    return s.str();
}

std::map<std::string, rt::Value> valuesOf(const World& w) {
    std::map<std::string, rt::Value> out;
    if (auto c = w.ctrl())
        for (auto& [n, v] : c->dicVal) out[n] = c->getVal(n);
    return out;
}

// Everything a finger can do on the popup now shown.
std::vector<Action> actionsOf(World& w, const Description& d, const std::vector<int>& ages,
                              const std::vector<Action>& path) {
    // These are candidates only. Whether a finger really gets at an element is found out by
    // perform(), which fails if not.
    std::vector<Action> out;
    auto c = w.ctrl();
    if (!c) return out;
    if (w.inGame()) {
        // The settings flow is opened once per path: a second time only repeats the first.
        bool opened = false;
        for (auto& a : path) opened |= a.kind == Action::Menu;
        if (!opened && c->btnMainConsent && c->btnMainConsent->scaleX > 0) out.push_back({Action::Menu, "", 0});
        return out;
    }
    for (auto& [name, el] : c->registry()) {
        if (name == "this") continue;
        auto* ef = dynamic_cast<privacy::KelEf*>(el.get());
        if (!ef) continue;
        bool clickedRead = d.readPaths.count(name) && d.readPaths.at(name).count("clicked");
        if (auto* k = dynamic_cast<privacy::KelAgeKeypad*>(ef)) {
            bool twenty = k->mc() && k->mc()->getChildByName("b19");
            // An empty entry is a state of its own, which no age leads to, so it is offered
            // besides the ages.
            out.push_back({Action::Clear, name, 0});
            for (int a : ages)
                if (!twenty || a <= 19) out.push_back({Action::Age, name, a});
        } else if (dynamic_cast<privacy::KelScroll*>(ef)) {
            for (int a : ages) out.push_back({Action::Age, name, a});
        } else if (dynamic_cast<privacy::KelParentsTask*>(ef)) {
            out.push_back({Action::Task, name, 1});
            out.push_back({Action::Task, name, 0});
        }
        // An element without a press script is still worth pressing when some script reads its
        // clicked flag, because the press then changes what that script does.
        if (!ef->pressScript().empty() || clickedRead) out.push_back({Action::Press, name, 0});
        if (auto* t = dynamic_cast<privacy::KelText*>(ef); t && t->linkButton() && !t->linkButton()->pressScript().empty())
            out.push_back({Action::Press, name + "#link", 0});
    }
    return out;
}

// Setting an entry again replaces the last setting of the same element: the path stays short.
std::vector<Action> extend(const std::vector<Action>& path, const Action& a) {
    std::vector<Action> p = path;
    // Only a directly preceding entry on the same element is replaced: "a = 0" followed by "a =
    // 14" becomes just "a = 14". An entry with another action after it stays, since that action
    // may have depended on it. Task answers are never folded.
    bool entry = a.kind == Action::Age || a.kind == Action::Clear;
    if (entry && !p.empty() && (p.back().kind == Action::Age || p.back().kind == Action::Clear) &&
        p.back().element == a.element)
        p.back() = a;
    else
        p.push_back(a);
    return p;
}

// The result of running a path from a fresh launch. The route names the popups seen, with one that
// stays on screen listed once, and "game" for a return. When ok is false the run broke off and the
// world stands somewhere on the way.
struct Replay {
    World w;
    bool ok = true;
    std::vector<std::string> route;
};

// Only the lines of the last action reach the caller's log capture: what the way there logged
// was seen when that state was first reached.
void replay(Replay& r, const Description& d, const Options& o, const std::vector<Action>& path) {
    std::optional<rt::LogCapture> before;
    // An empty path has no last action, so nothing is held back and the caller hears the launch
    // itself.
    if (!path.empty()) before.emplace();
    launch(r.w, d, o);
    r.route.clear();
    auto note = [&] {
        if (!r.w.inGame() && (r.route.empty() || r.route.back() != r.w.ctrl()->popupName()))
            r.route.push_back(r.w.ctrl()->popupName());
    };
    note();
    for (auto& a : path) {
        // Compares addresses and not values, because the same action can occur twice in a path.
        // The inner capture has to end before the last action runs, or its lines would be lost to
        // the caller.
        if (&a == &path.back()) before.reset();
        if (!perform(r.w, a, o.settleTicks)) {
            r.ok = false;
            return;
        }
        // The findings in walk() rely on this: the entry before the closing "game" is taken as the
        // popup that went back.
        if (r.w.inGame()) r.route.push_back("game");
        note();
    }
}

}  // namespace

// The lowest age from 0 to 99 of each class, which is enough to take each branch that compares
// ages. The cuts 13 and 16 give 0, 13, 14, 16 and 17; with no cuts 0 alone is left.
std::vector<int> ageRepresentatives(const std::set<double>& cuts) {
    std::set<std::string> seen;
    std::vector<int> out;
    for (int a = 0; a <= 99; ++a)
        if (seen.insert(numberClass(a, cuts)).second) out.push_back(a);
    return out;
}

std::string Action::label() const {
    switch (kind) {
        case Press: {
            size_t h = element.find('#');
            return h == std::string::npos ? "press " + element : "link in " + element.substr(0, h);
        }
        case Age: return element + " = " + std::to_string(arg);
        case Clear: return "clear " + element;
        case Task: return element + (arg ? " right" : " wrong");
        case Menu: return "consent settings button";
    }
    return "";
}

void prepareLibrary(const std::string& assetsDir) {
    auto& lib = rt::ClipLibrary::instance();
    // A second call returns at once, even with another folder. The symbol tested here is added
    // last, after the reset and the library files.
    if (lib.hasSymbol(ROOT_SYMBOL)) return;
    lib.reset();
    lib.setArtFolder(assetsDir + "/art");
    registerPrivacyClasses(lib);
    for (const char* f : {"privacy.json", "privacy_age.json", "game.json"}) lib.load(assetsDir + "/library/" + f);
    // The game's preloader as the child sees it behind the popups.
    lib.loadText(std::string(R"({"symbols": {")") + ROOT_SYMBOL +
                     R"(": {"frames": 1, "stop": [1], "layers": [{"name": "screens", "keys": [{"frame": 1, "children": [
                     {"art": "game/bg_preloader", "x": 0, "y": 0, "name": "preloaderBg", "hit": "none"},
                     {"symbol": "BarContent", "x": 320, "y": 560, "name": "bar_content"}]}]}]}}})",
                 "consent-check.json");
}

WalkResult walk(const Description& d, const Options& o) {
    WalkResult res;
    // Maps a signature to the state's index in res.states. States are only appended, so an index
    // stays valid and serves as id in the edges and the queue.
    std::map<std::string, int> ids;
    std::deque<int> queue;
    std::vector<int> ages = ageRepresentatives(d.cuts);
    std::set<std::string> reported;
    auto addFinding = [&](Severity sev, const std::string& kind, size_t off, bool pos, const std::string& msg) {
        // One finding per kind, position and first word of the message. The same fault met by
        // another path differs only in its "reached by" part and is dropped, while two values read
        // at one place stay apart because their names come first. Rewording the start of a message
        // therefore changes what is merged.
        if (reported.insert(kind + "|" + std::to_string(off) + "|" + msg.substr(0, msg.find(' '))).second)
            res.findings.push_back({sev, kind, off, pos, msg});
    };
    // Falls back from the element to its popup and then to no position at all; the flag says
    // whether the offset means anything.
    auto elementOffset = [&](const std::string& popup, const std::string& el) -> std::pair<size_t, bool> {
        if (auto* p = d.popup(popup)) {
            if (auto* e = p->element(el)) return {e->nameOffset, true};
            return {p->nameOffset, true};
        }
        return {0, false};
    };

    // The app's recovery ended the flow: the child did see the popup, and the step ends as a
    // run without an answer with the values it then records.
    auto addRecovery = [&](const std::string& cause, const std::string& popup, const std::vector<Action>& path,
                           const World& w) {
        // The excluded cause is already reported as "no-start", so it would only appear twice.
        if (cause.empty() || cause == "the description shows no popup and does not return to the game") return;
        std::string how;
        for (auto& a : path) how += (how.empty() ? "" : ", ") + a.label();
        auto* p = d.popup(popup);
        addFinding(Severity::Error, "recovery", p ? p->nameOffset : 0, p != nullptr,
                   "the app's recovery ends the flow" + (p ? " on popup " + p->name : std::string()) + ": " + cause +
                       "; the step ends without an answer and records " + valuesText(valuesOf(w)) +
                       " (reached by: " + (how.empty() ? "the start" : how) + ")");
    };

    auto addState = [&](Replay& r, const std::vector<Action>& path) -> int {
        // A known signature returns the old id, and the new path is dropped. Otherwise the state
        // is stored with this path and queued, game states too, since the settings button can be
        // pressed from there.
        std::string sig = signature(r.w, d);
        auto it = ids.find(sig);
        if (it != ids.end()) return it->second;
        State s;
        s.signature = sig;
        s.game = r.w.inGame();
        s.popup = s.game ? "" : r.w.ctrl()->popupName();
        s.path = path;
        s.values = valuesOf(r.w);
        if (!s.game) res.reached.insert(s.popup);
        // also those the child saw before a script or the recovery went on
        if (auto c = r.w.ctrl())
            for (auto& n : c->popupsMade()) res.reached.insert(n);
        res.states.push_back(s);
        int id = int(res.states.size()) - 1;
        ids[sig] = id;
        queue.push_back(id);
        res.deepest = std::max(res.deepest, int(path.size()));
        return id;
    };

    // Reads of values that nothing on this path has set yet.
    auto checkReads = [&](World& w, const std::string& popup) {
        auto c = w.ctrl();
        std::set<std::string> names;
        for (auto& [n, el] : c->registry()) names.insert(n);
        auto check = [&](const std::string& script, const std::string& element, const std::string& where) {
            auto writes = valueWrites(script, names);
            for (auto& [name, idx] : valueReads(script, names)) {
                // A value that is present in this world has been set by something on the way. For
                // the others, an earlier write in the same script also makes the read fine.
                if (c->dicVal.count(name) || name == "int_from_menu") continue;
                bool before = false;
                for (auto& [wn, wi] : writes) before |= wn == name && wi < idx;
                if (before) continue;
                const Script* s = d.script(popup, element, where);
                // The index counts within the running script. It can be added to the offset in the
                // description only if both texts are equal; otherwise the finding points at the
                // element or its popup.
                bool same = s && s->text == script;
                auto [eo, has] = elementOffset(popup, element);
                addFinding(Severity::Error, "read-before-set", same ? s->offset + idx : eo, same || has,
                           name + " is read in the " + where + " script of " + element + " (popup " + popup +
                               ") before any path has set it");
            }
        };
        for (auto& [n, el] : c->registry()) {
            auto* ef = dynamic_cast<privacy::KelEf*>(el.get());
            if (!ef) continue;
            if (!ef->pressScript().empty()) check(ef->pressScript(), n, "onPress");
            if (!ef->onEf().empty()) check(ef->onEf(), n, "onEf");
        }
    };

    {
        Replay r;
        // Made before the replay with an empty path, so it catches the lines of the launch, which
        // the checks below search.
        rt::LogCapture start;
        replay(r, d, o, {});
        // The app's own recovery for a description that leads nowhere: it applies the default.
        if (start.contains("description shows no popup and does not return to the game"))
            addFinding(Severity::Error, "no-start", 0, false,
                       "the description shows no popup and does not return to the game: the app applies its "
                       "built-in default instead");
        if (!r.w.inGame()) checkReads(r.w, r.w.ctrl()->popupName());
        std::string cause = recoveryCause(start.lines());
        if (r.w.ctrl()) addRecovery(cause, r.w.ctrl()->popupName(), {}, r.w);
        // A returning player's answers that the head writes over.
        if (!o.stored.empty() && r.w.ctrl()) {
            // Scripts without a popup belong to the head. If there are several start scripts, the
            // position of the last one is used.
            size_t off = 0;
            bool has = false;
            for (auto& sc : d.scripts)
                if (sc.popup.empty() && sc.where == "onStart") off = sc.offset, has = true;
            for (auto& [n, v] : o.stored) {
                if (n == "int_callback" || n == "int_from_menu" || n == "int_btn_consent") continue;
                rt::Value now = r.w.ctrl()->getVal(n);
                // The typed comparison reports a stored 1 that became the text 1 as well. After a
                // recovery nothing is reported, because the values may then come from the recovery
                // and not from the head.
                if (typed(now) == typed(v) || !cause.empty()) continue;
                addFinding(Severity::Warning, "overwrites-stored", off, has,
                           "the head sets " + n + " to " + (now.isNone() ? std::string("none") : now.toText()) +
                               " over the stored answer " + (v.isNone() ? std::string("none") : v.toText()) +
                               ": a returning player's answer is lost");
            }
        }
        int id = addState(r, {});
        if (res.states[id].game) {
            // The description went straight back to the game (or never showed anything).
            Outcome out;
            out.values = valuesOf(r.w);
            // A direct return to the game has no action and no edge, so its outcome is recorded
            // here and not in the loop below.
            auto& b = privacy::BootUp::instance();
            out.isIBA = b.isIBA(), out.isCoppa = b.isCoppa(), out.isCoppaEU = b.isCoppaEU();
            out.rating = b.getContentRating();
            auto cbs = r.w.http->callbacks();
            out.callback = !cbs.empty();
            if (!cbs.empty()) out.callbackUrl = cbs.back();
            out.route = {"game"};
            out.recovery = cause;
            // answers on record were reported by the launch that recorded them
            out.changed = o.stored.empty();
            res.outcomes.push_back(out);
        }
    }
    ++res.replays;

    rt::LogCapture quiet;  // the framework's lines of every replay; only kept for one state
    while (!queue.empty()) {
        quiet.clear();
        int id = queue.front();
        queue.pop_front();
        // From here on states are no longer expanded, only taken off the queue. They stay marked
        // as unexpanded, so the search for dead ends does not call them stuck, and unreached
        // popups become notes.
        if (int(res.states[id].path.size()) >= o.maxDepth || res.states.size() >= o.maxStates) {
            res.bounded = true;
            continue;
        }
        res.states[id].expanded = true;
        Replay base;
        replay(base, d, o, res.states[id].path);
        ++res.replays;
        if (!base.ok) continue;
        std::string popup = res.states[id].game ? "" : base.w.ctrl()->popupName();
        // base is left standing in exactly this state, so one action can run on it without another
        // launch.
        auto actions = actionsOf(base.w, d, ages, res.states[id].path);
        // Entries first: setting an entry again replaces the last one, so they run one after
        // another on the same world as long as they change no value.
        std::stable_partition(actions.begin(), actions.end(),
                              [](const Action& a) { return a.kind == Action::Age || a.kind == Action::Clear; });
        bool fresh = true;
        auto baseValues = valuesOf(base.w);
        std::string chainOn;  // the element whose entries are being chained on the base world
        for (auto& a : actions) {
            std::vector<Action> path = extend(res.states[id].path, a);
            // Catches the lines of this action alone in all the cases below, because replay()
            // holds back what the way there logged.
            rt::LogCapture acted;
            Replay r;
            bool entry = a.kind == Action::Age || a.kind == Action::Clear;
            // Launches are costly, so an action gets its world in one of three ways: chained onto
            // the last entry of the same element, on the freshly replayed base, or by replaying
            // the whole path. Chaining works because a new entry replaces the old one, so what was
            // entered before does not matter.
            if (!fresh && entry && chainOn == a.element) {
                r.w = base.w;
                r.route = base.route;
                if (!perform(r.w, a, o.settleTicks)) {
                    // The failed entry may have left the shared world in between, so the chain
                    // ends here and the next action is replayed in full.
                    chainOn.clear();
                    continue;
                }
            } else if (fresh) {
                // The world just replayed is in this state: the first action runs on it.
                r.w = base.w;
                r.route = base.route;
                fresh = false;
                if (!perform(r.w, a, o.settleTicks)) {
                    replay(base, d, o, res.states[id].path);  // the next action needs the state again
                    ++res.replays;
                    fresh = true;
                    continue;
                }
                if (r.w.inGame()) r.route.push_back("game");
                else if (r.route.empty() || r.route.back() != r.w.ctrl()->popupName()) r.route.push_back(r.w.ctrl()->popupName());
            } else {
                // Replaying the shortened path must land where the action would have.
                replay(r, d, o, path);
                ++res.replays;
                // Some step of the path could not be done by a finger, so no such move exists and
                // no edge is recorded.
                if (!r.ok) continue;
            }
            // The chain goes on only if the entry left the popup and the values as they were. If a
            // script reacted to it, a further entry on this world would start from another state
            // than the one being expanded.
            chainOn = entry && !r.w.inGame() && r.w.ctrl()->popupName() == popup && valuesOf(r.w) == baseValues
                          ? a.element
                          : std::string();
            std::string cause = recoveryCause(acted.lines());
            // A recovery can leave a popup that the description does not know; the finding then
            // points at the popup the action started from.
            addRecovery(cause, r.w.ctrl() && d.popup(r.w.ctrl()->popupName()) ? r.w.ctrl()->popupName() : popup, path, r.w);
            int to = addState(r, path);
            // Has to be asked before the new edge is added, or that edge would make the state look
            // known. As a result a game state reached in several ways gives one outcome, for the
            // path that came first.
            bool knownGame = res.states[to].game && std::any_of(res.edges.begin(), res.edges.end(),
                                                                 [&](const Edge& e) { return e.to == to; });
            res.edges.push_back({id, to, a, r.w.policyShown});
            if (!r.w.inGame()) checkReads(r.w, r.w.ctrl()->popupName());
            if (r.w.inGame() && !res.states[id].game && !knownGame) {
                Outcome out;
                out.path = path;
                out.route = r.route;
                out.values = valuesOf(r.w);
                out.recovery = cause;
                // These flags belong to the process-wide bootstrap and are gone with the next
                // launch, so they are copied right away.
                auto& b = privacy::BootUp::instance();
                out.isIBA = b.isIBA(), out.isCoppa = b.isCoppa(), out.isCoppaEU = b.isCoppaEU();
                out.rating = b.getContentRating();
                auto cbs = r.w.http->callbacks();
                for (auto& p : path) out.fromMenu |= p.kind == Action::Menu;
                // The callback of this return: asked for during the last action.
                out.callback = cbs.size() > r.w.callbacksBefore;
                if (out.callback) out.callbackUrl = cbs.back();
                // From the settings menu a report is due only when an answer changed.
                out.changed = !out.fromMenu;
                if (out.fromMenu)
                    for (auto& [n, v] : r.w.ctrl()->dicVal) {
                        // The framework clears int_callback once a report is taken, so a
                        // difference there, or in int_from_menu, is not counted as a changed
                        // answer.
                        if (n == "int_from_menu" || n == "int_callback") continue;
                        auto m = r.w.valuesAtMenu.find(n);
                        out.changed |= m == r.w.valuesAtMenu.end() || typed(m->second) != typed(v);
                    }
                res.outcomes.push_back(out);

                // Values the scripts changed after the last save: they are lost when the app closes.
                auto saved = r.w.store->maps.count("level") ? r.w.store->maps["level"] : rt::ValueMap{};
                for (auto& [n, v] : r.w.ctrl()->dicVal) {
                    auto sv = saved.find(n);
                    if (sv != saved.end() && typed(sv->second) == typed(v)) continue;
                    const Script* s = a.kind == Action::Press ? d.script(popup, a.element, "onPress") : nullptr;
                    // Looks for the assignment behind "goto=game" to point at it exactly. In
                    // "goto=game;int_iba=1" the return is found at 0 and "int_iba=" at 10, so the
                    // finding lies 10 characters into the script. If either is not found, the
                    // element's position is used.
                    size_t gi = s ? s->text.find("goto=game") : std::string::npos;
                    size_t wi = gi == std::string::npos ? std::string::npos : s->text.find(n + "=", gi);
                    auto [eo, has] = elementOffset(popup, a.element);
                    addFinding(Severity::Error, "unsaved-value", wi != std::string::npos ? s->offset + wi : eo,
                               wi != std::string::npos || has,
                               n + " is set after the flow returned to the game (" + a.label() + " in " + popup +
                                   ") and never saved: the store keeps " +
                                   (sv == saved.end() ? std::string("no entry") : sv->second.toText()));
                }
            }
            fresh = false;
        }
    }

    // Stuck states: no path from them leads back to the game.
    {
        size_t n = res.states.size();
        // Edges turned round: the search starts at the states that are fine and marks whatever can
        // reach them. What stays unmarked is stuck, such as two popups that lead only to each
        // other.
        std::vector<std::vector<int>> back(n);
        for (auto& e : res.edges) back[e.to].push_back(e.from);
        std::vector<bool> good(n, false);
        std::deque<int> q;
        for (size_t i = 0; i < n; ++i) {
            // states a bound left unexpanded count as good: the walk cannot tell
            if (res.states[i].game || !res.states[i].expanded) good[i] = true, q.push_back(int(i));
        }
        while (!q.empty()) {
            int i = q.front();
            q.pop_front();
            for (int f : back[i])
                if (!good[f]) good[f] = true, q.push_back(f);
        }
        // A trap at the end of a chain makes every popup before it stuck too: only the popups
        // from which no move leads to another stuck popup are reported, the chain as a note.
        std::set<std::string> upstream, stuckAll;
        // If P1 leads only to P2, P2 only to P3, and P3 nowhere, all three are stuck and P1 and P2
        // are upstream. P3 gets the error and the other two go into the note.
        for (size_t i = 0; i < n; ++i)
            if (!good[i]) stuckAll.insert(res.states[i].popup);
        for (auto& e : res.edges)
            if (!good[e.from] && !good[e.to] && res.states[e.to].popup != res.states[e.from].popup)
                upstream.insert(res.states[e.from].popup);
        // When P1 and P2 lead only to each other, both are upstream and nothing would be left to
        // report; clearing the set reports each of them.
        if (upstream.size() == stuckAll.size()) upstream.clear();  // a ring of popups: each is its own
        std::set<std::string> stuckPopups;
        for (size_t i = 0; i < n; ++i) {
            res.states[i].stuck = !good[i];
            // The insert comes last on purpose: only a popup that is really reported is marked as
            // told, and then just once, with the path of its first stuck state.
            if (good[i] || upstream.count(res.states[i].popup) || !stuckPopups.insert(res.states[i].popup).second)
                continue;
            std::string how;
            for (auto& a : res.states[i].path) how += (how.empty() ? "" : ", ") + a.label();
            auto* p = d.popup(res.states[i].popup);
            addFinding(Severity::Error, "dead-end", p ? p->nameOffset : 0, p != nullptr,
                       "a child is stuck on " + (p ? "popup " + p->name : "an empty popup layer (" + res.states[i].popup + ")") +
                           ": no press leads back to the game (reached by: " + (how.empty() ? "the start" : how) + ")");
        }
        if (!upstream.empty()) {
            std::string chain;
            for (auto& u : upstream) chain += (chain.empty() ? "" : ", ") + u;
            addFinding(Severity::Note, "dead-end-chain", 0, false,
                       std::to_string(upstream.size()) + " popup" + (upstream.size() == 1 ? "" : "s") +
                           " before it lead only there, so a child is held on them too: " + chain);
        }
    }

    // Popups never shown.
    for (auto& p : d.popups)
        if (!res.reached.count(p.name))
            // with stored answers the flow starts half-way: popups before that point are expected
            // and a walk cut short by a bound cannot tell
            addFinding(o.stored.empty() && !res.bounded ? Severity::Warning : Severity::Note, "unreached", p.nameOffset,
                       true, "popup " + p.name + " is never reached" + (res.bounded ? " within the bounds" : ""));

    // A child's age that ends without the child tag.
    for (auto& out : res.outcomes) {
        auto age = out.values.find("int_age");
        // Outcomes with no age are skipped, and the negated comparison also skips an age that is
        // no number.
        if (age == out.values.end() || age->second.isNone() || !(age->second.toNumber() < 13)) continue;
        auto coppa = out.values.find("int_coppa");
        // Both the flag of the bootstrap and the recorded value have to say child. With int_age 12
        // and int_coppa 1 the outcome is still reported if isCoppa is false.
        bool tagged = out.isCoppa && coppa != out.values.end() && !coppa->second.isNone() && coppa->second.toNumber() != 0;
        if (tagged) continue;
        std::string how;
        for (auto& a : out.path) how += (how.empty() ? "" : ", ") + a.label();
        // The popup before the closing "game": the route P1, P2, game gives P2. A direct return
        // has only one entry and gives an empty name, hence a finding without a position.
        std::string last = out.route.size() >= 2 ? out.route[out.route.size() - 2] : "";
        auto* p = d.popup(last);
        addFinding(Severity::Error, "child-untagged", p ? p->nameOffset : 0, p != nullptr,
                   "the flow returns to the game with int_age " + age->second.toText() +
                       " (under 13) and int_coppa " +
                       (coppa == out.values.end() || coppa->second.isNone() ? std::string("none") : coppa->second.toText()) +
                       ": the ads would go out without the child tag (reached by: " + (how.empty() ? "the start" : how) + ")");
    }

    // Returns to the game without a report to the consent service.
    for (auto& out : res.outcomes)
        if (!out.callback && out.changed) {
            std::string how;
            for (auto& a : out.path) how += (how.empty() ? "" : ", ") + a.label();
            // the script that went back to the game
            const Script* s = nullptr;
            std::string popup = out.route.size() >= 2 ? out.route[out.route.size() - 2] : "";
            // Looks for the script to point at in three steps: the press script of the last
            // action, then a script on the same popup that holds "goto=game", then one in the
            // head. Within the last two steps the last match wins.
            if (!out.path.empty() && out.path.back().kind == Action::Press)
                s = d.script(popup, out.path.back().element, "onPress");
            if (!s || s->text.find("goto=game") == std::string::npos)
                for (auto& sc : d.scripts)
                    if (sc.popup == popup && sc.text.find("goto=game") != std::string::npos) s = &sc;
            if (!s)
                for (auto& sc : d.scripts)
                    if (sc.popup.empty() && sc.text.find("goto=game") != std::string::npos) s = &sc;
            size_t off = s ? d.offsetIn(*s, "goto=game") : 0;
            auto cbv = out.values.count("int_callback") ? out.values.at("int_callback").toText() : std::string("none");
            addFinding(Severity::Error, "no-callback", off, s != nullptr,
                       "the flow returns to the game without a callback to the consent service (int_callback is " + cbv +
                           "; reached by: " + (how.empty() ? "the start" : how) + ")");
        }

    // Pictures of the popups, as a child sees them.
    if (!o.shotsDir.empty()) {
        // A failure to create the folder is not reported. A popup for which no picture could be
        // drawn simply has no entry in res.shots.
        std::error_code ec;
        std::filesystem::create_directories(o.shotsDir, ec);
        std::set<std::string> done, files;
        for (auto& s : res.states) {
            // One picture per popup, taken from the first state found on it; later states of the
            // same popup are not tried.
            if (s.game || !done.insert(s.popup).second) continue;
            Replay r;
            replay(r, d, o, s.path);
            if (!r.ok) continue;
            rt::Runtime::instance().runTicks(1);
            std::string file = (std::filesystem::path(o.shotsDir) / shotFileName(s.popup, files)).string();
            if (rt::sdl::renderStageToPng(r.w.stage(), o.assetsDir + "/art", file, 1280, 768)) res.shots[s.popup] = file;
        }
    }
    // The process-wide objects still hold the last replayed world; this drops it before returning.
    tearDown();
    return res;
}

namespace {

// What drawing an element whole would take: a text or a picture as large as its bounds on the
// screen. Sizes and scales are clamped one by one, but a long line at a large size, or scales
// inside scales, still come to surfaces far past the screen.
template <class Add>
void checkSurfaces(CtrlEU& c, const Popup& p, Add& add) {
    auto* st = c.stage();
    if (!st) return;
    constexpr double WARN_BYTES = 64.0 * 1024 * 1024, ERROR_BYTES = 256.0 * 1024 * 1024;
    std::set<std::string> told;
    for (auto& [name, el] : c.registry()) {
        if (name == "this") continue;
        double worst = 0, ww = 0, wh = 0;
        // Goes down to the visible leaves and keeps the largest one in worst, with its size in ww
        // and wh. A hidden container hides everything below it, so its children are not measured.
        std::function<void(const rt::DisplayObject&)> visit = [&](const rt::DisplayObject& o) {
            if (!o.visible) return;
            if (auto* ct = dynamic_cast<const rt::DisplayObjectContainer*>(&o)) {
                for (auto& ch : ct->children()) visit(*ch);
                return;
            }
            rt::Rect b = o.getBounds(st);
            // A text is drawn as long as its lines, whatever the box it sits in.
            if (auto* tf = dynamic_cast<const rt::TextField*>(&o)) {
                rt::Matrix m = o.concatenatedMatrix();
                b.width = std::max(b.width, tf->textWidth() * std::hypot(m.a, m.b));
                b.height = std::max(b.height, tf->textHeight() * std::hypot(m.c, m.d));
            }
            // Four bytes per pixel: 8192 x 4096 makes 128 MB, which lies between the two limits
            // and gives a warning. A product that is not finite is set to infinity below, so no
            // later leaf can replace it by being larger.
            double bytes = b.width * b.height * 4;
            if (std::isfinite(bytes) && bytes > worst) worst = bytes, ww = b.width, wh = b.height;
            if (!std::isfinite(bytes)) worst = INFINITY, ww = b.width, wh = b.height;
        };
        visit(*el);
        if (worst <= WARN_BYTES || !told.insert(name).second) continue;
        size_t off = p.nameOffset;
        if (auto* e = p.element(name)) off = e->nameOffset;
        std::ostringstream m;
        m.precision(3);
        // The result of llround is not defined for numbers that do not fit, so an infinite size is
        // capped before it is rounded.
        m << "element " << name << " (popup " << p.name << ") is drawn " << std::llround(std::min(ww, 1e15)) << " x "
          << std::llround(std::min(wh, 1e15)) << " pixels large (" << (worst / 1048576.0)
          << " MB for one picture of it; the screen is " << std::lround(st->stageWidth) << " x "
          << std::lround(st->stageHeight)
          << "): most of it lies off the screen (a long text at a large size, or scales inside scales)";
        add(worst > ERROR_BYTES ? Severity::Error : Severity::Warning, "huge-surface", off, m.str());
    }
}

}  // namespace

// The used set holds lower-case names and has to be the same one for all the pictures of a folder.
// "Pop up" followed by "pop/up" gives "Pop_up.png" and "pop_up-2.png", because both become
// "pop_up" in lower case. An empty name becomes "popup".
std::string shotFileName(const std::string& popup, std::set<std::string>& used) {
    // Popup names come from the description: only letters, digits, "-" and "_" reach the file
    // system, so no name leaves the folder, and names that differ only in what was replaced (or
    // in case, for folders that ignore it) get a number.
    std::string base;
    for (char c : popup) {
        if (base.size() == 80) break;
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        base += plain ? c : '_';
    }
    if (base.empty()) base = "popup";
    auto lower = [](std::string t) {
        // tolower is undefined for negative values, and char may be signed, hence the cast.
        for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    std::string name = base;
    for (int n = 2; !used.insert(lower(name)).second; ++n) name = base + "-" + std::to_string(n);
    return name + ".png";
}

// Builds the popups directly by name, so those that no path reaches are checked as well. Faults
// come from three places: the lines the framework logs while parsing and building, the size of
// what would be drawn, and the dotted paths in the scripts.
std::vector<Finding> buildEveryPopup(const Description& d, const Options& o) {
    std::vector<Finding> out;
    std::set<std::string> seen;
    auto add = [&](Severity sev, const std::string& kind, size_t off, const std::string& msg) {
        if (seen.insert(kind + std::to_string(off) + msg).second) out.push_back({sev, kind, off, true, msg});
    };
    auto paramOffset = [&](const std::string& popup, const std::string& el, const std::string& key) -> size_t {
        auto lookIn = [&](const Popup& p) -> std::optional<size_t> {
            // If a popup holds the same element name more than once, the last one is taken. A key
            // that is not found gives the position of the element's name.
            for (auto it = p.elements.rbegin(); it != p.elements.rend(); ++it)
                if (it->name == el) {
                    for (auto& prm : it->params)
                        if (prm.key == key) return prm.keyOffset;
                    return it->nameOffset;
                }
            return std::nullopt;
        };
        if (auto* p = d.popup(popup))
            if (auto o2 = lookIn(*p)) return *o2;
        // The element is not in the named popup, so the first other popup that has it is used; 0
        // remains if there is none.
        for (auto& p : d.popups)
            if (auto o2 = lookIn(p)) return *o2;
        return 0;
    };
    // These texts have to match the framework's log lines exactly. If the wording there changes,
    // the findings below vanish without any error.
    const std::string elemMark = "[CtrlEU]:no parameter in element '";
    const std::string headMark = "[CtrlEU]:mainParse: no parameter in element ''->";
    auto scan = [&](const std::vector<std::string>& lines, const std::string& popup) {
        for (auto& line : lines) {
            if (size_t h = line.find(headMark); h != std::string::npos) {
                // The key is what follows the last space of the line. A line that ends in a space
                // gives an empty key, which gets its own message.
                std::string key = line.substr(line.rfind(' ') + 1);
                size_t off = 0;
                for (auto& p : d.head)
                    if (p.key == key) off = p.keyOffset;
                add(Severity::Error, "unknown-parameter", off,
                    key.empty() ? std::string("a head value has no key (a space before its ':'?): it is ignored")
                                : "the head parameter " + key + " names no property of the controller: it is ignored");
                continue;
            }
            size_t m = line.find(elemMark);
            if (m == std::string::npos) continue;
            // In a line with 'box'->colour the element is box and the key is colour; the 3 steps
            // over the quote and the arrow.
            size_t b = m + elemMark.size(), q = line.find("'->", b);
            if (q == std::string::npos) continue;
            std::string el = line.substr(b, q - b), key = line.substr(q + 3);
            if (popup.empty()) continue;  // elements are looked at popup by popup
            if (key == "onStart") {
                // a fault already found in that script says more than its failure
                size_t off = paramOffset(popup, el, key);
                bool known = false;
                for (auto& f : d.findings) {
                    // The range runs from the parameter to the quote that closes its value. An
                    // error already found inside it explains the failure, so "start-fails" is left
                    // out. Without quotes the end is open, and any error after the parameter
                    // counts.
                    size_t q = d.text.find('\'', off);
                    size_t end = q == std::string::npos ? q : d.text.find('\'', q + 1);
                    known |= f.severity == Severity::Error && f.offset >= off && f.offset <= end;
                }
                if (!known)
                    add(Severity::Error, "start-fails", off, "the start script of " + el + " (popup " + popup + ") fails");
            } else {
                add(Severity::Error, "unknown-parameter", paramOffset(popup, el, key),
                    key.empty() ? "a value of element " + el + " (popup " + popup +
                                      ") has no key (a space before its ':'?): it is ignored"
                                : "element " + el + " (popup " + popup + ") has no property " + key +
                                      ": the parameter is ignored");
            }
        }
    };
    {
        World w;
        // Made before the launch here, because the head is parsed during it. With no popup name
        // given, scan() keeps only the lines about the head.
        rt::LogCapture logs;
        launch(w, d, o);
        scan(logs.lines(), "");
    }
    for (auto& p : d.popups) {
        World w;
        // A fresh launch per popup, so nothing one popup did to the values or the controller
        // carries over to the next.
        launch(w, d, o);
        auto c = w.ctrl();
        if (!c) break;
        // Made after the launch here, so lines about the popup the flow starts with are not blamed
        // on this one.
        rt::LogCapture logs;
        try {
            c->makePopup(p.name);
        } catch (const privacy::PopupError&) {
        }
        // Scanned even when building threw, since the lines logged up to then may tell why.
        scan(logs.lines(), p.name);
        // A start script may have gone on to another popup or to the game. The elements then on
        // hand are not those of this popup, so its sizes and paths cannot be judged.
        if (w.inGame() || c->popupName() != p.name) continue;
        checkSurfaces(*c, p, add);
        // Paths the scripts of this popup go through: the interpreter must accept each.
        std::set<std::string> names;
        for (auto& [n, el] : c->registry()) names.insert(n);
        for (auto& s : d.scripts) {
            if (s.popup != p.name) continue;
            const std::string& t = s.text;
            size_t b = 0;
            // Splits the script at blanks, brackets and operators. "box.mc.alpha=0.5" gives the
            // words "box.mc.alpha", which is written to, and "0.5", which the digit test keeps
            // from being taken as a path.
            while (b < t.size()) {
                auto sep = [](char ch) {
                    return ch == ' ' || ch == '\t' || ch == ';' || ch == '[' || ch == ']' || ch == '(' || ch == ')' ||
                           ch == '=' || ch == '!' || ch == '<' || ch == '>';
                };
                while (b < t.size() && sep(t[b])) ++b;
                size_t e = b;
                while (e < t.size() && !sep(t[e])) ++e;
                std::string word = t.substr(b, e - b);
                size_t dot = word.find('.');
                // A single "=" right behind the word makes it the target of a write; with "==" it
                // is only read.
                bool isTarget = e < t.size() && t[e] == '=' && (e + 1 >= t.size() || t[e + 1] != '=');
                if (dot != std::string::npos && !(word[0] >= '0' && word[0] <= '9') && word.rfind("str_", 0) != 0 &&
                    word.rfind("cmd_", 0) != 0) {
                    auto el = c->element(word.substr(0, dot));
                    if (el) {
                        // Split at the first dot: the element is "box" and the path handed to the
                        // interpreter is "mc.alpha".
                        std::string path = word.substr(dot + 1);
                        try {
                            if (isTarget) {
                                // a write on a throw-away world: only whether the path is taken matters
                                rt::Value probe;
                                // Writes back the value that is there now, so that a refusal has
                                // to do with the path and not with an odd value. A path that
                                // cannot be read gets the text "0", since it may still be open to
                                // writing.
                                try {
                                    probe = c->getNestedObj(el.get(), path);
                                } catch (const privacy::PopupError&) {
                                    probe = rt::Value(std::string("0"));
                                }
                                c->setNestedObj(el.get(), path, probe);
                            } else {
                                c->getNestedObj(el.get(), path);
                            }
                        } catch (const privacy::PopupError& err) {
                            add(Severity::Error, "bad-path", s.offset + b,
                                "the interpreter refuses the path " + word + " in the " + s.where + " script of " +
                                    (s.element.empty() ? "the head" : s.element) + " (popup " + p.name + "): " + err.what());
                        } catch (const std::exception&) {
                        }
                    }
                }
                b = e;
            }
        }
    }
    tearDown();
    return out;
}

}  // namespace check
