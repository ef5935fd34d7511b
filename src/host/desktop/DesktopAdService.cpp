/*
 * Simulates an ad network whose answers follow a fixed counting rule instead of chance. The
 * service and the ad objects it creates share one Core, which holds the settings, the load counter
 * and a queue of timed callbacks. Loads, closes and clicks put their events on that queue, and
 * poll() runs the ones that are due, so no ad event fires until poll() is called. Ad objects keep
 * the Core alive, while queued callbacks hold the ads only weakly, so dropping an ad silences
 * whatever it still had pending.
 */
#include "host/desktop/DesktopAdService.h"

#include <algorithm>
#include <cmath>

#include "runtime/Log.h"

namespace rt {

// Both limits are inclusive: a screen height of 400 gives 32, 401 gives 50, 720 still gives 50 and
// 721 gives 90.
int smartBannerHeightPx(int screenHeightPx) {
    if (screenHeightPx <= 400) return 32;
    if (screenHeightPx <= 720) return 50;
    return 90;
}

struct DesktopAdService::Core {
    DesktopAdSettings settings;
    // Plain pointers, not owned. Ad objects reach both through the Core even after the service is
    // gone, so the device and the presenter must outlive the last ad object, not just the service.
    const Device* device;
    // May be null, so each use tests it first.
    AdPresenter* presenter;
    uint64_t loads = 0;
    uint64_t seq = 0;
    struct Due {
        double at;
        uint64_t seq;
        std::function<void()> fn;
    };
    std::vector<Due> due;

    // A delay of 0 still does not run fn here; it waits in the queue for a poll(). The rising seq
    // keeps entries with equal times in the order they were queued.
    void after(double ms, std::function<void()> fn) { due.push_back({nowMs() + ms, seq++, std::move(fn)}); }

    // The network's answer to the next load: 0 when it fills, else the error code. Each load
    // writes one line with what its request carried, for play scripts to check.
    int nextAnswer(const char* format, const std::string& unit, const AdRequest& request) {
        int answer = decide(unit);
        std::string devices;
        for (const auto& d : request.testDevices) devices += (devices.empty() ? "" : ",") + d;
        auto flag = [](bool b) { return b ? "true" : "false"; };
        const char* said = answer == 0 ? "fill"
                           : answer == AD_ERROR_NO_FILL ? "no-fill"
                           : answer == AD_ERROR_NETWORK ? "network-error"
                                                        : "invalid-request";
        log(std::string("[DesktopAds] load ") + format + " unit=" + unit + " rating=" + request.maxAdContentRating +
            " underAgeOfConsent=" + flag(request.underAgeOfConsent) + " childDirected=" +
            flag(request.childDirected) + " nonPersonalized=" + flag(request.nonPersonalizedAds) +
            " testDevices=" + devices + " answer=" + said);
        return answer;
    }

    // All formats and units share the one loads counter. A malformed unit returns before the
    // counter moves, so it does not shift the pattern of fills and failures.
    int decide(const std::string& unit) {
        if (!isAdUnitId(unit)) return AD_ERROR_INVALID_REQUEST;
        uint64_t n = ++loads;
        // With failEvery 3, loads 3, 6 and 9 fail; zero or less turns this off. A failed load has
        // used up its number, so a fill that would have fallen on it is lost: fill 0.5 with
        // failEvery 2 never fills.
        if (settings.failEvery > 0 && n % static_cast<uint64_t>(settings.failEvery) == 0) return AD_ERROR_NETWORK;
        double f = std::clamp(settings.fill, 0.0, 1.0);
        // Load n fills when the running total n * f reaches a new whole number. With f = 0.25,
        // loads 1 to 3 stay at 0 and load 4 moves from 0 to 1, so it fills. The 1e-9 catches
        // products that round to just under a whole number, such as 100 * 0.29.
        bool fills = std::floor(double(n) * f + 1e-9) > std::floor(double(n - 1) * f + 1e-9);
        return fills ? 0 : AD_ERROR_NO_FILL;
    }
};

namespace {

using Core = DesktopAdService::Core;

template <class T, class F>
std::function<void()> guarded(const std::shared_ptr<T>& self, F f) {
    std::weak_ptr<T> weak = self;
    return [weak, f]() {
        // The lock also keeps the ad alive while f runs, even if a handler drops the last other
        // reference to it.
        if (auto s = weak.lock()) f(*s);
    };
}

// What the two full-screen ads share: a load that the network answers after its latency, and a show
// through the presenter whose close and click come back later on the loop.
template <class Self>
class SimulatedFullScreen : public std::enable_shared_from_this<Self> {
protected:
    explicit SimulatedFullScreen(std::shared_ptr<Core> core) : _core(std::move(core)) {}

