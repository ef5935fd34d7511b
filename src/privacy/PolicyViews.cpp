/*
 * Ties the policy text view and the EU bar together and runs the request that decides whether the
 * bar is due. The constructor wires the bar's two presses to showing the view and to saving the
 * agreement and hiding the bar, then starts the view. EUzone remembers the container and asks the
 * service; its answer goes through onEUAnswer, which shows the bar only if its checks pass. The
 * shared flag _showEUbar links EUzone and hideBar, and _alive guards the callbacks.
 */
#include "privacy/PolicyViews.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "runtime/Json.h"
#include "runtime/Log.h"
#include "runtime/Value.h"
#include "privacy/ConsentServices.h"

namespace privacy {

namespace {

// A member as text; missing or not a text counts as empty.
std::string member(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "ans" read as a script would test it: false, 0, "" and a missing member say no.
bool truthy(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return false;
    if (it->is_boolean()) return it->get<bool>();
    // NaN counts as no, as in a script, so it needs its own test: NaN != 0 is true in C++.
    if (it->is_number()) {
        double d = it->get<double>();
        return d != 0 && !std::isnan(d);
    }
    if (it->is_string()) return !it->get<std::string>().empty();
    return true;
}

}  // namespace

PolicyViews::PolicyViews(bool& showEUbar, const int& debug)
    : _showEUbar(showEUbar), _debug(debug), _alive(std::make_shared<PolicyViews*>(this)) {
    _bottomBar = PrivacyBottomBar::create();
    _view = PolicyTextView::create();
    // The bar lives in the display tree and may outlive the views.
    std::weak_ptr<PolicyViews*> alive = _alive;
    _bottomBar->onShowPolicy = [alive] {
        if (auto self = alive.lock())
            if (auto* st = (*self)->_bottomBar->stage()) (*self)->_view->show(st);
    };
    _bottomBar->onOkay = [alive] {
        if (auto self = alive.lock()) {
            (*self)->saveAgree();
            (*self)->hideBar();
        }
    };
    _view->start();
}

PolicyViews::~PolicyViews() {
    if (_euRequest) consentClose(*_euRequest);
    _view->disposeLoading();
    _view->disposeScrolling();
    _view->removeFromParent();
    // The bar can stay referenced elsewhere after this object goes, so its callbacks are cleared
    // as well as guarded by the token.
    _bottomBar->onShowPolicy = nullptr;
    _bottomBar->onOkay = nullptr;
    _bottomBar->removeFromParent();
}

std::string PolicyViews::euUrl() const { return privacyEnv().consentBaseUrl + EU_PATH; }

bool PolicyViews::agreed() {
    auto text = readPolicyFile(PolicyTextView::AGREE_FILE);
    if (!text) return false;
    // "1", which saveAgree writes, gives 1 and counts as agreed; "0" gives 0 and text that reads
    // as NaN is also refused.
    double n = rt::textToNumber(*text);
    return !std::isnan(n) && n != 0;
}

void PolicyViews::EUzone(const std::shared_ptr<rt::DisplayObjectContainer>& root, int barHeight) {
    _showEUbar = true;
    _par = root;
    // A height of 0, the default argument, selects DEFAULT_BAR_HEIGHT, 150.
    _barHeight = barHeight != 0 ? barHeight : DEFAULT_BAR_HEIGHT;
    _view->watchContainer(root);
    if (_euRequest) consentClose(*_euRequest);
    std::weak_ptr<PolicyViews*> alive = _alive;
    std::string url = euUrl();
    // The id is known only once consentGet returns, so the callback reads it through this shared
    // holder. Comparing it with _euRequest keeps the answer of a replaced request from clearing
    // the id of the newer one.
    auto id = std::make_shared<uint64_t>(0);
    *id = consentGet(url, [alive, url, id](const rt::HttpResponse& r) {
        auto self = alive.lock();
        if (!self) return;
        PolicyViews& v = **self;
        if (v._euRequest && *v._euRequest == *id) v._euRequest.reset();
        if (!r.ok) {
            consentClose(*id);
            rt::log("[errorPrivacyEUzone]:GET " + url + " failed: " +
                    (r.error.empty() ? "status " + std::to_string(r.status) : r.error));
            return;
        }
        v.onEUAnswer(r.body);
    });
    _euRequest = *id;
}

void PolicyViews::onEUAnswer(const std::string& body) {
    // A saved agreement keeps the bar away unless debug is set, which also overrides a negative
    // "ans" below.
    if (agreed() && !_debug) return;
    std::string why;
    auto parsed = rt::parseJson(body, &why);
    if (!parsed) {
        // Only an answer nested too deeply is logged; other unreadable answers are dropped
        // silently.
        if (rt::jsonDepth(body) > rt::JSON_MAX_DEPTH) rt::log("[errorPrivacyEUzone]:EU answer refused: " + why);
        return;
    }
    const nlohmann::json& j = *parsed;
    if (!j.is_object()) return;
    if (!truthy(j, "ans") && !_debug) return;
    // hideBar may have run while the request was under way; its cleared flag stops a late answer
    // from bringing the bar back.
    if (!_showEUbar) return;
    auto par = _par.lock();
    if (!par) return;
    _bottomBar->show(*par, _barHeight, member(j, "text_msg"), member(j, "learn_more_msg"),
                     member(j, "learn_more_link"), member(j, "okay_button_msg"));
}

void PolicyViews::hideBar() {
    _showEUbar = false;
    _bottomBar->removeFromParent();
}

void PolicyViews::saveAgree() { writePolicyFile(PolicyTextView::AGREE_FILE, "1"); }

}  // namespace privacy
