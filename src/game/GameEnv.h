#pragma once
#include <memory>

namespace rt {
class DisplayObject;
}

namespace game {

class LevelStore;
class GameServices;

// What the game needs from the app; set by the composition root before the first GameRoot.
struct GameEnv {
    std::shared_ptr<LevelStore> levelStore;  // where the reached level lives; none: memory for the run
    std::shared_ptr<GameServices> services;  // none: the game runs without consent, ads or promotion
    std::shared_ptr<rt::DisplayObject> parentGate;  // the grown-ups' gate, published for scripts
};

GameEnv& gameEnv();
void setGameEnv(GameEnv env);
// Keeps the level store; what a composition root sets before the first GameRoot.
void setGameServices(std::shared_ptr<GameServices> services);

}  // namespace game
