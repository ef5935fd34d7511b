/*
 * Scripted interstitials, rewarded ads and banners whose state is public, so a test can both steer
 * them and check what the app did. The app calls the overridden methods, which record arguments
 * and counts; the test calls the answer and fire methods, which post to the handlers in events. An
 * object starts with the service's defaultAnswer, and a test may change its own answer before the
 * next load.
 */
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/native/AdService.h"

namespace rt {

// Test double of the native ad service. A test sets the answers and fires the events; every
// event is delivered later through the loop (rt::postToLoop), never inside the call.
class ScriptedAdService : public AdService {
public:
    // What a load does by itself: nothing (the test answers), fill, or fail with a code.
    struct Answer {
        // Fill and Fail post their event from within load(); RefuseAtOnce makes load() return
        // false, with no event.
        enum Kind { Wait, Fill, Fail, RefuseAtOnce } kind = Wait;
        int code = AD_ERROR_NO_FILL;
        static Answer wait() { return {}; }
        static Answer fill() { return {Fill, 0}; }
        static Answer fail(int code) { return {Fail, code}; }
        static Answer refuse() { return {RefuseAtOnce, 0}; }
    };

    // Must be owned by a shared_ptr, as createInterstitial() arranges, because posting an event
    // calls shared_from_this(), which throws std::bad_weak_ptr otherwise.
    class Interstitial : public AdInterstitial, public std::enable_shared_from_this<Interstitial> {
    public:
        void setAdUnitId(const std::string& unit) override { unitId = unit; }
        bool load(const AdRequest& request) override;
        bool isLoaded() const override { return loaded; }
        bool show() override;

        void answerLoaded();
        void answerError(int code);
        void fireOpened();
        void fireClosed();
        void fireLeftApplication();

        std::string unitId;
        std::vector<AdRequest> requests;
        Answer answer;
        // Turned on by the loaded event and off by a successful show(); an error event leaves it
        // as it was.
        bool loaded = false;
        bool openOnShow = true;  // show() of a loaded ad fires opened by itself
        int shows = 0;
    };

    class Rewarded : public AdRewarded, public std::enable_shared_from_this<Rewarded> {
    public:
        bool load(const std::string& unit, const AdRequest& request) override;
        bool isLoaded() const override { return loaded; }
        bool show() override;

        void answerLoaded();
        void answerError(int code);
        void fireOpened();
        void fireVideoStarted();
        void fireReward(double amount, const std::string& type);
        void fireClosed();
        void fireLeftApplication();

        // The unit comes with each load here, so units[i] belongs to requests[i].
        std::vector<std::string> units;
        std::vector<AdRequest> requests;
        Answer answer;
        bool loaded = false;
        int shows = 0;
    };

    class Banner : public AdBannerView, public std::enable_shared_from_this<Banner> {
    public:
        void setSmartBannerSize() override { smartSize = true; }
        void setAdUnitId(const std::string& unit) override { unitId = unit; }
        bool load(const AdRequest& request) override;
        void setPlacement(BannerEdge e) override { edge = e; placed = true; }
        void show() override { visible = true; ++showCalls; }
        void hide() override { visible = false; ++hideCalls; }
        // Clears the loaded and visible state but keeps the recorded requests, placement and
        // counts, so a test can still inspect them.
        void destroy() override { loaded = false; visible = false; ++destroyCalls; }
        // Reports 0 until the banner is loaded, then the width field, 1280 unless the test changed
        // it.
        int widthPx() const override { return loaded ? width : 0; }
        int heightPx() const override { return loaded ? height : 0; }

        void answerLoaded();
        void answerError(int code);
        void fireOpened();
        void fireLeftApplication();
        void fireClosed();

        std::string unitId;
        bool smartSize = false;
        std::vector<AdRequest> requests;
        Answer answer;
        bool loaded = false, visible = false, placed = false;
        BannerEdge edge = BannerEdge::Bottom;
        int width = 1280, height = 90;
        int showCalls = 0, hideCalls = 0, destroyCalls = 0;
    };

    bool isSupported() const override { return supported; }
    void initialise(const std::string& applicationId) override { initialisedWith.push_back(applicationId); }
    // Either flag can switch the format off: with supported true and interstitials false,
    // createInterstitial() returns null while banners are still made.
    bool interstitialsSupported() const override { return supported && interstitials; }
    bool rewardedSupported() const override { return supported && rewarded; }
    std::shared_ptr<AdInterstitial> createInterstitial() override;
    std::shared_ptr<AdRewarded> createRewarded() override;
    std::shared_ptr<AdBannerView> createBannerView() override;

    bool supported = true, interstitials = true, rewarded = true;
    // The answer new objects start with.
    Answer defaultAnswer;
    std::vector<std::string> initialisedWith;
    // Shared ownership keeps these objects alive after the app lets go, so a test can still
    // inspect them and fire their events.
    std::vector<std::shared_ptr<Interstitial>> createdInterstitials;
    std::vector<std::shared_ptr<Rewarded>> createdRewarded;
    std::vector<std::shared_ptr<Banner>> createdBanners;
};

}  // namespace rt
