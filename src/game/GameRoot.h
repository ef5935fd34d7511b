#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/Events.h"
#include "runtime/MovieClip.h"
#include "runtime/Runtime.h"
#include "runtime/Sound.h"
#include "runtime/TextField.h"
#include "services/GameHost.h"

namespace services {
class LeaveUi;
class RateBoxExample;
}  // namespace services

namespace game {

class LevelStore;
class GameServices;
class GameSignal;
class GameQuery;
class DrinkCup;
class GamePanel;

constexpr int SLOTS = 6;
constexpr int LAYERS = 5;
constexpr int KIND_CUPCAKE = 1;
constexpr int KIND_DRINK = 2;
constexpr int PIECE_VARIANTS = 6;

// The art of a piece that the player drags (layer 1..5, variant 1..6).
std::string pieceArtId(int layer, int variant);
// Every art id the game's code builds (the library names the rest).
std::vector<std::string> builtArtIds();

// One order: a cupcake (layers 1..5 in v[1..5], 0 = not wanted) or a drink (its number in v[1]).
// A served cupcake order is emptied (kind 0); a served drink order keeps its kind with number 0.
struct Order {
    int kind = 0;
    std::array<int, 6> v{};
};

// What the customer of a slot asked for; count 0 once the customer has gone.
struct OrderRecord {
    int count = 0;
    std::array<Order, 2> orders{};
};

// Level formulas.
int goalFor(int level);
int gameTimeFor(int level, int bonusSeconds);
int eachTimeFor(int gameTimeSeconds);
// Coins of a right cupcake with these layers (index 1..5), and of a drink.
int cupcakeCoins(const std::array<int, 6>& layers);
constexpr int DRINK_COINS = 5;
constexpr int WRONG_SERVE_PENALTY = 5;

// The game's root screen object: preloader (1), menu (2, "start"), play screen (4, "game"),
// and frame 5 that only leads back to the menu. Owns the game state.
class GameRoot : public rt::MovieClip, public services::GameHost {
public:
    GameRoot();
    ~GameRoot() override;

    const rt::PropTable& properties() const override;
    // adMob, for scripts, beside the children.
    std::shared_ptr<rt::PropertyHost> getHostProperty(std::string_view name) override;

    // The store for the reached level; every new GameRoot takes the one set last.
    static void setLevelStore(std::shared_ptr<LevelStore> store);
    static std::shared_ptr<LevelStore> levelStore();

    // ---- start-up and preloader
    int countPlay = 0;
    bool muteActive = false;
    bool preloaderActive = false;
    int interstitialSkip = 0;
    int delaycount = 5;
    double totalFrameToLoad = 0, frameLoaded = 0, percentage = 0;
    std::shared_ptr<rt::Timer> timerPreloader;
    uint64_t intervalWaitLoadGame = 0;

    void activateSound(bool on) override;
    bool isPreloaderActive() const override { return preloaderActive; }
    ads::AdMobAsV3* adManager() const override;
    bool adBannerSupported() const override;
    void setAdBannerVisibility(bool on) override;
    void progressing();
    void doLoadGame();
    void startGamePreloader();

    // ---- leave overlay and rating prompt (GameLeaveHooks)
    std::shared_ptr<services::LeaveUi> leaveui;
    std::shared_ptr<services::RateBoxExample> rateBox;  // only where the native ad service is supported
    // The resume panel is up: a return from a store visit leaves the sound to it.
    bool resumePanelShown() const;
    // While a panel of the overlay is up over a running level, the level stands still.
    void holdForOverlay();
    void releaseFromOverlay();
    bool heldByOverlay() const { return _overlayHold; }

    // ---- level state, clock, score
    int gameLevel = 1;
    int score = 0;
    int goalScore = 50;
    int gameTime = 90;
    int eachTime = 1500;
    uint64_t timeControlId = 0;
    int totalScore = 0;
    int mScore = 0;

    void initGame();
    void init1();
    void changeScore(int change);
    void saveLacalData();
    void loadLevel();
    void timeFun();
    void timeControlFunction();
    void stopClock();
    void restartClock();
    void timeUp();
    // A won level is stored as next would store it, so leaving before next loses nothing.
    void saveWonLevel();
    bool clockRunning() const { return timeControlId != 0; }

    // ---- customers and orders
    std::array<OrderRecord, SLOTS + 1> customerServerArr{};  // index 1..6
    std::vector<int> cusArr;                                  // element 0 is fixed, never a slot

    static int randRange(int a, int b);
    void createCus();
    void createServer(int slot);
    void showCus(int slot);
    void customerMood(int slot, int step, bool happy = false);
    void orderServed(int slot, int order);
    void startLeave(int slot);
    // A leave timer of the given visit has run out.
    void leaveDone(int slot, uint64_t visit);
    bool slotEmpty(int slot) const;
    bool slotLeaving(int slot) const { return _leaving[slot]; }
    bool slotWaiting(int slot) const { return !slotEmpty(slot) && !_leaving[slot]; }
    void emptySlots();

