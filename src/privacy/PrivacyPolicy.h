#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/MovieClip.h"
#include "runtime/Value.h"
#include "platform/HttpClient.h"
#include "privacy/PlatformPrivacy.h"
#include "privacy/PolicyViews.h"

namespace privacy {

class CtrlEU;

// Entry point of the consent framework: starts the popup controller over the game and decides
// whether the consent flow must run.
class PrivacyPolicy : public rt::MovieClip {
public:
    static constexpr int POPUP_REQUST_DELAY = 150;
    static const std::string FALLBACK_DESCRIPTION;

    static PrivacyPolicy& INS();
    static bool exists();
    // Drops the singleton and the controller (tests).
    static void reset();

    // Settings, given by the bootstrap before init.
    double popupSize = 1;
    bool show_EUbar = false;
    std::function<void()> allFormsClosedFun;
    std::function<void()> severStringLoaded;
    bool btnConfigMagnetCorner = false;
    double btnConfigSize = 1;
    int btnConfigBorder = 5;
    // Test switches of the build.
    int DEBUG = 0;
    int DEBUG_POPUP_ALWAYS_ASK_AGE = 0;
    std::optional<std::string> DEBUG_POPUPS_DATA;

    void init(const std::shared_ptr<rt::DisplayObjectContainer>& root, int stageWidth, int stageHeight);
    rt::Value getGlobalValue(const std::string& name) const;
    void setGlobalValue(const std::string& name, const rt::Value& value);
    void makeCallbackToServer(bool checkCallBackVar = true);
    rt::MovieClipPtr btnMainPrivacy() const;
    rt::MovieClipPtr btnMainConsent() const;

    // The policy text view on the container's stage.
    void show(rt::Stage* stage);
    void hide();
    // The EU bar: asks the consent service whether it is due and shows it over the container.
    void EUzone(const std::shared_ptr<rt::DisplayObjectContainer>& root, int barHeight = 0);
    void hideBar();
    void saveAgree();
    void disposeScrolling();
    void disposeLoading();
    PolicyViews& views() { return *_views; }

    const PlatformPrivacy& platform() const { return *_platform; }
    std::shared_ptr<CtrlEU> ctrlEU() const { return _ctrlEU; }
    const std::optional<std::string>& popupDataFromServer() const { return _popupDataFromServer; }
    bool requestOpen() const { return _popupLoaderURL.has_value(); }
    std::string descriptionUrl() const;

private:
    PrivacyPolicy();
    void loadPopupSettings();
    void requestDescription();
    void onDescription(uint64_t id, const rt::HttpResponse& r);
    void checkTimeout();
    void loadDefaultGlobVar();
    void applyDescription(const std::string& text);
    void setConsentScale(const rt::Value& v);

    std::shared_ptr<CtrlEU> _ctrlEU;
    std::unique_ptr<PlatformPrivacy> _platform;
    std::unique_ptr<PolicyViews> _views;
    std::optional<std::string> _popupDataFromServer;
    std::optional<uint64_t> _popupLoaderURL;
    int _popupRequestDelay = 0;
    std::weak_ptr<rt::DisplayObjectContainer> _root;
    rt::ListenerHandle _timeoutHandle;
    bool _agreeAtStart = false;
};

}  // namespace privacy
