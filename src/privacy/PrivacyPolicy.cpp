/*
 * Runs the consent flow at start and forwards the policy view and EU bar calls to PolicyViews.
 * init places the popup control, then either loads the default settings, when agreement is already
 * stored, or requests a description and counts frames while waiting. The answer, a failed request
 * and the timeout all end by filling _popupDataFromServer, and once that is set later answers are
 * ignored. The single instance is made by INS and taken down by reset, after which INS would make
 * a new one.
 */
#include "privacy/PrivacyPolicy.h"

#include <cmath>

#include "runtime/Log.h"
#include "runtime/Reset.h"
#include "platform/Url.h"
#include "privacy/ConsentServices.h"
#include "privacy/CtrlEU.h"
#include "privacy/Limits.h"

namespace privacy {

// Stands in for the service's description when the request fails or takes too long.
const std::string PrivacyPolicy::FALLBACK_DESCRIPTION =
    "btnMainConsent.scaleX:'0', onStart:' int_callback=0; int_iba=1; int_age=null; str_country=null; "
    "int_agree=null; int_coppa=0; int_coppa_eu=0; int_parental_check=0; goto=game;'";

namespace {
std::shared_ptr<PrivacyPolicy>& shared() {
    static std::shared_ptr<PrivacyPolicy> s;
    return s;
}
}  // namespace

PrivacyPolicy& PrivacyPolicy::INS() {
    auto& s = shared();
    if (!s) {
        s.reset(new PrivacyPolicy());
        rt::onReset("privacy policy", &PrivacyPolicy::reset);
    }
    return *s;
}

bool PrivacyPolicy::exists() { return shared() != nullptr; }

void PrivacyPolicy::reset() {
    auto& s = shared();
    if (s) {
        // The frame handler captures the raw instance pointer, so it is removed before the
        // instance is released.
        s->_timeoutHandle.remove();
        if (s->_popupLoaderURL) consentClose(*s->_popupLoaderURL);
        if (s->_ctrlEU) s->_ctrlEU->removeFromParent();
    }
    s.reset();
    CtrlEU::resetINS();
}

// PolicyViews keeps references to show_EUbar and DEBUG, so it switches and reads this object's own
// fields and must not outlive them.
PrivacyPolicy::PrivacyPolicy()
    : _platform(std::make_unique<PlatformPrivacy>()), _views(std::make_unique<PolicyViews>(show_EUbar, DEBUG)) {}

void PrivacyPolicy::init(const std::shared_ptr<rt::DisplayObjectContainer>& root, int stageWidth, int stageHeight) {
    _root = root;
    // Created once; a second init reuses the control and only places it again.
    if (!_ctrlEU) _ctrlEU = CtrlEU::create(DEBUG_POPUP_ALWAYS_ASK_AGE != 1);
    if (root) root->addChild(_ctrlEU);
    // For a stage of 1024 by 768 the scale is 1, the centre is (512, 384) and the aspect about
    // 1.33. A height of 0 would divide by zero below, so the aspect falls back to 1.
    double s = stageHeight / 768.0;
    _ctrlEU->scaleX = _ctrlEU->scaleY = s;
    _ctrlEU->x = stageWidth / 2.0;
    _ctrlEU->y = stageHeight / 2.0;
    _ctrlEU->aspectStageWH = stageHeight != 0 ? double(stageWidth) / double(stageHeight) : 1;
    rt::Value agree = _ctrlEU->getVal("int_agree");
    // True for any stored answer, including a refusal; applyDescription then does not insist that
    // the flow opens or ends.
    _agreeAtStart = !agree.isNone();
    if (!agree.isNone() && agree.toText() == "1") {
        loadPopupSettings();
        return;
    }
    requestDescription();
    // Dropping an earlier handler first keeps a repeated init from counting each frame twice.
    _timeoutHandle.remove();
    _timeoutHandle = _ctrlEU->addEventListener(rt::Event::ENTER_FRAME, [this](rt::Event&) { checkTimeout(); });
}

std::string PrivacyPolicy::descriptionUrl() const {
    return privacyEnv().consentBaseUrl + "consent.php?&application_id=" + rt::percentEncode(_platform->applicationID()) +
           "&os=" + rt::percentEncode(_platform->platformOS());
}

void PrivacyPolicy::loadPopupSettings() {
    rt::log("[ccccccccccccccccccccc LOADPOPUPSETTINGS]:");
    _popupDataFromServer = _ctrlEU->defaultSettingsData;
    _ctrlEU->parse(*_popupDataFromServer);
    auto it = _ctrlEU->dicVal.find("int_btn_consent");
    setConsentScale(it == _ctrlEU->dicVal.end() ? rt::Value() : it->second);
}

void PrivacyPolicy::setConsentScale(const rt::Value& v) {
    // A missing value or one that is not a number gives 0, which squeezes the button to no width.
    double s = v.isNone() ? 0 : v.toNumber();
    _ctrlEU->btnMainConsent->scaleX = std::isnan(s) ? 0 : s;
}

void PrivacyPolicy::requestDescription() {
    std::string url = descriptionUrl();
    auto holder = std::make_shared<uint64_t>(0);
    uint64_t id = consentGet(url, [this, holder](const rt::HttpResponse& r) {
        // exists has to come first, because INS would create a new instance after a reset. The
        // comparison then turns away an answer meant for an earlier instance.
        if (!exists() || &INS() != this) return;
        onDescription(*holder, r);
    });
    *holder = id;
    _popupLoaderURL = id;
}

void PrivacyPolicy::onDescription(uint64_t id, const rt::HttpResponse& r) {
    // The first source to fill the data wins, so an answer arriving after the fallback or the
    // stored settings changes nothing.
    if (_popupDataFromServer) return;
    if (!_popupLoaderURL || *_popupLoaderURL != id) return;
    // An oversized body is treated like a failed request: it is logged with its size and the
    // fallback is used, without parsing any of it.
    bool tooLarge = r.ok && r.body.size() > limits::MAX_DESCRIPTION_BYTES;
    if (!r.ok || tooLarge) {
        std::string what = "GET " + descriptionUrl() + " failed: " +
                           (tooLarge ? "the description of " + std::to_string(r.body.size()) +
                                           " bytes is above the limit of " +
                                           std::to_string(limits::MAX_DESCRIPTION_BYTES)
                            : r.error.empty() ? "status " + std::to_string(r.status)
                                              : r.error);
        rt::log("\t!!!!\tERROR [PrivacyPolice] loadPopupData: " + what);
        consentClose(id);
        _popupLoaderURL.reset();
        loadDefaultGlobVar();
        // With still no answer after the fallback, the server is told anyway, with the check of
        // the callback variable switched off.
        if (_ctrlEU->getVal("int_agree").isNone()) _ctrlEU->makeCallbackToServer(false);
        return;
    }
    // Called before the text is parsed, and from a copy, so the handler may clear or replace
    // itself.
    if (severStringLoaded) {
        auto f = severStringLoaded;
        f();
    }
    applyDescription(DEBUG_POPUPS_DATA ? *DEBUG_POPUPS_DATA : r.body);
    consentClose(id);
    _popupLoaderURL.reset();
}

void PrivacyPolicy::applyDescription(const std::string& text) {
    // Set before parsing, so checkTimeout sees the data as arrived and stops counting.
    _popupDataFromServer = text;
    // Parsing can itself return to the game, so the count is taken first. An unchanged count and
    // no open flow afterwards mean the description led nowhere.
    int returnsBefore = _ctrlEU->returnsToGame();
    _ctrlEU->parse(text);
    // A description that neither shows a popup nor goes back to the game would hold the child
    // on the preloader for ever while the bootstrap waits for the end of the flow.
    if (!_agreeAtStart && !_ctrlEU->flowOpen() && _ctrlEU->returnsToGame() == returnsBefore)
        _ctrlEU->stopFlow("the description shows no popup and does not return to the game");
}

void PrivacyPolicy::checkTimeout() {
    if (_popupDataFromServer) {
        _timeoutHandle.remove();
        return;
    }
    // The wait is counted in frames, not time: the fallback comes on the first frame after
    // POPUP_REQUST_DELAY of them. Closing the request and clearing its id also makes a late answer
    // fail the id check in onDescription.
    if (++_popupRequestDelay > POPUP_REQUST_DELAY) {
        if (_popupLoaderURL) consentClose(*_popupLoaderURL);
        _popupLoaderURL.reset();
        loadDefaultGlobVar();
        _timeoutHandle.remove();
    }
}

void PrivacyPolicy::loadDefaultGlobVar() {
    rt::log("[PrivacyPolicy] loadDefaultGlobVar()");
    _popupDataFromServer = FALLBACK_DESCRIPTION;
    _ctrlEU->parseWithoutAnswer(FALLBACK_DESCRIPTION);
    // The button's width follows int_agree here, while loadPopupSettings takes it from
    // int_btn_consent.
    setConsentScale(_ctrlEU->getVal("int_agree"));
}

// Until init has created the control, reads give an empty value, and writes and server callbacks
// do nothing.
rt::Value PrivacyPolicy::getGlobalValue(const std::string& name) const {
    return _ctrlEU ? _ctrlEU->getVal(name) : rt::Value();
}

void PrivacyPolicy::setGlobalValue(const std::string& name, const rt::Value& value) {
    if (_ctrlEU) _ctrlEU->setVal(name, value);
}

void PrivacyPolicy::makeCallbackToServer(bool checkCallBackVar) {
    if (_ctrlEU) _ctrlEU->makeCallbackToServer(checkCallBackVar);
}

rt::MovieClipPtr PrivacyPolicy::btnMainPrivacy() const { return _ctrlEU ? _ctrlEU->btnMainPrivacy : nullptr; }
rt::MovieClipPtr PrivacyPolicy::btnMainConsent() const { return _ctrlEU ? _ctrlEU->btnMainConsent : nullptr; }

void PrivacyPolicy::show(rt::Stage* stage) { _views->show(stage); }
void PrivacyPolicy::EUzone(const std::shared_ptr<rt::DisplayObjectContainer>& root, int barHeight) {
    _views->EUzone(root, barHeight);
}
void PrivacyPolicy::hideBar() { _views->hideBar(); }
void PrivacyPolicy::saveAgree() { _views->saveAgree(); }
void PrivacyPolicy::disposeScrolling() { _views->disposeScrolling(); }
void PrivacyPolicy::disposeLoading() { _views->disposeLoading(); }

void PrivacyPolicy::hide() { _views->hide(); }

}  // namespace privacy
