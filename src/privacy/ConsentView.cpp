/*
 * Shows the consent values without owning the bootstrap: the getters lock a weak reference and
 * answer false, empty or none once it is gone. attach() passes each end of the bootstrap's consent
 * step on to the view's own dispatcher, so listeners stay registered when another bootstrap is
 * attached.
 */
#include "privacy/ConsentView.h"

#include "privacy/BootUp.h"
#include "privacy/CtrlEU.h"

namespace privacy {

namespace {
constexpr const char* CHANGED = "consentChanged";
}

BootUpConsentView::BootUpConsentView() : _changes(std::make_unique<rt::EventDispatcher>()) {}

// The listener captures this, so it must go before the view does.
BootUpConsentView::~BootUpConsentView() { _acquire.remove(); }

void BootUpConsentView::attach(const std::shared_ptr<BootUp>& boot) {
    _acquire.remove();
    _boot = boot;
    _known = boot && boot->isInit();
    if (!boot) return;
    // The bootstrap's own event ends each consent step, so listeners run where the ad manager's
    // start always ran.
    _acquire = boot->addEventListener(BootUp::CONSENT_ACQUIRE, [this](rt::Event&) {
        // Set before the dispatch, so listeners already find known() true.
        _known = true;
        rt::Event e(CHANGED);
        _changes->dispatchEvent(e);
    });
}

bool BootUpConsentView::isIBA() const {
    auto b = boot();
    return b && b->isIBA();
}

bool BootUpConsentView::isCoppa() const {
    auto b = boot();
    return b && b->isCoppa();
}

bool BootUpConsentView::isCoppaEU() const {
    auto b = boot();
    return b && b->isCoppaEU();
}

std::string BootUpConsentView::contentRating() const {
    auto b = boot();
    return b ? b->getContentRating() : "";
}

bool BootUpConsentView::fromAnswer() const {
    auto c = CtrlEU::INS();
    // A missing controller counts as no answer.
    return _known && c && !c->noAnswer();
}

std::optional<std::string> BootUpConsentView::advertiserId() const {
    auto b = boot();
    return b ? b->advertiserId() : std::nullopt;
}

rt::ListenerHandle BootUpConsentView::onChange(std::function<void()> fn) {
    return _changes->addEventListener(CHANGED, [fn = std::move(fn)](rt::Event&) { fn(); });
}

}  // namespace privacy
