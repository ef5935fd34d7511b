/*
 * Runs the privacy start-up as a single shared object and announces when the consent step is over.
 * init() creates the object and asks for the advertising identifier; the first answer schedules
 * start() for the next frame event. start() configures and opens the privacy policy, and
 * endConsentStep() follows at once if an agreement value is stored, or later when the policy
 * reports its forms closed. That step settles the interest-based-ads flag and dispatches
 * CONSENT_ACQUIRE. The consent values themselves stay in PrivacyPolicy.
 */
#include "privacy/BootUp.h"

#include <stdexcept>

#include "runtime/Log.h"
#include "runtime/Reset.h"
#include "privacy/BtnConfig.h"
#include "privacy/PrivacyPolicy.h"

namespace privacy {

namespace {
std::shared_ptr<BootUp>& slot() {
    static std::shared_ptr<BootUp> s;
    return s;
}
// True just while init() constructs the object. make_shared needs a constructor it can reach, so
// this flag is what turns direct construction into a logic_error.
bool g_constructing = false;

// A missing value counts as no, the same as a stored 0.
bool holdsNonZero(const rt::Value& v) { return !v.isNone() && v.toNumber() != 0; }
}  // namespace

BootUp::BootUp() {
    if (!g_constructing) throw std::logic_error("Instantiate with init() first");
}

BootUp::~BootUp() { _tickHandle.remove(); }

std::shared_ptr<BootUp> BootUp::init() {
    auto& s = slot();
    // A repeated init() returns the existing object and does not read the identifier again.
    if (s) return s;
    g_constructing = true;
    s = std::make_shared<BootUp>();
    g_constructing = false;
    rt::onReset("bootstrap", &BootUp::reset);
    s->name = "bootUp_mc";
    // The answer may come inside the call; the bootstrap is in its slot by then.
    std::weak_ptr<BootUp> weak = s;
    if (auto read = privacyEnv().readAdvertisingId) {
        read([weak](const AdvertisingId& id) {
            if (auto b = weak.lock()) b->onIdentifier(id);
        });
    } else {
        // Without a reader an empty identifier is delivered, since start() is scheduled nowhere
        // but in onIdentifier().
        s->onIdentifier(AdvertisingId{});
    }
    return s;
}

BootUp& BootUp::instance() {
    if (!slot()) throw std::logic_error("Call init method first");
    return *slot();
}

bool BootUp::exists() { return slot() != nullptr; }

void BootUp::reset() {
    // Somebody else may still hold the object after the slot is emptied, so its frame listener is
    // removed explicitly.
    if (auto& s = slot()) s->_tickHandle.remove();
    slot().reset();
}

void BootUp::onIdentifier(const AdvertisingId& id) {
    // Only the first answer counts.
    if (_idArrived) return;
    _idArrived = true;
    rt::log("[BootUp] advertiserId: " + id.id.value_or("null"));
    rt::log(std::string("[BootUp] trackingEnabled: ") + (id.trackingEnabled ? "true" : "false"));
    _advertiserId = id.id;
    _trackingEnabled = id.trackingEnabled;
    _tickHandle.remove();
    // Waiting for a frame gives the caller of init() time to add the object to a parent, which
    // start() hands to the policy. The listener captures this, so the destructor removes it.
    _tickHandle = addEventListener(rt::Event::ENTER_FRAME, [this](rt::Event&) { start(); });
}

void BootUp::start() {
    rt::log("initRoot");
    // Makes start() run once rather than on each frame.
    _tickHandle.remove();
    PrivacyPolicy& pp = PrivacyPolicy::INS();
    // The policy may outlive the bootstrap.
    std::weak_ptr<BootUp> weak = std::static_pointer_cast<BootUp>(shared_from_this());
    // The callbacks and button settings are in place before pp.init(), so whatever it triggers
    // finds them.
    pp.severStringLoaded = [weak] {
        if (auto b = weak.lock()) b->onDescriptionArrived();
    };
    pp.allFormsClosedFun = [weak] {
        if (auto b = weak.lock()) b->endConsentStep();
    };
    pp.btnConfigMagnetCorner = true;
    pp.popupSize = 1.19;
    pp.btnConfigSize = 0.75;
    pp.btnConfigBorder = -12;
    pp.init(parent(), STAGE_WIDTH, STAGE_HEIGHT);
    pp.show_EUbar = false;
    rt::Value agree = pp.getGlobalValue("int_agree");
    rt::log("\t\t\t[int_agree]:" + agree.toText());
    // Presence decides, not the value: a stored 0 also ends the step here.
    if (!agree.isNone()) endConsentStep();
    dumpValues();
}

std::shared_ptr<rt::MovieClip> BootUp::barContent() const {
    auto p = parent();
    // Null without a parent, or when bar_content is missing or no MovieClip, so callers test the
    // result.
    return p ? std::dynamic_pointer_cast<rt::MovieClip>(p->getObjectProperty("bar_content")) : nullptr;
}

void BootUp::onDescriptionArrived() {
    rt::log(" -------[SEVER_STRING_LOADED]:!!!!");
    if (auto bar = barContent()) bar->visible = false;
}

void BootUp::endConsentStep() {
    if (_bootUpStarted) {
        if (auto bar = barContent()) {
            bar->visible = true;
            bar->gotoAndStop(1);
        }
    }
    _bootUpStarted = false;
    PrivacyPolicy& pp = PrivacyPolicy::INS();
    rt::log("checking value of iba before check : " + pp.getGlobalValue("int_iba").toText());
    if (_trackingEnabled) {
        rt::log("force int_iba to 0 values because trackingEnable is false in BootUp");
        pp.setGlobalValue("int_iba", rt::Value(int32_t(0)));
    }
    rt::Value iba = pp.getGlobalValue("int_iba");
    // Nothing but exactly 1 turns the flag on; a missing value, 0 or 2 gives false.
    _IBA = !iba.isNone() && iba.toNumber() == 1;
    pp.makeCallbackToServer();
    rt::Event e(CONSENT_ACQUIRE);
    dispatchEvent(e);
    // Set after the dispatch, so during the first CONSENT_ACQUIRE a listener still reads isInit as
    // false.
    _isInit = true;
    rt::log(" +++[CONSENT_ACQUIRE]:!!!!");
    dumpValues();
}

void BootUp::dumpValues() const {
    rt::log(std::string(54, '='));
    static const char* names[] = {"int_iba",      "int_age",      "str_country",        "int_agree",
                                  "int_coppa",    "int_coppa_eu", "int_parental_check", "int_callback",
                                  "int_btn_consent", "str_content_rating"};
    for (const char* n : names) rt::log(std::string(n) + ": " + PrivacyPolicy::INS().getGlobalValue(n).toText());
}

// Asks the policy on each call, unlike _IBA, which keeps its value from the last endConsentStep().
bool BootUp::isCoppa() const { return holdsNonZero(PrivacyPolicy::INS().getGlobalValue("int_coppa")); }
bool BootUp::isCoppaEU() const { return holdsNonZero(PrivacyPolicy::INS().getGlobalValue("int_coppa_eu")); }

std::string BootUp::getContentRating() const {
    rt::Value v = PrivacyPolicy::INS().getGlobalValue("str_content_rating");
    return v.isNone() ? "" : v.toText();
}

void BootUp::addConfigBtn(rt::DisplayObjectContainer& holder) {
    if (!BtnConfig::addTo(holder)) rt::log("[BootUp] settings widget not available");
}

const rt::PropTable& BootUp::properties() const {
    using T = BootUp;
    // Built on the first call and shared by all instances; it extends the MovieClip table, so
    // inherited properties stay reachable.
    static const rt::PropTable table(
        &rt::MovieClip::properties(),
        {
            rt::PropTable::readOnly<T>("isInit", rt::ValueType::Bool, [](const T& o) { return o._isInit; }),
            rt::PropTable::readOnly<T>("isIBA", rt::ValueType::Bool, [](const T& o) { return o._IBA; }),
            rt::PropTable::readOnly<T>("isCoppa", rt::ValueType::Bool, [](const T& o) { return o.isCoppa(); }),
            rt::PropTable::readOnly<T>("isCoppaEU", rt::ValueType::Bool, [](const T& o) { return o.isCoppaEU(); }),
            rt::PropTable::readOnly<T>("getContentRating", rt::ValueType::Text,
                                       [](const T& o) { return o.getContentRating(); }),
        });
    return table;
}

}  // namespace privacy
