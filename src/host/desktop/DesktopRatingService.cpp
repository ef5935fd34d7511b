/*
 * Decides when to ask the player for a rating and acts on the choice. Counts, day marks and the
 * rated and declined flags live in a key-value store, while thresholds and dialog texts live in
 * the object and must be set again on each start. A reported launch or event raises its count,
 * then conditionsMet() decides whether the dialog opens by itself; the presenter hands the
 * player's choice to choose(). Events go out through the loop, and late callbacks check _alive
 * before they touch the service.
 */
#include "host/desktop/DesktopRatingService.h"

#include <algorithm>
#include <chrono>

#include "runtime/Loop.h"
#include "platform/Url.h"
#include "runtime/Log.h"

namespace rt {

namespace {
bool allDigits(const std::string& s) {
    // An empty string counts as no number, so an unset id is not taken for an App Store id.
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

int64_t systemDay() {
    using namespace std::chrono;
    // Whole days in UTC: 49 hours after the epoch is day 2, and the day does not turn at local
    // midnight.
    return duration_cast<hours>(system_clock::now().time_since_epoch()).count() / 24;
}

bool plausibleDay(int64_t d) { return d >= DesktopRatingService::FIRST_PLAUSIBLE_DAY && d <= DesktopRatingService::LAST_PLAUSIBLE_DAY; }
}  // namespace

std::optional<int64_t> DesktopRatingService::today() const {
    int64_t d = _today();
    if (plausibleDay(d)) return d;
    return std::nullopt;
}

std::optional<int64_t> DesktopRatingService::dayOf(const char* key) const {
    auto e = _store.get(key);
    if (!e) return std::nullopt;
    const Value* v = std::get_if<Value>(&*e);
    if (v && v->type() == ValueType::Int && plausibleDay(v->toInt())) return v->toInt();
    log(std::string("[services] rating: the stored ") + key + " is no day between 2000 and 9999; not used");
    return std::nullopt;
}

void DesktopRatingService::noteFirstDay() {
    auto t = today();
    if (!t) return;  // a clock that is far off would stand for ever as the first day
    auto first = dayOf("firstDay");
    // The first day can only move back. A stored day later than today would make the days passed
    // negative and hold the prompt up until the clock caught up.
    if (!first || *first > *t) put("firstDay", Value(static_cast<int32_t>(*t)));
    // Drops a reminder that does not read as a day; conditionsMet() would ignore it but log it on
    // each check.
    if (_store.get("remindDay") && !dayOf("remindDay")) {
        _store.remove("remindDay");
        _store.flush();
    }
}

DesktopRatingService::DesktopRatingService(bool supported, Stores& stores, std::shared_ptr<LinkOpener> links,
                                           RatingPresenter* presenter, std::string defaultApplicationId, DayClock today)
    : _supported(supported), _store(stores.open(STORE_NAME)), _links(std::move(links)), _presenter(presenter),
      _defaultAppId(std::move(defaultApplicationId)), _today(today ? std::move(today) : DayClock(systemDay)) {
    noteFirstDay();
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
    // Either flag stops the automatic prompt until reset(); a direct showRatingDialog() does not
    // look at them.
    if (intOf("declined", 0) || intOf("rated", 0)) return false;
    // Both counts must be reached: with the defaults of 2 and 1, two launches without a
    // significant event do not prompt.
    if (launches() < _launchesUntil || significantEvents() < _eventsUntil) return false;
    auto t = today();
    // A negative setting switches the day rule off. With 3 days and a first day of 20000, the
    // prompt is possible from day 20003.
    if (_daysUntil >= 0) {
        // without a day to count from, or a clock to count with, the days have not passed
        auto first = dayOf("firstDay");
        if (!t || !first || *t - *first < _daysUntil) return false;
    }
    if (_store.get("remindDay")) {
        auto remind = dayOf("remindDay");
        // A valid reminder holds the prompt back while the clock is unusable.
        if (remind && (!t || *t < *remind)) return false;
    }
    return true;
}

void DesktopRatingService::maybeAutoPrompt() {
    if (_autoPrompt && conditionsMet()) showRatingDialog();
}

void DesktopRatingService::fire(std::function<void()> RatingEvents::*which) {
    std::weak_ptr<bool> alive = _alive;
    postToLoop([this, alive, which]() {
        auto a = alive.lock();
        // The handler is looked up when the task runs, so one set just after the call is still
        // used.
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
        case RatingChoice::Rate: {
            // Rated only once the store page has gone out: a refused link or a gate left
            // unsolved keeps the dialog and the prompt as they were.
            std::weak_ptr<bool> alive = _alive;
            if (!_links || !_links->open(storePageUrl(), [this, alive] {
                    if (auto a = alive.lock(); !a || !*a) return;
                    put("rated", Value(1));
                    if (_presenter) _presenter->closeRatingDialog();
                    fire(&RatingEvents::rateChosen);
                }))
                return;
            break;
        }
        case RatingChoice::Later:
            // On day 20000 with a delay of 1 this stores 20001. A negative delay counts as 0, and
            // the upper limit keeps the result a day that dayOf() accepts. Without a usable clock
            // no reminder is stored, but the event still fires.
            if (auto t = today())
                put("remindDay", Value(static_cast<int32_t>(std::clamp<int64_t>(*t + std::max(0, _remindDays), *t, LAST_PLAUSIBLE_DAY))));
            fire(&RatingEvents::laterChosen);
            break;
        case RatingChoice::Never:
            put("declined", Value(1));
            fire(&RatingEvents::neverChosen);
            break;
    }
}

std::string DesktopRatingService::storePageUrl() const {
    // Each store its own id: an App Store id is digits, a Play id the package name; the id the
    // prompt hands over counts only for the store it names.
    if (_kind == RatingImplementation::IOS) {
        std::string id = allDigits(_appId) ? _appId : _appStoreId;
        return "https://apps.apple.com/app/id" + percentEncode(id) + "?action=write-review";
    }
    // An id made only of digits cannot be a package name, so "123456789" gives way to
    // _defaultAppId here.
    std::string id = _appId.empty() || _appId == "none" || allDigits(_appId) ? _defaultAppId : _appId;
    return "https://play.google.com/store/apps/details?id=" + percentEncode(id);
}

void DesktopRatingService::openStoreRatingPage() {
    if (_links) _links->open(storePageUrl());
}

void DesktopRatingService::reset() {
    _store.clear();
    // Counting starts again from today. Without a usable clock firstDay stays absent, and a day
    // rule blocks the prompt until a later construction notes one.
    if (auto t = today()) _store.set("firstDay", Value(static_cast<int32_t>(*t)));
    _store.flush();
}

}  // namespace rt
