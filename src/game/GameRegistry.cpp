/*
 * Binds the library's symbol names to the game's classes and passes the level store on to
 * GameRoot, so that the host needs neither the clip headers nor the root's.
 */
#include "game/GameRegistry.h"

#include "game/GameClips.h"
#include "game/GameRoot.h"
#include "game/LevelStore.h"
#include "game/MoreGamesButton.h"
#include "game/PrivacyTxtHolder.h"
#include "runtime/ClipLibrary.h"

namespace game {
void setLevelStore(std::shared_ptr<LevelStore> store) { GameRoot::setLevelStore(std::move(store)); }
std::shared_ptr<LevelStore> levelStoreOn(rt::Stores& stores) {
    // The empty deleter makes this a borrowed pointer: releasing the level store never deletes the
    // app's stores.
    return std::make_shared<StoresLevelStore>(std::shared_ptr<rt::Stores>(&stores, [](rt::Stores*) {}));
}
}  // namespace game

void registerGameClasses(rt::ClipLibrary& lib) {
    using namespace game;
    // These ids are put together in code at run time, so they are declared here one by one besides
    // the class bindings.
    for (auto& id : builtArtIds()) lib.declareArt(id);
    // The names must match the library's symbols exactly, since the text is the only link between
    // a symbol and its class.
    lib.registerClass<GameRoot>("GameRoot");
    lib.registerClass<GameButton>("GameButton");
    lib.registerClass<MoreGamesButton>("MoreGamesButton");
    lib.registerClass<CustomerClip>("CustomerClip");
    lib.registerClass<PatienceBar>("PatienceBar");
    lib.registerClass<OrderBubble>("OrderBubble");
    lib.registerClass<OrderPicture>("OrderPicture");
    lib.registerClass<CustomerSpawner>("CustomerSpawner");
    lib.registerClass<LeaveTimer>("LeaveTimer");
    lib.registerClass<LayerPalette>("LayerPalette");
    lib.registerClass<PieceButton>("PieceButton");
    lib.registerClass<DrinkCup>("DrinkCup");
    lib.registerClass<DrinkTap>("DrinkTap");
    lib.registerClass<LevelClock>("LevelClock");
    lib.registerClass<PanelOverlay>("PanelOverlay");
    lib.registerClass<GamePanel>("GamePanel");
    lib.registerClass<TimeShopStepper>("TimeShopStepper");
    lib.registerClass<LevelIntro>("LevelIntro");
    lib.registerClass<ResumeClip>("ResumeClip");
    lib.registerClass<PrivacyTxtHolder>("PrivacyTxtHolder");
}
