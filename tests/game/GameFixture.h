#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <memory>
#include <string>

#include "app/ServiceRoot.h"
#include "game/GameClips.h"
#include "game/GameRegistry.h"
#include "game/GameRoot.h"
#include "game/LevelStore.h"
#include "runtime/Reset.h"
#include "runtime/Assets.h"
#include "runtime/ClipLibrary.h"
#include "runtime/Runtime.h"
#include "runtime/Sound.h"
#include "runtime/TextField.h"
#include "privacy/BootUp.h"
#include "privacy/ConsentServices.h"
#include "privacy/PrivacyPolicy.h"
#include "services/AdId.h"

// A fresh runtime with the game's library, a silent sound system and a level store in memory.
// The consent service is unreachable, so consent is settled by the fallback a tick after launch.
struct GameFixture : ::testing::Test {
    std::shared_ptr<rt::SilentSoundSystem> sound;
    std::shared_ptr<game::MemoryLevelStore> store;
    std::shared_ptr<game::GameRoot> root;

    static void resetConsent() {
        privacy::BootUp::reset();
        privacy::PrivacyPolicy::reset();
        services::AdId::reset();
        privacy::setPrivacyEnv({});
    }
    void SetUp() override {
        rt::Runtime::reset();
        resetConsent();
        rt::TextEngine::setCurrent(nullptr);
        auto& lib = rt::ClipLibrary::instance();
        lib.reset();
        lib.setArtFolder(rt::assetPath("art"));
        lib.load(rt::assetPath("library/game.json"));
        registerGameClasses(lib);
        lib.checkClasses();
        sound = std::make_shared<rt::SilentSoundSystem>();
        rt::SoundSystem::setCurrent(sound);
        store = std::make_shared<game::MemoryLevelStore>();
        game::setLevelStore(store);
        app::installServiceRoot(serviceSettings());
    }
    // The build settings the app's service root would read.
    static app::ServiceSettings serviceSettings() {
        app::ServiceSettings s;
        s.adUnits = {"ca-app-pub-1111111111111111/1000000001", "ca-app-pub-1111111111111111/1000000002",
                     "ca-app-pub-1111111111111111/2000000001", "ca-app-pub-1111111111111111/2000000002"};
        s.gameKey = "0123456789abcdef0123456789abcdef";
        return s;
    }
    void TearDown() override {
        root.reset();
        rt::resetAll();
    }

    rt::Runtime& rtm() { return rt::Runtime::instance(); }
    rt::Stage& stage() { return *rtm().stage(); }
    void ticks(int n) { rtm().runTicks(n); }

    void launch() {
        root = rt::ClipLibrary::instance().create<game::GameRoot>("GameRoot");
        root->name = "root";
        stage().addChild(root);
    }
    // Ticks until the root shows the frame (at most `limit` ticks); false when it never does.
    bool runUntilFrame(int frame, int limit = 1000) {
        for (int i = 0; i < limit; ++i) {
            if (root->currentFrame() == frame) return true;
            ticks(1);
        }
        return root->currentFrame() == frame;
    }
    void toMenu() {
        launch();
        ASSERT_TRUE(runUntilFrame(2));
        ticks(2);
    }
    // Menu, play, and the panel open on its start page.
    void toPlayScreen() {
        toMenu();
        press(*root->clip("play_btn"));
        ticks(12);
    }
    // The level starts on the tap; no tick has run since.
    void startLevel(int savedLevel = 0) {
        if (savedLevel) store->saved = savedLevel;
        toPlayScreen();
        tap(*panelChild("start_btn"));
    }
    // A running level whose counter the test fills itself.
    void quietLevel(int savedLevel = 0) {
        startLevel(savedLevel);
        root->clip("spawner_mc")->stop();
    }

    std::shared_ptr<rt::DisplayObject> panelChild(const std::string& name) {
        auto p = root->panel();
        return p ? p->getChildByName(name) : nullptr;
    }
    static rt::Point centre(const rt::DisplayObject& o) {
        rt::Rect b = o.getBounds(nullptr);
        return {b.x + b.width / 2, b.y + b.height / 2};
    }
    void press(const rt::DisplayObject& o) {
        auto c = centre(o);
        stage().pointerDown(c.x, c.y);
        stage().pointerUp(c.x, c.y);
    }
    void tap(const rt::DisplayObject& o) { press(o); }
    // Presses at the object's centre, moves to (x, y) and releases there.
    void dragTo(const rt::DisplayObject& o, double x, double y) {
        auto c = centre(o);
        stage().pointerDown(c.x, c.y);
        stage().pointerMove(x, y);
        stage().pointerUp(x, y);
    }
    void dragOnto(const rt::DisplayObject& o, const rt::DisplayObject& target) {
        auto t = centre(target);
        dragTo(o, t.x, t.y);
    }

    // Builds the tray by dropping palette pieces on the assembly area.
    void build(std::initializer_list<int> layers) {
        int l = 1;
        for (int v : layers) {
            if (v) {
                auto pal = root->clip("palette" + std::to_string(l) + "_mc");
                dragOnto(*pal->getChildByName("p" + std::to_string(v)), *root->clip("hit_mc"));
            }
            ++l;
        }
    }

    // Puts a customer with the given record into a slot, as the spawner would.
    void seat(int slot, const game::OrderRecord& rec) {
        auto& a = root->cusArr;
        a.erase(std::remove(a.begin() + 1, a.end(), slot), a.end());
        root->customerServerArr[slot] = rec;
        root->showCus(slot);
    }
    static game::OrderRecord cupcake(std::array<int, 5> layers) {
        game::OrderRecord r;
        r.count = 1;
        r.orders[0].kind = game::KIND_CUPCAKE;
        for (int i = 0; i < 5; ++i) r.orders[0].v[i + 1] = layers[i];
        return r;
    }
    static game::OrderRecord drink(int n) {
        game::OrderRecord r;
        r.count = 1;
        r.orders[0].kind = game::KIND_DRINK;
        r.orders[0].v[1] = n;
        return r;
    }
    static game::OrderRecord two(const game::OrderRecord& a, const game::OrderRecord& b) {
        game::OrderRecord r;
        r.count = 2;
        r.orders[0] = a.orders[0];
        r.orders[1] = b.orders[0];
        return r;
    }

    int played(const std::string& asset) const {
        int n = 0;
        for (auto& p : sound->played) n += p.asset == asset;
        return n;
    }
    std::shared_ptr<game::DrinkCup> cup(int k) {
        return root->clip("yl_mc")->child<game::DrinkCup>("p" + std::to_string(k));
    }
    void fillCup(int k) {
        tap(*root->clip("yl_mc")->getChildByName("tap" + std::to_string(k)));
        ticks(9);
    }
    int faceFrame(int slot) { return root->person(slot)->child<rt::MovieClip>("p")->currentFrame(); }
    std::string textOf(const std::string& name) { return root->text(name)->text(); }
    std::string panelText(const std::string& name) {
        return std::dynamic_pointer_cast<rt::TextField>(panelChild(name))->text();
    }
};