    bool startLoad(const char* format, const std::string& unit, const AdRequest& request) {
        // A load while one is pending is accepted without asking the network again: the counter
        // does not move, and the first request's answer serves both.
        if (_loading) return true;
        _loading = true;
        // The answer is settled and logged now, in the order of the calls; only its delivery waits
        // for the latency.
        int answer = _core->nextAnswer(format, unit, request);
        _core->after(_core->settings.latencyMs, guarded(this->shared_from_this(), [answer](Self& s) {
            auto& ad = static_cast<SimulatedFullScreen&>(s);
            // Cleared before the events, so that a handler can start the next load at once. An
            // error leaves _loaded alone, so an ad that was ready before a failed reload can still
            // be shown.
            ad._loading = false;
            if (answer == 0) {
                ad._loaded = true;
                if (s.events.loaded) s.events.loaded();
            } else if (s.events.error) {
                s.events.error(answer);
            }
        }));
        return true;
    }

    // onOpen runs when the ad has opened; beforeClosed just before the closed event.
    bool startShow(bool rewarded, std::function<void(Self&)> onOpen, std::function<void(Self&)> beforeClosed) {
        // A loaded ad is good for one show: _loaded is spent here, and _showing refuses another
        // show until the close has been delivered.
        if (!_loaded || _showing) return false;
        _loaded = false;
        _showing = true;
        auto self = this->shared_from_this();
        // Queued before the presenter is called, because onClose may run at once; at equal times
        // the lower seq puts opened ahead of closed.
        _core->after(0, guarded(self, onOpen));
        std::weak_ptr<Self> w = self;
        // The presenter may hold these callbacks longer than the ad lives, so they own the Core
        // but not the ad. Both go through the queue, so no game handler runs inside the
        // presenter's call.
        auto onClose = [core = _core, w, beforeClosed]() {
            core->after(0, [w, beforeClosed]() {
                if (auto s = w.lock()) {
                    // Reset before the handlers run, so that a closed handler can show the next ad
                    // if one is already loaded.
                    static_cast<SimulatedFullScreen&>(*s)._showing = false;
                    if (beforeClosed) beforeClosed(*s);
                    if (s->events.closed) s->events.closed();
                }
            });
        };
        auto onClick = [core = _core, w]() {
            core->after(0, [w]() {
                if (auto s = w.lock(); s && s->events.leftApplication) s->events.leftApplication();
            });
        };
        if (_core->presenter) _core->presenter->showInterstitial(rewarded, onClose, onClick);
        else onClose();
        return true;
    }

    std::shared_ptr<Core> _core;
    bool _loading = false, _loaded = false, _showing = false;
};

class DesktopInterstitial : public AdInterstitial, public SimulatedFullScreen<DesktopInterstitial> {
public:
    explicit DesktopInterstitial(std::shared_ptr<Core> core) : SimulatedFullScreen(std::move(core)) {}
    void setAdUnitId(const std::string& unit) override { _unit = unit; }
    bool load(const AdRequest& request) override { return startLoad("interstitial", _unit, request); }
    bool isLoaded() const override { return _loaded; }
    bool show() override {
        return startShow(
            false, [](DesktopInterstitial& s) { if (s.events.opened) s.events.opened(); }, nullptr);
    }

private:
    std::string _unit;
};

class DesktopRewarded : public AdRewarded, public SimulatedFullScreen<DesktopRewarded> {
public:
    explicit DesktopRewarded(std::shared_ptr<Core> core) : SimulatedFullScreen(std::move(core)) {}
    bool load(const std::string& unit, const AdRequest& request) override {
        return startLoad("rewarded", unit, request);
    }
    bool isLoaded() const override { return _loaded; }
    bool show() override {
        return startShow(
            true,
            [](DesktopRewarded& s) {
                if (s.events.opened) s.events.opened();
                if (s.events.videoStarted) s.events.videoStarted();
            },
            // closing the simulated video counts as watching it to the end
            [](DesktopRewarded& s) {
                // Runs as beforeClosed, so a closed handler can rely on the reward having been
                // reported.
                if (s.events.reward) s.events.reward(1, "reward");
            });
    }
};

class DesktopBanner : public AdBannerView, public std::enable_shared_from_this<DesktopBanner> {
public:
    explicit DesktopBanner(std::shared_ptr<Core> core) : _core(std::move(core)) {}
    ~DesktopBanner() override {
        // The presenter would otherwise go on drawing a banner whose object is gone.
        if (_displayed && _core->presenter) _core->presenter->hideBanner();
    }
    void setSmartBannerSize() override { _smart = true; }
    void setAdUnitId(const std::string& unit) override { _unit = unit; }
    bool load(const AdRequest& request) override {
        int answer = _core->nextAnswer("banner", _unit, request);
        // Unlike the full-screen ads, a second load here takes its own answer and replaces the
        // first. If two loads are pending, the first answer finds a newer generation and raises no
        // event at all.
        uint64_t generation = ++_generation;
        _core->after(_core->settings.latencyMs, guarded(shared_from_this(), [answer, generation](DesktopBanner& s) {
            if (generation != s._generation) return;  // a later load or a destroy came first
            if (answer != 0) {
                if (s.events.error) s.events.error(answer);
                return;
            }
            s._loaded = true;
            s._w = s._core->device->screenWidthPx;
            // The size is fixed when the load is answered, so a change of _smart or of the screen
            // height takes effect with the next load.
            s._h = s._smart ? smartBannerHeightPx(s._core->device->screenHeightPx) : 50;
            s.update();
            if (s.events.loaded) s.events.loaded();
        }));
        return true;
    }
    void setPlacement(BannerEdge edge) override {
        _edge = edge;
        update();
    }
    void show() override {
        _visible = true;
        update();
    }
    void hide() override {
        _visible = false;
        update();
    }
    void destroy() override {
        // Without this step a load still in flight would set _loaded again and report loaded after
        // the destroy.
        ++_generation;
        _loaded = false;
        _visible = false;
        _w = _h = 0;
        update();
    }
    int widthPx() const override { return _w; }
    int heightPx() const override { return _h; }

private:
    // Brings the presenter in line with _loaded, _visible and _edge, and is called after changes
    // to them. It may be called freely: a banner already displayed in the same rectangle is not
    // sent again.
    void update() {
        bool want = _loaded && _visible;
        AdPresenter* p = _core->presenter;
        if (!want) {
            if (_displayed && p) p->hideBanner();
            _displayed = false;
            return;
        }
        int screenH = _core->device->screenHeightPx;
        // On a screen 800 high a smart banner is 90 high, so the bottom edge puts it at y = 710. x
        // is 0 unless the screen width has changed since the load.
        PixelRect r{(_core->device->screenWidthPx - _w) / 2, _edge == BannerEdge::Top ? 0 : screenH - _h, _w, _h};
        if (_displayed && r == _rect) return;
        _rect = r;
        _displayed = true;
        if (p) {
            std::weak_ptr<DesktopBanner> w = shared_from_this();
            p->showBanner(r, [core = _core, w]() {
                core->after(0, [w]() {
                    auto s = w.lock();
                    if (!s) return;
                    if (s->events.opened) s->events.opened();
                    if (s->events.leftApplication) s->events.leftApplication();
                });
            });
        }
    }

