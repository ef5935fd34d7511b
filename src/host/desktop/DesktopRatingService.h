#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/KeyValueStore.h"
#include "platform/LinkOpener.h"

#include "platform/native/RatingService.h"

namespace rt {

// Draws the three-button dialog (the display backend implements it).
class RatingPresenter {
public:
    virtual ~RatingPresenter() = default;
    // The rate choice leaves the dialog up until its store page has gone out (a grown-ups' gate
    // may come first); the service then closes it.
    virtual void showRatingDialog(const RatingDialogTexts& texts, std::function<void(RatingChoice)> onChoice) = 0;
    virtual void closeRatingDialog() {}
};

// The desktop: counts launches, significant events and days in a local store; its dialog goes
// through the presenter; the store page opens as an https page through the link opener, each
// store's page under that store's own id. No in-app review on the desktop.
class DesktopRatingService : public RatingService {
public:
    using DayClock = std::function<int64_t()>;  // days since the epoch
    // links: the opener the app uses for every way out (shared, so it outlives any swap).
    DesktopRatingService(bool supported, Stores& stores, std::shared_ptr<LinkOpener> links,
                         RatingPresenter* presenter, std::string defaultApplicationId, DayClock today = {});
    ~DesktopRatingService() override;

    bool isSupported() const override { return _supported; }
    InstallStore installStore() const override { return InstallStore::Other; }
    void setApplicationId(const std::string& id, RatingImplementation kind) override;
    std::string retrieveApplicationId() override;
    void setAutoPrompt(bool on) override { _autoPrompt = on; }
    void setLaunchesUntilPrompt(int n) override { _launchesUntil = n; }
    void setDaysUntilPrompt(int days) override { _daysUntil = days; }
    void setTimeBeforeReminding(int days) override { _remindDays = days; }
    void setSignificantEventsUntilPrompt(int n) override { _eventsUntil = n; }
    void setDialogMessage(const std::string& s) override { _texts.message = s; }
    void setDialogTitle(const std::string& s) override { _texts.title = s; }
    void setRateLabel(const std::string& s) override { _texts.rateLabel = s; }
    void setLaterLabel(const std::string& s) override { _texts.laterLabel = s; }
    void setNeverLabel(const std::string& s) override { _texts.neverLabel = s; }
    void reportLaunch() override;
    void reportSignificantEvent() override;
    bool conditionsMet() const override;
    bool inAppReviewSupported() const override { return false; }
    void requestInAppReview() override {}
    void showRatingDialog() override;
    void openStoreRatingPage() override;
    void reset() override;

    int launches() const;
    int significantEvents() const;
    std::string storePageUrl() const;
    // The App Store's id of the app (digits), from the settings; the Play page takes the
    // application id.
    void setAppStoreId(std::string id) { _appStoreId = std::move(id); }

    static constexpr const char* STORE_NAME = "desktopRating";
    // The days a clock or a store may name: 2000-01-01 to 9999-12-31, days since the epoch.
    static constexpr int64_t FIRST_PLAUSIBLE_DAY = 10957;
    static constexpr int64_t LAST_PLAUSIBLE_DAY = 2932896;

private:
    int intOf(const char* key, int fallback) const;
    std::optional<int64_t> today() const;
    std::optional<int64_t> dayOf(const char* key) const;
    void noteFirstDay();
    void put(const char* key, Value v);
    void fire(std::function<void()> RatingEvents::*which);
    void choose(RatingChoice c);
    void maybeAutoPrompt();

    bool _supported;
    KeyValueStore& _store;
    std::shared_ptr<LinkOpener> _links;
    RatingPresenter* _presenter;
    std::string _defaultAppId;
    std::string _appStoreId;
    DayClock _today;
    std::string _appId;
    RatingImplementation _kind = RatingImplementation::Android;
    bool _autoPrompt = false;
    int _launchesUntil = 2, _daysUntil = -1, _remindDays = 1, _eventsUntil = 1;
    RatingDialogTexts _texts;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace rt