    // ---- assembly and serving
    std::array<int, 6> trayLayers{5, 0, 0, 0, 0, 0};
    std::array<int, 6> currentArr{5, 0, 0, 0, 0, 0};
    rt::DisplayPtr dragPiece;
    int dragLayer = 0, dragVariant = 0;
    double trayHomeX = 653.1, trayHomeY = 623;

    void pieceGrab(rt::MovieClip& button);
    void pieceDrop();
    void showTray();
    void trayPress();
    void trayRelease();
    void cupPress(DrinkCup& cup);
    void cupRelease(DrinkCup& cup);
    void tapPress(int cup);
    void judgeServe(int slot, int what);
    void successSound(int slot);
    void resetPositions();
    void sendTrayHome();
    void clearTray();
    static void displayPerson(const std::array<int, 6>& layers, rt::MovieClip& clip);
    void mouseOverFun(rt::DisplayObject& o);
    void mouseOutFun(rt::DisplayObject& o);
    bool effectsAudible() const;
    bool toggleOn() const;
    void playEffect(const char* asset);

    // ---- ads
    std::shared_ptr<ads::AdMobAsV3> adMob;
    bool adsSupported() const;
    // The interstitial wait: sound off and preloaderActive until the ad is dismissed or fails.
    void waitForInterstitial(void (GameRoot::*then)());
    void playHd();
    void adMobClosed2();
    void adMobClosed();
    // The panel's replay and next ask these first; true when the level waits for an ad.
    bool replayWaitsForAd();
    bool nextWaitsForAd();

    // ---- screens
    void playGame();
    void initC();
    void initA();
    void pauseHandler();
    void cdHandler();
    void resumeHandler();
    void resumeHandler1();
    void menuHandler();
    // Pause, card and menu share these steps.
    void holdLevel();

    // ---- sound
    bool sf = false;
    double volumeSize = 1;
    std::shared_ptr<rt::SoundChannel> myChannel;
    bool musicStarted = false;
    void mouseClick();
    void startMusic();

    // ---- cross-promotion hooks
    bool KelVantorOutClick = false;
    void btnLinkHandler();
    void kelMoreAppsClicked(rt::Event& e);
    void kelMoreAppsDismissed(rt::Event& e);
    void kelBannerClicked(rt::Event& e);
    void kelvantorOnActivate(rt::Event& e);

    // ---- children of the screens
    std::shared_ptr<rt::MovieClip> clip(std::string_view name) const;
    std::shared_ptr<rt::TextField> text(std::string_view name) const;
    std::shared_ptr<rt::MovieClip> person(int slot) const;
    std::shared_ptr<GamePanel> panel() const;
    std::shared_ptr<rt::MovieClip> overlay() const { return clip("panelOverlay_mc"); }
    void openOverlay();
    void closeOverlay();

protected:
    void onTimelineAttached() override;

private:
    void startUp();
    // Where the services meet the game, one hook per flow point (GameConsentHooks, GameAdHooks,
    // GamePromoHooks, GameLeaveHooks).
    void startConsent();
    bool consentKnown() const;
    void startAds();
    void startPromotion();
    void promotionTick();
    void startRating();
    void startLeaveOverlay();
    bool handOverAllowed() const;
    void menuRatingCheck();
    bool nativeAdsSupported() const;
    void enterMenu();
    void enterPlayScreen();
    // The root listens to the tick only while a screen waits for its children (initC, initA).
    void listenForScreenInits();
    void onEnterFrame();
    void setHudTexts(bool showLevel);
    void stopPatienceBars();
    void playPatienceBars();
    void endTrayDrag();
    void endAdWait();
    // The game's clips signal and ask; the root decides and answers.
    void onSignal(GameSignal& s);
    void onQuery(GameQuery& q);
    std::shared_ptr<GameRoot> self() { return std::static_pointer_cast<GameRoot>(shared_from_this()); }
    std::weak_ptr<GameRoot> weakSelf() { return self(); }

    bool _started = false;
    bool _pendingInitC = false, _pendingInitA = false;
    rt::ListenerHandle _tick, _progressTick, _pieceUp, _trayUp, _cupUp;
    rt::ListenerHandle _toggleClick, _signals, _queries;
    rt::ListenerHandle _kelClicked, _kelDismissed, _kelBanner, _kelActivate;
    rt::ListenerHandle _adDismissed, _adFailed, _adPresented;
    rt::ListenerHandle _overlayOpen[2], _overlayClose[2];
    bool _overlayHold = false, _spawnerHeld = false;
    std::weak_ptr<DrinkCup> _draggedCup;
    bool _trayDragging = false;
    std::array<uint64_t, SLOTS + 1> _visit{};
    std::array<bool, SLOTS + 1> _leaving{};
    uint64_t _visits = 0;
    std::shared_ptr<GameServices> _services;
    std::shared_ptr<LevelStore> _store;
    bool _storeOpened = false;
    rt::GlowFilter _glow;
};

// The GameRoot above a display object, or nullptr.
GameRoot* findRoot(const rt::DisplayObject* o);
// Slot number from the last character of a name ("person_mc3" -> 3), 0 when there is none.
int trailingDigit(const std::string& name);

}  // namespace game