    std::shared_ptr<Core> _core;
    std::string _unit;
    bool _smart = false, _loaded = false, _visible = false, _displayed = false;
    BannerEdge _edge = BannerEdge::Bottom;
    int _w = 0, _h = 0;
    PixelRect _rect;
    uint64_t _generation = 0;
};

}  // namespace

DesktopAdService::DesktopAdService(const DesktopAdSettings& settings, const Device& device, AdPresenter* presenter,
                                   bool registerWithLoop)
    : _settings(settings), _core(std::make_shared<Core>()), _registered(registerWithLoop) {
    _core->settings = settings;
    _core->device = &device;
    _core->presenter = presenter;
    // Without registration, whoever made the service must call poll(), or no ad event is ever
    // delivered.
    if (_registered) addLoopSource(this);
}

DesktopAdService::~DesktopAdService() {
    if (_registered) removeLoopSource(this);
}

void DesktopAdService::initialise(const std::string& applicationId) {
    _initialised = true;
    _appId = applicationId;
}

std::shared_ptr<AdInterstitial> DesktopAdService::createInterstitial() {
    // Callers get null when the settings turn ads off; the other two create methods do the same.
    return interstitialsSupported() ? std::make_shared<DesktopInterstitial>(_core) : nullptr;
}
std::shared_ptr<AdRewarded> DesktopAdService::createRewarded() {
    return rewardedSupported() ? std::make_shared<DesktopRewarded>(_core) : nullptr;
}
std::shared_ptr<AdBannerView> DesktopAdService::createBannerView() {
    return _settings.supported ? std::make_shared<DesktopBanner>(_core) : nullptr;
}

void DesktopAdService::poll() {
    // run what is due, in time order; what the handlers schedule waits for a later turn
    double now = nowMs();
    // Due entries are moved out before any of them runs, because a handler may call after(), which
    // grows the queue and would invalidate an iterator into it.
    std::vector<Core::Due> run;
    auto& due = _core->due;
    for (auto it = due.begin(); it != due.end();) {
        if (it->at <= now) {
            run.push_back(std::move(*it));
            it = due.erase(it);
        } else {
            ++it;
        }
    }
    // The queue is in order of scheduling, not of time: a zero-delay event queued after a slow
    // load can be due before it.
    std::sort(run.begin(), run.end(), [](const Core::Due& a, const Core::Due& b) {
        return a.at != b.at ? a.at < b.at : a.seq < b.seq;
    });
    for (auto& d : run) d.fn();
}

}  // namespace rt
