#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "runtime/MovieClip.h"
#include "privacy/PolicyTextView.h"
#include "privacy/PrivacyBottomBar.h"

namespace privacy {

// What PrivacyPolicy shows outside the popups: the policy text view and the EU bar, with the EU
// request. Owned by the PrivacyPolicy singleton; the two switches stay its own fields.
class PolicyViews {
public:
    static constexpr const char* EU_PATH = "cookie.privacy.php";
    static constexpr int DEFAULT_BAR_HEIGHT = 150;

    // Creates the view and the bar and starts the view's work (cached text, first request).
    PolicyViews(bool& showEUbar, const int& debug);
    ~PolicyViews();
    PolicyViews(const PolicyViews&) = delete;
    PolicyViews& operator=(const PolicyViews&) = delete;

    void show(rt::Stage* stage) { _view->show(stage); }
    void hide() { _view->hide(); }
    void disposeScrolling() { _view->disposeScrolling(); }
    void disposeLoading() { _view->disposeLoading(); }

    // Asks the consent service whether the EU bar is due and shows it on the container's stage.
    void EUzone(const std::shared_ptr<rt::DisplayObjectContainer>& root, int barHeight = 0);
    void hideBar();
    void saveAgree();
    // "agree.ptx" holds a number other than 0.
    static bool agreed();

    const std::shared_ptr<PolicyTextView>& view() const { return _view; }
    const std::shared_ptr<PrivacyBottomBar>& bottomBar() const { return _bottomBar; }
    int barHeight() const { return _barHeight; }
    std::string euUrl() const;

private:
    void onEUAnswer(const std::string& body);

    bool& _showEUbar;
    const int& _debug;
    std::shared_ptr<PolicyTextView> _view;
    std::shared_ptr<PrivacyBottomBar> _bottomBar;
    int _barHeight = DEFAULT_BAR_HEIGHT;
    std::weak_ptr<rt::DisplayObjectContainer> _par;
    std::optional<uint64_t> _euRequest;
    // Answers that arrive after this object has gone find the token expired.
    std::shared_ptr<PolicyViews*> _alive;
};

}  // namespace privacy
