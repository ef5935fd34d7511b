#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "crosspromo/MoreGamesApp.h"
#include "platform/HttpClient.h"
#include "runtime/Display.h"
#include "runtime/Events.h"
#include "runtime/MovieClip.h"

namespace crosspromo {

class StorageInstalledGames;
class PackageManagerEvent;
class Frame1;

// Where the banner stands, as `show` was given it.
struct BannerParams {
    std::string type;
    double x = 0, y = 0, width = 0, height = 0;
    double cont_x = 0, cont_y = 0, cont_width = 0, cont_height = 0;
    double thumb_size = 0;
};

// The client of the maker's promotion server: one process-wide service with static state. It
// authenticates game and device, receives the banner and more-games lists, keeps the device id
// and reports impressions and clicks; its events go out on DISPACHER().
class KelVantor {
public:
    KelVantor() = delete;

    static constexpr const char* MOREAPPS_CLICKED = "moreAppsClicked";
    static constexpr const char* MOREAPPS_DISMISSED = "moreAppsDismissed";
    static constexpr const char* BANNER_CLICKED = "bannerClicked";
    static constexpr const char* EXTERNAL_LOG = "externalLog";
    static constexpr const char* TAG = "[KELVANTOR] ";
    static constexpr double AUTH_WINDOW_MS = 6000;
    static constexpr double LIST_WINDOW_MS = 1500;
    static constexpr int KEY_PRIORITY = 100;

    static rt::EventDispatcher& DISPACHER();

    // Keeps the three values for initByEvent; nothing else.
    static void init(const std::string& key, int bannerVersion = 2, int bannerAlign = 0);
    // Starts the client with the values init kept, the first time only.
    static void initByEvent(rt::Event* event = nullptr);
    static void initWithData(const std::string& key, int bannerVersion = 2, int bannerAlign = 0);
    static void showMoreGamesApp(rt::DisplayObject& container);
    // Closes the more-games panel (and the banner); false.
    static bool hide();

    static inline bool moreGamesEnable = false;
    static inline std::string testEventText;

    // The tagged debug line: written, kept in testEventText, announced as "externalLog".
    static void debugLog(const std::string& text);
    // The silent log.
    static void log(const std::string& text);

    static void moreAppSendClick(const GameInfo& g);
    static void moreAppSendImpressions();
    static void packageRemovedHandler(const PackageManagerEvent& e);
    static std::string makeMoreGamesAppList(const nlohmann::json& list);
    static void getCampaign();

    // The panel the model shows; none: the library's panel when it has one, else a model-only view.
    static inline MoreGamesApp::ViewFactory viewFactory;

    // State, read by tests and by the banner.
    static int getAuthLoaded();
    static int moreGameListloaded();
    static int64_t master_id();
    static const std::optional<std::string>& udid();
    static bool start();
    static bool inited();
    static bool appDeactivatedNow();
    static int bannerVersion();
    static int bannerAlign();
    static const std::string& moreGamesAppList();
    static std::string paramsKey();
    static const nlohmann::json& banner_id();
    static const nlohmann::json& dataNextLoaded();
    static void setDataNextLoaded(const nlohmann::json& j);
    static StorageInstalledGames* storageInstalledGames();
    static MoreGamesApp* moreGamesApp();

    // Back to the state before the first init (tests; the app never stops the client).
    static void reset();

    // ---- the promotion banner
    static constexpr double BANNER_SHOW_DELAY_MS = 100;
    static constexpr double CAROUSEL_TURN_S = 5;
    static constexpr double CAROUSEL_PAUSE_S = 5;
    static constexpr double THUMB_V2 = 140;
    static constexpr size_t THUMBS_DRAWN = 3;
    // Shows, 100 ms later, the list fetched before and fetches the next one.
    static void show(const std::string& type, double x, double y, double width, double height,
                     const std::shared_ptr<rt::DisplayObjectContainer>& container, double container_x,
                     double container_y, double container_width, double container_height, double thumb_size = 0);
    static void iconLoadedUpdBanner(const std::shared_ptr<Frame1>& thumb);
    static void showNextBannerIcon(int step, bool overlay = true);
    static const BannerParams& bannerParams();
    static const nlohmann::json& dataLoaded();
    static const std::vector<std::shared_ptr<Frame1>>& icons();
    static const std::vector<std::shared_ptr<Frame1>>& iconsNext();
    static std::shared_ptr<rt::MovieClip> bannerMc();
    static std::shared_ptr<rt::Sprite> bannerBack();
    static int iconInxNow();
    static double thumbSeparation();
    static double carouselPause();
    static const std::vector<std::string>& bannerAlreadySendedImpressions();

private:
    static void bannerAuthAnswer(const nlohmann::json& answer);
    static void loadBannerImages(const nlohmann::json& list);
    static void bannerShowStep();
    static void constructV1();
    static void constructV2();
    static void clean();
    static void bannerHide();
    static void bannerReset();
    static void bannerMcEnterFrame();
    static void getAuthHnd();
    static void getAuth(const std::string& key);
    static void getAuthAnswer(const rt::HttpResponse& r);
    static void loadListForMoreGamesApp();
    static void getMoreApps();
    static void onKey(rt::Event& e);
    static std::string installedGames();
    static std::string deviceId();
};

}  // namespace crosspromo
