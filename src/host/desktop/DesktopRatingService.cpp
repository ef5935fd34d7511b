#include "host/desktop/DesktopRatingService.h"

#include <chrono>

#include "runtime/Loop.h"
#include "platform/Url.h"

namespace rt {

namespace {
int64_t systemDay() {
    using namespace std::chrono;
    return duration_cast<hours>(system_clock::now().time_since_epoch()).count() / 24;
}
}  // namespace

DesktopRatingService::DesktopRatingService(bool supported, Stores& stores, LinkOpener& links, RatingPresenter* presenter,
                                           std::string defaultApplicationId, DayClock today)
    : _supported(supported), _store(stores.open(STORE_NAME)), _links(links), _presenter(presenter),
      _defaultAppId(std::move(defaultApplicationId)), _today(today ? std::move(today) : DayClock(systemDay)) {
    if (!_store.get("firstDay")) put("firstDay", Value(static_cast<int32_t>(_today())));
}

DesktopRatingService::~DesktopRatingService() { *_alive = false; }

int DesktopRatingService::intOf(const char* key, int fallback) const {
    auto e = _store.get(key);
    if (!e) return fallback;
    const Value* v = std::get_if<Value>(&*e);
    return v && v->isNumeric() ? v->toInt() : fallback;
}

void DesktopRatingService::put(const char* key, Value v) {
    _store.set(key, std::move(v));
    _store.flush();
}

int DesktopRatingService::launches() const { return intOf("launches", 0); }
int DesktopRatingService::significantEvents() const { return intOf("events", 0); }

void DesktopRatingService::setApplicationId(const std::string& id, RatingImplementation kind) {
    _appId = id;
    _kind = kind;
}

std::string DesktopRatingService::retrieveApplicationId() {
    // without a store identifier the app's own identifier names it (the Android way)
    return _appId.empty() || _appId == "none" ? _defaultAppId : _appId;
}

void DesktopRatingService::reportLaunch() {
    put("launches", Value(static_cast<int32_t>(launches() + 1)));
    maybeAutoPrompt();
}

void DesktopRatingService::reportSignificantEvent() {
    put("events", Value(static_cast<int32_t>(significantEvents() + 1)));
    maybeAutoPrompt();
}

bool DesktopRatingService::conditionsMet() const {
    if (intOf("declined", 0) || intOf("rated", 0)) return false;
    if (launches() < _launchesUntil || significantEvents() < _eventsUntil) return false;
    int64_t today = _today();
    if (_daysUntil >= 0 && today - intOf("firstDay", static_cast<int>(today)) < _daysUntil) return false;
    auto remind = _store.get("remindDay");
    if (remind && std::holds_alternative<Value>(*remind) && std::get<Value>(*remind).isNumeric() &&
        today < std::get<Value>(*remind).toInt())
        return false;
    return true;
}

void DesktopRatingService::maybeAutoPrompt() {
    if (_autoPrompt && conditionsMet()) showRatingDialog();
}

void DesktopRatingService::fire(std::function<void()> RatingEvents::*which) {
    std::weak_ptr<bool> alive = _alive;
    postToLoop([this, alive, which]() {
        auto a = alive.lock();
        if (a && *a && events.*which) (events.*which)();
    });
}

void DesktopRatingService::showRatingDialog() {
    if (!_supported) return;
    std::weak_ptr<bool> alive = _alive;
    if (_presenter)
        _presenter->showRatingDialog(_texts, [this, alive](RatingChoice c) {
            if (auto a = alive.lock(); a && *a) choose(c);
        });
    fire(&RatingEvents::dialogShown);
}

void DesktopRatingService::choose(RatingChoice c) {
    switch (c) {
        case RatingChoice::Rate:
            put("rated", Value(1));
            openStoreRatingPage();
            fire(&RatingEvents::rateChosen);
            break;
        case RatingChoice::Later:
            put("remindDay", Value(static_cast<int32_t>(_today() + _remindDays)));
            fire(&RatingEvents::laterChosen);
            break;
        case RatingChoice::Never:
            put("declined", Value(1));
            fire(&RatingEvents::neverChosen);
            break;
    }
}

std::string DesktopRatingService::storePageUrl() const {
    std::string id = _appId.empty() || _appId == "none" ? _defaultAppId : _appId;
    if (_kind == RatingImplementation::IOS) return "https://apps.apple.com/app/id" + percentEncode(id) + "?action=write-review";
    return "https://play.google.com/store/apps/details?id=" + percentEncode(id);
}

void DesktopRatingService::openStoreRatingPage() { _links.open(storePageUrl()); }

void DesktopRatingService::reset() {
    _store.clear();
    _store.set("firstDay", Value(static_cast<int32_t>(_today())));
    _store.flush();
}

}  // namespace rt
