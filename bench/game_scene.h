#pragma once
// The play screen with six waiting two-order customers (level 4), shared by the game benchmarks.
#include <algorithm>
#include <memory>

#include "game/GameClips.h"
#include "game/GameRegistry.h"
#include "game/GameRoot.h"
#include "game/LevelStore.h"
#include "runtime/Assets.h"
#include "runtime/ClipLibrary.h"
#include "runtime/Runtime.h"
#include "runtime/Sound.h"

namespace gamebench {

// Level 4 started as a player starts it: menu, play, the panel's start; clock and spawner running.
inline std::shared_ptr<game::GameRoot> startedLevel4() {
    rt::Runtime::reset();
    auto& lib = rt::ClipLibrary::instance();
    lib.reset();
    lib.setArtFolder(rt::assetPath("art"));
    lib.load(rt::assetPath("library/game.json"));
    registerGameClasses(lib);
    rt::SoundSystem::setCurrent(nullptr);
    auto store = std::make_shared<game::MemoryLevelStore>();
    store->saved = 4;
    game::setLevelStore(store);
    auto& r = rt::Runtime::instance();
    r.setRandom(std::make_unique<rt::SeededRandom>(11));
    auto root = lib.create<game::GameRoot>("GameRoot");
    root->name = "root";
    r.stage()->addChild(root);
    while (root->currentFrame() != 2) r.runTicks(1);
    r.runTicks(40);
    root->playGame();
    r.runTicks(12);
    root->panel()->startHandler();
    r.runTicks(20);
    return root;
}

inline std::shared_ptr<game::GameRoot> busyPlayScreen() {
    auto root = startedLevel4();
    auto& r = rt::Runtime::instance();
    // Six customers, each with a cupcake and a drink, and the clock held so the level never ends.
    root->stopClock();
    for (int n = 1; n <= game::SLOTS; ++n) {
        if (root->slotEmpty(n)) {
            root->cusArr.erase(std::remove(root->cusArr.begin() + 1, root->cusArr.end(), n), root->cusArr.end());
            game::OrderRecord rec;
            rec.count = 2;
            rec.orders[0].kind = game::KIND_CUPCAKE;
            for (int k = 1; k <= 5; ++k) rec.orders[0].v[k] = 1 + (n + k) % 6;
            rec.orders[1].kind = game::KIND_DRINK;
            rec.orders[1].v[1] = 1 + n % 2;
            root->customerServerArr[n] = rec;
            root->showCus(n);
        }
    }
    r.runTicks(100);
    return root;
}

// Patience back to the start, so a long run never sends anybody away.
inline void refreshPatience(game::GameRoot& root) {
    for (int n = 1; n <= game::SLOTS; ++n)
        if (auto p = root.person(n))
            if (auto bar = p->child<rt::MovieClip>("jdt_mc")) bar->gotoAndPlay(2);
}

}  // namespace gamebench
