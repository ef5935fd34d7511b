/*
 * Runs the promotion client: it authenticates with the server, keeps the more-games list and
 * banner settings from the answers, and reports clicks, impressions and package removals. init
 * stores the settings and initByEvent starts the client once, with its timers, listeners and first
 * getAuth request. Two state numbers, each paired with a timer, limit how often the auth and list
 * requests go out. All callbacks work on one shared state behind S(), which reset replaces. Errors
 * in an answer are caught and logged, so they never reach the game.
 */
#include "crosspromo/KelVantor.h"

#include "runtime/Reset.h"

#include <stdexcept>

#include "crosspromo/PromoEnv.h"
#include "crosspromo/StorageInstalledGames.h"
#include "crosspromo/View.h"
#include "crosspromo/extension/KelvantorPlugin.h"
#include "crosspromo/extension/PackageManagerEvent.h"
#include "crosspromo/utils/Data.h"
#include "crosspromo/utils/Path.h"
#include "runtime/Json.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"

namespace crosspromo {

using nlohmann::json;

namespace {

// Settings parked by init until initByEvent needs them; without init, these defaults and an empty
// key are used.
struct InitData {
    std::string key;
    int bannerVersion = 2;
    int bannerAlign = 0;
};

// Held in one object so that reset can restore the defaults by a single assignment.
struct State {
    // 0: a request may be sent; -1: one is out; 1: an answer came. The timer brings it back to 0.
    int getAuthLoaded = 0;
    int64_t master_id = 0;
    std::optional<std::string> udid;
    bool start = false;
    // Holds the whole auth answer, not just an id.
    json banner_id;
    std::unique_ptr<StorageInstalledGames> storageInstalledGames;
    std::unique_ptr<MoreGamesApp> moreGamesApp;
    std::optional<InitData> initData;
    bool appDeactivatedNow = false;
    bool inited = false;
    std::shared_ptr<rt::Timer> getAuthLoadTimer;
    std::string paramsKey;
    json dataLoaded, dataNextLoaded;
    int bannerVersion = 2;
    int bannerAlign = 0;
    // -1: waiting for a list; 0: the window passed without one, so it may be requested; 1: an
    // answer came.
    int moreGameListloaded = -1;
    std::shared_ptr<rt::Timer> moreGameListloadTimer;
    std::string moreGamesAppList;
    std::unique_ptr<rt::EventDispatcher> dispatcher = std::make_unique<rt::EventDispatcher>();
    std::vector<rt::ListenerHandle> handles;
    uint64_t networkHandle = 0;
    std::shared_ptr<rt::NetworkMonitor> network;
};

State& S() {
    static State s;
    return s;
}

// The text of an id as it stands in an answer.
std::string asText(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return "null";
    return v.dump();
}

std::string decimal(int64_t v) { return std::to_string(v); }

// Sends a report whose answer is not used.
void silentGet(const std::string& url) {
    promoGet(url, [](const rt::HttpResponse& r) {
        if (!r.ok) KelVantor::log(r.error);
    });
}

// An error that ends the handling of an answer: reported on the debug log, the game goes on.
void reportError(const std::string& what) { rt::log(what); }

// An answer nested past the limit would overflow the stack of every walk over it: it counts as no
// answer at all, with one line.
bool refusedAsTooDeep(const char* route, const std::string& body) {
    if (rt::jsonDepth(body) <= rt::JSON_MAX_DEPTH) return false;
    rt::log(std::string("[KelVantor] answer of ") + route + " refused: nested deeper than " +
            std::to_string(rt::JSON_MAX_DEPTH) + " levels");
    return true;
}

// The answer as JSON; a text that is none ends its handling like the parse error it is.
json parseAnswer(const std::string& body) {
    std::string why;
    auto j = rt::parseJson(body, &why);
    // Only the first 200 bytes of the body go into the message, to keep the log line short.
    if (!j) throw std::runtime_error("answer is " + why + ": " + body.substr(0, 200));
    return std::move(*j);
}

}  // namespace

rt::EventDispatcher& KelVantor::DISPACHER() { return *S().dispatcher; }

int KelVantor::getAuthLoaded() { return S().getAuthLoaded; }
int KelVantor::moreGameListloaded() { return S().moreGameListloaded; }
int64_t KelVantor::master_id() { return S().master_id; }
const std::optional<std::string>& KelVantor::udid() { return S().udid; }
bool KelVantor::start() { return S().start; }
bool KelVantor::inited() { return S().inited; }
bool KelVantor::appDeactivatedNow() { return S().appDeactivatedNow; }
int KelVantor::bannerVersion() { return S().bannerVersion; }
int KelVantor::bannerAlign() { return S().bannerAlign; }
const std::string& KelVantor::moreGamesAppList() { return S().moreGamesAppList; }
std::string KelVantor::paramsKey() { return S().paramsKey; }
const json& KelVantor::banner_id() { return S().banner_id; }
const json& KelVantor::dataNextLoaded() { return S().dataNextLoaded; }
void KelVantor::setDataNextLoaded(const json& j) { S().dataNextLoaded = j; }
StorageInstalledGames* KelVantor::storageInstalledGames() { return S().storageInstalledGames.get(); }
MoreGamesApp* KelVantor::moreGamesApp() { return S().moreGamesApp.get(); }

void KelVantor::reset() {
    auto& s = S();
    // Listeners go and timers stop before the state is replaced, because their callbacks reach
    // into it through S() and would otherwise act on the fresh one.
    for (auto& h : s.handles) h.remove();
    if (s.network && s.networkHandle) s.network->removeListener(s.networkHandle);
    for (auto* t : {&s.getAuthLoadTimer, &s.moreGameListloadTimer})
        if (*t) (*t)->stop();
    s.moreGamesApp.reset();
    bannerReset();
    s = State();
    moreGamesEnable = false;
    testEventText.clear();
    KelvantorPlugin::reset();
}

void KelVantor::debugLog(const std::string& text) {
    rt::log(TAG + text);
    // Stored before the event goes out, so that a listener can read the text while handling it.
    testEventText = text;
    rt::Event e(EXTERNAL_LOG);
    DISPACHER().dispatchEvent(e);
}

void KelVantor::log(const std::string&) {}

// Sends nothing yet: it registers the reset and keeps the settings. A later call replaces them,
// which has an effect only until the client has started.
void KelVantor::init(const std::string& key, int bannerVersion, int bannerAlign) {
    rt::onReset("promotion client", &KelVantor::reset);
    S().initData = InitData{key, bannerVersion, bannerAlign};
}

void KelVantor::initByEvent(rt::Event*) {
    auto& s = S();
    if (s.inited) return;
    InitData d = s.initData.value_or(InitData{});
    initWithData(d.key, d.bannerVersion, d.bannerAlign);
}

// Version, alignment and key are taken over on each call, even when already started; everything
// after the inited check happens once.
void KelVantor::initWithData(const std::string& key, int bannerVersion, int bannerAlign) {
    auto& s = S();
    s.bannerVersion = bannerVersion;
    s.bannerAlign = bannerAlign;
    s.paramsKey = key;
    if (s.inited) {
        log("already initiated");
        return;
    }
    s.inited = true;
    s.moreGamesApp = std::make_unique<MoreGamesApp>(key, [](const GameInfo& g) { moreAppSendClick(g); },
                                                    viewFactory ? viewFactory : MoreGamesApp::ViewFactory(makeMoreGamesView));

    s.getAuthLoadTimer = rt::Timer::create(AUTH_WINDOW_MS);
    // The window ends an answered state as well as a waiting one, so the next getAuthHnd asks the
    // server again.
    s.handles.push_back(s.getAuthLoadTimer->addEventListener(rt::TimerEvent::TIMER, [](rt::Event&) {
        S().getAuthLoadTimer->reset();
        S().getAuthLoaded = 0;
    }));
    s.moreGameListloadTimer = rt::Timer::create(LIST_WINDOW_MS);
    s.handles.push_back(s.moreGameListloadTimer->addEventListener(rt::TimerEvent::TIMER, [](rt::Event&) {
        S().moreGameListloadTimer->reset();
        // Unlike the auth state, a list that has arrived stays loaded.
        if (S().moreGameListloaded != 1) S().moreGameListloaded = 0;
    }));

    // Must follow the creation of the timers, since it starts the auth one.
    getAuthHnd();

    if (auto& net = promoEnv().network) {
        s.network = net;
        // A network change retries the authentication, but getAuthHnd lets it through only when
        // the state is 0.
        s.networkHandle = net->addListener([] {
            if (!S().paramsKey.empty()) getAuthHnd();
            debugLog("[NTWORK EVENT]:");
        });
    } else {
        log("no network-change notice");
    }

    // The client also works without the plug-in, so a failure here must not stop the start.
    try {
        KelvantorPlugin::init();
    } catch (const std::exception& e) {
        log(e.what());
    }

    // The first list is expected inside the auth answer. Until this window ends,
    // loadListForMoreGamesApp sends nothing of its own.
    s.moreGameListloaded = -1;
    s.moreGameListloadTimer->start();

    auto& app = rt::Runtime::instance().nativeApp();
    s.handles.push_back(app.addEventListener(
        rt::Event::DEACTIVATE, [](rt::Event&) { S().appDeactivatedNow = true; }, false, KEY_PRIORITY));
    s.handles.push_back(app.addEventListener(
        rt::Event::ACTIVATE, [](rt::Event&) { S().appDeactivatedNow = false; }, false, KEY_PRIORITY));
    s.handles.push_back(rt::Runtime::instance().stage()->addEventListener(
        rt::KeyboardEvent::KEY_DOWN, [](rt::Event& e) { onKey(e); }, false, KEY_PRIORITY));
}

// Back and Menu both close an open list, and only a key that did so is kept from later listeners.
// Back loses its default action even when no list was open.
void KelVantor::onKey(rt::Event& e) {
    auto* k = dynamic_cast<rt::KeyboardEvent*>(&e);
    if (!k) return;
    bool back = k->keyCode == rt::KeyboardEvent::BACK, menu = k->keyCode == rt::KeyboardEvent::MENU;
    if (!back && !menu) return;
    if (back) e.preventDefault();
    bool wasOpen = S().moreGamesApp && S().moreGamesApp->hide();
    if (wasOpen) e.stopImmediatePropagation();
}

// Without an identifier the literal text "null" is sent, so the parameter is still present.
std::string KelVantor::deviceId() { return S().udid ? Path::value(*S().udid) : "null"; }

std::string KelVantor::installedGames() {
    auto& s = S();
    // Needs the identifier as well as the store, so the games are not listed once the identifier
    // is withdrawn.
    if (s.udid && s.storageInstalledGames) return Path::value(s.storageInstalledGames->istalledGames());
    return "null";
}

void KelVantor::getAuthHnd() {
    auto& s = S();
    if (s.getAuthLoaded != 0) return;
    // Set before sending, so calls made while waiting do nothing. A failed request is not retried
    // at once: the state stays -1 until the timer clears it.
    s.getAuthLoaded = -1;
    s.getAuthLoadTimer->reset();
    s.getAuthLoadTimer->start();
    getAuth(s.paramsKey);
    // Comes after getAuth, which decides whether there is an identifier; without one no store is
    // created.
    if (s.udid && !s.storageInstalledGames)
        s.storageInstalledGames = std::make_unique<StorageInstalledGames>(s.initData ? s.initData->key : s.paramsKey);
}

void KelVantor::getAuth(const std::string& key) {
    auto& s = S();
    if (s.getAuthLoaded == 1) return;
    auto& env = promoEnv();
    const privacy::ConsentView* consent = env.consent.get();
    // Values that came from no answer of the family never let the identifier out.
    bool iba = consent && consent->fromAnswer() && consent->isIBA();
    std::optional<std::string> advertiser = consent ? consent->advertiserId() : std::nullopt;
    // The identifier is used only when consent allows it; otherwise current stays empty, whatever
    // was saved earlier.
    std::optional<std::string> current = iba ? advertiser : std::nullopt;

    auto stored = Data::load("UDID");
    // An empty saved text counts as no identifier, just like a missing entry.
    bool install = !stored || stored->isNone() || stored->toText().empty();
    std::optional<std::string> id;
    if (install) {
        rt::log("advertiser id : " + advertiser.value_or("null"));
        rt::log(std::string("is Iba returns : ") + (iba ? "true" : "false"));
        std::string unique;
        try {
            unique = KelvantorPlugin::service().uniqueId();
        } catch (const std::exception&) {
            // No plug-in: the line goes without the id.
        }
        rt::log("unique id : " + unique);
        id = current;
        rt::log("udid now : " + id.value_or("null"));
        Data::save("UDID", rt::Value(id.value_or("")));
    } else {
        id = stored->toText();
    }
    // Brings the saved value in line with today's consent: if "A" was saved and consent is gone,
    // an empty text replaces it. On the install path both are equal and nothing is saved twice.
    if (current != id) Data::save("UDID", rt::Value(current.value_or("")));
    // Must be set before the address is built, because deviceId() and installedGames() read it.
    s.udid = current;

    s.start = true;
    std::string url = Path::url() + "getAuth" + "/index&key=" + Path::value(key) + "&install=" +
                      (install ? "true" : "false") + "&udid=" + deviceId() + "&instantiate=" + "true" +
                      "&installed_games=" + installedGames();
    promoGet(url, [](const rt::HttpResponse& r) {
        if (!r.ok) return log(r.error);
        if (refusedAsTooDeep("getAuth", r.body)) return;
        getAuthAnswer(r);
    });
}

void KelVantor::getAuthAnswer(const rt::HttpResponse& r) {
    auto& s = S();
    // Drops a second answer within the same window, for example when a slow request and its retry
    // both return.
    if (s.getAuthLoaded == 1) return;
    // Set before parsing, so an unreadable answer also counts as one until the window ends.
    s.getAuthLoaded = 1;
    debugLog(" [++++++++ANSWER  FROM  SERVER]:getAuth: ");
    try {
        json j = parseAnswer(r.body);
        s.banner_id = j;
        s.master_id = j.is_object() && j.contains("master_id") ? jsonInteger(j["master_id"]).value_or(0) : 0;
        // Only the JSON boolean true passes; 1 or "true" is refused.
        if (!j.is_object() || !j.contains("success") || j["success"] != true)
            throw std::runtime_error("Cant't load the KelVantor API. Put a correct game key.");
        // Runs before the more-games checks, so the banner gets its answer even when the list is
        // missing and the next check throws.
        bannerAuthAnswer(j);
        // Set before the list is checked, so an answer without one does not lead to a separate
        // list request.
        s.moreGameListloaded = 1;
        if (!j.contains("moreapps") || !j["moreapps"].is_object())
            throw std::runtime_error("KelVantor.getAuth: no more-games list in " + r.body.substr(0, 200));
        const json& more = j["moreapps"];
        s.moreGamesApp->newGamesListFromServer(more);
        int64_t total = more.contains("total") ? jsonInteger(more["total"]).value_or(0) : 0;
        // An empty offer also closes a list that is open at that moment.
        if (total <= 0) {
            moreGamesEnable = false;
            s.moreGamesApp->hide();
        } else {
            moreGamesEnable = true;
            s.moreGamesAppList = makeMoreGamesAppList(more);
        }
        // A missing, zero or non-integer value keeps the one given at the start; the text "3" is
        // accepted as 3.
        if (j.contains("banner_version"))
            if (auto v = jsonInteger(j["banner_version"]); v && *v != 0) s.bannerVersion = int(*v);
        if (j.contains("banner_align"))
            if (auto v = jsonInteger(j["banner_align"]); v && *v != 0) s.bannerAlign = int(*v);
    } catch (const std::exception& e) {
        // Whatever was stored before the throw stays in place, such as banner_id and master_id.
        reportError(e.what());
    }
}

// Joins the games as campaign_game pairs for the impression report: campaign 5 with game "12",
// followed by an empty object, gives "5_12,null_null".
std::string KelVantor::makeMoreGamesAppList(const json& list) {
    std::string out;
    if (!list.is_object() || !list.contains("games") || !list["games"].is_array()) return out;
    bool first = true;
    for (auto& g : list["games"]) {
        if (!first) out += ",";
        first = false;
        json c = g.is_object() && g.contains("campaign_id") ? g["campaign_id"] : json();
        json i = g.is_object() && g.contains("id_game") ? g["id_game"] : json();
        out += asText(c) + "_" + asText(i);
    }
    return out;
}

void KelVantor::showMoreGamesApp(rt::DisplayObject& container) {
    // Called before the check, so a list is requested even if nothing can be shown now.
    loadListForMoreGamesApp();
    // While moreGamesEnable is off, nothing opens and no impression is reported.
    if (!moreGamesEnable || !S().moreGamesApp) return;
    S().moreGamesApp->show(container);
    moreAppSendImpressions();
}

// Closes both the list and the banner; the result is false whether or not something was open.
bool KelVantor::hide() {
    if (S().moreGamesApp) S().moreGamesApp->hide();
    bannerHide();
    return false;
}

void KelVantor::loadListForMoreGamesApp() {
    auto& s = S();
    // Only state 0 passes, so neither a pending nor a loaded list is requested again.
    if (s.moreGameListloaded != 0) return;
    s.moreGameListloaded = -1;
    s.moreGameListloadTimer->reset();
    // If this request fails, the timer returns the state to 0 and a later call may try again.
    s.moreGameListloadTimer->start();
    getMoreApps();
}

void KelVantor::getMoreApps() {
    std::string url = Path::url() + "campaign/viewMoreapps&key=" + Path::value(S().paramsKey) +
                      "&installed_games=" + installedGames();
    promoGet(url, [](const rt::HttpResponse& r) {
        if (!r.ok) return log(r.error);
        if (refusedAsTooDeep("campaign/viewMoreapps", r.body)) return;
        auto& s = S();
        s.moreGameListloaded = 1;
        try {
            json j = parseAnswer(r.body);
            // Here the games stand at the top level, while the auth answer has them under
            // "moreapps".
            if (!j.is_object() || !j.contains("games")) throw std::runtime_error("KelVantor.getMoreApps: " + r.body);
            s.moreGamesAppList = makeMoreGamesAppList(j);
            if (s.moreGamesApp) s.moreGamesApp->newGamesListFromServer(j);
        } catch (const std::exception& e) {
            reportError(e.what());
        }
    });
}

void KelVantor::getCampaign() {
    // Before the start there is no key to send.
    if (!S().inited) return;
    std::string url =
        Path::url() + "campaign/view&key=" + Path::value(S().paramsKey) + "&installed_games=" + installedGames();
    promoGet(url, [](const rt::HttpResponse& r) {
        if (!r.ok) return log(r.error);
        if (refusedAsTooDeep("campaign/view", r.body)) return;
        try {
            json j = parseAnswer(r.body);
            if (!j.is_object() || !j.contains("games")) throw std::runtime_error("KelVantor.getCampaign: " + r.body);
            // Stored before the images are loaded, so dataNextLoaded() already returns this answer
            // while they load.
            S().dataNextLoaded = j;
            loadBannerImages(j);
        } catch (const std::exception& e) {
            reportError(e.what());
        }
    });
}

void KelVantor::moreAppSendClick(const GameInfo& g) {
    // The event (the game mutes for the store visit) and the click report only once the link has
    // gone out: a refused link, or one a grown-up did not let through, reports nothing.
    auto& links = promoEnv().links;
    if (!links || !g.market_url) return;
    // Both ids are copied into the callback, because g is only a reference and may be gone by the
    // time the link has opened.
    links->open(*g.market_url, [campaign = g.campaign_id, game = g.id_game] {
        rt::Event e(MOREAPPS_CLICKED);
        DISPACHER().dispatchEvent(e);
        silentGet(Path::url() + "sendData/moreappsClick" + "&id_campaign=" + decimal(campaign) + "&game_id=" +
                  decimal(game) + "&master_id=" + decimal(S().master_id) + "&device_id=" + deviceId());
    });
}

void KelVantor::moreAppSendImpressions() {
    silentGet(Path::url() + "sendData/moreappsImpression" + "&id_campaigns=" + Path::value(S().moreGamesAppList) +
              "&master_id=" + decimal(S().master_id) + "&device_id=" + deviceId());
}

// A missing package name is reported as the text "null".
void KelVantor::packageRemovedHandler(const PackageManagerEvent& e) {
    std::string name = e.packageName.value_or("null");
    debugLog("PackageRemoveHandler() :: " + e.type + " :: " + name);
    silentGet(Path::url() + "sendData" + "/packageRemove&package_id=" + Path::value(name));
}

}  // namespace crosspromo
